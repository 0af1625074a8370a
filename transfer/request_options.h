// What every request says about itself, beside the proxy settings: the
// updater's name and revision as User-Agent, that compressed bodies are
// welcome (the transfer library decodes them, so a server that compresses
// regardless still delivers the file's own bytes), any authentication scheme
// a proxy asks for, for a file fetched again after a wrong digest that a
// caching proxy must not answer from what it holds, for the manifest the
// validator of the copy at hand (a 304 then costs a few hundred bytes), and
// for a resumed download the range and the validator it depends on.
//
// Lives on the stack of the transfer's thread around one transfer: the
// handle refers to the header list and to this object until the transfer is
// over. The head observer runs on that thread, inside the transfer.
#pragma once

#include <curl/curl.h>

#include <string_view>

#include "transfer/response_head.h"

namespace vl {

// "Vellacor-Updater/<revision>".
const char* UserAgent();

class RequestOptions {
  public:
    // `revalidate`: a fresh copy, past any cache. `range`: may be null.
    // `followRedirects`: the transfer follows redirects, so that the head of
    // a 3xx with a Location is not the final one and its observer never sees it.
    // `heldValidator`: the body only when the server's version differs from it.
    RequestOptions(CURL* handle, bool revalidate, const RangeRequest* range = nullptr,
                   bool followRedirects = false, std::string_view heldValidator = {});
    ~RequestOptions();
    RequestOptions(const RequestOptions&) = delete;
    RequestOptions& operator=(const RequestOptions&) = delete;

  private:
    static size_t OnHeader(char* data, size_t size, size_t count, void* self);
    bool TakeHeaderLine(std::string_view line);

    curl_slist* headers_ = nullptr;
    const HeadObserver* onHead_ = nullptr;
    ResponseHead head_;
    bool followRedirects_ = false;
    bool headHasLocation_ = false;  // the head being read names a Location
};

}  // namespace vl

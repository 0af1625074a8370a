// What every request says about itself, beside the proxy settings: the
// updater's name and revision as User-Agent, that compressed bodies are
// welcome (the transfer library decodes them, so a server that compresses
// regardless still delivers the file's own bytes), any authentication scheme
// a proxy asks for, for the manifest (and a file fetched again after a wrong
// digest) that a caching proxy must not answer from what it holds, and for
// a resumed download the range and the validator it depends on.
//
// Lives on the stack of the transfer's thread around one transfer: the
// handle refers to the header list and to this object until the transfer is
// over. The head observer runs on that thread, inside the transfer.
#pragma once

#include <curl/curl.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace vl {

// "Vellacor-Updater/<revision>".
const char* UserAgent();

// The status and the headers of a final response that bear on resuming.
struct ResponseHead {
    long status = 0;
    std::string etag;
    std::string lastModified;
    std::string contentEncoding;
    std::string contentRange;

    // What names this version of the file for a later If-Range: a strong
    // ETag, else Last-Modified; empty when there is none, or when the body
    // is encoded (a range counts the encoded bytes, not the file's).
    std::string Validator() const;
    // Whether this is a 206 whose body starts at byte `from` of the file, as sent.
    bool ContinuesAt(std::uint64_t from) const;
};

// Sees each final response head before any of its body; false ends the
// transfer (CURLE_WRITE_ERROR).
using HeadObserver = std::function<bool(const ResponseHead& head)>;

// A download that continues a cut one: the bytes from `from` on, and only
// while the server's file still has `validator` (If-Range); otherwise the
// server sends the whole file with 200.
struct RangeRequest {
    std::uint64_t from = 0;
    std::string validator;
    HeadObserver onHead;  // may be set without a range: sees the head of any request
};

class RequestOptions {
  public:
    // `revalidate`: a fresh copy, past any cache. `range`: may be null.
    RequestOptions(CURL* handle, bool revalidate, const RangeRequest* range = nullptr);
    ~RequestOptions();
    RequestOptions(const RequestOptions&) = delete;
    RequestOptions& operator=(const RequestOptions&) = delete;

  private:
    static size_t OnHeader(char* data, size_t size, size_t count, void* self);
    bool TakeHeaderLine(std::string_view line);

    curl_slist* headers_ = nullptr;
    const HeadObserver* onHead_ = nullptr;
    ResponseHead head_;
};

}  // namespace vl

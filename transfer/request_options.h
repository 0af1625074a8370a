// What every request says about itself, beside the proxy settings: the
// updater's name and revision as User-Agent, that compressed bodies are
// welcome (the transfer library decodes them, so a server that compresses
// regardless still delivers the file's own bytes), any authentication scheme
// a proxy asks for, and for the manifest that
// a caching proxy must revalidate what it holds.
//
// Lives on the stack of the transfer's thread around one transfer: the
// handle refers to the header list until the transfer is over.
#pragma once

#include <curl/curl.h>

#include <string_view>

namespace vl {

// "Vellacor-Updater/<revision>".
const char* UserAgent();

class RequestOptions {
  public:
    // `revalidate`: ask caching proxies for a fresh copy (the manifest).
    RequestOptions(CURL* handle, bool revalidate);
    ~RequestOptions();
    RequestOptions(const RequestOptions&) = delete;
    RequestOptions& operator=(const RequestOptions&) = delete;

  private:
    curl_slist* headers_ = nullptr;
};

}  // namespace vl

#include "transfer/request_options.h"

#include "runtime/revision.h"
#include "transfer/curl_options.h"

namespace vl {

const char* UserAgent() { return "Vellacor-Updater/" VL_STRINGIZE(VL_REVISION); }

RequestOptions::RequestOptions(CURL* handle, bool revalidate) {
    SetCurlOption(handle, CURLOPT_USERAGENT, UserAgent());
    // Empty: every encoding the library can decode.
    SetCurlOption(handle, CURLOPT_ACCEPT_ENCODING, "");
    // Whatever the proxy asks for: Basic, Digest, NTLM or Negotiate. The
    // library then sends credentials only after the proxy's challenge.
    SetCurlOption(handle, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_ANY));
    if (revalidate) {
        // A proxy's stale copy of the manifest would hide a release; "Pragma"
        // for HTTP/1.0 caches.
        headers_ = curl_slist_append(headers_, "Cache-Control: no-cache");
        headers_ = curl_slist_append(headers_, "Pragma: no-cache");
        SetCurlOptionPointer(handle, CURLOPT_HTTPHEADER, headers_);
    }
}

RequestOptions::~RequestOptions() { curl_slist_free_all(headers_); }

}  // namespace vl

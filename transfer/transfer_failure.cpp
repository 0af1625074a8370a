#include "transfer/transfer_failure.h"

#include <mutex>

namespace vl {

namespace {

std::mutex g_mutex;
std::string g_lastFailure;

constexpr long kProxyAuthenticationRequired = 407;

}  // namespace

std::string DescribeTransferFailure(int result, long responseCode, long connectCode) {
    std::string text = "transfer error " + std::to_string(result);
    // Our own codes (100 and up) are not the library's.
    if (result > 0 && result < CURL_LAST) {
        text += " (" + std::string(curl_easy_strerror(static_cast<CURLcode>(result))) + ")";
    }
    if (connectCode >= 300) {
        text += ": the proxy refused the tunnel with HTTP " + std::to_string(connectCode);
        if (connectCode == kProxyAuthenticationRequired) text += ", it wants valid credentials";
    } else if (responseCode == kProxyAuthenticationRequired) {
        text += ": the proxy answered HTTP 407, it wants valid credentials";
    } else if (responseCode >= 400) {
        text += ": the server answered HTTP " + std::to_string(responseCode);
    }
    return text;
}

void NoteTransferResult(CURL* handle, int result) {
    std::string text;
    if (result != CURLE_OK) {
        long response = 0;
        long connect = 0;
        if (handle != nullptr) {
            curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &response);
            curl_easy_getinfo(handle, CURLINFO_HTTP_CONNECTCODE, &connect);
        }
        text = DescribeTransferFailure(result, response, connect);
    }
    const std::lock_guard<std::mutex> lock(g_mutex);
    g_lastFailure = std::move(text);
}

std::string LastTransferFailure() {
    const std::lock_guard<std::mutex> lock(g_mutex);
    return g_lastFailure;
}

}  // namespace vl

// What one transfer ended with, and why it failed in words for those who read
// a console: the transfer library's text beside its number, what a server or
// a proxy answered (a proxy's 407 reads differently from a server's 404), the
// URL, host or proxy concerned, and what the user can do about a full disk or
// a certificate the system does not trust. The outcome travels with its
// transfer, so transfers on several threads never mix their causes. No
// secret goes into the words: URLs lose their user name and password, a
// proxy is named by its host and port alone. Any thread may call these.
#pragma once

#include <curl/curl.h>

#include <cstdint>
#include <string>

#include "platform/file.h"

namespace vl {

// What one transfer ended with and, when it failed, why in words.
struct TransferOutcome {
    int code = 0;          // a DownloadResult, or the transfer library's own result code
    long httpStatus = 0;   // the server's (or a plain proxy's) HTTP answer; 0: none
    long proxyStatus = 0;  // the proxy's answer to CONNECT; 0: none
    std::string words;     // UTF-8, for the user; empty on success
    // The server's Retry-After in seconds from the transfer's end; -1: none.
    std::int64_t retryAfterSeconds = -1;
    [[nodiscard]] bool Ok() const { return code == 0; }
};

// What the words of a failure are made of.
struct FailureFacts {
    int code = 0;
    long httpStatus = 0;
    long proxyStatus = 0;
    std::string url;                // as asked for; a user name and password in it are left out
    std::string finalUrl;           // where redirects led, when they did; shown the same way
    bool followsRedirects = false;  // the transfer followed redirects (transfer_settings.h)
    std::string proxy;              // host:port of the proxy in use (ProxyShownName); empty: none
    std::string detail;             // the library's error buffer; may be empty
    bool diskFull = false;
};

// The words for a failure (UTF-8); empty for a success.
std::string DescribeTransferFailure(const FailureFacts& facts);

// The outcome of a transfer that ended on the handle with `code` (ours when
// we overrode the library's, then its detail is not used); the handle gives
// the answers seen.
TransferOutcome TransferOutcomeOf(CURL* handle, int code, FailureFacts facts);

// A failure of ours before or after the transfer: no handle, no target, or a
// target that did not take the body (a failed flush) with the file that says
// whether the disk is full.
TransferOutcome FailedBeforeTransfer(int code);
TransferOutcome FailedFlush(const platform::File& file);

}  // namespace vl

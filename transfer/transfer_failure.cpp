/*
 * Turns the end of a transfer into an outcome: codes, HTTP statuses and a line of words.
 * TransferOutcomeOf collects facts from the handle and passes them to DescribeTransferFailure,
 * which also serves the two functions for failures that have no handle to ask. The words are built
 * in layers: the error code, the library's generic text, an explanation of our own, the library's
 * detail when it adds something, and a hint for certificate trouble.
 */
#include "transfer/transfer_failure.h"

#include "transfer/download.h"
#include "transfer/retry_after.h"
#include "transfer/transfer_settings.h"

namespace vl {

namespace {

constexpr long kProxyAuthenticationRequired = 407;

// Both ends are excluded: 0 is success, and CURL_LAST only marks the end of the enumeration.
bool IsLibraryCode(int code) { return code > 0 && code < CURL_LAST; }

// The URL without a user name or password, which a server URL may carry;
// empty when it cannot be taken apart (and so cannot be shown safely).
std::string ShownUrl(const std::string& url) {
    std::string shown;
    if (CURLU* parts = curl_url()) {
        char* text = nullptr;
        if (curl_url_set(parts, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) ==
                CURLUE_OK &&
            curl_url_set(parts, CURLUPART_USER, nullptr, 0) == CURLUE_OK &&
            curl_url_set(parts, CURLUPART_PASSWORD, nullptr, 0) == CURLUE_OK &&
            curl_url_get(parts, CURLUPART_URL, &text, 0) == CURLUE_OK) {
            shown = text;
        }
        curl_free(text);
        curl_url_cleanup(parts);
    }
    return shown;
}

std::string HostOf(const std::string& url) {
    std::string host;
    if (CURLU* parts = curl_url()) {
        char* text = nullptr;
        if (curl_url_set(parts, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) ==
                CURLUE_OK &&
            curl_url_get(parts, CURLUPART_HOST, &text, 0) == CURLUE_OK) {
            host = text;
        }
        curl_free(text);
        curl_url_cleanup(parts);
    }
    return host;
}

// A failed handshake may have causes other than the certificate, so the hint this selects has to
// stay conditional.
bool IsCertificateFailure(int code) {
    return code == CURLE_SSL_CONNECT_ERROR || code == CURLE_PEER_FAILED_VERIFICATION ||
           code == CURLE_SSL_CACERT_BADFILE || code == CURLE_SSL_ISSUER_ERROR ||
           code == CURLE_SSL_INVALIDCERTSTATUS;
}

// The library's detail without the line end it may carry.
std::string Trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
        text.pop_back();
    }
    return text;
}

}  // namespace

std::string DescribeTransferFailure(const FailureFacts& facts) {
    const int code = facts.code;
    if (code == kDownloadOk) return {};
    std::string text = "transfer error " + std::to_string(code);
    // Our own codes (100 and up) are not the library's.
    std::string generic;
    if (IsLibraryCode(code)) {
        generic = curl_easy_strerror(static_cast<CURLcode>(code));
        text += " (" + generic + ")";
    }
    std::string detail = Trimmed(facts.detail);
    // The generic text is already in the words; without the trim above, a trailing line end would
    // defeat this comparison.
    if (detail == generic) detail.clear();
    // What we say ourselves; the detail follows unless it only says the same.
    std::string own;
    bool detailRepeats = false;
    // The order decides which cause is named. A refused tunnel comes first, as the request never
    // reached the server then; a tunnel opened with 200 falls through to the later tests.
    if (facts.proxyStatus >= 300) {
        own = "the proxy refused the tunnel with HTTP " + std::to_string(facts.proxyStatus);
        if (facts.proxyStatus == kProxyAuthenticationRequired)
            own += ", it wants valid credentials";
        detailRepeats = true;
    } else if (facts.httpStatus == kProxyAuthenticationRequired) {
        // Tested ahead of the general 400 branch, which would blame the server for the proxy's
        // answer.
        own = "the proxy answered HTTP 407, it wants valid credentials";
        detailRepeats = true;
    } else if (facts.httpStatus >= 400) {
        own = "the server answered HTTP " + std::to_string(facts.httpStatus);
        const std::string url = ShownUrl(facts.url);
        const std::string redirected =
            facts.finalUrl.empty() || facts.finalUrl == facts.url ? "" : ShownUrl(facts.finalUrl);
        // ShownUrl may give empty text for either URL, so each is added only when there is one; if
        // the final URL cannot be shown, the first stands alone.
        if (!redirected.empty()) {
            own += " for " + redirected;
            if (!url.empty()) own += " (redirected from " + url + ")";
        } else if (!url.empty()) {
            own += " for " + url;
        }
        detailRepeats = true;
    } else if (code == CURLE_TOO_MANY_REDIRECTS) {
        own = "the server redirected more than " + std::to_string(kMostRedirects) +
              " times (a redirect loop, or a chain too long)";
        detailRepeats = true;
    } else if (code == CURLE_UNSUPPORTED_PROTOCOL && facts.followsRedirects) {
        // The base URL is http or https: only a redirect leads elsewhere.
        own =
            "a redirect led to a URL that the updater does not follow (only http and https, and "
            "from an https server only https)";
    } else if (facts.diskFull) {
        own = "No space left on the disk";
        detailRepeats = true;
    } else if (code == CURLE_COULDNT_RESOLVE_HOST) {
        const std::string host = HostOf(facts.url);
        own = host.empty() ? "the server's name was not found"
                           : "the server's name " + host + " was not found";
        // When our words lack the host, the library's detail is kept, as it may name it.
        detailRepeats = !host.empty();
    } else if (code == CURLE_COULDNT_RESOLVE_PROXY && !facts.proxy.empty()) {
        own = "the name of the proxy " + facts.proxy + " was not found";
        detailRepeats = true;
    } else if (code == CURLE_COULDNT_CONNECT && !facts.proxy.empty()) {
        // The detail is kept here: it can hold the reason the connection failed, which our words
        // lack.
        own = "no connection to the proxy " + facts.proxy;
    } else if (code == kNoTransferHandle) {
        own = "the transfer library gave no handle";
    } else if (code == kCannotCreateTarget) {
        own = "the file to download into cannot be created";
    } else if (code == kProxySettingsUnreadable) {
        own =
            "Config\\Proxy.ini could not be read as UTF-8, UTF-16 or the ANSI code page, so "
            "nothing is sent without the proxy it may name";
    }
    if (detail.empty() || detailRepeats) {
        if (!own.empty()) text += ": " + own;
    } else {
        text += own.empty() ? ": " + detail : ": " + own + " (" + detail + ")";
    }
    if (IsCertificateFailure(code)) {
        text +=
            "; if the server has a CA of its own, set CaFile in Config\\Server.ini to the "
            "server's CA";
    }
    return text;
}

TransferOutcome TransferOutcomeOf(CURL* handle, int code, FailureFacts facts) {
    TransferOutcome outcome;
    outcome.code = code;
    // Without a handle the statuses keep their defaults, and the words rest on the code and the
    // caller's facts.
    if (handle != nullptr) {
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &outcome.httpStatus);
        curl_easy_getinfo(handle, CURLINFO_HTTP_CONNECTCODE, &outcome.proxyStatus);
        outcome.retryAfterSeconds = RetryAfterOf(handle);
        // After redirects the failure is that of the last URL.
        long redirects = 0;
        char* finalUrl = nullptr;
        if (code != CURLE_OK &&
            curl_easy_getinfo(handle, CURLINFO_REDIRECT_COUNT, &redirects) == CURLE_OK &&
            redirects > 0 &&
            curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &finalUrl) == CURLE_OK &&
            finalUrl != nullptr) {
            // Copied into the facts, because the string belongs to the handle.
            facts.finalUrl = finalUrl;
        }
    }
    // These replace whatever the caller put in the same fields, so the words and the outcome's
    // numbers agree.
    facts.code = code;
    facts.httpStatus = outcome.httpStatus;
    facts.proxyStatus = outcome.proxyStatus;
    outcome.words = DescribeTransferFailure(facts);
    return outcome;
}

TransferOutcome FailedBeforeTransfer(int code) {
    FailureFacts facts;
    facts.code = code;
    // Both statuses are 0, so the words come from the code alone.
    return TransferOutcome{code, 0, 0, DescribeTransferFailure(facts)};
}

TransferOutcome FailedFlush(const platform::File& file) {
    FailureFacts facts;
    facts.code = kDownloadWriteError;
    // Asked of the file, as there is no handle here; when false, only the words for the code
    // remain.
    facts.diskFull = file.DiskFull();
    return TransferOutcome{kDownloadWriteError, 0, 0, DescribeTransferFailure(facts)};
}

}  // namespace vl

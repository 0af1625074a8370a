#include "transfer/retry_after.h"

#include <string>

#include "platform/clock.h"
#include "transfer/response_head.h"

namespace vl {

namespace {

bool AllDigits(std::string_view text) {
    if (text.empty()) return false;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

}  // namespace

std::int64_t ParseRetryAfter(std::string_view value, std::int64_t now) {
    value = TrimmedHeaderText(value);
    if (AllDigits(value)) {
        std::int64_t seconds = 0;
        for (const char c : value) {
            seconds = seconds * 10 + (c - '0');
            // However long it asks for, a wait past any cap is all it can get.
            if (seconds >= kRetryAfterLongest) return kRetryAfterLongest;
        }
        return seconds;
    }
    // A date has letters; a signed or fractional number is no value at all.
    if (value.empty() || value.front() == '-' || value.front() == '+' ||
        (value.front() >= '0' && value.front() <= '9')) {
        return -1;
    }
    const std::string text(value);
    const time_t date = curl_getdate(text.c_str(), nullptr);
    if (date == static_cast<time_t>(-1)) return -1;
    const std::int64_t ahead = static_cast<std::int64_t>(date) - now;
    return ahead < 0 ? 0 : (ahead > kRetryAfterLongest ? kRetryAfterLongest : ahead);
}

std::int64_t RetryAfterOf(CURL* handle) {
    curl_header* header = nullptr;
    // The last request of the transfer: the answer it ended with.
    if (curl_easy_header(handle, "Retry-After", 0, CURLH_HEADER, -1, &header) != CURLHE_OK ||
        header == nullptr || header->value == nullptr) {
        return -1;
    }
    return ParseRetryAfter(header->value, platform::UnixTimeNow());
}

}  // namespace vl

// The server's Retry-After, which a 429 or 503 may carry: how long it asks
// clients to stay away. Any thread may call these.
#pragma once

#include <curl/curl.h>

#include <cstdint>
#include <string_view>

namespace vl {

// Seconds from `now` (unix seconds) that a Retry-After value asks for: its
// delay-seconds, or the time until its HTTP date (0 for a date already past).
// -1 for a value that is neither (empty, negative, garbage). A number too
// large for the type gives kRetryAfterLongest; callers cap it anyway.
inline constexpr std::int64_t kRetryAfterLongest = INT64_C(1) << 40;
std::int64_t ParseRetryAfter(std::string_view value, std::int64_t now);

// The Retry-After of the last response the handle received, parsed; -1 when
// it had none.
std::int64_t RetryAfterOf(CURL* handle);

}  // namespace vl

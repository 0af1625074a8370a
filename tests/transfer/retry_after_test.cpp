#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "transfer/retry_after.h"

namespace {

// 2026-12-17 03:00:00 UTC.
constexpr std::int64_t kNow = 1797476400;

TEST(RetryAfter, DelaySecondsAndHttpDatesOthersAreNone) {
    struct Case {
        std::string value;
        std::int64_t seconds;
    };
    const Case cases[] = {
        {"120", 120},
        {" 0 ", 0},
        {"3600\r\n", 3600},
        {"Thu, 17 Dec 2026 03:02:00 GMT", 120},
        {"Thursday, 17-Dec-26 04:00:00 GMT", 3600},  // RFC 850
        {"Thu Dec 17 03:00:30 2026", 30},            // asctime
        {"Wed, 16 Dec 2026 03:00:00 GMT", 0},        // already past: now
        {"Fri, 17 Dec 2027 03:00:00 GMT", 365 * 86400},
        {"31536000", 31536000},
        {"99999999999999999999999", vl::kRetryAfterLongest},
        {"", -1},
        {"soon", -1},
        {"-5", -1},
        {"+5", -1},
        {"1.5", -1},
        {"12abc", -1},
        {"120 seconds", -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(vl::ParseRetryAfter(c.value, kNow), c.seconds) << '"' << c.value << '"';
    }
}

}  // namespace

// Time.
#pragma once

#include <cstdint>

namespace platform {

struct TimeOfDay {
    int hour;
    int minute;
    int second;
};

// GetLocalTime: the local time of day.
TimeOfDay LocalTimeOfDay();

// _time64: seconds since 1970-01-01 00:00:00 UTC.
std::int64_t UnixTimeNow();

}  // namespace platform

/*
 * Takes the local time from the system and the 64-bit second count from the C runtime.
 */
#include <windows.h>

#include <ctime>

#include "platform/clock.h"

namespace platform {

TimeOfDay LocalTimeOfDay() {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    return TimeOfDay{now.wHour, now.wMinute, now.wSecond};
}

std::int64_t UnixTimeNow() { return static_cast<std::int64_t>(_time64(nullptr)); }

}  // namespace platform

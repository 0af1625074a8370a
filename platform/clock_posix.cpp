/*
 * Takes both readings from time(), one as the plain count, one split into local fields by
 * localtime_r.
 */
#include <time.h>

#include "platform/clock.h"

namespace platform {

TimeOfDay LocalTimeOfDay() {
    const time_t now = time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    return TimeOfDay{local.tm_hour, local.tm_min, local.tm_sec};
}

std::int64_t UnixTimeNow() { return static_cast<std::int64_t>(time(nullptr)); }

}  // namespace platform

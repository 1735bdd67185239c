// The wall clock as the system keeps it: local date and time of day.
#include <ctime>

#include "runtime/clock.h"

namespace rt {

Moment SystemClock::now() {
    struct timespec ts {};
    clock_gettime(CLOCK_REALTIME, &ts);
    struct tm local {};
    localtime_r(&ts.tv_sec, &local);
    Moment m;
    m.day = dayNumber({local.tm_year + 1900, local.tm_mon + 1, local.tm_mday});
    m.time = local.tm_hour * kHundredthsPerHour + local.tm_min * kHundredthsPerMinute +
             local.tm_sec * 100 + static_cast<int32_t>(ts.tv_nsec / 10000000) + 1;
    if (m.time > kHundredthsPerDay) m.time = kHundredthsPerDay;  // a leap second stays in its day
    return m;
}

}  // namespace rt

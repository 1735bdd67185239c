// The wall clock as the system keeps it: local date and time of day.
#include <windows.h>

#include "runtime/clock.h"

namespace rt {

Moment SystemClock::now() {
    SYSTEMTIME local{};
    GetLocalTime(&local);
    Moment m;
    m.day = dayNumber({local.wYear, local.wMonth, local.wDay});
    m.time = local.wHour * kHundredthsPerHour + local.wMinute * kHundredthsPerMinute + local.wSecond * 100 +
             local.wMilliseconds / 10 + 1;
    return m;
}

}  // namespace rt

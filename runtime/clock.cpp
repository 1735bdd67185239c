/*
 * Converts between calendar dates and signed day numbers counted from kEpochOffset, and provides
 * the process-wide clock. clock() returns whichever Clock setClock last installed, or the
 * SystemClock when none is installed. A ManualClock's time moves only through advance, which its
 * waits and sleeps call. It keeps its moment and steady counter in hundredths under one mutex.
 */
#include "runtime/clock.h"

#include <chrono>
#include <ctime>
#include <thread>

namespace rt {
namespace {

// Days from 1970-01-01 to a proleptic Gregorian date (H. Hinnant's days_from_civil).
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
    // Counts years from March, so the leap day falls at the end of the shifted year.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

Date civilFromDays(int64_t z) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t y = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return {static_cast<int>(y + (m <= 2)), static_cast<int>(m), static_cast<int>(d)};
}

// Day number 0 is the date passed here, so dateOfDay(0) returns it and dayNumber of the next day
// is 1.
const int64_t kEpochOffset = daysFromCivil(1800, 12, 28);  // days elapsed since 1800-12-28

SystemClock gSystemClock;
std::atomic<Clock *> gClock{nullptr};

}  // namespace

int32_t dayNumber(const Date &date) {
    return static_cast<int32_t>(daysFromCivil(date.year, static_cast<unsigned>(date.month),
                                              static_cast<unsigned>(date.day)) -
                                kEpochOffset);
}

Date dateOfDay(int32_t dayNumber) { return civilFromDays(dayNumber + kEpochOffset); }

int64_t SystemClock::steadyMillis() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool SystemClock::waitFor(const std::function<bool(int64_t ms)> &event, int64_t timeoutMs) {
    // The event does its own waiting for the full timeout; this clock adds nothing.
    return event(timeoutMs);
}

void SystemClock::sleepFor(int64_t ms) {
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

Moment ManualClock::now() {
    std::lock_guard lock(mutex_);
    return moment_;
}

int64_t ManualClock::steadyMillis() {
    std::lock_guard lock(mutex_);
    // Steady time advances only in hundredths, so it moves in steps of 10 ms.
    return steadyHundredths_ * 10;
}

bool ManualClock::waitFor(const std::function<bool(int64_t ms)> &event, int64_t timeoutMs) {
    // Not under the mutex: the event may read the clock (a wait resumed for the time left).
    const bool happened = event(0);
    // The event is polled once. On a miss, the clock jumps by the timeout rounded up to
    // hundredths: 15 ms becomes 2.
    if (!happened && timeoutMs > 0) advance((timeoutMs + 9) / 10);
    return happened;
}

void ManualClock::sleepFor(int64_t ms) {
    if (ms > 0) advance((ms + 9) / 10);
}

void ManualClock::set(Moment m) {
    std::lock_guard lock(mutex_);
    moment_ = m;
}

void ManualClock::advance(int64_t hundredths) {
    std::lock_guard lock(mutex_);
    steadyHundredths_ += hundredths;
    // Times of day run 1..8640000; work in 0-based hundredths to carry whole days.
    int64_t t = static_cast<int64_t>(moment_.time) - 1 + hundredths;
    int64_t days = t / kHundredthsPerDay;
    t %= kHundredthsPerDay;
    // % truncates toward zero, so a negative advance leaves t negative. One day is borrowed to
    // bring it back into range.
    if (t < 0) {
        t += kHundredthsPerDay;
        --days;
    }
    moment_.day = static_cast<int32_t>(moment_.day + days);
    // Advancing one hundredth from the day's last time gives t equal to kHundredthsPerDay. That
    // carries one day, and time restarts at 1.
    moment_.time = static_cast<int32_t>(t + 1);
}

Clock &clock() {
    Clock *c = gClock.load(std::memory_order_acquire);
    return c ? *c : gSystemClock;
}

Clock *setClock(Clock *c) {
    // The previous clock is returned so the caller can restore it. nullptr brings back the system
    // clock. The pointer is only stored, never deleted, so its clock must outlive its use through
    // clock().
    Clock *previous = gClock.exchange(c, std::memory_order_acq_rel);
    return previous;
}

}  // namespace rt

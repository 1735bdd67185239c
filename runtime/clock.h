// The clock of the runtime: calendar values for the exported clock arithmetic, a monotonic clock for
// elapsed-time waits, and the waits themselves. Everything that reads the time or waits goes through
// the current Clock, so that a test can replace it (cross midnight, let time pass without sleeping).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

namespace rt {

constexpr int32_t kHundredthsPerDay = 8640000;
constexpr int32_t kHundredthsPerHour = 360000;
constexpr int32_t kHundredthsPerMinute = 6000;

// A calendar moment. day: days elapsed since 28 December 1800 (so 1 January 1801 is 4),
// the numbering the maker's other programs store. time: hundredths of a second since midnight
// plus one (1 = 00:00:00.00, 8640000 = 23:59:59.99).
struct Moment {
    int32_t day = 0;
    int32_t time = 0;
    friend bool operator==(const Moment &, const Moment &) = default;
};

struct Date {
    int year = 0;
    int month = 0;  // 1-12
    int day = 0;    // 1-31
    friend bool operator==(const Date &, const Date &) = default;
};

int32_t dayNumber(const Date &date);  // any proleptic Gregorian date
Date dateOfDay(int32_t dayNumber);

class Clock {
public:
    virtual ~Clock() = default;
    virtual Moment now() = 0;             // local calendar date and time of day
    virtual int64_t steadyMillis() = 0;   // monotonic, unaffected by wall-clock steps
    // Waits until an outside event happens (a port becomes readable) or timeoutMs passes
    // (negative: no bound); true when it happened. `event(ms)` does the waiting itself, for at
    // most ms milliseconds (0: only looks; negative: no bound), and tells whether it happened.
    // The system clock hands it the whole bound; a manual clock lets it only look, and when
    // nothing happened moves forward by the whole bound instead.
    virtual bool waitFor(const std::function<bool(int64_t ms)> &event, int64_t timeoutMs) = 0;
    virtual void sleepFor(int64_t ms) = 0;
};

// The wall clock and the OS monotonic clock.
class SystemClock final : public Clock {
public:
    Moment now() override;
    int64_t steadyMillis() override;
    bool waitFor(const std::function<bool(int64_t ms)> &event, int64_t timeoutMs) override;
    void sleepFor(int64_t ms) override;
};

// A clock that moves only when told to, or by the time a wait would have taken: a wait looks for
// its event once without blocking and, when nothing is there, moves the clock forward by the whole
// bound. Calendar time and monotonic time move together.
class ManualClock final : public Clock {
public:
    explicit ManualClock(Moment start = {80000, 1}) : moment_(start) {}
    Moment now() override;
    int64_t steadyMillis() override;
    bool waitFor(const std::function<bool(int64_t ms)> &event, int64_t timeoutMs) override;
    void sleepFor(int64_t ms) override;

    void set(Moment m);
    void advance(int64_t hundredths);  // crosses midnight into the next day number

private:
    std::mutex mutex_;
    Moment moment_;
    int64_t steadyHundredths_ = 0;
};

Clock &clock();                 // the current clock (a SystemClock unless replaced)
Clock *setClock(Clock *clock);  // nullptr restores the system clock; returns the previous one

// Replaces the clock for the lifetime of the guard (tests).
class ScopedClock {
public:
    explicit ScopedClock(Clock &c) : previous_(setClock(&c)) {}
    ~ScopedClock() { setClock(previous_); }
    ScopedClock(const ScopedClock &) = delete;
    ScopedClock &operator=(const ScopedClock &) = delete;

private:
    Clock *previous_;
};

inline int32_t today() { return clock().now().day; }
inline int32_t timeOfDay() { return clock().now().time; }

// A time limit measured on the monotonic clock from the moment of construction: the readers' limits
// ("give up after 0.1 s") must not stretch or shrink when the wall clock is set.
class Deadline {
public:
    explicit Deadline(int64_t hundredths)
        : start_(clock().steadyMillis()), limitMs_(hundredths * 10) {}
    // Passed once more than the limit has elapsed (the exact limit still counts as in time).
    bool passed() const { return clock().steadyMillis() - start_ > limitMs_; }
    // Milliseconds to wait before passed() can become true; at least 1.
    int64_t leftMs() const {
        int64_t left = start_ + limitMs_ + 1 - clock().steadyMillis();
        return left > 0 ? left : 1;
    }

private:
    int64_t start_;
    int64_t limitMs_;
};

// How a bounded wait on a port ended: the readers wait on the port instead of polling it again and
// again until a time limit.
enum class WaitResult { Readable, TimedOut, Closed };

}  // namespace rt

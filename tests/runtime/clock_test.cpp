/*
 * Checks the calendar arithmetic that turns dates into day numbers and back, and the clocks behind
 * the current moment and bounded waits. ScopedClock installs a ManualClock as the process clock
 * for one scope, so today() and timeOfDay() read it. waitFor() is checked on both clocks: the
 * manual one asks its event once with zero, the system one hands the bound on unchanged.
 */
#include "runtime/clock.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <vector>

namespace rt {
// Readable failure messages: a date as YYYY-MM-DD instead of raw bytes.
static void PrintTo(const Date &d, std::ostream *os) { *os << d.year << '-' << d.month << '-' << d.day; }
}  // namespace rt

namespace {

// Day numbers count the days elapsed since 28 December 1800, the numbering stored data uses.
TEST(ClockCalendar, KnownDayNumbers) {
    struct Row {
        rt::Date date;
        int32_t day;
    };
    const Row rows[] = {
        {{1801, 1, 1}, 4},
        {{1800, 12, 31}, 3},
        // 1801..2000: 200 years, of which 49 leap (1804..2000 by 4, without 1900)
        {{2001, 1, 1}, 4 + 200 * 365 + 49},
        {{9999, 12, 31}, 2994626},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.day);
        EXPECT_EQ(rt::dayNumber(r.date), r.day);
        EXPECT_EQ(rt::dateOfDay(r.day), r.date);
    }
}

TEST(ClockCalendar, DayNumberModuloSevenIsTheWeekday) {
    struct Row {
        rt::Date date;
        int weekday;  // 0 = Sunday
    };
    const Row rows[] = {
        {{1801, 1, 1}, 4}, {{2000, 1, 1}, 6}, {{2016, 5, 3}, 2}, {{2024, 2, 29}, 4}};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.date.year);
        EXPECT_EQ(rt::dayNumber(r.date) % 7, r.weekday);
    }
}

TEST(ClockCalendar, LeapYears) {
    struct Row {
        int year;
        bool leap;
    };
    const Row rows[] = {{1804, true}, {1900, false}, {2000, true}, {2016, true}, {2023, false},
                        {2100, false}};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.year);
        // Counting from 28 February avoids naming 29 February in a common year; the gap to 1 March
        // is 2 only when that day exists, and 1900 and 2100 show a century year must divide by
        // 400.
        const int32_t feb28 = rt::dayNumber({r.year, 2, 28});
        EXPECT_EQ(rt::dayNumber({r.year, 3, 1}) - feb28, r.leap ? 2 : 1);
        const rt::Date dayAfter = r.leap ? rt::Date{r.year, 2, 29} : rt::Date{r.year, 3, 1};
        EXPECT_EQ(rt::dateOfDay(feb28 + 1), dayAfter);
        EXPECT_EQ(rt::dayNumber({r.year + 1, 1, 1}) - rt::dayNumber({r.year, 1, 1}),
                  r.leap ? 366 : 365);
    }
}

TEST(ClockCalendar, RoundTripAndConsecutiveDates) {
    // Days 1 to 119999 reach mid-2129, so 1900, 2000 and 2100 are all crossed; ASSERT stops at the
    // first bad day instead of flooding the output.
    rt::Date previous = rt::dateOfDay(0);
    for (int32_t day = 1; day < 120000; ++day) {
        const rt::Date date = rt::dateOfDay(day);
        ASSERT_EQ(rt::dayNumber(date), day);
        // Each day follows the previous one: next day of the month, or day 1 of the next month.
        const bool sameMonth = date.year == previous.year && date.month == previous.month &&
                               date.day == previous.day + 1;
        // December to January is the only step where the month number falls, so that case also
        // demands the year go up by one.
        const bool nextMonth = date.day == 1 && (date.month == previous.month + 1 ||
                                                 (date.month == 1 && previous.month == 12 &&
                                                  date.year == previous.year + 1));
        ASSERT_TRUE(sameMonth || nextMonth) << day;
        previous = date;
    }
}

TEST(ClockManual, AdvanceCarriesWholeDays) {
    struct Row {
        rt::Moment start;
        int64_t hundredths;
        rt::Moment expected;
    };
    // The second row fixes a day at 8640000 hundredths: 8639991 + 20 = 8640011, leaving 11 on day
    // 101. The first and fifth rows show the time of day runs from 1 to kHundredthsPerDay, so
    // stepping back from 1 lands on the previous day's full count, never on zero.
    const Row rows[] = {
        {{100, rt::kHundredthsPerDay}, 1, {101, 1}},             // across midnight
        {{100, 8639991}, 20, {101, 11}},
        {{100, 1}, rt::kHundredthsPerDay, {101, 1}},
        {{100, 1}, 3 * int64_t{rt::kHundredthsPerDay} + 5, {103, 6}},
        {{100, 1}, -1, {99, rt::kHundredthsPerDay}},             // backwards across midnight
        {{100, 500}, 0, {100, 500}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.hundredths);
        rt::ManualClock clock(r.start);
        clock.advance(r.hundredths);
        EXPECT_EQ(clock.now(), r.expected);
    }
}

TEST(ClockManual, ScopedClockReplacesAndRestores) {
    // Kept as an address so the last check proves the very same clock object is back.
    rt::Clock *const before = &rt::clock();
    {
        rt::ManualClock manual({42, 7});
        rt::ScopedClock guard(manual);
        EXPECT_EQ(&rt::clock(), &manual);
        EXPECT_EQ(rt::today(), 42);
        EXPECT_EQ(rt::timeOfDay(), 7);
    }
    EXPECT_EQ(&rt::clock(), before);
}

TEST(ClockManual, WaitLooksOnceAndPassesTheWholeBoundWhenNothingHappens) {
    struct Row {
        const char *what;
        bool happens;
        int64_t bound;
        int64_t elapsedMs;
    };
    // Every row expects one look with 0 ms, so a manual clock never blocks; only a missed event
    // with a positive bound moves steadyMillis.
    const Row rows[] = {
        {"nothing happens: the bound passes", false, 250, 250},
        {"it happens: no time passes", true, 250, 0},
        {"no bound: no time passes", false, -1, 0},
        {"zero bound: only looks", false, 0, 0},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        rt::ManualClock clock;
        std::vector<int64_t> asked;
        const bool happened = clock.waitFor(
            [&](int64_t ms) {
                asked.push_back(ms);
                return r.happens;
            },
            r.bound);
        EXPECT_EQ(happened, r.happens);
        EXPECT_EQ(asked, std::vector<int64_t>{0});
        EXPECT_EQ(clock.steadyMillis(), r.elapsedMs);
    }
}

TEST(ClockSystem, WaitHandsTheWholeBoundToTheEvent) {
    rt::SystemClock clock;
    for (int64_t bound : {int64_t{-1}, int64_t{0}, int64_t{1500}}) {
        // Starts at a value no row uses, so a missing call shows.
        int64_t asked = 12345;
        EXPECT_TRUE(clock.waitFor(
            [&](int64_t ms) {
                asked = ms;
                return true;
            },
            bound));
        EXPECT_EQ(asked, bound);
    }
}

}  // namespace

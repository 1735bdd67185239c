/*
 * Checks the deadline and clock-arithmetic helpers of the timeouts module through tables of rows,
 * each helper both as its C++ function and as its exported C form. The deadline tests install a
 * manual clock for the whole test, so each row's "now" is exact. The other tests are pure
 * arithmetic on times counted in hundredths, where a day's times run from 1 up to
 * rt::kHundredthsPerDay. The exported forms return 1/0 for booleans, saturate 64-bit results to
 * int32, and write text into a caller's buffer, returning its length.
 */
#include "qel_util/serial/timeouts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "qel/serial.h"
#include "tests/support/abi_checks.h"
#include "runtime/clock.h"

namespace {

constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
// Hundredths in one day. The rows treat kDay as the day's last hundredth and 1 as the next day's
// first, so 8639991 + 20 lands on time 11 of the next day.
constexpr int32_t kDay = rt::kHundredthsPerDay;
// Any day number for "today" works, as long as it is far enough from the int32 limits that today -
// 2 and today + 3 stay in range.
constexpr int32_t kToday = 80000;
constexpr double kInf = std::numeric_limits<double>::infinity();

class TimeoutsDeadline : public ::testing::Test {
protected:
    // Starts at (today, 1). Each row sets its own moment before calling.
    rt::ManualClock clock_{rt::Moment{kToday, 1}};
    // Installs clock_ as the clock the code under test reads, until the fixture is destroyed.
    // clock_ is declared first, so it is built before the guard and outlives it.
    rt::ScopedClock guard_{clock_};
};

// One deadline case: the start (startDay, startTime) plus limit hundredths, checked at the moment
// now.
struct DeadlineRow {
    const char *what;
    int32_t startDay, startTime, limit;
    rt::Moment now;
    // Expected from verifieDelais and its export: true only once now is strictly past the deadline
    // hundredth.
    bool strictlyAfter;  // VERIFIE_DELAIS
    // Expected from delaisExpire and its export: true from the deadline hundredth itself onward.
    bool atOrAfter;      // DELAIS_EXPIRE
};

TEST_F(TimeoutsDeadline, IntegerAndRealLimitsAgainstTheClock) {
    // Worked row: a start of 8639990 with a limit of 10 has its deadline on (today, kDay). At that
    // moment only the at-or-after check fires; at (today+1, 1), one hundredth later, both fire.
    // The extreme rows must not wrap: a kMax start never expires, and a kMin start always has.
    const DeadlineRow rows[] = {
        // start 8639991 + 20 runs to time 11 of the next day
        {"before midnight", kToday, 8639991, 20, {kToday, kDay}, false, false},
        {"after midnight, clock below start", kToday, 8639991, 20, {kToday + 1, 5}, false, false},
        {"exact deadline hundredth", kToday, 8639991, 20, {kToday + 1, 11}, false, true},
        {"one past the deadline", kToday, 8639991, 20, {kToday + 1, 12}, true, true},
        {"deadline on the day's last hundredth", kToday, 8639990, 10, {kToday, kDay}, false, true},
        {"last hundredth, one later", kToday, 8639990, 10, {kToday + 1, 1}, true, true},
        {"limit 0, clock at start", kToday, 5000, 0, {kToday, 5000}, false, true},
        {"limit 0, one later", kToday, 5000, 0, {kToday, 5001}, true, true},
        {"limit 0, one earlier", kToday, 5000, 0, {kToday, 4999}, false, false},
        {"start before yesterday, late time", kToday - 2, kDay, kDay - 1, {kToday, 1}, true, true},
        {"start before yesterday, early time", kToday - 2, 1, 100, {kToday, 1}, true, true},
        {"deadline tomorrow", kToday, 8000000, 1000000, {kToday, kDay}, false, false},
        {"deadline tomorrow reached", kToday, 8000000, 1000000, {kToday + 1, 360000}, false, true},
        {"three whole days, a day early", kToday, 1, 3 * kDay, {kToday + 2, kDay}, false, false},
        {"three whole days, on time", kToday, 1, 3 * kDay, {kToday + 3, 1}, false, true},
        {"three whole days, past", kToday, 1, 3 * kDay, {kToday + 3, 2}, true, true},
        {"negative limit", kToday, 1000, -500, {kToday, 600}, true, true},
        {"deadline day after today", kToday + 1, 1, 0, {kToday, kDay}, false, false},
        {"extreme start never overflows", kMax, kMax, kMax, {kToday, 1}, false, false},
        {"extreme past start", kMin, kMin, kMin, {kToday, 1}, true, true},
    };
    for (const DeadlineRow &r : rows) {
        SCOPED_TRACE(r.what);
        // The clock is set before the four calls, so all of them see the row's moment.
        clock_.set(r.now);
        EXPECT_EQ(qel::verifieDelais(r.startDay, r.startTime, r.limit), r.strictlyAfter);
        EXPECT_EQ(VERIFIE_DELAIS(r.startDay, r.startTime, r.limit), r.strictlyAfter ? 1 : 0);
        EXPECT_EQ(qel::delaisExpire(r.startDay, r.startTime, r.limit), r.atOrAfter);
        EXPECT_EQ(DELAIS_EXPIRE(r.startDay, r.startTime, r.limit), r.atOrAfter ? 1 : 0);
    }
}

TEST_F(TimeoutsDeadline, RealLimitFractionsNanAndInfinities) {
    struct Row {
        const char *what;
        double limit;
        rt::Moment now;
        bool expired;
    };
    // Start (today, 100). Two days and 50.7 hundredths: whole days 2, rest truncated to 50.
    const Row rows[] = {
        {"fraction truncated, before", 2.0 * kDay + 50.7, {kToday + 2, 149}, false},
        {"fraction truncated, at", 2.0 * kDay + 50.7, {kToday + 2, 150}, true},
        {"NaN counts as 0, before", std::nan(""), {kToday, 99}, false},
        {"NaN counts as 0, at", std::nan(""), {kToday, 100}, true},
        {"+inf never expires", kInf, {kMax, kDay}, false},
        {"huge limit never expires", 1e300, {kMax, kDay}, false},
        {"-inf expired at once", -kInf, {kToday, 1}, true},
        {"huge negative limit expired", -1e300, {kMin, 1}, true},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        clock_.set(r.now);
        // The integer start (today, 100) stays fixed; only the real limit and the clock change
        // from row to row.
        EXPECT_EQ(qel::delaisExpire(kToday, 100, r.limit), r.expired);
        EXPECT_EQ(DELAIS_EXPIRE(kToday, 100, r.limit), r.expired ? 1 : 0);
    }
}

TEST_F(TimeoutsDeadline, ClockMovingPastMidnightEndsTheWait) {
    clock_.set({kToday, 8639991});
    int checks = 0;
    // Polls as a waiting caller would, one hundredth per check. The deadline is (today+1, 11), so
    // the loop stops at 12 after 21 steps: 9 to kDay, 1 across midnight, 11 more. The ASSERT caps
    // the loop at 100 checks so a broken rollover cannot spin forever.
    while (!qel::verifieDelais(kToday, 8639991, 20)) {
        ASSERT_LT(++checks, 100);
        // Advancing past kDay must roll over to (today+1, 1); the moment checked below depends on
        // it.
        clock_.advance(1);
    }
    EXPECT_EQ(clock_.now(), (rt::Moment{kToday + 1, 12}));
}

// Returns the moments in turn: 23:59:59.99 first, then the first hundredth of the next day.
class MidnightClock final : public rt::Clock {
public:
    // Counts every read. The first read returns the day's last hundredth, and every later read
    // returns the next day's first hundredth.
    rt::Moment now() override {
        return reads++ == 0 ? rt::Moment{kToday, kDay} : rt::Moment{kToday + 1, 1};
    }
    // These calls never use the other Clock members, which only return fixed values.
    int64_t steadyMillis() override { return 0; }
    bool waitFor(const std::function<bool(int64_t)> &, int64_t) override { return false; }
    void sleepFor(int64_t) override {}
    int reads = 0;
};

TEST(TimeoutsClockRead, OneReadingPerCallSoMidnightCannotMixDayAndTime) {
    MidnightClock clock;
    rt::ScopedClock guard(clock);
    // Deadline (today, 8639999): on the first moment it has passed. Taking the day from the first
    // reading and the time from a second one would see (today, 1) and answer "not yet".
    EXPECT_TRUE(qel::verifieDelais(kToday, 8639999, 0));
    // Exactly one reading per call, because a second reading would return the next day's moment.
    EXPECT_EQ(clock.reads, 1);
    clock.reads = 0;
    EXPECT_TRUE(qel::delaisExpire(kToday, 8639999, 0));
    EXPECT_EQ(clock.reads, 1);
}

// Worked rows: any t from 1 to 5999 gives (2, 6000); 6000 gives (6001, 6000); 6001 gives (6001,
// 12000). Values below 1 act like the first minute, and values from kDay upward give the last
// minute's pair (8634001, 8640000).
TEST(TimeoutsClockArithmetic, DebutAndFinHeure) {
    struct Row {
        int32_t t, debut, fin;
    };
    const Row rows[] = {
        {kMin, 2, 6000},          {-5, 2, 6000},
        {1, 2, 6000},             {5999, 2, 6000},
        {6000, 6001, 6000},       {6001, 6001, 12000},
        {11999, 6001, 12000},     {12000, 12001, 12000},
        {12001, 12001, 18000},    {8634000, 8634001, 8634000},
        {8634001, 8634001, 8640000}, {8634002, 8634001, 8640000},
        {kDay, 8634001, 8640000}, {kMax, 8634001, 8640000},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.t);
        EXPECT_EQ(qel::debutHeure(r.t), r.debut);
        EXPECT_EQ(QEL_DEBUT_HEURE(r.t), r.debut);
        EXPECT_EQ(qel::finHeure(r.t), r.fin);
        EXPECT_EQ(QEL_FIN_HEURE(r.t), r.fin);
    }
}

TEST(TimeoutsClockArithmetic, TotalHeureExactAndSaturatedAtTheExport) {
    struct Row {
        int32_t d1, t1, d2, t2;
        int64_t exact;
        int32_t exported;
    };
    // The number of days between kMin and kMax, times kDay. It needs int64 because it far exceeds
    // int32.
    const int64_t wholeRange = (int64_t{kMax} - kMin) * kDay;
    // Worked: from (10, 100) to (11, 50) is one day less 50 hundredths, kDay - 50, and the
    // reversed order gives the negative. 300 days is 2592000000 hundredths, above kMax, so only
    // the export clamps it.
    const Row rows[] = {
        {10, 1, 10, 1, 0, 0},
        {10, 100, 11, 50, kDay - 50, kDay - 50},
        {11, 50, 10, 100, -(kDay - 50), -(kDay - 50)},
        {10, kDay, 10, 1, -(kDay - 1), -(kDay - 1)},
        {0, 1, 300, 1, int64_t{300} * kDay, kMax},
        {300, 1, 0, 1, -int64_t{300} * kDay, kMin},
        {kMin, 1, kMax, 1, wholeRange, kMax},
        {kMax, kMax, kMin, kMin, -wholeRange - (int64_t{kMax} - kMin), kMin},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.exact);
        EXPECT_EQ(qel::totalHeure(r.d1, r.t1, r.d2, r.t2), r.exact);
        EXPECT_EQ(QEL_TOTALHEURE(r.d1, r.t1, r.d2, r.t2), r.exported);
    }
}

TEST(TimeoutsClockArithmetic, HeureConvertionFromTextOrNumbers) {
    struct Row {
        std::string_view text;
        int16_t h, m, s, c;
        int32_t expected;
    };
    // The text's fields are read at fixed positions as hours, minutes, seconds and hundredths. For
    // example, "01:02:03:04" gives 1*360000 + 2*6000 + 3*100 + 4 = 372304. An empty or blank text
    // falls back to the four numbers.
    const Row rows[] = {
        {"00:00:00:00", 0, 0, 0, 0, 0},
        {"12:30:00:00", 0, 0, 0, 0, 4500000},
        {"01:02:03:04", 0, 0, 0, 0, 372304},
        {"01.02.03.04", 0, 0, 0, 0, 372304},       // separators are not looked at
        {"99:99:99:99", 0, 0, 0, 0, 36243999},
        {"01:02", 0, 0, 0, 0, 372000},             // missing parts count 0
        {"ab:02:xx:04", 0, 0, 0, 0, 12004},        // non-numeric parts count 0
        {"00:00:00:01", 5, 5, 5, 5, 1},            // a text wins over the numbers
        {"", 1, 2, 3, 4, 372304},
        {"     ", 1, 2, 3, 4, 372304},             // blank text: the numbers
        {"", 32767, 32767, 32767, 32767, kMax},    // saturates
        {"", -32768, 0, 0, 0, kMin},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.text);
        EXPECT_EQ(qel::heureConvertion(r.text, r.h, r.m, r.s, r.c), r.expected);
        EXPECT_EQ(QEL_HEURE_CONVERTION(r.text.data(), static_cast<int32_t>(r.text.size()), r.h,
                                       r.m, r.s, r.c),
                  r.expected);
    }
    // A null text of length 0 takes the numbers, the same as an empty text.
    EXPECT_EQ(QEL_HEURE_CONVERTION(nullptr, 0, 1, 2, 3, 4), 372304);
}

TEST(TimeoutsClockArithmetic, ConvertTempsHoursAndMinutes) {
    struct Row {
        int32_t duration;
        std::string_view text;
    };
    // 5436000 is 15 hours (5400000) plus 36000 hundredths, which is 6 minutes, so it prints
    // "15:06" padded with spaces to 7 characters. Hundredths below a whole minute are dropped, so
    // 5999 prints "0:00".
    const Row rows[] = {
        {5436000, "15:06  "},  {366000, "1:01   "},  {360000, "1:00   "},
        {0, "0:00   "},        {5999, "0:00   "},    {6000, "0:01   "},
        {35999999, "99:59  "}, {36000000, "100:00 "}, {-366000, "-1:01  "},
        {-5999, "-0:00  "},    {kMax, "5965:13"},
        {kMin, "-5965:1"},  // "-5965:13" cut at 7
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.duration);
        EXPECT_EQ(qel::convertTemps(r.duration), r.text);
        char buf[16];
        // For every row the export reports 7, the padded width, which the 16-byte buffer has room
        // for.
        EXPECT_EQ(QEL_CONVERTEMPS(r.duration, buf, sizeof buf), 7);
        EXPECT_EQ(std::string_view(buf), r.text);
    }
    // Runs the export through the shared result-ABI checks, expecting the same text as the first
    // row.
    expectResultAbi([](char *out, int32_t cap) { return QEL_CONVERTEMPS(5436000, out, cap); },
                    "15:06  ");
}

TEST(TimeoutsClockArithmetic, ConvertTimeStoredFactors) {
    struct Row {
        std::string_view text;
        int32_t expected;
    };
    // Hours count 360001 and minutes 6001 here, not 360000 and 6000. So "1:00" is 360001, and
    // "2:30" is 2*360001 + 30*6001 = 900032.
    const Row rows[] = {
        {"1:00", 360001},
        {"0:01", 6001},
        {"2:30", 900032},
        {"-1:00", -360001},
        {"1:5", 360001 + 5 * 6001},
        {"1:5x", 360001 + 5 * 6001},
        {"5:123", 5 * 360001 + 12 * 6001},           // two characters of minutes only
        {"10:45:59", 10 * 360001 + 45 * 6001},       // only the first colon counts
        {":30", 30 * 6001},
        {"15", 15 * 360001 + 15 * 6001},             // no colon: whole text, first two characters
        {"123", 123 * 360001 + 12 * 6001},
        {"", 0},
        {"abc", 0},
        {"99999999999:00", kMax},
        {"-99999999999:00", kMin},
        {"999999999999999999999999", kMax},          // beyond int64 as text
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.text);
        EXPECT_EQ(qel::convertTime(r.text), r.expected);
        EXPECT_EQ(CONVERTTIME(r.text.data(), static_cast<int32_t>(r.text.size())), r.expected);
    }
    // A null text of length 0 gives 0, the same as an empty text.
    EXPECT_EQ(CONVERTTIME(nullptr, 0), 0);
}

TEST(TimeoutsClockArithmetic, VerifieTimeWholeSecond) {
    struct Row {
        int32_t value, expected;
    };
    // Worked: 12345 drops to 12301, the first hundredth of its whole second. 200 drops to 101,
    // while 201 stays 201. Every value up to 100, negatives included, gives 2 instead.
    const Row rows[] = {
        {kMin, 2},      {0, 2},         {2, 2},         {3, 2},
        {50, 2},        {100, 2},       {101, 101},     {150, 101},
        {199, 101},     {200, 101},     {201, 201},     {12345, 12301},
        {kDay, 8639901}, {kMax, 2147483601},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.value);
        EXPECT_EQ(qel::verifieTime(r.value), r.expected);
        EXPECT_EQ(QEL_VERIFIE_TIME(r.value), r.expected);
    }
}

TEST(TimeoutsClockArithmetic, EnvoieDateTimeLiterals) {
    struct Row {
        int32_t value, kind;
        std::string text;
    };
    // 8:05:09 plus 37 hundredths, plus 1 because times start at 1. The printed text drops the
    // hundredths.
    const int32_t eightOhFiveOhNine = 8 * 360000 + 5 * 6000 + 9 * 100 + 37 + 1;
    // Kind 1 prints a day number as a quoted month/day/year, and kind 2 prints a time as quoted
    // hours:minutes:seconds. A value of 0 or less gives two quotes whatever the kind. A positive
    // value of any other kind gives empty text.
    const Row rows[] = {
        {rt::dayNumber({2016, 5, 3}), 1, "'05/03/2016'"},
        {rt::dayNumber({1801, 1, 1}), 1, "'01/01/1801'"},
        {rt::dayNumber({2000, 2, 29}), 1, "'02/29/2000'"},
        {rt::dayNumber({10000, 1, 1}), 1, "'01/01/10000'"},
        {1, 2, "'00:00:00'"},
        {kDay, 2, "'23:59:59'"},
        {eightOhFiveOhNine, 2, "'08:05:09'"},
        {kDay + 1, 2, "'24:00:00'"},           // out of range: hours just printed
        {kMax, 2, "'5965:13:56'"},
        {0, 1, "''"},
        {-5, 2, "''"},
        {kMin, 2, "''"},
        {0, 3, "''"},                          // value checked before kind
        {5, 3, ""},
        {5, 0, ""},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.text);
        EXPECT_EQ(qel::envoieDateTime(r.value, r.kind), r.text);
        char buf[32];
        // The export returns the text's length and leaves buf terminated, since std::string(buf)
        // below reads it back.
        EXPECT_EQ(QEL_ENVOIE_DATETIME(r.value, r.kind, buf, sizeof buf),
                  static_cast<int32_t>(r.text.size()));
        EXPECT_EQ(std::string(buf), r.text);
    }
    expectResultAbi([](char *out, int32_t cap) { return QEL_ENVOIE_DATETIME(kDay, 2, out, cap); },
                    "'23:59:59'");
}

}  // namespace

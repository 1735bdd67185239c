/*
 * Tests three groups of host-callable text helpers: splitting a comma list into its first and last
 * top-level parameter, recognising a yes answer, and reading a string of binary digits as an
 * int32. Each case is checked twice: once through the qel C++ function and once through the
 * exported entry point a host calls with raw buffers and int32 lengths. The parameter-list exports
 * also get buffer checks: the input must come back unchanged, the returned count must match the
 * written text, and results must be cut at the documented maxima.
 */
#include "qel_util/formula/params.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "qel/utilities.h"
#include "tests/support/abi_checks.h"

namespace {

// The exports take int32 lengths, so every std::string size is narrowed here before the call.
int32_t len(std::string_view s) { return static_cast<int32_t>(s.size()); }

// Calls a list export the way a host does: the list in a zero-terminated buffer.
std::string listCall(int32_t (*fn)(char *, int32_t, char *, int32_t), std::string list) {
    // The length passed includes the terminating zero, as a host's buffer would.
    std::string buf = list + '\0';
    char out[8000];
    // The capacity is the full 8000 bytes, which is enough for every row in the table, so these
    // rows never test cutting.
    const int32_t n = fn(buf.data(), len(buf), out, sizeof out);
    EXPECT_EQ(buf, list + '\0');  // the list is not modified
    // The return value must be the length of the zero-terminated text written to out, not counting
    // the terminator.
    EXPECT_EQ(n, static_cast<int32_t>(std::string_view(out).size()));
    return out;
}

// One table row: the list, then the expected first and last parameter, compared exactly with no
// trimming.
struct ListRow {
    const char *list;
    const char *first;
    const char *last;
};

// Rows show as their input in test names and failures.
void PrintTo(const ListRow &r, std::ostream *os) {
    *os << ::testing::PrintToString(std::string(r.list));
}

class ParamList : public ::testing::TestWithParam<ListRow> {};

TEST_P(ParamList, FirstAndLastOutsideParentheses) {
    const ListRow &r = GetParam();
    EXPECT_EQ(qel::firstParameter(r.list), r.first);
    EXPECT_EQ(qel::lastParameter(r.list), r.last);
    EXPECT_EQ(listCall(QEL_RETOURNE_PREMIER_PARAMETRE, r.list), r.first);
    EXPECT_EQ(listCall(QEL_RETOURNE_DERNIER_PARAMETRE, r.list), r.last);
}

// Commas inside parentheses do not split, and blanks around a parameter are kept, so "A, F(B,C),
// D" gives "A" and " D". An empty piece gives "", as in "A," and ",B". Quotes do not group, so
// "'x,y',z" gives "'x". With "A),B" the first parameter is the whole text while the last is still
// "B".
INSTANTIATE_TEST_SUITE_P(
    Lists, ParamList,
    ::testing::Values(ListRow{"A, F(B,C), D", "A", " D"}, ListRow{"F(B,C)", "F(B,C)", "F(B,C)"},
                      ListRow{"ABC", "ABC", "ABC"}, ListRow{"A,", "A", ""}, ListRow{",B", "", "B"},
                      ListRow{"", "", ""}, ListRow{"F((A,B),C),G(D,(E,F))", "F((A,B),C)", "G(D,(E,F))"},
                      ListRow{" A , B ", " A ", " B "},
                      // unbalanced: a closing parenthesis too many leaves the depth below zero
                      ListRow{"A),B", "A),B", "B"}, ListRow{"A,(B", "A", "A,(B"},
                      ListRow{"'x,y',z", "'x", "z"}));

// An input longer than a limit is cut to it: 600 'a' before ",b" yield exactly kFirstParameterMax
// of them.
TEST(ParamListBounds, ResultsAreCutToTheirDocumentedLengths) {
    const std::string longFirst(600, 'a');
    EXPECT_EQ(qel::firstParameter(longFirst + ",b"), std::string(qel::kFirstParameterMax, 'a'));
    const std::string longLast(8000, 'z');
    EXPECT_EQ(qel::lastParameter("a," + longLast), std::string(qel::kLastParameterMax, 'z'));
    // A list without its terminator is read up to the capacity only.
    char list[4] = {'A', ',', 'B', 'C'};
    char out[8];
    // With a capacity of 4 and no zero byte, only "A,B" is taken as the list, so the last
    // parameter is "B" and the count is 1.
    EXPECT_EQ(QEL_RETOURNE_DERNIER_PARAMETRE(list, sizeof list, out, sizeof out), 1);
    EXPECT_STREQ(out, "B");
    // A null list with capacity 0 gives an empty result and 0.
    EXPECT_EQ(QEL_RETOURNE_PREMIER_PARAMETRE(nullptr, 0, out, sizeof out), 0);
    std::string abc = "AB,C";
    // The capacity is 5 for the four characters of "AB,C", so the terminator falls inside it and
    // the expected first parameter is "AB".
    expectResultAbi([&](char *o, int32_t c) { return QEL_RETOURNE_PREMIER_PARAMETRE(abc.data(), 5, o, c); },
                    "AB");
}

// yes is an int because the export returns 1 or 0, while qel::egaleOui returns a bool.
struct YesRow {
    std::string answer;
    int yes;
};

// Rows show as their input in test names and failures.
void PrintTo(const YesRow &r, std::ostream *os) {
    *os << ::testing::PrintToString(std::string(r.answer));
}

class ParamYes : public ::testing::TestWithParam<YesRow> {};

TEST_P(ParamYes, AnswerSearchedInTheYesWords) {
    const YesRow &r = GetParam();
    EXPECT_EQ(qel::egaleOui(r.answer), r.yes == 1);
    EXPECT_EQ(EGALE_OUI(r.answer.data(), len(r.answer)), r.yes);
}

// Trailing blanks are accepted but a leading one is not ("Yes " is yes, " oui" is not). An empty
// or all-blank answer is yes, and so are single letters and fragments such as "S", "A", "ES" and
// "UI". "OUIYES" is not yes, but "OUI*YES" is.
INSTANTIATE_TEST_SUITE_P(
    Answers, ParamYes,
    ::testing::Values(YesRow{"oui", 1}, YesRow{"Yes ", 1}, YesRow{"ja", 1}, YesRow{"OUI", 1},
                      YesRow{"S\xCD", 1}, YesRow{"s\xED", 1}, YesRow{"s\xEC", 1}, YesRow{"S\xCC", 1},
                      YesRow{"", 1}, YesRow{"   ", 1}, YesRow{"S", 1}, YesRow{"ES", 1},
                      YesRow{"UI", 1}, YesRow{"A", 1}, YesRow{"I", 1}, YesRow{"NO", 0},
                      YesRow{"si", 0}, YesRow{" oui", 0}, YesRow{"OUIYES", 0}, YesRow{"*", 0},
                      YesRow{"OUI*YES", 1}));

// One row: a digit string and the value both conversions must give.
struct BinRow {
    std::string bits;
    int32_t value;
};

// Rows show as their input in test names and failures.
void PrintTo(const BinRow &r, std::ostream *os) {
    *os << ::testing::PrintToString(std::string(r.bits));
}

class ParamBinToInt : public ::testing::TestWithParam<BinRow> {};

TEST_P(ParamBinToInt, WeightsFromTheRight) {
    const BinRow &r = GetParam();
    EXPECT_EQ(qel::binToInt(r.bits), r.value);
    EXPECT_EQ(QEL_BINTOINT(r.bits.data(), len(r.bits)), r.value);
}

// Weights double from the right, and a digit counts by its own value: "12" is 1*2 + 2*1 = 4. A
// letter counts as 0, so "1a1" is 4 + 0 + 1 = 5. Trailing blanks are skipped, while a leading
// blank weighs 0. Anything at or past 2^31 saturates to INT32_MAX, for example "1" followed by 31
// zeros, or "9" followed by 30 zeros (9 * 2^30). Leading zeros never overflow, even with 43 digits
// in all.
INSTANTIATE_TEST_SUITE_P(
    Bits, ParamBinToInt,
    ::testing::Values(BinRow{"101", 5}, BinRow{"0011", 3}, BinRow{"12", 4}, BinRow{"", 0},
                      BinRow{"1a1", 5}, BinRow{"101   ", 5}, BinRow{" 11", 3},
                      BinRow{"1" + std::string(30, '0'), 1 << 30},
                      BinRow{std::string(31, '1'), INT32_MAX},
                      BinRow{"1" + std::string(31, '0'), INT32_MAX},
                      BinRow{"1" + std::string(40, '0'), INT32_MAX},
                      BinRow{"0" + std::string(40, '0') + "11", 3},
                      BinRow{"9" + std::string(30, '0'), INT32_MAX}));

}  // namespace

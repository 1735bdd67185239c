/*
 * Checks the two-digit hexadecimal helpers and the decrement helper. Each case runs through both
 * the qel C++ function and its C-style entry point, which must agree. The C entry points are also
 * checked for null pointers and for how much of a caller's buffer they write.
 */
#include "qel_util/readers/hex.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "qel/readers.h"

namespace {

using namespace std::string_view_literals;

constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();

// Only the first two characters are read, and only upper-case digits are accepted. A single digit
// is read on its own ("A" gives 10). Failures return negative codes that differ by input: -17 for
// lower case or empty, -1 for a leading blank, -16 for a non-hex first character. A null pointer
// with length 0 gives the same -17 as an empty string.
TEST(HexToDec, TwoDigitsUpperCaseOnly) {
    struct Row {
        std::string_view text;
        int32_t expected;
    };
    const Row rows[] = {
        {"1F", 31},   {"F", 15},     {"FF", 255}, {"00", 0},    {"0A", 10}, {"A", 10},
        {"1F3", 31},                  // only the first two characters
        {"ff", -17},  {"", -17},     {" ", -1},   {"F ", 239},  {" F", -1}, {"G0", -16},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.text);
        EXPECT_EQ(qel::convertHexToDec(r.text), r.expected);
        EXPECT_EQ(CONVERT_HEX_TO_DEC(r.text.data(), static_cast<int32_t>(r.text.size())),
                  r.expected);
    }
    EXPECT_EQ(CONVERT_HEX_TO_DEC(nullptr, 0), -17);
}

// Only the low byte is printed. For example, 0x1234 gives "34", -1 gives "FF", and the int32
// minimum gives "00" because its low byte is zero.
TEST(HexFromDec, TwoUpperCaseDigitsModulo256) {
    struct Row {
        int32_t value;
        std::string_view text;
    };
    const Row rows[] = {
        {0, "00"},  {15, "0F"},     {16, "10"},       {171, "AB"},  {255, "FF"},
        {256, "00"}, {-1, "FF"},    {0x1234, "34"},   {kMin, "00"}, {kMax, "FF"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.value);
        EXPECT_EQ(qel::convertDecToHex(r.value), r.text);
        // Four bytes hold the two digits and the terminator. The return value is the digit count,
        // not the bytes written.
        char buf[4];
        EXPECT_EQ(CONVERT_DEC_TO_HEX(r.value, buf, sizeof buf), 2);
        EXPECT_EQ(std::string_view(buf), r.text);
    }
}

// Every value 0..255 survives the round trip, so the two conversions are exact inverses over one
// byte.
TEST(HexFromDec, EveryByteReadsBack) {
    for (int32_t v = 0; v < 256; ++v) EXPECT_EQ(qel::convertHexToDec(qel::convertDecToHex(v)), v);
}

// The return stays 2 whatever the capacity. At most capacity bytes are written, and the last one
// is always a terminator. With capacity 2 only "A" fits before it. The '#' guard bytes prove
// nothing past the capacity is touched.
TEST(HexFromDec, ResultAbi) {
    // NULL with capacity 0, then buffers of 0..3 bytes followed by guard bytes.
    EXPECT_EQ(CONVERT_DEC_TO_HEX(171, nullptr, 0), 2);
    struct Row {
        int32_t capacity;
        std::string_view written;  // bytes up to the capacity
    };
    const Row rows[] = {{0, ""}, {1, "\0"sv}, {2, "A\0"sv}, {3, "AB\0"sv}};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.capacity);
        std::string buf(8, '#');
        EXPECT_EQ(CONVERT_DEC_TO_HEX(171, buf.data(), r.capacity), 2);
        EXPECT_EQ(buf.substr(0, r.written.size()), r.written);
        EXPECT_EQ(buf.substr(r.written.size()), std::string(8 - r.written.size(), '#'));
    }
}

// Subtracts one but clamps at zero. Both 0 and the int32 minimum give 0 with no wraparound, and
// the maximum gives maximum - 1.
TEST(HexDec, NeverBelowZero) {
    struct Row {
        int32_t value, expected;
    };
    const Row rows[] = {{5, 4}, {1, 0}, {0, 0}, {-1, 0}, {kMin, 0}, {kMax, kMax - 1}};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.value);
        EXPECT_EQ(qel::dec(r.value), r.expected);
        EXPECT_EQ(DEC(r.value), r.expected);
    }
}

}  // namespace

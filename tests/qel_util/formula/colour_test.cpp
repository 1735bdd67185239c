/*
 * Tests the two colour conversions and how they agree. QEL_GETCOLORFROMLONG writes a "COLOR:" name
 * for listed values and eight hex digits plus H for any other. QEL_GETCOLORFROMSTRING reads names
 * in any letter case, decimal or hex numbers, quoted values and expressions, host variables
 * included. Empty or blank text gives QEL_COLOR_NONE, while text it cannot read, or a value
 * outside int32, gives 0. A round trip through both must return every value.
 */
#include "qel_util/formula/colors.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <limits>
#include <ostream>
#include <string>
#include <string_view>

#include "qel/utilities.h"
#include "tests/support/abi_checks.h"

namespace {

int32_t len(std::string_view s) { return static_cast<int32_t>(s.size()); }

int32_t fromString(std::string_view text) { return QEL_GETCOLORFROMSTRING(text.data(), len(text)); }

std::string fromLong(int32_t colour) {
    char out[32];
    // The returned count must equal the written string's length.
    const int32_t n = QEL_GETCOLORFROMLONG(colour, out, sizeof out);
    EXPECT_EQ(n, static_cast<int32_t>(std::strlen(out)));
    return out;
}

struct NamedRow {
    int32_t value;
    const char *produced;
};

// Rows show as their input in test names and failures.
void PrintTo(const NamedRow &r, std::ostream *os) {
    *os << ::testing::PrintToString(std::string(r.produced));
}

// Each row is checked from value to name and from name to value in three letter cases.
class ColourNamed : public ::testing::TestWithParam<NamedRow> {};

TEST_P(ColourNamed, BothDirections) {
    const NamedRow &r = GetParam();
    std::string upper = r.produced;
    std::string lower = r.produced;
    for (char &c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (char &c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(fromLong(r.value), r.produced);
    EXPECT_EQ(fromString(upper), r.value);
    EXPECT_EQ(fromString(lower), r.value);
    EXPECT_EQ(fromString(r.produced), r.value);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ColourNamed,
    ::testing::Values(NamedRow{0x000000, "COLOR:Black"}, NamedRow{0x000080, "COLOR:Maroon"},
                      NamedRow{0x008000, "COLOR:Green"}, NamedRow{0x008080, "COLOR:Olive"},
                      NamedRow{0x0080FF, "COLOR:Orange"}, NamedRow{0x800000, "COLOR:Navy"},
                      NamedRow{0x800080, "COLOR:Purple"}, NamedRow{0x808000, "COLOR:Teal"},
                      NamedRow{0x808080, "COLOR:Gray"}, NamedRow{0xC0C0C0, "COLOR:Silver"},
                      NamedRow{0x0000FF, "COLOR:Red"}, NamedRow{0x00FF00, "COLOR:Lime"},
                      NamedRow{0x00FFFF, "COLOR:Yellow"}, NamedRow{0xFF0000, "COLOR:Blue"},
                      NamedRow{0xFF00FF, "COLOR:Fuschia"}, NamedRow{0xFFFF00, "COLOR:Aqua"},
                      NamedRow{0xFFFFFF, "COLOR:White"}));

TEST(ColourFromString, NamesNumbersAndExpressions) {
    struct Row {
        std::string text;
        int32_t value;
    };
    const Row rows[] = {
        {"color:red", 255},        {"COLOR:NONE", QEL_COLOR_NONE}, {"", QEL_COLOR_NONE},
        {"    ", QEL_COLOR_NONE},              {"  Color:Red  ", 255},  {"255", 255},
        {"0080FFH", 0x0080FF},     {"00123456h", 0x123456}, {"FFFFFFFFH", -1},
        {"80000000H", std::numeric_limits<int32_t>::min()}, {"100+28", 128},
        {"'12'", 12},              {"12.7", 12},            {"-5", -5},
        {"NOT_A_COLOUR", 0},       {"1/0", 0},              {"(", 0},
        {"COLOR:RED2", 0},         {"123456789H", 0},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.text);
        EXPECT_EQ(fromString(r.text), r.value);
    }
    // A null pointer of length 0 behaves like empty text.
    EXPECT_EQ(QEL_GETCOLORFROMSTRING(nullptr, 0), QEL_COLOR_NONE);
}

TEST(ColourFromString, AValueOutsideTheColourRangeGivesTheFailureValue) {
    // The evaluator writes large and tiny numbers with an exponent ("1e+20", "1.5e-07"); such a
    // value is read whole, never by its leading digits.
    struct Row {
        std::string text;
        int32_t value;
    };
    const Row rows[] = {
        {"10^20", 0},
        {"-10^20", 0},
        {"99999999999", 0},
        {"2^31", 0},
        {"-2^31-1", 0},
        {"'" + std::string(400, '9') + "'", 0},
        {"2^31-1", std::numeric_limits<int32_t>::max()},
        {"-2^31", std::numeric_limits<int32_t>::min()},
        {"0.00000015", 0},
        {"2^24-1", 0xFFFFFF},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.text);
        EXPECT_EQ(fromString(r.text), r.value);
    }
}

TEST(ColourFromString, HostVariablesAreEvaluated) {
    // The callback writes "128" with its terminator when there is room for 4 bytes and reports a
    // length of 3.
    ASSERT_EQ(QEL_EVAL_REGISTER("GLO:SHADE", 9,
                                [](void *, int32_t, const char *const *, const int32_t *,
                                   char *result, int32_t capacity) -> int32_t {
                                    if (capacity >= 4) std::memcpy(result, "128", 4);
                                    return 3;
                                },
                                nullptr),
              1);
    // The lower-case name reaches the upper-case registration, and 128 * 2 gives 256.
    EXPECT_EQ(fromString("glo:shade * 2"), 256);
    // Removed so that later tests never see the variable.
    QEL_EVAL_UNREGISTER("GLO:SHADE", 9);
}

TEST(ColourFromLong, HexadecimalForUnnamedValues) {
    EXPECT_EQ(fromLong(255), "COLOR:Red");
    EXPECT_EQ(fromLong(1), "00000001H");
    EXPECT_EQ(fromLong(-1), "FFFFFFFFH");
    EXPECT_EQ(fromLong(0x123456), "00123456H");
    EXPECT_EQ(fromLong(std::numeric_limits<int32_t>::min()), "80000000H");
    expectResultAbi([](char *o, int32_t c) { return QEL_GETCOLORFROMLONG(0xABCDEF, o, c); },
                    "00ABCDEFH");
}

TEST(ColourRoundTrip, EveryWrittenValueReadsBack) {
    // Includes 0x1000000, past 24 bits, and negative values, which can only come back through
    // their hex form.
    for (int32_t v : {0, 1, 255, 0x0080FF, 0x123456, 0xFFFFFF, 0x1000000, -1, -2,
                      std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()}) {
        SCOPED_TRACE(v);
        EXPECT_EQ(fromString(fromLong(v)), v);
    }
}

}  // namespace

/*
 * Tests the helpers for pack and tray identifiers: a letter P or X in either case, ten number
 * positions, then an optional suffix. EST_UN_PAQUET and EST_UN_PLATEAU classify a text, the
 * DECORTIQUE functions split it into identifier and suffix fields padded with blanks, the MODIF_NO
 * functions rewrite the number as ten digits in a 20-character result, and IDENTIFIE_NO_SERIE
 * classifies and splits in one call. Output fields are compared as fixed-width blank-padded
 * buffers, and fields the function must not touch are pre-filled with '~' to show they stay
 * unchanged.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "qel/utilities.h"
#include "qel_util/formula/params.h"
#include "tests/support/abi_checks.h"

namespace {

int32_t len(std::string_view s) { return static_cast<int32_t>(s.size()); }

// Pads s with blanks to n characters; callers pass an n no smaller than s's length.
std::string pad(std::string_view s, size_t n) { return std::string(s) + std::string(n - s.size(), ' '); }

struct ItemRow {
    std::string text;
    int pack;
    int tray;
};

// Rows show as their input in test names and failures.
void PrintTo(const ItemRow &r, std::ostream *os) {
    *os << ::testing::PrintToString(std::string(r.text));
}

class IdentItemTest : public ::testing::TestWithParam<ItemRow> {};

TEST_P(IdentItemTest, KindLengthAndNumber) {
    const ItemRow &r = GetParam();
    EXPECT_EQ(EST_UN_PAQUET(r.text.data(), len(r.text)), r.pack);
    EXPECT_EQ(EST_UN_PLATEAU(r.text.data(), len(r.text)), r.tray);
}

// Either case of P marks a pack and X a tray. At least 11 characters are needed, and the suffix
// may hold up to 8 characters (19 in all accepted, 20 refused). The ten positions after the letter
// may hold digits, blanks, a sign and one decimal point, but not letters, two points or only
// blanks. A leading blank or another letter is refused.
INSTANTIATE_TEST_SUITE_P(
    Identifiers, IdentItemTest,
    ::testing::Values(ItemRow{"P0000012345", 1, 0}, ItemRow{"p0000012345XYZ", 1, 0},
                      ItemRow{"P00000123", 0, 0}, ItemRow{"P0000012345ABCDEFGH", 1, 0},
                      ItemRow{"P0000012345ABCDEFGHI", 0, 0}, ItemRow{"P00000A2345", 0, 0},
                      ItemRow{"X0000000042LOT7", 0, 1}, ItemRow{"x0000000042", 0, 1},
                      ItemRow{"P0000012345     ", 1, 0}, ItemRow{"P-000012345", 1, 0},
                      ItemRow{"P00000123.5", 1, 0}, ItemRow{"P  12345   S", 1, 0},
                      ItemRow{"P0001.2.345", 0, 0}, ItemRow{"P          X", 0, 0},
                      ItemRow{" P0000012345", 0, 0}, ItemRow{"Q0000012345", 0, 0},
                      ItemRow{"", 0, 0}));

TEST(IdentSplit, PackAndTraySplits) {
    struct Row {
        std::string text;
        bool tray;
        int16_t result;
        std::string identifier;  // "~~~~" means untouched
        std::string suffix;
    };
    // Returns 1 with both fields filled when there is a suffix. A valid text with no suffix
    // returns 0 with blank fields. The wrong kind or length returns 0 and leaves both fields
    // untouched. The ten number positions are not checked here.
    const Row rows[] = {
        {"P0000012345XYZ", false, 1, "P0000012345", "XYZ"},
        {"p0000012345ABCDEFGH", false, 1, "p0000012345", "ABCDEFGH"},
        {"P0000000042", false, 0, "", ""},
        {"PABCDEFGHIJ1", false, 1, "PABCDEFGHIJ", "1"},  // the number is not checked
        {"X0000000042LOT7", true, 1, "X0000000042", "LOT7"},
        {"X0000000042LOT7", false, 0, "~~~~", "~~~~"},
        {"Q0000000042LOT7", true, 0, "~~~~", "~~~~"},
        {"P00000", false, 0, "~~~~", "~~~~"},
        {"P0000012345ABCDEFGHI", false, 0, "~~~~", "~~~~"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.text);
        std::string identifier(20, '~');
        std::string suffix(10, '~');
        // Both functions have the same signature, so one pointer picks the kind.
        const auto fn = r.tray ? DECORTIQUE_PLATEAU : DECORTIQUE_PAQUET;
        EXPECT_EQ(fn(r.text.data(), len(r.text), identifier.data(), 20, suffix.data(), 10), r.result);
        if (r.identifier == "~~~~") {
            EXPECT_EQ(identifier, std::string(20, '~'));
            EXPECT_EQ(suffix, std::string(10, '~'));
        } else {
            EXPECT_EQ(identifier, pad(r.identifier, 20));
            EXPECT_EQ(suffix, pad(r.suffix, 10));
        }
    }
    // Outputs shorter than the parts are cut, never overrun.
    std::string small = "####";
    std::string tiny = "###";
    // With capacities 2 and 1, only "P0" and "X" are written; no NUL is added and the rest of each
    // buffer stays as it was.
    EXPECT_EQ(DECORTIQUE_PAQUET("P0000012345XYZ", 14, small.data(), 2, tiny.data(), 1), 1);
    EXPECT_EQ(small, "P0##");
    EXPECT_EQ(tiny, "X##");
}

struct NormRow {
    std::string text;
    bool tray;
    std::string normalised;  // before padding to 20
};

// Rows show as their input in test names and failures.
void PrintTo(const NormRow &r, std::ostream *os) {
    *os << ::testing::PrintToString(std::string(r.text));
}

class IdentNormalise : public ::testing::TestWithParam<NormRow> {};

TEST_P(IdentNormalise, TenDigitsAndTwentyCharacters) {
    const NormRow &r = GetParam();
    // The letter is uppercased and the number is read as a whole value, with blanks skipped and
    // sign and fraction dropped, then written as ten digits with leading zeros. Digits beyond ten
    // are dropped. A text of the other kind, or with no number, is kept as it is. The result is
    // always cut or padded to 20 and the call returns 20.
    const auto fn = r.tray ? MODIF_NO_PLATEAU : MODIF_NO_PAQUET;
    char out[32];
    EXPECT_EQ(fn(r.text.data(), len(r.text), out, sizeof out), 20);
    EXPECT_EQ(std::string(out), pad(r.normalised.substr(0, 20), 20));
}

INSTANTIATE_TEST_SUITE_P(
    Identifiers, IdentNormalise,
    ::testing::Values(NormRow{"x42", true, "X0000000042"},
                      NormRow{"X12345678901234", true, "X1234567890"},
                      NormRow{"p123", false, "P0000000123"},
                      NormRow{"P0000012345XYZ", false, "P0000012345"},
                      NormRow{"P-12.9", false, "P0000000012"},
                      NormRow{"P 77  ", false, "P0000000077"},
                      NormRow{"P9999999999", false, "P9999999999"},
                      NormRow{"x42", false, "x42"}, NormRow{"PABC", false, "PABC"},
                      NormRow{"P", false, "P"}, NormRow{"", false, ""},
                      NormRow{"QUITE A LONG TEXT THAT IS CUT", false, "QUITE A LONG TEXT TH"}));

TEST(IdentNormaliseAbi, ResultCapacity) {
    // The normalised tray result, padded to 20, also goes through the shared result-buffer checks.
    expectResultAbi([](char *o, int32_t c) { return MODIF_NO_PLATEAU("x42", 3, o, c); },
                    "X0000000042         ");
}

TEST(IdentSerial, KindIdentifierAndSuffix) {
    struct Row {
        std::string serial;
        int32_t kind;
        std::string identifier;
        std::string suffix;
    };
    // Trays and packs are split into identifier and suffix, while other texts, including a pack
    // whose number holds a letter, give QEL_SERIAL_OTHER with blank fields.
    const Row rows[] = {
        {"X0000000042LOT7", QEL_SERIAL_TRAY, "X0000000042", "LOT7"},
        {"P0000000042", QEL_SERIAL_PACK, "P0000000042", ""},
        {"p0000000042ab", QEL_SERIAL_PACK, "p0000000042", "ab"},
        {"Q12", QEL_SERIAL_OTHER, "", ""},
        {"P00000A2345XY", QEL_SERIAL_OTHER, "", ""},
        {"", QEL_SERIAL_OTHER, "", ""},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.serial);
        // The NUL is counted in the given length, so the call must handle a terminator inside its
        // input; the input must come back unchanged.
        std::string serial = r.serial + '\0';
        std::string identifier(15, '~');
        std::string suffix(10, '~');
        EXPECT_EQ(IDENTIFIE_NO_SERIE(serial.data(), len(serial), identifier.data(), 15,
                                     suffix.data(), 10),
                  r.kind);
        EXPECT_EQ(identifier, pad(r.identifier, 15));
        EXPECT_EQ(suffix, pad(r.suffix, 10));
        EXPECT_EQ(serial, r.serial + '\0');
    }
    // Null pointers with zero sizes are accepted and classified as QEL_SERIAL_OTHER.
    EXPECT_EQ(IDENTIFIE_NO_SERIE(nullptr, 0, nullptr, 0, nullptr, 0), QEL_SERIAL_OTHER);
}

}  // namespace

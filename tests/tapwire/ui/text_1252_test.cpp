// Windows-1252 at the program's edge: the bytes 0x80-0x9F that differ from Latin-1, and a round
// trip of every byte.
#include "tapwire/ui/text_1252.h"

#include <gtest/gtest.h>

namespace {

using tapwire::ui::fromCp1252;
using tapwire::ui::toCp1252;

// One row per byte: name labels the gtest case and its printout, byte is the Windows-1252 byte,
// and unicode is the single UTF-16 unit it must decode to and encode back from.
struct Mapping {
    const char *name;
    unsigned char byte;
    char16_t unicode;
    friend void PrintTo(const Mapping &m, std::ostream *os) { *os << m.name; }
};

class UiCp1252Mapping : public ::testing::TestWithParam<Mapping> {};

TEST_P(UiCp1252Mapping, BothWays) {
    const Mapping m = GetParam();
    // The static_cast keeps bytes above 0x7F as their bit pattern in the char, whatever char's
    // signedness.
    const std::string byte(1, static_cast<char>(m.byte));
    EXPECT_EQ(fromCp1252(byte), QString(QChar(m.unicode)));
    EXPECT_EQ(toCp1252(QString(QChar(m.unicode))), byte);
}

// The rows cover ASCII, defined characters of 0x80-0x9F, two bytes there (0x81, 0x9D) expected to
// pass through as C1 code points of equal value, and bytes from 0xA0 up that equal their code
// points.
INSTANTIATE_TEST_SUITE_P(
    Bytes, UiCp1252Mapping,
    ::testing::Values(Mapping{"Ascii", 'A', u'A'}, Mapping{"Euro", 0x80, u'\u20AC'},
                      Mapping{"SingleLowQuote", 0x82, u'\u201A'}, Mapping{"Ellipsis", 0x85, u'\u2026'},
                      Mapping{"SCaron", 0x8A, u'\u0160'}, Mapping{"OE", 0x8C, u'\u0152'},
                      Mapping{"LeftDoubleQuote", 0x93, u'\u201C'}, Mapping{"EnDash", 0x96, u'\u2013'},
                      Mapping{"TradeMark", 0x99, u'\u2122'}, Mapping{"YDiaeresis", 0x9F, u'\u0178'},
                      Mapping{"UndefinedKeptAsC1", 0x81, u'\u0081'},
                      Mapping{"UndefinedKeptAsC1Too", 0x9D, u'\u009D'},
                      Mapping{"NoBreakSpace", 0xA0, u'\u00A0'}, Mapping{"EAcute", 0xE9, u'\u00E9'},
                      Mapping{"YDiaeresisSmall", 0xFF, u'\u00FF'}),
    [](const auto &row) { return std::string(row.param.name); });

TEST(UiCp1252, EveryByteComesBackUnchanged) {
    std::string all;
    // Every value 0..255 once, the zero byte included, which std::string holds like any other
    // char.
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    const QString shown = fromCp1252(all);
    // 256 bytes must give 256 UTF-16 units: no byte is dropped, and none becomes a surrogate pair.
    EXPECT_EQ(shown.size(), 256);
    EXPECT_EQ(toCp1252(shown), all);
}

TEST(UiCp1252, CharactersOutsideTheCodePageBecomeOneFallbackEach) {
    // A CJK character, and an emoji (two UTF-16 units, one character).
    EXPECT_EQ(toCp1252(QString::fromUtf8("a\xE4\xB8\xAD" "b\xF0\x9F\x98\x80" "c")), "a?b?c");
    // The second argument replaces the default '?'; the one CJK character becomes exactly one '_'.
    EXPECT_EQ(toCp1252(QString::fromUtf8("\xE4\xB8\xAD"), '_'), "_");
}

}  // namespace

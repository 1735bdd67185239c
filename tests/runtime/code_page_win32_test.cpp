/*
 * Runs single-byte conversions between named code pages through CodePageConverter, built with the
 * target page first and the source second. Each row gives a byte in and either the byte out or
 * none, when the character has no one-byte form in the target or the source byte is undefined.
 * Unknown page names give an invalid converter that converts nothing.
 */
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "runtime/code_page.h"

namespace {

struct Conversion {
    const char *name;
    const char *to;
    const char *from;
    char in;
    std::optional<char> out;
    // Lets gtest print a failing row by its name.
    friend std::ostream &operator<<(std::ostream &os, const Conversion &c) { return os << c.name; }
};

// The row's name becomes the test name, so names must stay unique and hold only letters, digits
// and underscores.
std::string nameOf(const ::testing::TestParamInfo<Conversion> &row) { return row.param.name; }

class CodePage : public ::testing::TestWithParam<Conversion> {};

TEST_P(CodePage, OneCharacterFromOnePageToAnother) {
    const Conversion &c = GetParam();
    rt::CodePageConverter converter(c.to, c.from);
    ASSERT_TRUE(converter.valid());
    EXPECT_EQ(converter.convert(c.in), c.out);
}

// Values from the code page tables: é is E9 in Windows-1252 and 82 in the OEM pages; Õ is in 850
// (E5) but not in 437; the euro sign is in neither; 81 is undefined in Windows-1252.
INSTANTIATE_TEST_SUITE_P(
    Tables, CodePage,
    ::testing::Values(Conversion{"ascii_letter", "CP850", "WINDOWS-1252", 'A', 'A'},
                      Conversion{"e_acute_850", "CP850", "WINDOWS-1252", '\xE9', '\x82'},
                      Conversion{"e_acute_437", "CP437", "WINDOWS-1252", '\xE9', '\x82'},
                      Conversion{"o_tilde_850", "CP850", "WINDOWS-1252", '\xD5', '\xE5'},
                      Conversion{"o_tilde_not_in_437", "CP437", "WINDOWS-1252", '\xD5', std::nullopt},
                      Conversion{"euro_not_in_850", "CP850", "WINDOWS-1252", '\x80', std::nullopt},
                      Conversion{"undefined_source_byte", "CP850", "WINDOWS-1252", '\x81', std::nullopt},
                      Conversion{"undefined_to_itself", "WINDOWS-1252", "WINDOWS-1252", '\x81', std::nullopt},
                      Conversion{"back_from_850", "WINDOWS-1252", "CP850", '\x82', '\xE9'},
                      Conversion{"lower_case_names", "cp850", "windows-1252", '\xE9', '\x82'},
                      // A character that needs two bytes is not one byte.
                      Conversion{"two_bytes_in_utf8", "UTF-8", "WINDOWS-1252", '\xE9', std::nullopt},
                      Conversion{"ascii_to_utf8", "UTF-8", "WINDOWS-1252", 'z', 'z'}),
    nameOf);

TEST(CodePageNames, UnknownNamesGiveNoConverter) {
    // Near misses of real names are all refused: empty, prefixes, page 0, an unlisted number and a
    // trailing letter; IBM850 below shows another spelling of page 850 is accepted.
    for (const char *bad : {"", "CP", "CP0", "WINDOWS-", "KLINGON", "CP99999", "CP850x"}) {
        rt::CodePageConverter converter(bad, "WINDOWS-1252");
        EXPECT_FALSE(converter.valid()) << bad;
        EXPECT_EQ(converter.convert('A'), std::nullopt) << bad;
    }
    EXPECT_TRUE(rt::CodePageConverter("IBM850", "WINDOWS-1252").valid());
}

}  // namespace

// UTF-8 to UTF-16 and back at the Windows boundary: names that cannot reach the system intact are
// refused rather than changed, or, where the caller asks for it, have their bad bytes replaced.
#include <gtest/gtest.h>

#include "runtime/utf16_win32.h"

namespace {

TEST(WideText, RoundTripsAndRefusals) {
    struct Case {
        std::string utf8;
        bool valid;
        std::wstring wide;      // refused: what replacing the bad bytes gives instead
    } cases[] = {
        {"", true, L""},
        {"C:\\Qel\\FONT\\a.ttf", true, L"C:\\Qel\\FONT\\a.ttf"},
        {"caf\xC3\xA9 \xE2\x82\xAC", true, L"caf\u00e9 \u20ac"},
        {"\xF0\x9F\x98\x80", true, L"\xD83D\xDE00"},           // outside the BMP: a surrogate pair
        {"caf\xE9", false, L"caf\uFFFD"},                    // Windows-1252, not UTF-8
        {"\xC3", false, L"\uFFFD"},                          // cut in the middle of a character
        {std::string("a\0b", 3), false, std::wstring(L"a\0b", 3)},  // a zero would end the name early
    };
    for (const Case &c : cases) {
        const auto wide = rt::wideFromUtf8(c.utf8, rt::BadUtf8::Refuse);
        ASSERT_EQ(wide.has_value(), c.valid) << c.utf8;
        EXPECT_EQ(rt::wideFromUtf8(c.utf8), c.wide) << c.utf8 << ", bad bytes replaced";
        if (!c.valid) continue;
        EXPECT_EQ(*wide, c.wide) << c.utf8;
        EXPECT_EQ(rt::utf8FromWide(*wide), c.utf8);
    }
    EXPECT_EQ(rt::utf8FromWide(std::wstring(1, L'\xD800')), "\xEF\xBF\xBD") << "an unpaired surrogate";
}

}  // namespace

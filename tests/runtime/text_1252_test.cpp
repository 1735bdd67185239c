// Windows-1252 to UTF-8 and back, as paths cross the library's edge.
#include "runtime/text_1252.h"

#include <gtest/gtest.h>

namespace {

TEST(Text1252, EveryByteGoesToUtf8AndComesBack) {
    std::string all;
    for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
    const std::string utf8 = rt::utf8From1252(all);
    EXPECT_EQ(rt::utf8From1252("caf\xE9 \x80"), "caf\xC3\xA9 \xE2\x82\xAC");  // é, €
    const auto back = rt::cp1252FromUtf8(utf8);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, all);
}

TEST(Text1252, WhatTheCodePageCannotHoldIsRefusedNotMangled) {
    const char *const refused[] = {
        "\xE2\x84\xA6",      // Ω: not in the code page
        "\xF0\x9F\x98\x80",  // an emoji
        "\xFF\xFE",          // not UTF-8 at all
        "\xC3",              // cut in the middle of a character
        "\xC0\xAF",          // an overlong "/"
        "\xED\xA0\x80",      // a surrogate
    };
    for (const char *text : refused) EXPECT_FALSE(rt::cp1252FromUtf8(text).has_value()) << text;
}

}  // namespace

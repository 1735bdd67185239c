#include "tapwire/keyboard/keysyms_1252.h"

#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon.h>

#include <string>

#include "tapwire/core/key_codes.h"
#include "tests/tapwire/keyboard/xkb_keymaps.h"

namespace {

using tapwire::keyboard::codePointOf1252;
using tapwire::keyboard::keysymOf1252;
using tapwire::keyboard::upperCase1252;

std::string utf8OfKeysym(uint32_t keysym) {
    char buf[16] = "";
    xkb_keysym_to_utf8(keysym, buf, sizeof buf);
    return buf;
}

// The C library's Windows-1252 table is the reference: every printable byte's keysym must give
// the character the code page has for it.
TEST(KeyboardKeysyms1252, EveryPrintableByteGivesItsCharacter) {
    int printable = 0;
    for (int b = 0x20; b < 0x100; ++b) {
        const auto byte = static_cast<unsigned char>(b);
        const std::string expected = tapwire::test::utf8Of1252(std::string(1, static_cast<char>(byte)));
        if (expected == "<not Windows-1252>" || b == 0x7F) {
            EXPECT_EQ(keysymOf1252(byte), 0u) << "byte " << b << " is no character";
            EXPECT_EQ(codePointOf1252(byte), b == 0x7F ? 0x7Fu : 0u) << "byte " << b;
            continue;
        }
        ++printable;
        EXPECT_EQ(utf8OfKeysym(keysymOf1252(byte)), expected) << "byte " << b;
        EXPECT_EQ(xkb_keysym_to_utf32(keysymOf1252(byte)), codePointOf1252(byte)) << "byte " << b;
    }
    EXPECT_EQ(printable, 95 + 27 + 96);  // ASCII, the code page's 27 extras, Latin-1's upper half
}

TEST(KeyboardKeysyms1252, NamedKeysymsWhereTheyExist) {
    // Layouts carry these under their names; the resolver finds other spellings too, but the named
    // ones are what most layouts have.
    EXPECT_EQ(keysymOf1252(0x80), static_cast<uint32_t>(XKB_KEY_EuroSign));
    EXPECT_EQ(keysymOf1252(0x9C), static_cast<uint32_t>(XKB_KEY_oe));
    EXPECT_EQ(keysymOf1252(0x8A), static_cast<uint32_t>(XKB_KEY_Scaron));
    EXPECT_EQ(keysymOf1252(0x84), static_cast<uint32_t>(XKB_KEY_doublelowquotemark));
    EXPECT_EQ(keysymOf1252(0x85), static_cast<uint32_t>(XKB_KEY_ellipsis));
    EXPECT_EQ(keysymOf1252(0x9F), static_cast<uint32_t>(XKB_KEY_Ydiaeresis));
    EXPECT_EQ(keysymOf1252(0xE9), static_cast<uint32_t>(XKB_KEY_eacute));
    EXPECT_EQ(keysymOf1252('A'), static_cast<uint32_t>(XKB_KEY_A));
    EXPECT_EQ(keysymOf1252(0x83), static_cast<uint32_t>(XKB_KEY_function));
    EXPECT_EQ(keysymOf1252(0x8B), 0x1002039u);  // ‹ has no name: its Unicode keysym
}

TEST(KeyboardKeysyms1252, ControlBytesWithAKey) {
    struct Row {
        unsigned char byte;
        uint32_t keysym;
    };
    const Row rows[] = {{0x08, XKB_KEY_BackSpace}, {0x09, XKB_KEY_Tab}, {0x0A, XKB_KEY_Return},
                        {0x0D, XKB_KEY_Return},    {0x1B, XKB_KEY_Escape}, {0x00, 0},
                        {0x01, 0},                 {0x1F, 0},              {0x7F, 0}};
    for (const Row &r : rows) EXPECT_EQ(keysymOf1252(r.byte), r.keysym) << "byte " << int(r.byte);
}

TEST(KeyboardKeysyms1252, UpperCaseUndoesLowerCase) {
    for (int b = 0; b < 256; ++b) {
        const auto byte = static_cast<unsigned char>(b);
        const unsigned char upper = upperCase1252(byte);
        if (upper != byte) {
            EXPECT_EQ(tapwire::lowerCase1252(upper), byte) << "byte " << b;
        }
    }
    EXPECT_EQ(upperCase1252('a'), 'A');
    EXPECT_EQ(upperCase1252(0xE9), 0xC9);  // é
    EXPECT_EQ(upperCase1252(0xFF), 0x9F);  // ÿ
    EXPECT_EQ(upperCase1252(0x9C), 0x8C);  // œ
    EXPECT_EQ(upperCase1252(0xDF), 0xDF);  // ß has no capital in the code page
    EXPECT_EQ(upperCase1252(0xF7), 0xF7);  // ÷ is no letter
    EXPECT_EQ(upperCase1252('A'), 'A');
    EXPECT_EQ(upperCase1252('1'), '1');
}

}  // namespace

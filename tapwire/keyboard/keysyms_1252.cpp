#include "tapwire/keyboard/keysyms_1252.h"

#include <xkbcommon/xkbcommon.h>

#include "tapwire/core/key_codes.h"

namespace tapwire::keyboard {
namespace {

// 0x80-0x9F: the only part of Windows-1252 that is not Latin-1. 0 marks the undefined bytes.
constexpr uint32_t kHighControls[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // € ‚ ƒ „ … † ‡
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,       // ˆ ‰ Š ‹ Œ Ž
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // ' ' " " • – —
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,  // ˜ ™ š › œ ž Ÿ
};

}  // namespace

uint32_t codePointOf1252(unsigned char byte) {
    if (byte >= 0x80 && byte <= 0x9F) return kHighControls[byte - 0x80];
    return byte;
}

uint32_t keysymOf1252(unsigned char byte) {
    switch (byte) {
        case 0x08: return XKB_KEY_BackSpace;
        case 0x09: return XKB_KEY_Tab;
        case 0x0A:
        case 0x0D: return XKB_KEY_Return;
        case 0x1B: return XKB_KEY_Escape;
        default: break;
    }
    if (byte < 0x20 || byte == 0x7F) return 0;
    const uint32_t cp = codePointOf1252(byte);
    if (cp == 0) return 0;
    // xkbcommon knows which characters have a named keysym (EuroSign, oe, emdash, ...) and gives
    // the Unicode keysym (0x1000000 + code point) to the others (ˆ, ‹, ›, ˜).
    return xkb_utf32_to_keysym(cp);
}

unsigned char upperCase1252(unsigned char byte) {
    for (int capital = 0; capital < 256; ++capital) {
        const auto c = static_cast<unsigned char>(capital);
        if (c != byte && lowerCase1252(c) == byte) return c;
    }
    return byte;
}

}  // namespace tapwire::keyboard

// The keysyms of the Windows-1252 bytes: only the X11 and uinput backends speak keysyms.
#include "tapwire/keyboard/keysyms_1252.h"

#include <xkbcommon/xkbcommon.h>

namespace tapwire::keyboard {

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

}  // namespace tapwire::keyboard

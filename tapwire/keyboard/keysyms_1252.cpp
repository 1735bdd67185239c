#include "tapwire/keyboard/keysyms_1252.h"

#include "runtime/text_1252.h"
#include "tapwire/core/key_codes.h"

namespace tapwire::keyboard {

uint32_t codePointOf1252(unsigned char byte) { return rt::charOf1252(byte); }

unsigned char upperCase1252(unsigned char byte) {
    for (int capital = 0; capital < 256; ++capital) {
        const auto c = static_cast<unsigned char>(capital);
        if (c != byte && lowerCase1252(c) == byte) return c;
    }
    return byte;
}

}  // namespace tapwire::keyboard

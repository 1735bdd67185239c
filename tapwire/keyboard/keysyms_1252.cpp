/*
 * Hands each byte to the runtime's Windows-1252 conversion, rt::charOf1252.
 */
#include "tapwire/keyboard/keysyms_1252.h"

#include "runtime/text_1252.h"
#include "tapwire/core/key_codes.h"

namespace tapwire::keyboard {

uint32_t codePointOf1252(unsigned char byte) { return rt::charOf1252(byte); }

}  // namespace tapwire::keyboard

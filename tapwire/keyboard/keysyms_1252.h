// The characters of a reading as the keyboard layouts name them. Readings are Windows-1252 bytes;
// layouts (X11 and xkbcommon alike) speak keysyms, so every byte a scanner can send is given the
// keysym of its character: Latin-1 as it is, and the code page's own extras in 0x80-0x9F (the euro
// sign, the typographic quotes and dashes, Š, Œ, Ž, Ÿ, ...).
#pragma once

#include "tapwire/core/key_codes.h"

#include <cstdint>

namespace tapwire::keyboard {

// The Unicode code point of a Windows-1252 byte; 0 for the five bytes the code page leaves
// undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D).
uint32_t codePointOf1252(unsigned char byte);

// The keysym that types the byte: the keysym of its character for the printable bytes (0x20-0x7E,
// 0x80-0xFF except the undefined ones), and for the few control bytes a keyboard has a key for, that
// key: Backspace (0x08), Tab (0x09), Return (0x0A and 0x0D, as Windows types both with Enter) and
// Escape (0x1B). 0 for every other byte: it has no key and is not typed.
uint32_t keysymOf1252(unsigned char byte);

// (the core's; the keyboard backends' tests name it here)
using tapwire::upperCase1252;

}  // namespace tapwire::keyboard

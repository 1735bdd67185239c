// Key codes as the user stores them for the prefix and suffix keys, and the Windows virtual-key
// numbers they are written in.
//
// A stored key code keeps the Windows layout so that an RS232.ini written on Windows means the
// same here: bits 0-7 the virtual-key code, 256 hold Shift, 512 hold Ctrl, 1024 hold Alt, 2048 send
// as an extended key. 269 is Shift+Enter, 577 is Ctrl+A. The backends turn the virtual key into a
// key of their own (keycode, evdev code), so nothing outside them depends on Windows.
#pragma once

#include <cstdint>
#include <string_view>

namespace tapwire {

// Windows virtual-key codes (the numbers users type in the "Other" field).
namespace vk {
constexpr uint8_t kBack = 0x08;
constexpr uint8_t kTab = 0x09;
constexpr uint8_t kClear = 0x0C;
constexpr uint8_t kReturn = 0x0D;
constexpr uint8_t kShift = 0x10;
constexpr uint8_t kControl = 0x11;
constexpr uint8_t kMenu = 0x12;  // Alt
constexpr uint8_t kPause = 0x13;
constexpr uint8_t kCapital = 0x14;  // Caps Lock
constexpr uint8_t kEscape = 0x1B;
constexpr uint8_t kSpace = 0x20;
constexpr uint8_t kPrior = 0x21;  // Page Up
constexpr uint8_t kNext = 0x22;   // Page Down
constexpr uint8_t kEnd = 0x23;
constexpr uint8_t kHome = 0x24;
constexpr uint8_t kLeft = 0x25;
constexpr uint8_t kUp = 0x26;
constexpr uint8_t kRight = 0x27;
constexpr uint8_t kDown = 0x28;
constexpr uint8_t kSnapshot = 0x2C;  // Print Screen
constexpr uint8_t kInsert = 0x2D;
constexpr uint8_t kDelete = 0x2E;
constexpr uint8_t k0 = 0x30;  // '0'..'9' are 0x30..0x39
constexpr uint8_t kA = 0x41;  // 'A'..'Z' are 0x41..0x5A
constexpr uint8_t kLWin = 0x5B;
constexpr uint8_t kRWin = 0x5C;
constexpr uint8_t kApps = 0x5D;
constexpr uint8_t kNumpad0 = 0x60;  // ..kNumpad0 + 9
constexpr uint8_t kMultiply = 0x6A;
constexpr uint8_t kAdd = 0x6B;
constexpr uint8_t kSeparator = 0x6C;
constexpr uint8_t kSubtract = 0x6D;
constexpr uint8_t kDecimal = 0x6E;
constexpr uint8_t kDivide = 0x6F;
constexpr uint8_t kF1 = 0x70;  // F1..F24 are 0x70..0x87
constexpr uint8_t kNumLock = 0x90;
constexpr uint8_t kScroll = 0x91;
constexpr uint8_t kLShift = 0xA0;
constexpr uint8_t kRShift = 0xA1;
constexpr uint8_t kLControl = 0xA2;
constexpr uint8_t kRControl = 0xA3;
constexpr uint8_t kLMenu = 0xA4;
constexpr uint8_t kRMenu = 0xA5;
constexpr uint8_t kOem1 = 0xBA;       // ';:' on a US keyboard
constexpr uint8_t kOemPlus = 0xBB;
constexpr uint8_t kOemComma = 0xBC;
constexpr uint8_t kOemMinus = 0xBD;
constexpr uint8_t kOemPeriod = 0xBE;
constexpr uint8_t kOem2 = 0xBF;       // '/?'
constexpr uint8_t kOem3 = 0xC0;       // '`~'
constexpr uint8_t kOem4 = 0xDB;       // '[{'
constexpr uint8_t kOem5 = 0xDC;       // '\|'
constexpr uint8_t kOem6 = 0xDD;       // ']}'
constexpr uint8_t kOem7 = 0xDE;       // quote
constexpr uint8_t kOem8 = 0xDF;
constexpr uint8_t kOem102 = 0xE2;     // the extra key left of Z on ISO keyboards

constexpr uint8_t f(int n) { return static_cast<uint8_t>(kF1 + n - 1); }  // f(1) = F1 .. f(24)
}  // namespace vk

// Flag bits of a stored key code.
constexpr int32_t kKeyCodeShift = 256;
constexpr int32_t kKeyCodeCtrl = 512;
constexpr int32_t kKeyCodeAlt = 1024;
constexpr int32_t kKeyCodeExtended = 2048;
constexpr int32_t kKeyCodeLimit = 4096;  // codes are 0..4095: the eight key bits and the four flags

constexpr uint8_t virtualKeyOf(int32_t keyCode) { return static_cast<uint8_t>(keyCode & 0xFF); }

// The key code that a stored prefix or suffix text gives. A decimal number written between "<" and
// ">" ("<13>", what the "Enter" and "Tab" choices store) gives that number; any other text gives the
// decimal number at its start after leading blanks ("27"), and a text that does not start with a
// number gives 0 ("abc", ""). 0 presses nothing.
// A number outside 0..4095 (a negative one, or one with bits the code layout does not have) also
// gives 0: pressing some arbitrary key for a mistyped number would be worse than pressing none.
int32_t keyCodeOf(std::string_view storedText);

// Lower-case form of a Windows-1252 byte: ASCII letters, the accented capitals 0xC0-0xDE (not the
// multiplication sign 0xD7), and the capitals the code page keeps elsewhere (Š Œ Ž Ÿ). Every other
// byte is returned unchanged.
unsigned char lowerCase1252(unsigned char c);
// The capital of a Windows-1252 lower-case letter, the reverse of lowerCase1252 (a-z, à-þ but not
// ÷, š œ ž ÿ); every other byte, ß and µ included, is returned unchanged.
unsigned char upperCase1252(unsigned char c);

// The Caps Lock rule: under Caps Lock every letter of a reading arrives as a capital, capitals as
// capitals, as they would from the user's own keyboard. A letter key gives the capital unshifted
// then, so the queue holds the lower-case form of each character (queuedUnderCapsLock, applied
// once per reading with Caps Lock as it was when the reading was queued). A backend that types a
// character without a key of the layout (a Unicode packet, a spare keycode), which Caps Lock does
// not change, types typedWithoutKey of what the queue holds: the capital again.
inline unsigned char queuedUnderCapsLock(unsigned char c, bool capsLock) { return capsLock ? lowerCase1252(c) : c; }
inline unsigned char typedWithoutKey(unsigned char queued, bool capsLock) { return capsLock ? upperCase1252(queued) : queued; }

}  // namespace tapwire

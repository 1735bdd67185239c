// Windows virtual-key codes, as users store them for the prefix and suffix keys, turned into the
// keys of this system. A stored code means a KEY, not a character: its modifiers come from the
// code's own bits, and the key is found on the live layout the way Windows finds it:
//   - letters, digits and the named keys (Enter, F5, Home, ...) by the symbol they carry, so "65"
//     is the key that says A whatever the layout (on AZERTY it sits where QWERTY has Q);
//   - the OEM keys (";", "/", "[" ... codes 186-226) by where they sit on a US keyboard, since
//     their codes stand for places whose symbols differ from layout to layout.
// A key whose symbol the layout lacks falls back to its place (a Cyrillic layout has no "a" but
// still has the key where it sits). The keypad digits are the keypad keys: like the keys
// themselves they type digits while Num Lock is on, and move the cursor while it is off.
#pragma once

#include <cstdint>

namespace tapwire::keyboard {

struct VirtualKey {
    uint32_t keysym = 0;              // what the key types without modifiers; 0: no such key
    uint16_t evdev = 0;               // Linux input event code (KEY_*), 0 when Linux has none
    const char *position = nullptr;   // XKB key name of its place on a US keyboard ("AC10"), if any
    bool byPosition = false;          // found by its place first (the OEM keys)
    explicit operator bool() const { return keysym != 0; }
};

// The key of virtual-key code `vk`. `extended` is the code's 2048 bit: it selects the keypad Enter
// for Enter and the right-hand Ctrl and Alt for Ctrl and Alt; the other keys are the same either
// way (Windows only uses the bit to tell the grey cursor block from the keypad, and here both are
// the cursor keys). An empty VirtualKey for codes that have no key (mouse buttons, IME codes,
// unassigned numbers, VK_OEM_8 whose place differs on every layout).
VirtualKey virtualKey(uint8_t vk, bool extended);

}  // namespace tapwire::keyboard

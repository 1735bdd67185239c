// Where a keysym is on a keyboard layout: the pure part that both backends share. Given an
// xkbcommon keymap and the group (layout) in use, it answers which key and which of Shift, AltGr
// (level 3) and Level5 type a keysym, which key carries a named key's symbol, and which keys are the
// modifier keys. It never talks to a display or a device, so tests replay it through any keymap.
//
// Characters are resolved the way the receiving program will read the key: by playing the key
// with each combination of the three modifiers through an xkb_state that also holds the locked
// modifiers of the moment (Caps Lock, Num Lock). That is what keeps "2" right on a French layout
// under Caps Lock (there Caps Lock alone gives the digit, and Shift would give "é"), and it lets
// the capitalisation that programs apply under Caps Lock count.
#pragma once

#include <xkbcommon/xkbcommon.h>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <unordered_map>
#include <vector>

#include "tapwire/core/key_backend.h"
#include "tapwire/keyboard/vk_table.h"

namespace tapwire::keyboard {

// A key of the keymap and the modifiers to hold for one of its symbols.
struct XkbStroke {
    xkb_keycode_t keycode = 0;
    Modifiers modifiers = Modifiers::None;
    friend bool operator==(const XkbStroke &, const XkbStroke &) = default;
};

class XkbResolver {
public:
    // Takes its own reference on the keymap. A layout index beyond the keymap's layouts is the
    // first layout.
    XkbResolver(xkb_keymap *keymap, xkb_layout_index_t layout);
    ~XkbResolver();
    XkbResolver(const XkbResolver &) = delete;
    XkbResolver &operator=(const XkbResolver &) = delete;

    xkb_keymap *keymap() const { return keymap_; }
    xkb_layout_index_t layout() const { return layout_; }

    // The modifier masks (xkbcommon's real modifiers) that Caps Lock and Num Lock lock.
    xkb_mod_mask_t capsLockMask() const { return lockMask_; }
    xkb_mod_mask_t numLockMask() const { return numLockMask_; }

    // The key and the fewest modifiers (Shift before AltGr before Level5, then the lowest keycode;
    // keycodes past 255 only when no ordinary key has it) that type `keysym` while `lockedMods` are locked. A keysym no key gives exactly may still be
    // typed through another keysym of the same character (U20AC for EuroSign); keypad keys are not
    // used for that, since what they type depends on Num Lock. nullopt when this layout cannot
    // type it with Shift, AltGr and Level5 alone.
    std::optional<XkbStroke> strokeFor(xkb_keysym_t keysym, xkb_mod_mask_t lockedMods = 0) const;

    // The same for a Windows-1252 byte of a reading. Under Caps Lock a lower-case letter is typed
    // as its capital (when the layout can type that): that is what the user's own keyboard gives
    // for the letter's key under Caps Lock, and the queue's Caps Lock rule hands over the
    // lower-case form precisely so that capitals arrive as capitals.
    std::optional<XkbStroke> strokeForCharacter(unsigned char byte, xkb_mod_mask_t lockedMods = 0) const;

    // The key that has `keysym` on any level of this layout, the lowest level first (for keys
    // chosen by the user: the modifiers come from elsewhere). 0 when no key has it.
    xkb_keycode_t keyCarrying(xkb_keysym_t keysym) const;
    // The key of that XKB name ("AC10", aliases too), 0 when the keymap has none or it has no
    // symbol on this layout.
    xkb_keycode_t keyNamed(const char *name) const;
    // A virtual key of a stored prefix/suffix code: by symbol then place, or by place then symbol
    // for the keys that stand for a place. 0 when the layout has neither.
    xkb_keycode_t keyFor(const VirtualKey &key) const;

    // The key that is the modifier key `which` (one ModifierKeys bit): Shift_L for LeftShift,
    // ISO_Level3_Shift for AltGr (the right Alt key when it is one), ... 0 when the layout has none.
    xkb_keycode_t modifierKey(ModifierKeys which) const;
    // Which modifier key `keycode` is; None for other keys. Several keys may be the same one.
    ModifierKeys modifierKeyOf(xkb_keycode_t keycode) const;

    // Keycodes of the keymap's range that have no symbol at all: free to bind for the moment.
    std::vector<xkb_keycode_t> unusedKeycodes() const;

private:
    struct Found {
        XkbStroke stroke;
        int cost = 0;  // the modifiers to hold, plus a penalty for keys few keyboards have
    };
    struct Index {
        std::unordered_map<xkb_keysym_t, Found> byKeysym;
        std::unordered_map<uint32_t, Found> byCodePoint;
    };
    const Index &indexFor(xkb_mod_mask_t lockedMods) const;
    xkb_mod_mask_t maskFromKey(xkb_keycode_t keycode) const;

    xkb_keymap *keymap_;
    xkb_layout_index_t layout_;
    xkb_mod_mask_t shiftMask_ = 0;
    xkb_mod_mask_t level3Mask_ = 0;
    xkb_mod_mask_t level5Mask_ = 0;
    xkb_mod_mask_t lockMask_ = 0;
    xkb_mod_mask_t numLockMask_ = 0;
    std::array<xkb_keycode_t, kModifierKeyCount> modifierKeys_{};
    std::unordered_map<xkb_keycode_t, ModifierKeys> modifierOf_;
    std::unordered_map<xkb_keysym_t, xkb_keycode_t> carrying_;
    // Built on first use for each set of locked modifiers (in practice: Caps Lock off and on).
    mutable std::map<xkb_mod_mask_t, Index> indexes_;
};

}  // namespace tapwire::keyboard

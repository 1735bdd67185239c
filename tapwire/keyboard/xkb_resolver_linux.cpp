#include "tapwire/keyboard/xkb_resolver.h"

#include <cstring>

#include "tapwire/keyboard/keysyms_1252.h"

namespace tapwire::keyboard {
namespace {

bool isKeypadKeysym(xkb_keysym_t sym) { return sym >= XKB_KEY_KP_Space && sym <= XKB_KEY_KP_Equal; }

// The modifier key a keysym on level 1 makes of its key.
ModifierKeys modifierKeyOfKeysym(xkb_keysym_t sym) {
    switch (sym) {
        case XKB_KEY_Shift_L: return ModifierKeys::LeftShift;
        case XKB_KEY_Shift_R: return ModifierKeys::RightShift;
        case XKB_KEY_Control_L: return ModifierKeys::LeftCtrl;
        case XKB_KEY_Control_R: return ModifierKeys::RightCtrl;
        case XKB_KEY_Alt_L:
        case XKB_KEY_Meta_L: return ModifierKeys::LeftAlt;
        case XKB_KEY_Alt_R:
        case XKB_KEY_Meta_R: return ModifierKeys::RightAlt;
        case XKB_KEY_ISO_Level3_Shift: return ModifierKeys::AltGr;
        case XKB_KEY_ISO_Level5_Shift: return ModifierKeys::Level5;
        default: return ModifierKeys::None;
    }
}

xkb_keysym_t levelOneKeysym(xkb_keymap *keymap, xkb_keycode_t kc, xkb_layout_index_t layout) {
    const xkb_keysym_t *syms = nullptr;
    return xkb_keymap_key_get_syms_by_level(keymap, kc, layout, 0, &syms) == 1 ? syms[0] : XKB_KEY_NoSymbol;
}

}  // namespace

XkbResolver::XkbResolver(xkb_keymap *keymap, xkb_layout_index_t layout)
    : keymap_(xkb_keymap_ref(keymap)), layout_(layout < xkb_keymap_num_layouts(keymap) ? layout : 0) {
    const xkb_mod_index_t shift = xkb_keymap_mod_get_index(keymap_, XKB_MOD_NAME_SHIFT);
    if (shift != XKB_MOD_INVALID) shiftMask_ = 1u << shift;
    const xkb_mod_index_t caps = xkb_keymap_mod_get_index(keymap_, XKB_MOD_NAME_CAPS);
    if (caps != XKB_MOD_INVALID) lockMask_ = 1u << caps;

    const xkb_keycode_t first = xkb_keymap_min_keycode(keymap_);
    const xkb_keycode_t last = xkb_keymap_max_keycode(keymap_);
    std::unordered_map<xkb_keysym_t, xkb_level_index_t> carryingLevel;
    for (xkb_keycode_t kc = first; kc <= last && kc != 0; ++kc) {
        if (xkb_keymap_num_layouts_for_key(keymap_, kc) == 0) continue;
        const xkb_keysym_t one = levelOneKeysym(keymap_, kc, layout_);
        if (const ModifierKeys m = modifierKeyOfKeysym(one); m != ModifierKeys::None) {
            modifierOf_[kc] = m;
            xkb_keycode_t &chosen = modifierKeys_[static_cast<size_t>(modifierKeyIndex(m))];
            // AltGr is the right Alt key on the layouts that have it; prefer it over the spare
            // level-3 keys some keymaps add elsewhere, since that is the key users hold.
            const char *name = xkb_keymap_key_get_name(keymap_, kc);
            if (chosen == 0 || (m == ModifierKeys::AltGr && name && std::strcmp(name, "RALT") == 0)) chosen = kc;
        }
        if (one == XKB_KEY_Num_Lock && numLockMask_ == 0) numLockMask_ = maskFromKey(kc);

        const xkb_level_index_t levels = xkb_keymap_num_levels_for_key(keymap_, kc, layout_);
        for (xkb_level_index_t level = 0; level < levels; ++level) {
            const xkb_keysym_t *syms = nullptr;
            if (xkb_keymap_key_get_syms_by_level(keymap_, kc, layout_, level, &syms) != 1) continue;
            auto [it, added] = carryingLevel.try_emplace(syms[0], level);
            if (added || level < it->second) {
                it->second = level;
                carrying_[syms[0]] = kc;
            }
        }
    }
    if (const xkb_keycode_t kc = modifierKey(ModifierKeys::AltGr)) level3Mask_ = maskFromKey(kc);
    if (const xkb_keycode_t kc = modifierKey(ModifierKeys::Level5)) level5Mask_ = maskFromKey(kc);
}

XkbResolver::~XkbResolver() { xkb_keymap_unref(keymap_); }

// The modifiers a key puts in effect while it is held (or locks, for a lock key).
xkb_mod_mask_t XkbResolver::maskFromKey(xkb_keycode_t keycode) const {
    xkb_state *state = xkb_state_new(keymap_);
    if (!state) return 0;
    xkb_state_update_mask(state, 0, 0, 0, 0, 0, layout_);
    xkb_state_update_key(state, keycode, XKB_KEY_DOWN);
    const xkb_mod_mask_t mask = xkb_state_serialize_mods(state, XKB_STATE_MODS_EFFECTIVE);
    xkb_state_unref(state);
    return mask;
}

const XkbResolver::Index &XkbResolver::indexFor(xkb_mod_mask_t lockedMods) const {
    if (auto it = indexes_.find(lockedMods); it != indexes_.end()) return it->second;
    Index &index = indexes_[lockedMods];

    struct Combo {
        xkb_mod_mask_t mask;
        Modifiers modifiers;
        int count;
    };
    // In order of preference: fewer modifiers first, Shift before AltGr before Level5.
    std::vector<Combo> combos = {{0, Modifiers::None, 0}};
    const bool shift = shiftMask_ != 0;
    const bool level3 = level3Mask_ != 0;
    const bool level5 = level5Mask_ != 0;
    if (shift) combos.push_back({shiftMask_, Modifiers::Shift, 1});
    if (level3) combos.push_back({level3Mask_, Modifiers::AltGr, 1});
    if (level5) combos.push_back({level5Mask_, Modifiers::Level5, 1});
    if (shift && level3) combos.push_back({shiftMask_ | level3Mask_, Modifiers::Shift | Modifiers::AltGr, 2});
    if (shift && level5) combos.push_back({shiftMask_ | level5Mask_, Modifiers::Shift | Modifiers::Level5, 2});
    if (level3 && level5) combos.push_back({level3Mask_ | level5Mask_, Modifiers::AltGr | Modifiers::Level5, 2});
    if (shift && level3 && level5)
        combos.push_back({shiftMask_ | level3Mask_ | level5Mask_,
                          Modifiers::Shift | Modifiers::AltGr | Modifiers::Level5, 3});

    xkb_state *state = xkb_state_new(keymap_);
    if (!state) return index;
    const xkb_keycode_t first = xkb_keymap_min_keycode(keymap_);
    const xkb_keycode_t last = xkb_keymap_max_keycode(keymap_);
    auto offer = [](auto &map, auto key, const Found &found) {
        auto [it, added] = map.try_emplace(key, found);
        if (!added && found.cost < it->second.cost) it->second = found;
    };
    for (const Combo &combo : combos) {
        xkb_state_update_mask(state, combo.mask, 0, lockedMods, 0, 0, layout_);
        for (xkb_keycode_t kc = first; kc <= last && kc != 0; ++kc) {
            // The keysym as a program reads it, Caps Lock capitalisation included.
            const xkb_keysym_t sym = xkb_state_key_get_one_sym(state, kc);
            if (sym == XKB_KEY_NoSymbol) continue;
            // Keycodes past 255 are the extra keys of multimedia keyboards (xkeyboard-config puts a
            // euro sign on one): an X server cannot even have them, and a keyboard rarely does, so
            // an ordinary key with AltGr is taken before them.
            const Found found{{kc, combo.modifiers}, combo.count + (kc > 255 ? 8 : 0)};
            offer(index.byKeysym, sym, found);
            if (isKeypadKeysym(sym)) continue;
            if (const uint32_t cp = xkb_keysym_to_utf32(sym); cp != 0) offer(index.byCodePoint, cp, found);
        }
    }
    xkb_state_unref(state);
    return index;
}

std::optional<XkbStroke> XkbResolver::strokeFor(xkb_keysym_t keysym, xkb_mod_mask_t lockedMods) const {
    if (keysym == XKB_KEY_NoSymbol) return std::nullopt;
    const Index &index = indexFor(lockedMods);
    if (auto it = index.byKeysym.find(keysym); it != index.byKeysym.end()) return it->second.stroke;
    if (const uint32_t cp = xkb_keysym_to_utf32(keysym); cp != 0) {
        if (auto it = index.byCodePoint.find(cp); it != index.byCodePoint.end()) return it->second.stroke;
    }
    return std::nullopt;
}

std::optional<XkbStroke> XkbResolver::strokeForCharacter(unsigned char byte, xkb_mod_mask_t lockedMods) const {
    if (lockedMods & lockMask_) {
        const unsigned char capital = upperCase1252(byte);
        if (capital != byte) {
            if (auto stroke = strokeFor(keysymOf1252(capital), lockedMods)) return stroke;
        }
    }
    return strokeFor(keysymOf1252(byte), lockedMods);
}

xkb_keycode_t XkbResolver::keyCarrying(xkb_keysym_t keysym) const {
    auto it = carrying_.find(keysym);
    return it == carrying_.end() ? 0 : it->second;
}

xkb_keycode_t XkbResolver::keyNamed(const char *name) const {
    if (!name) return 0;
    const xkb_keycode_t kc = xkb_keymap_key_by_name(keymap_, name);
    if (kc == XKB_KEYCODE_INVALID || xkb_keymap_num_layouts_for_key(keymap_, kc) == 0) return 0;
    return kc;
}

xkb_keycode_t XkbResolver::keyFor(const VirtualKey &key) const {
    if (!key) return 0;
    if (key.byPosition) {
        if (const xkb_keycode_t kc = keyNamed(key.position)) return kc;
        return keyCarrying(key.keysym);
    }
    if (const xkb_keycode_t kc = keyCarrying(key.keysym)) return kc;
    return keyNamed(key.position);
}

xkb_keycode_t XkbResolver::modifierKey(ModifierKeys which) const {
    const int i = modifierKeyIndex(which);
    return i < 0 ? 0 : modifierKeys_[static_cast<size_t>(i)];
}

ModifierKeys XkbResolver::modifierKeyOf(xkb_keycode_t keycode) const {
    auto it = modifierOf_.find(keycode);
    return it == modifierOf_.end() ? ModifierKeys::None : it->second;
}

std::vector<xkb_keycode_t> XkbResolver::unusedKeycodes() const {
    std::vector<xkb_keycode_t> unused;
    const xkb_keycode_t first = xkb_keymap_min_keycode(keymap_);
    const xkb_keycode_t last = xkb_keymap_max_keycode(keymap_);
    for (xkb_keycode_t kc = first; kc <= last && kc != 0; ++kc)
        if (xkb_keymap_num_layouts_for_key(keymap_, kc) == 0) unused.push_back(kc);
    return unused;
}

}  // namespace tapwire::keyboard

// Keymaps compiled by xkbcommon from layout names, and what typing on them gives, for tests that
// need no X server.
#pragma once

#include <iconv.h>
#include <xkbcommon/xkbcommon.h>

#include <string>
#include <vector>

#include "tapwire/keyboard/xkb_resolver.h"

namespace tapwire::test {

// A keymap of the evdev rules for `layout` ("us", "fr", "us,de") and `variant`; keymap is null
// when xkbcommon cannot compile it.
struct CompiledLayout {
    CompiledLayout(const char *layout, const char *variant) {
        context = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
        const xkb_rule_names names{"evdev", "pc105", layout, variant, ""};
        keymap = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    }
    ~CompiledLayout() {
        if (keymap) xkb_keymap_unref(keymap);
        xkb_context_unref(context);
    }
    CompiledLayout(const CompiledLayout &) = delete;
    CompiledLayout &operator=(const CompiledLayout &) = delete;

    xkb_context *context = nullptr;
    xkb_keymap *keymap = nullptr;
};

// Windows-1252 to UTF-8 by the C library, not by the code under test.
inline std::string utf8Of1252(const std::string &bytes) {
    iconv_t cd = iconv_open("UTF-8", "WINDOWS-1252");
    std::string in = bytes;
    std::string out(bytes.size() * 4 + 4, '\0');
    char *inPtr = in.data();
    char *outPtr = out.data();
    size_t inLeft = in.size(), outLeft = out.size();
    const size_t done = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    iconv_close(cd);
    if (done == static_cast<size_t>(-1)) return "<not Windows-1252>";
    out.resize(out.size() - outLeft);
    return out;
}

// What a program reads when the stroke is typed the way a keyboard types it: Caps Lock pressed
// and released first when asked, then the modifier keys held, then the key.
inline std::string typeOnState(const keyboard::XkbResolver &resolver, const keyboard::XkbStroke &stroke,
                               bool capsLock) {
    xkb_state *state = xkb_state_new(resolver.keymap());
    if (capsLock) {
        const xkb_keycode_t caps = resolver.keyCarrying(XKB_KEY_Caps_Lock);
        xkb_state_update_key(state, caps, XKB_KEY_DOWN);
        xkb_state_update_key(state, caps, XKB_KEY_UP);
    }
    const std::pair<Modifiers, ModifierKeys> held[] = {{Modifiers::Shift, ModifierKeys::LeftShift},
                                                        {Modifiers::AltGr, ModifierKeys::AltGr},
                                                        {Modifiers::Level5, ModifierKeys::Level5}};
    for (const auto &[modifier, key] : held)
        if (has(stroke.modifiers, modifier)) xkb_state_update_key(state, resolver.modifierKey(key), XKB_KEY_DOWN);
    char utf8[16] = "";
    xkb_state_key_get_utf8(state, stroke.keycode, utf8, sizeof utf8);
    xkb_state_unref(state);
    return utf8;
}

}  // namespace tapwire::test

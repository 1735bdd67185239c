#include "tapwire/keyboard/sendinput_backend_win32.h"

#include <windows.h>

#include <cstdio>

#include "tapwire/core/key_codes.h"
#include "tapwire/keyboard/keysyms_1252.h"

namespace tapwire::keyboard {
namespace {

// The layout of the thread whose window the user types into; this thread's own when no window is
// in front.
HKL activeLayout() {
    const HWND front = GetForegroundWindow();
    const DWORD thread = front != nullptr ? GetWindowThreadProcessId(front, nullptr) : 0;
    return GetKeyboardLayout(thread);
}

Key keyOf(uint8_t virtualKey, bool extended) {
    return Key{virtualKey | (extended ? SendInputBackend::kExtendedKey : 0u)};
}

// Keys that are extended by nature: those an enhanced keyboard sends with the E0 prefix (the grey
// cursor and editing block, keypad Divide, the right-hand Ctrl and Alt, the Windows and menu
// keys, Break, the browser and media keys). The list is the keyboard's, the same on every layout.
// The four lock and print keys are always sent as extended keys, as the program always has.
bool extendedByNature(uint8_t virtualKey) {
    switch (virtualKey) {
        case VK_CAPITAL:
        case VK_SNAPSHOT:
        case VK_NUMLOCK:
        case VK_SCROLL:
        case VK_CANCEL:
        case VK_PRIOR:
        case VK_NEXT:
        case VK_END:
        case VK_HOME:
        case VK_LEFT:
        case VK_UP:
        case VK_RIGHT:
        case VK_DOWN:
        case VK_INSERT:
        case VK_DELETE:
        case VK_DIVIDE:
        case VK_RCONTROL:
        case VK_RMENU:
        case VK_LWIN:
        case VK_RWIN:
        case VK_APPS: return true;
        default: return virtualKey >= VK_BROWSER_BACK && virtualKey <= VK_LAUNCH_APP2;
    }
}

struct ModifierKey {
    ModifierKeys key;
    uint8_t virtualKey;
    uint16_t scan;
    bool extended;
};
// The right-hand Shift has a scan code of its own; the right-hand Ctrl and Alt share the left
// ones' with the extended flag. AltGr is the right-hand Alt on Windows. There is no fifth level.
constexpr ModifierKey kModifierKeys[] = {
    {ModifierKeys::LeftShift, VK_LSHIFT, 0x2A, false},   {ModifierKeys::RightShift, VK_RSHIFT, 0x36, false},
    {ModifierKeys::LeftCtrl, VK_LCONTROL, 0x1D, false},  {ModifierKeys::RightCtrl, VK_RCONTROL, 0x1D, true},
    {ModifierKeys::LeftAlt, VK_LMENU, 0x38, false},      {ModifierKeys::RightAlt, VK_RMENU, 0x38, true},
    {ModifierKeys::AltGr, VK_RMENU, 0x38, true},
};

ModifierKeys without(ModifierKeys set, ModifierKeys remove) { return set ^ (set & remove); }

}  // namespace

std::optional<KeyStroke> SendInputBackend::resolveCharacter(unsigned char character) {
    // The control bytes a keyboard has a key for; Windows types both line ends with Enter.
    switch (character) {
        case 0x08: return KeyStroke{keyOf(VK_BACK, false), Modifiers::None};
        case 0x09: return KeyStroke{keyOf(VK_TAB, false), Modifiers::None};
        case 0x0A:
        case 0x0D: return KeyStroke{keyOf(VK_RETURN, false), Modifiers::None};
        case 0x1B: return KeyStroke{keyOf(VK_ESCAPE, false), Modifiers::None};
        default: break;
    }
    if (character < 0x20 || character == 0x7F) return std::nullopt;
    const uint32_t codePoint = codePointOf1252(character);
    if (codePoint == 0) return std::nullopt;  // a byte Windows-1252 leaves undefined

    const HKL layout = activeLayout();
    const SHORT found = VkKeyScanExW(static_cast<WCHAR>(codePoint), layout);
    if (found != -1) {
        const auto virtualKey = static_cast<uint8_t>(static_cast<unsigned>(found) & 0xFF);
        const auto state = static_cast<unsigned>(found) >> 8 & 0xFF;
        // A dead key would wait for the next character instead of typing this one; the Hankaku
        // and reserved state bits name modifiers we have no key for.
        const bool deadKey = (MapVirtualKeyExW(virtualKey, MAPVK_VK_TO_CHAR, layout) & 0x80000000u) != 0;
        if (virtualKey != 0 && (state & ~7u) == 0 && !deadKey) {
            Modifiers modifiers = Modifiers::None;
            if (state & 1) modifiers |= Modifiers::Shift;
            if (state & 2) modifiers |= Modifiers::Ctrl;
            if (state & 4) modifiers |= Modifiers::Alt;
            return KeyStroke{keyOf(virtualKey, extendedByNature(virtualKey)), modifiers};
        }
    }
    // Caps Lock changes what a letter key types but not a Unicode packet.
    const uint32_t typed = codePointOf1252(typedWithoutKey(character, capsLock()));
    return KeyStroke{Key{kUnicodePacket | typed}, Modifiers::None};
}

Key SendInputBackend::resolveVirtualKey(uint8_t virtualKey, bool extended) {
    if (virtualKey == 0 || virtualKey == 0xFF) return Key{};
    return keyOf(virtualKey, extended || extendedByNature(virtualKey));
}

void SendInputBackend::sendKey(Key key, bool down) {
    const DWORD up = down ? 0 : KEYEVENTF_KEYUP;
    if (isUnicodePacket(key)) {
        send(0, static_cast<uint16_t>(key.code & 0xFFFF), KEYEVENTF_UNICODE | up);
        return;
    }
    const auto virtualKey = static_cast<uint8_t>(key.code & 0xFF);
    const UINT scan = MapVirtualKeyExW(virtualKey, MAPVK_VK_TO_VSC, activeLayout());
    const DWORD extended = (key.code & kExtendedKey) != 0 ? KEYEVENTF_EXTENDEDKEY : 0;
    send(virtualKey, static_cast<uint16_t>(scan & 0xFF), extended | up);
}

void SendInputBackend::sendModifier(ModifierKeys key, bool down) {
    for (const ModifierKey &m : kModifierKeys) {
        if (m.key != key) continue;
        send(m.virtualKey, m.scan, (m.extended ? KEYEVENTF_EXTENDEDKEY : 0u) | (down ? 0u : KEYEVENTF_KEYUP));
        break;
    }
    if (down) {
        if (has(releasedForUser_, key)) {
            releasedForUser_ = without(releasedForUser_, key);
        } else {
            pressedByUs_ |= key;
        }
    } else {
        if (has(pressedByUs_, key)) {
            pressedByUs_ = without(pressedByUs_, key);
        } else {
            releasedForUser_ |= key;
        }
    }
}

bool SendInputBackend::capsLock() { return (GetKeyState(VK_CAPITAL) & 1) != 0; }

ModifierKeys SendInputBackend::physicalModifiers() {
    ModifierKeys held = ModifierKeys::None;
    for (const ModifierKey &m : kModifierKeys) {
        if (m.key == ModifierKeys::AltGr) continue;  // the right-hand Alt, reported as such
        if (static_cast<unsigned short>(GetAsyncKeyState(m.virtualKey)) & 0x8000u) held |= m.key;
    }
    return without(held, pressedByUs_) | releasedForUser_;
}

void SendInputBackend::endBurst() {
    // The queue has brought every modifier back to the user's by now.
    pressedByUs_ = ModifierKeys::None;
    releasedForUser_ = ModifierKeys::None;
}

FocusOwner SendInputBackend::focusOwner() {
    HWND foreground = GetForegroundWindow();
    if (!foreground) return FocusOwner::Unknown;
    DWORD process = 0;
    if (GetWindowThreadProcessId(foreground, &process) == 0) return FocusOwner::Unknown;
    return process == GetCurrentProcessId() ? FocusOwner::ThisProcess : FocusOwner::Other;
}

std::string SendInputBackend::layoutDescription() const {
    char name[16];
    const auto id = reinterpret_cast<uintptr_t>(activeLayout()) & 0xFFFF;
    std::snprintf(name, sizeof name, "%08X", static_cast<unsigned>(id));
    return name;
}

void SendInputBackend::send(uint16_t virtualKey, uint16_t scan, uint32_t flags) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = virtualKey;
    input.ki.wScan = scan;
    input.ki.dwFlags = flags;
    if (SendInput(1, &input, sizeof input) != 1) ++refused_;
}

}  // namespace tapwire::keyboard

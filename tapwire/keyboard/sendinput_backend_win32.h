// The Windows keyboard backend: key events through SendInput, against the keyboard layout of the
// window the user types into.
//
// A character is typed on the key the layout has for it (VkKeyScanExW on the layout of the
// foreground window's thread, looked up just before the character is sent, so a layout switched
// between two readings is honoured), with the Shift, Ctrl and Alt the layout asks for (Ctrl+Alt is
// how Windows spells AltGr). A character the layout has no key for, or only a dead key, is sent as
// a Unicode packet (KEYEVENTF_UNICODE): the receiving window gets the character itself, so nothing
// is dropped and no dead key is left waiting.
//
// What the backend pressed itself shows in GetAsyncKeyState like the user's own keys, so the
// modifiers it reports as physically held are the system's less the ones it pressed, plus the
// ones it let go of for the user during the burst (the system no longer has those down and cannot
// tell whether the user still holds them, so they are taken as held and pressed again at the end).
//
// Everything runs on the thread that owns the backend.
#pragma once

#include <cstdint>
#include <string>

#include "tapwire/core/key_backend.h"

namespace tapwire::keyboard {

class SendInputBackend final : public KeyBackend {
public:
    SendInputBackend() = default;
    SendInputBackend(const SendInputBackend &) = delete;
    SendInputBackend &operator=(const SendInputBackend &) = delete;

    std::optional<KeyStroke> resolveCharacter(unsigned char character) override;
    Key resolveVirtualKey(uint8_t virtualKey, bool extended) override;
    void sendKey(Key key, bool down) override;
    void sendModifier(ModifierKeys key, bool down) override;
    // The Caps Lock toggle as this thread's key state has it (GetKeyState).
    bool capsLock() override;
    ModifierKeys physicalModifiers() override;
    void endBurst() override;
    // The process of the foreground window (GetForegroundWindow): keys go to its thread. Unknown
    // when no window is in the foreground (a locked desktop, a moment between two windows).
    FocusOwner focusOwner() override;

    // The layout characters are resolved on at the moment, as Windows names it ("00000409").
    std::string layoutDescription() const;
    // Events SendInput refused (another desktop in front, a window of higher integrity in focus):
    // they were not typed, and nothing else tells.
    uint64_t refusedEvents() const { return refused_; }

    // How a key's code is made, so that tests can tell a Unicode packet from a key.
    static constexpr uint32_t kUnicodePacket = 1u << 31;  // low 16 bits: the UTF-16 unit
    static constexpr uint32_t kExtendedKey = 1u << 8;     // low 8 bits: the virtual key
    static constexpr bool isUnicodePacket(Key key) { return (key.code & kUnicodePacket) != 0; }

private:
    void send(uint16_t virtualKey, uint16_t scan, uint32_t flags);

    ModifierKeys pressedByUs_ = ModifierKeys::None;
    ModifierKeys releasedForUser_ = ModifierKeys::None;
    uint64_t refused_ = 0;
};

}  // namespace tapwire::keyboard

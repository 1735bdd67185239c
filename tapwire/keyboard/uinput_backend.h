// The uinput keyboard backend: a virtual keyboard of the kernel's (/dev/uinput, through libevdev),
// for Wayland desktops and text consoles, where no X server takes synthetic events. Whatever
// reads keyboards (the compositor, the console) reads ours like a plugged-in one.
//
// Such a keyboard sends key positions, not characters, and the compositor turns them into
// characters with ITS layout, which we cannot ask for. So the layout is named here: the session's
// XKB settings (the XKB_DEFAULT_RULES/MODEL/LAYOUT/VARIANT/OPTIONS variables, else the system's
// /etc/default/keyboard, which localectl writes on Debian), or a layout given in the options; it
// is compiled with xkbcommon and resolved like the X11 backend's. Set XKB_DEFAULT_LAYOUT when the
// desktop's layout differs from the system's.
//
// What this backend cannot do, by the nature of a separate device: release a modifier the user
// holds on their own keyboard (the kernel keeps each keyboard's keys apart), so
// physicalModifiers() reports none; and bind spare keys, since the compositor's keymap is not
// ours to change, so a character the layout lacks is reported untypable. Caps Lock comes from the
// LED state the compositor sets on every keyboard of the seat, ours included.
#pragma once

#include <xkbcommon/xkbcommon.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "tapwire/core/key_backend.h"
#include "tapwire/keyboard/xkb_resolver.h"

struct libevdev;
struct libevdev_uinput;

namespace tapwire::keyboard {

// XKB rule names; an empty field is xkbcommon's default (evdev, pc105, us).
struct KeyboardNames {
    std::string rules;
    std::string model;
    std::string layout;
    std::string variant;
    std::string options;
    std::string source;  // where they came from, for messages ("XKB_DEFAULT_LAYOUT", a file name)
    friend bool operator==(const KeyboardNames &, const KeyboardNames &) = default;
};

// The names in the shell-variable text of /etc/default/keyboard (XKBMODEL="pc105", XKBLAYOUT=...).
KeyboardNames keyboardNamesFromDefaults(std::string_view text);
// The session's names: the XKB_DEFAULT_* variables when XKB_DEFAULT_LAYOUT is set, else the file
// `defaultsFile`, else all empty.
KeyboardNames sessionKeyboardNames(const std::string &defaultsFile = "/etc/default/keyboard");

// What to tell a user whose /dev/uinput cannot be opened (errno `error`): what went wrong, and the
// module, udev rule and group that fix it.
std::string uinputAccessHelp(const std::string &devicePath, int error);

class UinputBackend final : public KeyBackend {
public:
    struct Options {
        std::string devicePath = "/dev/uinput";
        KeyboardNames names;  // an empty layout: the session's names
        uint32_t layoutIndex = 0;  // which layout of a list such as "us,de" is in use
    };
    // Creates the virtual keyboard. nullptr, with `error` saying why and how to fix it, when the
    // device cannot be opened or created or the layout cannot be compiled.
    static std::unique_ptr<UinputBackend> open(const Options &options, std::string &error);

    // A backend that hands its events to `writer` instead of a device (type, code, value, as
    // struct input_event has them; every key transition is followed by EV_SYN/SYN_REPORT).
    using EventWriter = std::function<void(uint16_t type, uint16_t code, int32_t value)>;
    static std::unique_ptr<UinputBackend> withWriter(EventWriter writer, const KeyboardNames &names,
                                                     uint32_t layoutIndex, std::string &error);

    ~UinputBackend() override;
    UinputBackend(const UinputBackend &) = delete;
    UinputBackend &operator=(const UinputBackend &) = delete;

    std::optional<KeyStroke> resolveCharacter(unsigned char character) override;
    Key resolveVirtualKey(uint8_t virtualKey, bool extended) override;
    void sendKey(Key key, bool down) override;
    void sendModifier(ModifierKeys key, bool down) override;
    bool capsLock() override;
    ModifierKeys physicalModifiers() override { return ModifierKeys::None; }

    // The layout in use, as shown to the user ("de (from /etc/default/keyboard)").
    std::string layoutDescription() const;

private:
    UinputBackend() = default;
    bool compileLayout(const KeyboardNames &names, uint32_t layoutIndex, std::string &error);
    void write(uint16_t code, bool down);
    void readLeds();

    KeyboardNames names_;
    xkb_context *context_ = nullptr;
    xkb_keymap *keymap_ = nullptr;
    std::unique_ptr<XkbResolver> resolver_;
    EventWriter writer_;
    int fd_ = -1;
    libevdev *device_ = nullptr;
    libevdev_uinput *uinput_ = nullptr;
    bool capsOn_ = false;
    bool numLockOn_ = false;
    int sinceBreath_ = 0;  // transitions written since we last let the reader catch up
};

}  // namespace tapwire::keyboard

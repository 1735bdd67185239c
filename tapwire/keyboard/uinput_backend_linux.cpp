#include "tapwire/keyboard/uinput_backend.h"

#include <fcntl.h>
#include <libevdev/libevdev-uinput.h>
#include <libevdev/libevdev.h>
#include <linux/input.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "runtime/clock.h"
#include "tapwire/keyboard/vk_table.h"

namespace tapwire::keyboard {
namespace {

// The kernel keeps a bounded queue of events for each reader of a keyboard (64 events for an
// ordinary one); a reader that has not caught up when it fills loses the rest. After this many
// transitions (two events each, with their SYN_REPORT) the reader gets a millisecond to catch up,
// which keeps a 99-character reading well inside 60 ms.
constexpr int kTransitionsPerBreath = 16;

std::string trim(std::string_view s) {
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    const auto last = s.find_last_not_of(" \t\r");
    return std::string(s.substr(first, last - first + 1));
}

std::string envOr(const char *name) {
    const char *v = std::getenv(name);
    return v ? v : "";
}

// The evdev code of a modifier key when the layout does not say which key it is.
uint16_t defaultModifierCode(ModifierKeys key) {
    switch (key) {
        case ModifierKeys::LeftShift: return KEY_LEFTSHIFT;
        case ModifierKeys::RightShift: return KEY_RIGHTSHIFT;
        case ModifierKeys::LeftCtrl: return KEY_LEFTCTRL;
        case ModifierKeys::RightCtrl: return KEY_RIGHTCTRL;
        case ModifierKeys::LeftAlt: return KEY_LEFTALT;
        case ModifierKeys::RightAlt:
        case ModifierKeys::AltGr: return KEY_RIGHTALT;
        default: return 0;
    }
}

// xkbcommon numbers keys as X does: the evdev code plus 8.
constexpr xkb_keycode_t kEvdevOffset = 8;

}  // namespace

KeyboardNames keyboardNamesFromDefaults(std::string_view text) {
    KeyboardNames names;
    std::istringstream in{std::string(text)};
    std::string line;
    while (std::getline(in, line)) {
        const std::string l = trim(line);
        if (l.empty() || l[0] == '#') continue;
        const auto eq = l.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = trim(std::string_view(l).substr(0, eq));
        std::string value = trim(std::string_view(l).substr(eq + 1));
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        if (key == "XKBMODEL") names.model = value;
        else if (key == "XKBLAYOUT") names.layout = value;
        else if (key == "XKBVARIANT") names.variant = value;
        else if (key == "XKBOPTIONS") names.options = value;
    }
    return names;
}

KeyboardNames sessionKeyboardNames(const std::string &defaultsFile) {
    if (!envOr("XKB_DEFAULT_LAYOUT").empty()) {
        return KeyboardNames{envOr("XKB_DEFAULT_RULES"), envOr("XKB_DEFAULT_MODEL"),   envOr("XKB_DEFAULT_LAYOUT"),
                             envOr("XKB_DEFAULT_VARIANT"), envOr("XKB_DEFAULT_OPTIONS"), "XKB_DEFAULT_LAYOUT"};
    }
    std::ifstream file(defaultsFile);
    if (file) {
        std::stringstream text;
        text << file.rdbuf();
        KeyboardNames names = keyboardNamesFromDefaults(text.str());
        if (!names.layout.empty()) {
            names.source = defaultsFile;
            return names;
        }
    }
    return KeyboardNames{};
}

std::string uinputAccessHelp(const std::string &devicePath, int error) {
    std::string help = "cannot open " + devicePath + " (" + std::strerror(error) +
                       "), the kernel's virtual keyboard, which typing without an X display needs.";
    if (error == ENOENT || error == ENODEV || error == ENXIO) {
        help += " Load its module: sudo modprobe uinput (to load it at every start: "
                "echo uinput | sudo tee /etc/modules-load.d/uinput.conf).";
    }
    help += " To let the members of the input group use it, put this udev rule in "
            "/etc/udev/rules.d/60-tapwire-uinput.rules:\n"
            "    KERNEL==\"uinput\", GROUP=\"input\", MODE=\"0660\", OPTIONS+=\"static_node=uinput\"\n"
            "then apply it with: sudo udevadm control --reload-rules && sudo udevadm trigger --name-match=uinput\n"
            "and join the group with: sudo usermod -aG input $USER (it counts from your next login).";
    return help;
}

std::unique_ptr<UinputBackend> UinputBackend::open(const Options &options, std::string &error) {
    std::unique_ptr<UinputBackend> backend(new UinputBackend);
    KeyboardNames names = options.names;
    if (names.layout.empty()) {
        names = sessionKeyboardNames();
    } else if (names.source.empty()) {
        names.source = "configured";
    }
    if (!backend->compileLayout(names, options.layoutIndex, error)) return nullptr;

    backend->fd_ = ::open(options.devicePath.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (backend->fd_ < 0) {
        error = uinputAccessHelp(options.devicePath, errno);
        return nullptr;
    }
    libevdev *device = libevdev_new();
    backend->device_ = device;
    libevdev_set_name(device, "Tapwire virtual keyboard");
    libevdev_set_id_bustype(device, BUS_VIRTUAL);
    libevdev_enable_event_type(device, EV_KEY);
    // The keys of keyboards, without the mouse and joystick buttons between them: a device with
    // buttons would be taken for a pointer.
    for (unsigned code = KEY_ESC; code <= KEY_MICMUTE; ++code) libevdev_enable_event_code(device, EV_KEY, code, nullptr);
    for (unsigned code = KEY_OK; code < BTN_DPAD_UP; ++code) libevdev_enable_event_code(device, EV_KEY, code, nullptr);
    // The compositor sets the seat's lock LEDs on every keyboard: that is how we learn Caps Lock.
    libevdev_enable_event_type(device, EV_LED);
    libevdev_enable_event_code(device, EV_LED, LED_CAPSL, nullptr);
    libevdev_enable_event_code(device, EV_LED, LED_NUML, nullptr);
    const int rc = libevdev_uinput_create_from_device(device, backend->fd_, &backend->uinput_);
    if (rc < 0) {
        error = "cannot create a virtual keyboard on " + options.devicePath + " (" + std::strerror(-rc) + ")";
        return nullptr;
    }
    return backend;
}

std::unique_ptr<UinputBackend> UinputBackend::withWriter(EventWriter writer, const KeyboardNames &names,
                                                         uint32_t layoutIndex, std::string &error) {
    std::unique_ptr<UinputBackend> backend(new UinputBackend);
    if (!backend->compileLayout(names, layoutIndex, error)) return nullptr;
    backend->writer_ = std::move(writer);
    return backend;
}

UinputBackend::~UinputBackend() {
    if (uinput_) libevdev_uinput_destroy(uinput_);
    if (device_) libevdev_free(device_);
    if (fd_ >= 0) ::close(fd_);
    resolver_.reset();
    if (keymap_) xkb_keymap_unref(keymap_);
    if (context_) xkb_context_unref(context_);
}

bool UinputBackend::compileLayout(const KeyboardNames &names, uint32_t layoutIndex, std::string &error) {
    names_ = names;
    // The names are the ones we were given or found, not whatever the environment adds.
    context_ = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
    if (!context_) {
        error = "cannot start xkbcommon";
        return false;
    }
    const xkb_rule_names rules{names.rules.c_str(), names.model.c_str(), names.layout.c_str(),
                               names.variant.c_str(), names.options.c_str()};
    keymap_ = xkb_keymap_new_from_names(context_, &rules, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (!keymap_) {
        error = "cannot compile the keyboard layout " + layoutDescription() +
                "; set XKB_DEFAULT_LAYOUT (and XKB_DEFAULT_VARIANT) to the layout of your desktop";
        return false;
    }
    resolver_ = std::make_unique<XkbResolver>(keymap_, layoutIndex);
    return true;
}

std::string UinputBackend::layoutDescription() const {
    std::string d = names_.layout.empty() ? "us" : names_.layout;
    if (!names_.variant.empty()) d += " (" + names_.variant + ")";
    d += names_.source.empty() ? " (xkbcommon's default)" : " (from " + names_.source + ")";
    return d;
}

void UinputBackend::readLeds() {
    if (fd_ < 0) return;
    input_event event;
    while (::read(fd_, &event, sizeof event) == static_cast<ssize_t>(sizeof event)) {
        if (event.type != EV_LED) continue;
        if (event.code == LED_CAPSL) capsOn_ = event.value != 0;
        if (event.code == LED_NUML) numLockOn_ = event.value != 0;
    }
}

std::optional<KeyStroke> UinputBackend::resolveCharacter(unsigned char character) {
    readLeds();
    const xkb_mod_mask_t locked =
        (capsOn_ ? resolver_->capsLockMask() : 0) | (numLockOn_ ? resolver_->numLockMask() : 0);
    const std::optional<XkbStroke> stroke = resolver_->strokeForCharacter(character, locked);
    if (!stroke || stroke->keycode < kEvdevOffset) return std::nullopt;
    return KeyStroke{Key{stroke->keycode - kEvdevOffset}, stroke->modifiers};
}

Key UinputBackend::resolveVirtualKey(uint8_t virtualKeyCode, bool extended) {
    const VirtualKey key = virtualKey(virtualKeyCode, extended);
    if (!key) return Key{};
    if (const xkb_keycode_t keycode = resolver_->keyFor(key); keycode >= kEvdevOffset)
        return Key{keycode - kEvdevOffset};
    // The layout gives the key no symbol, but keyboards have it: the compositor's layout may.
    return Key{key.evdev};
}

void UinputBackend::sendKey(Key key, bool down) { write(static_cast<uint16_t>(key.code), down); }

void UinputBackend::sendModifier(ModifierKeys key, bool down) {
    const xkb_keycode_t keycode = resolver_->modifierKey(key);
    const uint16_t code =
        keycode >= kEvdevOffset ? static_cast<uint16_t>(keycode - kEvdevOffset) : defaultModifierCode(key);
    if (code != 0) write(code, down);
}

bool UinputBackend::capsLock() {
    readLeds();
    return capsOn_;
}

void UinputBackend::write(uint16_t code, bool down) {
    if (writer_) {
        writer_(EV_KEY, code, down ? 1 : 0);
        writer_(EV_SYN, SYN_REPORT, 0);
        return;
    }
    libevdev_uinput_write_event(uinput_, EV_KEY, code, down ? 1 : 0);
    libevdev_uinput_write_event(uinput_, EV_SYN, SYN_REPORT, 0);
    if (++sinceBreath_ >= kTransitionsPerBreath) {
        sinceBreath_ = 0;
        rt::clock().sleepFor(1);
    }
}

}  // namespace tapwire::keyboard

// The seam between the key queue and whatever synthesises key events (X11 XTest, Linux uinput,
// Win32 SendInput). The queue decides WHAT is pressed and in which order; a backend knows the live
// keyboard layout and how to press a key.
//
// How the queue drives a backend, for one burst (the run of events from a reading being picked up
// until the queue is empty again):
//
//   beginBurst()                      once, before anything else of the burst
//   physicalModifiers()               the modifiers the user holds at the start
//   for each entry, just before it is sent (not when it is queued, so a layout change between
//   queuing and sending is honoured):
//     resolveCharacter(c) or resolveVirtualKey(vk, extended)
//     sendModifier(...)               zero or more, one modifier key at a time
//     sendKey(key, true), sendKey(key, false)
//   physicalModifiers()               once the queue is empty, to give the user their keys back
//   sendModifier(...)                 zero or more
//   flush()                           after the last event of a burst, and after every pump() that
//                                     sent something
//   endBurst()                        once; the burst's keys have all been released
//
// capsLock() is asked when a reading is queued, once per reading. available() and focusOwner()
// are asked by the program (Core) before a reading's keys begin to go out, between bursts. Nothing
// here throws; every call is made on the thread that owns the queue.
#pragma once

#include <cstdint>
#include <optional>
#include <type_traits>

namespace tapwire {

// Modifiers a key needs held to give a character, whichever physical key provides them. AltGr is
// the third level of a key (ISO_Level3_Shift on X11: "@" on French and German layouts), Level5 the
// fifth (a few layouts such as Neo use it). A Win32 backend reports what VkKeyScan calls Ctrl+Alt
// as Ctrl|Alt, since that is how Windows spells AltGr.
enum class Modifiers : uint8_t {
    None = 0,
    Shift = 1 << 0,
    Ctrl = 1 << 1,
    Alt = 1 << 2,
    AltGr = 1 << 3,
    Level5 = 1 << 4,
};

// The modifier keys themselves. Left and right are told apart because a modifier the user holds
// can only be let go by releasing that very key: releasing the left Shift does not cancel a held
// right Shift on any of the platforms. sendModifier() takes exactly one of these bits.
enum class ModifierKeys : uint16_t {
    None = 0,
    LeftShift = 1 << 0,
    RightShift = 1 << 1,
    LeftCtrl = 1 << 2,
    RightCtrl = 1 << 3,
    LeftAlt = 1 << 4,
    RightAlt = 1 << 5,
    AltGr = 1 << 6,   // the key that gives level 3 (on X11 usually where right Alt is)
    Level5 = 1 << 7,
};
constexpr int kModifierKeyCount = 8;

// Where one modifier key stands among the kModifierKeyCount (LeftShift 0 .. Level5 7); -1 for
// none or for several at once.
constexpr int modifierKeyIndex(ModifierKeys key) {
    const auto v = static_cast<unsigned>(key);
    for (int i = 0; i < kModifierKeyCount; ++i)
        if (v == (1u << i)) return i;
    return -1;
}

template <typename E>
inline constexpr bool kIsKeyFlagSet = std::is_same_v<E, Modifiers> || std::is_same_v<E, ModifierKeys>;

template <typename E>
    requires kIsKeyFlagSet<E>
constexpr E operator|(E a, E b) {
    using U = std::underlying_type_t<E>;
    return static_cast<E>(static_cast<U>(static_cast<U>(a) | static_cast<U>(b)));
}
template <typename E>
    requires kIsKeyFlagSet<E>
constexpr E operator&(E a, E b) {
    using U = std::underlying_type_t<E>;
    return static_cast<E>(static_cast<U>(static_cast<U>(a) & static_cast<U>(b)));
}
template <typename E>
    requires kIsKeyFlagSet<E>
constexpr E operator^(E a, E b) {
    using U = std::underlying_type_t<E>;
    return static_cast<E>(static_cast<U>(static_cast<U>(a) ^ static_cast<U>(b)));
}
template <typename E>
    requires kIsKeyFlagSet<E>
constexpr E &operator|=(E &a, E b) { return a = a | b; }
template <typename E>
    requires kIsKeyFlagSet<E>
constexpr E &operator^=(E &a, E b) { return a = a ^ b; }
// True when every flag of `flags` is in `set` (and `flags` is not empty).
template <typename E>
    requires kIsKeyFlagSet<E>
constexpr bool has(E set, E flags) { return flags != E::None && (set & flags) == flags; }

// A key as the backend names it: an X11 keycode, an evdev code, a Win32 scan code with its extended
// flag; the queue only passes it back to the same backend. Code 0 is "no key".
struct Key {
    uint32_t code = 0;
    constexpr explicit operator bool() const { return code != 0; }
    friend constexpr bool operator==(Key, Key) = default;
};

// What types a character: this key with these modifiers held.
struct KeyStroke {
    Key key;
    Modifiers modifiers = Modifiers::None;
    friend constexpr bool operator==(const KeyStroke &, const KeyStroke &) = default;
};

// Whose window the keys would reach now.
enum class FocusOwner : uint8_t {
    Unknown,      // the backend cannot tell (uinput: the kernel knows no windows)
    Other,        // another program's window, or no window of this process
    ThisProcess,  // one of this process's own windows: typing there would press its buttons
};

class KeyBackend {
public:
    virtual ~KeyBackend() = default;

    // Whether keys can be sent now. A backend whose connection is gone (the X server went away,
    // the user logged out) says false, and may try to get a new one here, at most once a second:
    // the queue then keeps what it was typing and asks again later.
    virtual bool available() { return true; }
    // True from the moment the connection broke until available() has made a new one; keys sent
    // meanwhile went nowhere. Asked after each flush(): the queue then sends the readings of the
    // lost events again, whole, once available() is true.
    virtual bool connectionLost() { return false; }
    // Whose window has the keyboard focus now.
    virtual FocusOwner focusOwner() { return FocusOwner::Unknown; }

    // A burst starts: the backend may refresh its view of the keyboard layout here once, instead of
    // before every key.
    virtual void beginBurst() {}

    // The key and modifiers that type `character` (a Windows-1252 byte) on the current layout,
    // including AltGr and any other level the layout needs. A character the layout has no key for
    // may be given a spare key bound for the moment (X11: a spare keycode remapped to the keysym);
    // such a binding must stay valid until endBurst(). nullopt (or a stroke without a key) when the
    // character cannot be typed at all: the queue then reports the entry and goes on with the next.
    virtual std::optional<KeyStroke> resolveCharacter(unsigned char character) = 0;

    // The key of a Windows virtual-key code from a stored prefix/suffix code; `extended` is the
    // code's 2048 bit (Enter extended is the keypad Enter). The modifiers come from the code's own
    // bits, not from the layout: the user chose a key, not a character. Key{} when the backend has no
    // such key (reported like an untypable character). A Win32 backend also sends Caps Lock,
    // Print Screen, Num Lock and Scroll Lock as extended keys, whatever the bit says.
    virtual Key resolveVirtualKey(uint8_t virtualKey, bool extended) = 0;

    // One key transition. `key` comes from one of the resolve calls of the current burst.
    virtual void sendKey(Key key, bool down) = 0;
    // One modifier key transition; `key` is a single ModifierKeys bit.
    virtual void sendModifier(ModifierKeys key, bool down) = 0;

    // Caps Lock is on (the keyboard's indicator, not a key being held).
    virtual bool capsLock() = 0;
    // The modifier keys the user physically holds, with their sides.
    virtual ModifierKeys physicalModifiers() = 0;

    // Pushes the events sent so far to the system and waits until it has taken them, so that the
    // order of events is kept and none is lost (X11: XSync).
    virtual void flush() {}

    // The burst is over and every key of it is up: restore any spare key bound for it.
    virtual void endBurst() {}
};

}  // namespace tapwire

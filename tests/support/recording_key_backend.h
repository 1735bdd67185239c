// A key backend for tests: a small US-style layout, plus "@" and the euro sign on AltGr as on a
// German keyboard, and Caps Lock and the user's held modifiers set by the test. It records every
// call the queue makes, so a test can compare the exact order of events.
//
// Keys are named after what they are on a keyboard ("A", "1", "Enter", "KPEnter"); transitions are
// written "A+" (down) and "A-" (up), modifiers "LShift+", "RCtrl-", "AltGr+".
#pragma once

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tapwire/core/key_backend.h"
#include "tapwire/core/key_codes.h"

namespace tapwire::test {

class RecordingKeyBackend : public KeyBackend {
public:
    RecordingKeyBackend() {
        for (char c = 'a'; c <= 'z'; ++c) {
            const std::string name(1, static_cast<char>(c - 32));
            mapCharacter(static_cast<unsigned char>(c), name);
            mapCharacter(static_cast<unsigned char>(c - 32), name, Modifiers::Shift);
            mapVirtualKey(static_cast<uint8_t>(c - 32), name);
        }
        const std::string shiftedDigits = ")!@#$%^&*(";
        for (char d = '0'; d <= '9'; ++d) {
            const std::string name(1, d);
            mapCharacter(static_cast<unsigned char>(d), name);
            if (d != '2') mapCharacter(static_cast<unsigned char>(shiftedDigits[static_cast<size_t>(d - '0')]), name, Modifiers::Shift);
            mapVirtualKey(static_cast<uint8_t>(d), name);
        }
        // German-style third level: "@" is AltGr+Q, the euro sign AltGr+E.
        mapCharacter('@', "Q", Modifiers::AltGr);
        mapCharacter(0x80, "E", Modifiers::AltGr);
        // An accented letter with a key of its own, as on French and German layouts.
        mapCharacter(0xE9, "Eacute");
        mapCharacter(0xC9, "Eacute", Modifiers::Shift);
        mapCharacter(' ', "Space");
        mapCharacter('-', "Minus");
        mapVirtualKey(vk::kReturn, "Enter");
        mapVirtualKey(vk::kReturn, "KPEnter", true);
        mapVirtualKey(vk::kTab, "Tab");
        mapVirtualKey(vk::kEscape, "Escape");
        mapVirtualKey(vk::kF1, "F1");
        mapVirtualKey(vk::f(4), "F4");
    }

    // What the test sets.
    bool caps = false;
    ModifierKeys held = ModifierKeys::None;
    // When set, a character the layout lacks is typed through a spare key bound for the moment
    // (what the X11 backend does); otherwise it cannot be typed.
    bool spareKeys = false;
    // Whose window has the focus: another program's unless a test says otherwise.
    FocusOwner focus = FocusOwner::Other;
    // The connection broke (connectionLost()); it comes back at the next available() once
    // `reachable` is set again.
    bool broken = false;
    bool reachable = true;
    // The connection breaks at the next flush(): what was sent since the last one went nowhere.
    bool breakAtNextFlush = false;

    // What the queue did.
    std::vector<std::string> calls;  // every call, in order (transitions, "begin", "flush", ...)
    int capsReads = 0;

    // Only the key and modifier transitions, separated by blanks.
    std::string transitions() const {
        std::string out;
        for (const std::string &c : calls) {
            if (c.back() != '+' && c.back() != '-') continue;
            if (!out.empty()) out += ' ';
            out += c;
        }
        return out;
    }
    // Every call, separated by blanks.
    std::string log() const {
        std::string out;
        for (const std::string &c : calls) out += (out.empty() ? "" : " ") + c;
        return out;
    }
    size_t count(const std::string &call) const {
        return static_cast<size_t>(std::count(calls.begin(), calls.end(), call));
    }
    void clear() { calls.clear(); }

    // The modifier keys the recording says are down now.
    ModifierKeys modifiersDown() const {
        ModifierKeys down = ModifierKeys::None;
        for (const std::string &c : calls) {
            for (int i = 0; i < kModifierKeyCount; ++i) {
                if (c == std::string(kModifierNames[i]) + "+") down |= static_cast<ModifierKeys>(1 << i);
                if (c == std::string(kModifierNames[i]) + "-") down = down & static_cast<ModifierKeys>(~(1 << i));
            }
        }
        return down | held;
    }

    bool available() override {
        if (broken && reachable) broken = false;
        return !broken;
    }
    bool connectionLost() override { return broken; }
    FocusOwner focusOwner() override { return focus; }
    void beginBurst() override { calls.push_back("begin"); }
    std::optional<KeyStroke> resolveCharacter(unsigned char c) override {
        if (auto it = characters_.find(c); it != characters_.end()) return it->second;
        if (!spareKeys) return std::nullopt;
        calls.push_back("bind");
        bound_ = true;
        return KeyStroke{keyNamed("Spare")};
    }
    Key resolveVirtualKey(uint8_t virtualKey, bool extended) override {
        auto it = virtualKeys_.find({virtualKey, extended});
        return it == virtualKeys_.end() ? Key{} : it->second;
    }
    void sendKey(Key key, bool down) override { calls.push_back(names_.at(key.code - 1) + (down ? "+" : "-")); }
    void sendModifier(ModifierKeys key, bool down) override {
        const auto bits = static_cast<unsigned>(key);
        int index = 0;
        while ((1u << index) != bits) ++index;  // exactly one bit, as the interface promises
        calls.push_back(std::string(kModifierNames[index]) + (down ? "+" : "-"));
    }
    bool capsLock() override {
        ++capsReads;
        return caps;
    }
    ModifierKeys physicalModifiers() override { return held; }
    void flush() override {
        calls.push_back("flush");
        if (breakAtNextFlush) {
            broken = true;
            breakAtNextFlush = false;
        }
    }
    void endBurst() override {
        if (bound_) calls.push_back("unbind");
        bound_ = false;
        calls.push_back("end");
    }

private:
    static constexpr const char *kModifierNames[kModifierKeyCount] = {"LShift", "RShift", "LCtrl", "RCtrl",
                                                                      "LAlt",   "RAlt",   "AltGr", "Level5"};

    Key keyNamed(const std::string &name) {
        auto it = std::find(names_.begin(), names_.end(), name);
        if (it == names_.end()) it = names_.insert(names_.end(), name);
        return Key{static_cast<uint32_t>(it - names_.begin() + 1)};
    }
    void mapCharacter(unsigned char c, const std::string &key, Modifiers m = Modifiers::None) {
        characters_[c] = KeyStroke{keyNamed(key), m};
    }
    void mapVirtualKey(uint8_t v, const std::string &key, bool extended = false) {
        virtualKeys_[{v, extended}] = keyNamed(key);
    }

    std::vector<std::string> names_;
    std::map<unsigned char, KeyStroke> characters_;
    std::map<std::pair<uint8_t, bool>, Key> virtualKeys_;
    bool bound_ = false;
};

}  // namespace tapwire::test

#include "tapwire/core/key_queue.h"

#include <algorithm>

#include "runtime/clock.h"
#include "tapwire/core/key_codes.h"

namespace tapwire {
namespace {

// A modifier a key wants, the keys that give it, and the one we press when the user holds none
// of them.
struct ModifierGroup {
    Modifiers modifier;
    ModifierKeys keys;
    ModifierKeys pressed;
};
constexpr ModifierGroup kGroups[] = {
    {Modifiers::Shift, ModifierKeys::LeftShift | ModifierKeys::RightShift, ModifierKeys::LeftShift},
    {Modifiers::Ctrl, ModifierKeys::LeftCtrl | ModifierKeys::RightCtrl, ModifierKeys::LeftCtrl},
    {Modifiers::Alt, ModifierKeys::LeftAlt | ModifierKeys::RightAlt, ModifierKeys::LeftAlt},
    {Modifiers::AltGr, ModifierKeys::AltGr, ModifierKeys::AltGr},
    {Modifiers::Level5, ModifierKeys::Level5, ModifierKeys::Level5},
};

Modifiers modifiersOfCode(int32_t code) {
    Modifiers m = Modifiers::None;
    if (code & kKeyCodeShift) m |= Modifiers::Shift;
    if (code & kKeyCodeCtrl) m |= Modifiers::Ctrl;
    if (code & kKeyCodeAlt) m |= Modifiers::Alt;
    return m;
}

}  // namespace

bool KeyQueue::typeReading(std::string_view prefixText, std::string_view reading,
                           std::string_view suffixText) {
    const int32_t prefix = keyCodeOf(prefixText);
    const int32_t suffix = keyCodeOf(suffixText);
    const size_t needed = (prefix != 0) + reading.size() + (suffix != 0);
    if (needed > kCapacity - std::min(kCapacity, waiting() + keptEntries())) return false;

    if (prefix != 0) queue_.push_back({KeyEntry::Kind::KeyCode, static_cast<uint16_t>(prefix)});
    // Asked once for the reading: an X round trip each on XTest, and the user does not toggle
    // Caps Lock in the middle of a scan.
    const bool capsLock = !reading.empty() && backend_.capsLock();
    for (char ch : reading)
        queue_.push_back({KeyEntry::Kind::Character, queuedUnderCapsLock(static_cast<unsigned char>(ch), capsLock)});
    if (suffix != 0) queue_.push_back({KeyEntry::Kind::KeyCode, static_cast<uint16_t>(suffix)});
    if (needed != 0) {
        readingSizes_.push_back(needed);
        if (onQueued) onQueued();
    }
    return true;
}

size_t KeyQueue::keptEntries() const {
    size_t n = currentReading_.size();
    for (const std::vector<KeyEntry> &reading : sentReadings_) n += reading.size();
    return n;
}

int KeyQueue::nextPumpMs() const {
    switch (hold_) {
        case TypingHold::OwnWindowFocused: return kFocusRecheckMs;
        case TypingHold::OutputLost: return kOutputRecheckMs;
        case TypingHold::None: break;
    }
    return std::max(1, delayMs_);
}

void KeyQueue::setHold(TypingHold hold) {
    if (hold == hold_) return;
    hold_ = hold;
    if (onHoldChanged) onHoldChanged(hold);
}

bool KeyQueue::mayStartReading() {
    if (!holdCheck) return true;
    if (!checkedHold_) checkedHold_ = holdCheck();
    setHold(*checkedHold_);
    return *checkedHold_ == TypingHold::None;
}

void KeyQueue::flushBackend() {
    backend_.flush();
    unflushed_ = false;
    if (!backend_.connectionLost()) {
        // Arrived: only the reading still going out is kept, in case the connection breaks in it.
        sentReadings_.clear();
        if (leftInReading_ == 0 && !current_) currentReading_.clear();
        return;
    }
    // What went out since the last flush may not have arrived, and a reading cut in two is no
    // reading: the readings picked up since then go back to the front of the queue, each whole,
    // the one being sent with its rest. The burst is over: the keys it held went with the
    // connection.
    std::vector<KeyEntry> again;
    for (const std::vector<KeyEntry> &reading : sentReadings_) again.insert(again.end(), reading.begin(), reading.end());
    again.insert(again.end(), currentReading_.begin(), currentReading_.end());
    if (!currentReading_.empty()) readingSizes_.push_front(currentReading_.size() + leftInReading_);
    for (auto it = sentReadings_.rbegin(); it != sentReadings_.rend(); ++it) readingSizes_.push_front(it->size());
    queue_.insert(queue_.begin(), again.begin(), again.end());
    sentReadings_.clear();
    currentReading_.clear();
    leftInReading_ = 0;
    current_.reset();
    burst_ = false;
    down_ = ModifierKeys::None;
    restoreTarget_.reset();
    checkedHold_ = TypingHold::OutputLost;
    setHold(TypingHold::OutputLost);
}

void KeyQueue::pump() {
    checkedHold_.reset();
    bool sent = false;
    for (;;) {
        std::optional<Transition> t = nextTransition();
        if (!t) break;
        if (delayMs_ > 0) {
            if (sent) break;
            const int64_t now = rt::clock().steadyMillis();
            if (paced_ && now < nextDueMs_) break;
            nextDueMs_ = now + delayMs_;
            paced_ = true;
        }
        send(*t);
        sent = true;
    }
    if (unflushed_) flushBackend();
}

// The next event to send, or nothing when the queue has run dry and the user's modifiers are back.
// Calling it again without sending gives the same event, so pump() may look ahead and stop.
std::optional<KeyQueue::Transition> KeyQueue::nextTransition() {
    for (;;) {
        if (!current_) {
            // A new reading begins only when nothing holds typing; meanwhile it waits, whole.
            const bool held = !queue_.empty() && leftInReading_ == 0 && !mayStartReading();
            if (queue_.empty() || held) {
                if (!burst_) return std::nullopt;
                // Read once: the user may have let go of a key while we typed, and it must not be
                // pressed again for them.
                if (!restoreTarget_) restoreTarget_ = backend_.physicalModifiers();
                if (auto t = modifierStep(*restoreTarget_)) return t;
                finishBurst();
                return std::nullopt;
            }
            if (!burst_) {
                backend_.beginBurst();
                burst_ = true;
                down_ = backend_.physicalModifiers();
            }
            restoreTarget_.reset();
            if (leftInReading_ == 0) {
                if (!currentReading_.empty()) sentReadings_.push_back(std::move(currentReading_));
                currentReading_.clear();
                leftInReading_ = readingSizes_.front();
                readingSizes_.pop_front();
            }
            const KeyEntry entry = queue_.front();
            queue_.pop_front();
            --leftInReading_;
            currentReading_.push_back(entry);
            current_ = resolve(entry);
            if (!current_) {
                ++untypable_;
                if (onUntypable) onUntypable(entry);
                continue;
            }
        }
        if (auto t = modifierStep(targetFor(current_->modifiers))) return t;
        if (!current_->key) {  // a code with virtual key 0: its modifiers were all it had
            current_.reset();
            continue;
        }
        return Transition{ModifierKeys::None, current_->key, !current_->keyDown};
    }
}

void KeyQueue::send(const Transition &t) {
    if (t.modifier != ModifierKeys::None) {
        backend_.sendModifier(t.modifier, t.down);
        down_ ^= t.modifier;
    } else {
        backend_.sendKey(t.key, t.down);
        if (t.down) {
            current_->keyDown = true;
        } else {
            current_.reset();
        }
    }
    unflushed_ = true;
}

std::optional<KeyQueue::Current> KeyQueue::resolve(const KeyEntry &entry) {
    if (entry.kind == KeyEntry::Kind::Character) {
        std::optional<KeyStroke> stroke = backend_.resolveCharacter(static_cast<unsigned char>(entry.value));
        if (!stroke || !stroke->key) return std::nullopt;
        return Current{stroke->key, stroke->modifiers};
    }
    Current c{Key{}, modifiersOfCode(entry.value)};
    if (const uint8_t vk = virtualKeyOf(entry.value); vk != 0) {
        c.key = backend_.resolveVirtualKey(vk, (entry.value & kKeyCodeExtended) != 0);
        if (!c.key) return std::nullopt;
    }
    return c;
}

// One modifier transition towards `target`. Releases come before presses, so that no two
// modifiers the target does not want together are ever down at once: going from Alt to Shift by
// pressing Shift first would give Alt+Shift, which switches the keyboard layout on many desktops.
// Within each, the lowest key goes first; one key per step keeps every event in order for
// receivers that look at the modifier state of each key event.
std::optional<KeyQueue::Transition> KeyQueue::modifierStep(ModifierKeys target) const {
    const auto toRelease = static_cast<uint16_t>(down_ & (down_ ^ target));
    const auto toPress = static_cast<uint16_t>(target & (down_ ^ target));
    const uint16_t pick = toRelease != 0 ? toRelease : toPress;
    if (pick == 0) return std::nullopt;
    const auto lowest = static_cast<ModifierKeys>(pick & -pick);
    return Transition{lowest, Key{}, toRelease == 0};
}

// The modifier keys that give `wanted`: a wanted modifier the user already holds stays on the key
// they hold (left or right); one nobody holds goes on the left key. Everything else is released,
// so a held Ctrl does not turn a reading into shortcuts.
ModifierKeys KeyQueue::targetFor(Modifiers wanted) const {
    ModifierKeys target = ModifierKeys::None;
    for (const ModifierGroup &g : kGroups) {
        if (!has(wanted, g.modifier)) continue;
        const ModifierKeys held = down_ & g.keys;
        target |= held != ModifierKeys::None ? held : g.pressed;
    }
    return target;
}

void KeyQueue::finishBurst() {
    if (unflushed_) flushBackend();
    if (!burst_) return;  // the connection broke: the burst ended with it
    backend_.endBurst();
    burst_ = false;
    restoreTarget_.reset();
}

}  // namespace tapwire

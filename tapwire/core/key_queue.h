// The key queue: every accepted reading is typed as an optional prefix key, its characters, and an
// optional suffix key. The queue holds what waits and sends it through a KeyBackend, in order, one
// reading after the other, never interleaved.
//
// Typing happens on the thread that runs the core's schedule: typeReading() returns at once; pump()
// is called while the queue is not empty, at the pace nextPumpMs() gives, and sends what is due.
//
// Before a reading's keys begin to go out, holdCheck (when set) says whether typing must wait:
// Tapwire's own window has the focus (the keys would press its buttons), or the keyboard output
// is gone (the X server went away). A held reading stays in the queue, in order, and goes out
// once the check allows it; nothing of a reading is typed while it is held. Readings whose keys
// were sent while the connection broke (connectionLost() after a flush) go back to the front of
// the queue, whole, and are typed again once the output is back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "tapwire/core/key_backend.h"

namespace tapwire {

// One waiting entry: a character of a reading (after the Caps Lock rule) or a stored key code.
struct KeyEntry {
    enum class Kind : uint8_t { Character, KeyCode };
    Kind kind = Kind::Character;
    uint16_t value = 0;  // the Windows-1252 byte, or the key code 1..4095 (see key_codes.h)
    friend constexpr bool operator==(const KeyEntry &, const KeyEntry &) = default;
};

// Why typing waits.
enum class TypingHold : uint8_t {
    None,              // typing goes on
    OwnWindowFocused,  // one of Tapwire's own windows has the keyboard focus
    OutputLost,        // the keyboard output cannot be reached now
};

class KeyQueue {
public:
    static constexpr size_t kCapacity = 4096;  // entries that may wait
    // How soon pump() should be called again while a reading is held: focus changes are looked
    // for every tenth of a second; a lost output is asked for at most once a second.
    static constexpr int kFocusRecheckMs = 100;
    static constexpr int kOutputRecheckMs = 1000;

    // The backend must outlive the queue.
    explicit KeyQueue(KeyBackend &backend) : backend_(backend) {}
    KeyQueue(const KeyQueue &) = delete;
    KeyQueue &operator=(const KeyQueue &) = delete;

    // Queues the prefix key, the characters of the reading (Windows-1252 bytes) and the suffix key,
    // as one unit. prefixText/suffixText are the stored settings texts ("<13>", "27", "0", ""); a
    // text that gives code 0 queues nothing. Caps Lock is read once for the reading, and the
    // characters queued by its rule (queuedUnderCapsLock, key_codes.h).
    // False when the whole unit does not fit below kCapacity: then nothing of it is queued, and the
    // caller logs the refusal.
    bool typeReading(std::string_view prefixText, std::string_view reading, std::string_view suffixText);

    // Sends what is due. With a key delay of 0 everything waiting is sent at once, in order (the
    // backend's flush() keeps the receiver in step); with a delay of N ms at most one transition
    // (a modifier or a key, down or up) is sent per N ms of rt::clock().steadyMillis(), the first
    // one at once. Once the queue is empty the modifiers are brought back to what the user holds.
    void pump();

    // Nothing waits, nothing is half-sent, the modifiers are the user's again.
    bool idle() const { return queue_.empty() && !current_ && !burst_; }
    // Milliseconds until pump() has something to do again, while !idle(): the key delay (at least
    // 1), or the recheck time of a hold.
    int nextPumpMs() const;

    // Asked once per pump() before a reading's first key is sent (between readings, never inside
    // one): TypingHold::None lets it go out. Unset: typing never waits.
    std::function<TypingHold()> holdCheck;
    // Called when the hold changes (None when typing resumes), on the thread that pumps.
    std::function<void(TypingHold hold)> onHoldChanged;
    TypingHold hold() const { return hold_; }

    // Milliseconds between two transitions; 0 (and anything below) sends promptly.
    void setKeyDelay(int milliseconds) { delayMs_ = milliseconds > 0 ? milliseconds : 0; }
    int keyDelay() const { return delayMs_; }

    size_t waiting() const { return queue_.size(); }  // entries not yet picked up for sending

    // Called, while pump() runs, for every entry the backend could not type (a character the
    // layout cannot produce even through a spare key, a virtual key it does not know). The entry is
    // skipped; the rest of the reading is typed. Untypable entries are counted as well, so that
    // nothing is dropped unseen even without a callback.
    std::function<void(const KeyEntry &entry)> onUntypable;
    uint64_t untypableCount() const { return untypable_; }
    // Called after typeReading queued a unit: whoever drives pump() learns that there is work
    // without having to look on a timer.
    std::function<void()> onQueued;

private:
    // The entry being sent, resolved against the layout of the moment it was picked up.
    struct Current {
        Key key;  // none for a code whose virtual key is 0: only its modifiers are pressed
        Modifiers modifiers = Modifiers::None;
        bool keyDown = false;
    };
    struct Transition {
        ModifierKeys modifier = ModifierKeys::None;  // a modifier transition when not None
        Key key;
        bool down = false;
    };

    std::optional<Transition> nextTransition();
    void send(const Transition &t);
    std::optional<Current> resolve(const KeyEntry &entry);
    std::optional<Transition> modifierStep(ModifierKeys target) const;
    ModifierKeys targetFor(Modifiers wanted) const;
    void finishBurst();
    // The backend's flush(); readings sent over a connection that broke go back to be typed again.
    void flushBackend();
    // Whether the next reading may start now (holdCheck, once per pump()).
    bool mayStartReading();
    void setHold(TypingHold hold);

    KeyBackend &backend_;
    std::deque<KeyEntry> queue_;
    // The readings in queue_, by their number of entries, the first one possibly begun already
    // (leftInReading_ of its entries are still in queue_).
    std::deque<size_t> readingSizes_;
    size_t leftInReading_ = 0;
    // The readings picked up since the last flush() and the one going out now, for sending them
    // again should the connection break: they count against kCapacity until they are known to
    // have arrived.
    std::vector<std::vector<KeyEntry>> sentReadings_;
    std::vector<KeyEntry> currentReading_;
    size_t keptEntries() const;
    TypingHold hold_ = TypingHold::None;
    std::optional<TypingHold> checkedHold_;  // this pump()'s answer of holdCheck
    std::optional<Current> current_;
    bool burst_ = false;
    bool unflushed_ = false;
    ModifierKeys down_ = ModifierKeys::None;      // modifier keys down as far as we know
    std::optional<ModifierKeys> restoreTarget_;   // the user's modifiers, read once the queue is empty
    int delayMs_ = 0;
    int64_t nextDueMs_ = 0;
    bool paced_ = false;  // nextDueMs_ is meaningful
    uint64_t untypable_ = 0;
};

}  // namespace tapwire

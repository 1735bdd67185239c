#include "tapwire/core/key_queue.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "runtime/clock.h"
#include "runtime/texts.h"
#include "tapwire/core/key_codes.h"
#include "tests/support/recording_key_backend.h"

namespace {

using tapwire::KeyEntry;
using tapwire::KeyQueue;
using tapwire::ModifierKeys;
using tapwire::TypingHold;
using tapwire::test::RecordingKeyBackend;

// --- Stored texts to key codes ---------------------------------------------------------------

struct CodeRow {
    const char *name;
    const char *text;
    int32_t code;
};
void PrintTo(const CodeRow &row, std::ostream *os) { *os << row.name; }

class KeyCodeOfText : public ::testing::TestWithParam<CodeRow> {};

TEST_P(KeyCodeOfText, GivesTheCodeTheUserMeant) {
    EXPECT_EQ(tapwire::keyCodeOf(GetParam().text), GetParam().code) << '"' << GetParam().text << '"';
}

INSTANTIATE_TEST_SUITE_P(
    Texts, KeyCodeOfText,
    ::testing::Values(CodeRow{"EnterChoice", "<13>", 13}, CodeRow{"TabChoice", "<9>", 9},
                      CodeRow{"LeadingZerosInBrackets", "<0013>", 13}, CodeRow{"PlainNumber", "27", 27},
                      CodeRow{"LeadingBlanks", "   27", 27}, CodeRow{"NumberThenText", "27abc", 27},
                      CodeRow{"ShiftEnter", "269", 269}, CodeRow{"CtrlA", "577", 577},
                      CodeRow{"HighestCode", "4095", 4095}, CodeRow{"Zero", "0", 0},
                      CodeRow{"Text", "abc", 0}, CodeRow{"Empty", "", 0},
                      CodeRow{"BracketNotClosed", "<13", 0}, CodeRow{"OnlyClosingBracket", "13>", 13},
                      CodeRow{"BlankInsideBrackets", "< 13>", 0}, CodeRow{"EmptyBrackets", "<>", 0},
                      CodeRow{"Negative", "-5", 0}, CodeRow{"BeyondTheFlags", "4096", 0},
                      CodeRow{"HugeInBrackets", "<99999999999999999999999>", 0}),
    [](const auto &row) { return std::string(row.param.name); });

TEST(KeyCodes, LowerCaseUndoesTheCodePagesUpperCase) {
    // Every byte that the runtime's Windows-1252 upper-casing changes comes back; nothing else moves.
    for (int b = 0; b < 256; ++b) {
        const auto c = static_cast<unsigned char>(b);
        const auto upper = static_cast<unsigned char>(rt::toUpper1252(std::string(1, static_cast<char>(c)))[0]);
        if (upper != c) {
            EXPECT_EQ(tapwire::lowerCase1252(upper), c) << "byte " << b;
        } else if (tapwire::lowerCase1252(c) != c) {
            // c is a capital: its lower-case form must upper-case back to it.
            const auto lower = static_cast<char>(tapwire::lowerCase1252(c));
            EXPECT_EQ(static_cast<unsigned char>(rt::toUpper1252(std::string(1, lower))[0]), c) << "byte " << b;
        }
    }
    EXPECT_EQ(tapwire::lowerCase1252('A'), 'a');
    EXPECT_EQ(tapwire::lowerCase1252(0xC9), 0xE9);  // É
    EXPECT_EQ(tapwire::lowerCase1252(0x9F), 0xFF);  // Ÿ
    EXPECT_EQ(tapwire::lowerCase1252(0xD7), 0xD7);  // the multiplication sign is no letter
    EXPECT_EQ(tapwire::lowerCase1252('7'), '7');
}

// --- Typing readings ---------------------------------------------------------------------------

struct TypingRow {
    const char *name;
    const char *prefix;
    const char *reading;
    const char *suffix;
    bool caps;
    ModifierKeys held;
    const char *transitions;
};
void PrintTo(const TypingRow &row, std::ostream *os) { *os << row.name; }

class KeyQueueTyping : public ::testing::TestWithParam<TypingRow> {};

TEST_P(KeyQueueTyping, SendsTheKeysInOrderAndGivesTheModifiersBack) {
    const TypingRow &row = GetParam();
    RecordingKeyBackend backend;
    backend.caps = row.caps;
    backend.held = row.held;
    KeyQueue queue(backend);

    ASSERT_TRUE(queue.typeReading(row.prefix, row.reading, row.suffix));
    EXPECT_FALSE(queue.idle());
    queue.pump();

    EXPECT_EQ(backend.transitions(), row.transitions);
    // One burst, flushed before it ends; the user's modifiers are as they hold them.
    EXPECT_EQ(backend.log(), std::string("begin ") + row.transitions + " flush end");
    EXPECT_EQ(backend.modifiersDown(), row.held);
    // Caps Lock is asked once for the reading (an X round trip each on XTest), not per character.
    EXPECT_EQ(backend.capsReads, std::strlen(row.reading) == 0 ? 0 : 1);
    EXPECT_TRUE(queue.idle());
    EXPECT_EQ(queue.untypableCount(), 0u);
}

constexpr auto kNone = ModifierKeys::None;

INSTANTIATE_TEST_SUITE_P(
    Readings, KeyQueueTyping,
    ::testing::Values(
        TypingRow{"EnterPrefixTabSuffix", "<13>", "12AB", "<9>", false, kNone,
                  "Enter+ Enter- 1+ 1- 2+ 2- LShift+ A+ A- B+ B- LShift- Tab+ Tab-"},
        TypingRow{"CapitalsUnderCapsLockNeedNoShift", "<13>", "12AB", "<9>", true, kNone,
                  "Enter+ Enter- 1+ 1- 2+ 2- A+ A- B+ B- Tab+ Tab-"},
        TypingRow{"LowerCaseUnderCapsLockArrivesAsCapitals", "", "ab", "", true, kNone, "A+ A- B+ B-"},
        TypingRow{"AccentedCapitalUnderCapsLock", "", "\xC9", "", true, kNone, "Eacute+ Eacute-"},
        TypingRow{"AccentedCapital", "", "\xC9-", "", false, kNone, "LShift+ Eacute+ Eacute- LShift- Minus+ Minus-"},
        TypingRow{"PunctuationIgnoresCapsLock", "", "!1", "", true, kNone, "LShift+ 1+ 1- LShift- 1+ 1-"},
        TypingRow{"EscapeAsOtherPrefix", "27", "1", "", false, kNone, "Escape+ Escape- 1+ 1-"},
        TypingRow{"ZeroPressesNothing", "0", "1", "0", false, kNone, "1+ 1-"},
        TypingRow{"TextPressesNothing", "abc", "1", "abc", false, kNone, "1+ 1-"},
        TypingRow{"NonePressesNothing", "", "1", "", false, kNone, "1+ 1-"},
        TypingRow{"ShiftEnterCode", "", "1", "269", false, kNone, "1+ 1- LShift+ Enter+ Enter- LShift-"},
        TypingRow{"CtrlACode", "577", "1", "", false, kNone, "LCtrl+ A+ A- LCtrl- 1+ 1-"},
        TypingRow{"AltF4Code", "1139", "1", "", false, kNone, "LAlt+ F4+ F4- LAlt- 1+ 1-"},
        TypingRow{"ExtendedEnterIsKeypadEnter", "", "1", "2061", false, kNone, "1+ 1- KPEnter+ KPEnter-"},
        TypingRow{"CodeWithoutKeyPressesItsModifiersOnly", "", "1", "<256>", false, kNone,
                  "1+ 1- LShift+ LShift-"},
        TypingRow{"AltGrCharactersKeepAltGr", "", "a@\x80" "b", "", false, kNone,
                  "A+ A- AltGr+ Q+ Q- E+ E- AltGr- B+ B-"},
        TypingRow{"HeldShiftIsLetGoAndPressedAgain", "<13>", "12AB", "<9>", false, ModifierKeys::LeftShift,
                  "LShift- Enter+ Enter- 1+ 1- 2+ 2- LShift+ A+ A- B+ B- LShift- Tab+ Tab- LShift+"},
        TypingRow{"HeldRightShiftServesCapitals", "", "Ab", "", false, ModifierKeys::RightShift,
                  "A+ A- RShift- B+ B- RShift+"},
        TypingRow{"HeldCtrlDoesNotMakeShortcuts", "", "a", "", false, ModifierKeys::LeftCtrl,
                  "LCtrl- A+ A- LCtrl+"},
        TypingRow{"HeldRightCtrlServesACtrlCode", "577", "", "", false, ModifierKeys::RightCtrl, "A+ A-"},
        TypingRow{"HeldShiftAndAltGrCharacter", "", "@", "", false, ModifierKeys::LeftShift,
                  "LShift- AltGr+ Q+ Q- AltGr- LShift+"},
        // Releases before presses: Alt and Shift are never down together on the way from one to
        // the other (Alt+Shift switches the layout on many desktops).
        TypingRow{"ModifiersAreLetGoBeforeOthersArePressed", "<1089>", "A", "<1089>", false, kNone,
                  "LAlt+ A+ A- LAlt- LShift+ A+ A- LShift- LAlt+ A+ A- LAlt-"},
        TypingRow{"HeldAltGivenBackAfterAShiftedKey", "", "A", "", false, ModifierKeys::LeftAlt,
                  "LAlt- LShift+ A+ A- LShift- LAlt+"}),
    [](const auto &row) { return std::string(row.param.name); });

TEST(KeyQueue, ReadingsFollowEachOtherWithoutInterleaving) {
    RecordingKeyBackend backend;
    KeyQueue queue(backend);
    ASSERT_TRUE(queue.typeReading("", "aB", "<13>"));
    ASSERT_TRUE(queue.typeReading("27", "C", ""));
    queue.pump();
    // Shift stays down across the reading boundary: modifiers go back only once the queue is empty.
    EXPECT_EQ(backend.log(),
              "begin A+ A- LShift+ B+ B- LShift- Enter+ Enter- Escape+ Escape- LShift+ C+ C- LShift- flush end");

    backend.clear();
    ASSERT_TRUE(queue.typeReading("", "1", ""));
    queue.pump();
    EXPECT_EQ(backend.log(), "begin 1+ 1- flush end");
    queue.pump();  // nothing waits: nothing is sent, no empty burst
    EXPECT_EQ(backend.log(), "begin 1+ 1- flush end");
}

TEST(KeyQueue, UntypableEntriesAreReportedAndTheRestIsTyped) {
    RecordingKeyBackend backend;
    KeyQueue queue(backend);
    std::vector<KeyEntry> reported;
    queue.onUntypable = [&](const KeyEntry &e) { reported.push_back(e); };

    // 255 is no key of the backend; the section sign has no key on its layout.
    ASSERT_TRUE(queue.typeReading("<255>", "a\xA7" "b", "<1279>"));
    queue.pump();

    EXPECT_EQ(backend.transitions(), "A+ A- B+ B-");
    const std::vector<KeyEntry> expected = {{KeyEntry::Kind::KeyCode, 255},
                                            {KeyEntry::Kind::Character, 0xA7},
                                            {KeyEntry::Kind::KeyCode, 1279}};  // Alt + 255
    EXPECT_EQ(reported, expected);
    EXPECT_EQ(queue.untypableCount(), 3u);
    EXPECT_TRUE(queue.idle());
}

TEST(KeyQueue, CharactersAreResolvedWhenSentAndSpareKeysLastTheBurst) {
    RecordingKeyBackend backend;
    KeyQueue queue(backend);
    ASSERT_TRUE(queue.typeReading("", "a\xA7", "<9>"));
    // The layout changes between queuing and sending (here: the backend learns to bind a spare
    // key): what counts is the layout when the keys go out.
    backend.spareKeys = true;
    queue.pump();
    // The spare binding is undone only after its key is up and the events have been flushed.
    EXPECT_EQ(backend.log(), "begin A+ A- bind Spare+ Spare- Tab+ Tab- flush unbind end");
    EXPECT_EQ(queue.untypableCount(), 0u);
}

TEST(KeyQueue, AReadingThatDoesNotFitIsRefusedWhole) {
    RecordingKeyBackend backend;
    KeyQueue queue(backend);
    ASSERT_TRUE(queue.typeReading("", std::string(KeyQueue::kCapacity - 6, 'a'), ""));
    EXPECT_EQ(queue.waiting(), KeyQueue::kCapacity - 6);

    // Prefix and suffix count: 1 + 5 + 1 = 7 entries do not fit in 6 places.
    EXPECT_FALSE(queue.typeReading("<13>", "bcdef", "<9>"));
    EXPECT_EQ(queue.waiting(), KeyQueue::kCapacity - 6);
    EXPECT_FALSE(queue.typeReading("", std::string(KeyQueue::kCapacity + 1, 'x'), ""));
    // 1 + 4 + 1 fills the queue exactly.
    EXPECT_TRUE(queue.typeReading("<13>", "bcde", "<9>"));
    EXPECT_EQ(queue.waiting(), KeyQueue::kCapacity);
    EXPECT_FALSE(queue.typeReading("", "z", ""));
    EXPECT_TRUE(queue.typeReading("0", "", ""));  // queues nothing, so it fits

    queue.pump();
    EXPECT_EQ(backend.count("A+"), KeyQueue::kCapacity - 6);
    EXPECT_EQ(backend.count("Z+") + backend.count("F+") + backend.count("X+"), 0u);
    const std::string all = backend.transitions();
    EXPECT_TRUE(all.ends_with("A- Enter+ Enter- B+ B- C+ C- D+ D- E+ E- Tab+ Tab-")) << all.substr(all.size() - 80);
    EXPECT_EQ(queue.waiting(), 0u);

    EXPECT_TRUE(queue.typeReading("", "z", ""));  // room again once sent
}

TEST(KeyQueue, KeyDelaySendsOneTransitionPerInterval) {
    rt::ManualClock clock;
    rt::ScopedClock useClock(clock);
    RecordingKeyBackend backend;
    KeyQueue queue(backend);
    queue.setKeyDelay(20);
    ASSERT_TRUE(queue.typeReading("", "aB", ""));  // A+ A- LShift+ B+ B- LShift-

    std::vector<size_t> sentAfterPump;
    auto pumpAndCount = [&] {
        queue.pump();
        sentAfterPump.push_back(backend.calls.size() - backend.count("begin") - backend.count("flush") -
                                backend.count("end"));
    };
    pumpAndCount();     // the first one goes at once
    pumpAndCount();     // same moment: nothing more
    clock.advance(1);   // 10 ms
    pumpAndCount();
    clock.advance(1);   // 20 ms: due
    pumpAndCount();
    clock.advance(50);  // after half a second without a pump: one, and no catching up after it
    pumpAndCount();
    clock.advance(1);
    pumpAndCount();
    EXPECT_EQ(sentAfterPump, (std::vector<size_t>{1, 1, 1, 2, 3, 3}));
    EXPECT_FALSE(queue.idle());

    while (!queue.idle()) {
        clock.advance(2);
        pumpAndCount();
        ASSERT_LE(sentAfterPump.size(), 20u) << "the queue never became idle";
    }
    EXPECT_EQ(sentAfterPump.size(), 9u);  // three more pumps for the last three transitions
    // Same events in the same order as sent promptly; each pump's event pushed out on its own.
    EXPECT_EQ(backend.log(), "begin A+ flush A- flush LShift+ flush B+ flush B- flush LShift- flush end");
}

TEST(KeyQueue, AModifierTheUserLetsGoDuringAPacedReadingIsNotPressedAgain) {
    rt::ManualClock clock;
    rt::ScopedClock useClock(clock);
    RecordingKeyBackend backend;
    backend.held = ModifierKeys::LeftShift;
    KeyQueue queue(backend);
    queue.setKeyDelay(10);
    ASSERT_TRUE(queue.typeReading("", "ab", ""));

    queue.pump();
    EXPECT_EQ(backend.transitions(), "LShift-");
    backend.held = ModifierKeys::None;  // the user takes the finger off Shift
    for (int i = 0; i < 10 && !queue.idle(); ++i) {
        clock.advance(1);
        queue.pump();
    }
    EXPECT_TRUE(queue.idle());
    EXPECT_EQ(backend.transitions(), "LShift- A+ A- B+ B-");
}

// --- Holding readings -----------------------------------------------------------------------

// Typing held (Tapwire's own window has the focus): nothing of a reading goes out, the readings
// wait in order, and go out whole once the hold ends; the hold is reported once each way.
TEST(KeyQueueHold, HeldReadingsWaitWholeAndGoOutInOrder) {
    RecordingKeyBackend backend;
    KeyQueue queue(backend);
    TypingHold hold = TypingHold::OwnWindowFocused;
    int checks = 0;
    queue.holdCheck = [&] {
        ++checks;
        return hold;
    };
    std::vector<TypingHold> changes;
    queue.onHoldChanged = [&](TypingHold h) { changes.push_back(h); };

    ASSERT_TRUE(queue.typeReading("", "a", "<13>"));
    queue.pump();
    ASSERT_TRUE(queue.typeReading("", "b", "<13>"));
    queue.pump();
    queue.pump();
    EXPECT_EQ(backend.transitions(), "");
    EXPECT_EQ(backend.count("begin"), 0u);  // no burst begun and ended on every look
    EXPECT_FALSE(queue.idle());
    EXPECT_EQ(queue.nextPumpMs(), KeyQueue::kFocusRecheckMs);
    EXPECT_EQ(checks, 3);  // once per pump, not per entry
    EXPECT_EQ(changes, std::vector<TypingHold>{TypingHold::OwnWindowFocused});

    hold = TypingHold::None;
    queue.pump();
    EXPECT_EQ(backend.transitions(), "A+ A- Enter+ Enter- B+ B- Enter+ Enter-");
    EXPECT_EQ(changes, (std::vector<TypingHold>{TypingHold::OwnWindowFocused, TypingHold::None}));
    EXPECT_TRUE(queue.idle());
}

// The hold is looked at before a reading begins, never inside one: a paced reading under way is
// finished, the user's modifiers given back, and the next reading waits.
TEST(KeyQueueHold, AHoldBeginsBetweenReadingsNeverInsideOne) {
    rt::ManualClock clock;
    rt::ScopedClock useClock(clock);
    RecordingKeyBackend backend;
    KeyQueue queue(backend);
    queue.setKeyDelay(10);
    TypingHold hold = TypingHold::None;
    queue.holdCheck = [&] { return hold; };
    ASSERT_TRUE(queue.typeReading("", "aB", ""));
    ASSERT_TRUE(queue.typeReading("", "c", ""));
    queue.pump();  // A+
    hold = TypingHold::OwnWindowFocused;
    for (int i = 0; i < 20; ++i) {
        clock.advance(1);
        queue.pump();
    }
    EXPECT_EQ(backend.transitions(), "A+ A- LShift+ B+ B- LShift-");
    EXPECT_EQ(backend.log().substr(backend.log().size() - 3), "end");  // the burst is over
    EXPECT_EQ(queue.waiting(), 1u);
    hold = TypingHold::None;
    for (int i = 0; i < 5; ++i) {
        clock.advance(1);
        queue.pump();
    }
    EXPECT_EQ(backend.transitions(), "A+ A- LShift+ B+ B- LShift- C+ C-");
    EXPECT_TRUE(queue.idle());
}

// The connection to what takes the keys breaks (the X server goes away): the readings sent since
// the last flush, and the one under way, go back whole and are typed again, in order, once the
// output is back; meanwhile nothing goes out and the output is asked for once a second.
TEST(KeyQueueHold, ReadingsSentOverABrokenConnectionAreTypedAgainWhole) {
    struct Row {
        const char *name;
        int delayMs;
        const char *typedAgain;
    };
    const Row rows[] = {
        // Sent at once: both readings went out before the flush that found the break.
        {"prompt", 0, "A+ A- Enter+ Enter- B+ B- Enter+ Enter-"},
        // Paced: the break is found after "a"'s first key; that reading goes again from its start.
        {"paced", 10, "A+ A- Enter+ Enter- B+ B- Enter+ Enter-"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        rt::ManualClock clock;
        rt::ScopedClock useClock(clock);
        RecordingKeyBackend backend;
        KeyQueue queue(backend);
        queue.setKeyDelay(r.delayMs);
        queue.holdCheck = [&] { return backend.available() ? TypingHold::None : TypingHold::OutputLost; };
        std::vector<TypingHold> changes;
        queue.onHoldChanged = [&](TypingHold h) { changes.push_back(h); };
        backend.reachable = false;
        backend.breakAtNextFlush = true;
        ASSERT_TRUE(queue.typeReading("", "a", "<13>"));
        ASSERT_TRUE(queue.typeReading("", "b", "<13>"));
        queue.pump();
        EXPECT_TRUE(backend.broken);
        EXPECT_EQ(queue.hold(), TypingHold::OutputLost);
        EXPECT_EQ(queue.nextPumpMs(), KeyQueue::kOutputRecheckMs);
        EXPECT_EQ(queue.waiting(), 4u);  // both readings, whole
        backend.clear();
        clock.advance(100);
        queue.pump();
        EXPECT_EQ(backend.transitions(), "");  // still gone

        backend.reachable = true;
        for (int i = 0; i < 20 && !queue.idle(); ++i) {
            clock.advance(1);
            queue.pump();
        }
        EXPECT_EQ(backend.transitions(), r.typedAgain);
        EXPECT_TRUE(queue.idle());
        EXPECT_EQ(changes, (std::vector<TypingHold>{TypingHold::OutputLost, TypingHold::None}));
    }
}

}  // namespace

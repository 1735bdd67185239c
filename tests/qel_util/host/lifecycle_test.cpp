/*
 * Checks that qel::Lifecycle passes each init and kill to its two-function seam at most once over
 * the object's life, whatever order the host calls them in, by recording every seam call in a
 * global list. Also checks that utf8From1252 turns Windows-1252 text into UTF-8 and gives no value
 * for bytes the code page leaves undefined.
 */
#include "qel_util/host/lifecycle.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qel_util/text/os_text.h"

namespace {

// What the recording Moxbin seam saw, in call order.
struct Call {
    // The equality is defaulted, so whole call lists can be compared with EXPECT_EQ, including the
    // pointer arguments.
    std::string what;
    void *first = nullptr;
    void *second = nullptr;
    bool operator==(const Call &) const = default;
};
// Global because the seam takes plain function pointers, which cannot capture state; each test
// clears it first.
std::vector<Call> calls;
void recordInit(void *a, void *b) { calls.push_back({"init", a, b}); }
void recordKill() { calls.push_back({"kill"}); }

struct Step {
    const char *name;
    std::vector<std::string> sequence;  // "init1", "init2", "kill"
    std::vector<Call> expected;
};

// Only their addresses matter: the addresses show which pair of references reached the seam.
int a1, b1, a2, b2;

class LifecycleSequence : public ::testing::TestWithParam<Step> {};

// Once init or kill has been heard, a repeat is dropped. A kill before any init still counts, and
// a later first init is still passed on, as in "InitAfterKill".
TEST_P(LifecycleSequence, MoxbinHearsEachEventOnce) {
    calls.clear();
    qel::Lifecycle lifecycle({&recordInit, &recordKill});
    for (const std::string &s : GetParam().sequence) {
        if (s == "init1") lifecycle.init(&a1, &b1);
        else if (s == "init2") lifecycle.init(&a2, &b2);
        else lifecycle.kill();
    }
    EXPECT_EQ(calls, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LifecycleSequence,
    ::testing::Values(
        Step{"InitTwiceKeepsFirstReferences", {"init1", "init2"}, {{"init", &a1, &b1}}},
        Step{"KillTwice", {"kill", "kill"}, {{"kill"}}},
        Step{"KillWithoutInit", {"kill"}, {{"kill"}}},
        Step{"InitAfterKill", {"kill", "init2", "init1"}, {{"kill"}, {"init", &a2, &b2}}},
        Step{"WholeLife", {"init1", "kill", "init2", "kill"}, {{"init", &a1, &b1}, {"kill"}}},
        Step{"NeverCalled", {}, {}}),
    [](const auto &row) { return std::string(row.param.name); });

TEST(OsText, Windows1252BecomesUtf8) {
    EXPECT_EQ(qel::utf8From1252("plain/path.wav"), "plain/path.wav");
    // A byte above 0x7F becomes a multi-byte UTF-8 sequence: 0xE9 becomes the two bytes C3 A9.
    EXPECT_EQ(qel::utf8From1252("caf\xE9"), "caf\xC3\xA9");
    EXPECT_EQ(qel::utf8From1252("\x80 \x9F \xFF"), "\xE2\x82\xAC \xC5\xB8 \xC3\xBF");
    EXPECT_EQ(qel::utf8From1252(""), "");
}

// The bad byte need not come first; the streamed first byte only labels a failure.
TEST(OsText, UndefinedBytesAreRefused) {
    for (const char *bad : {"a\x81", "\x8D", "x\x8Fy", "\x90", "\x9D"}) {
        EXPECT_FALSE(qel::utf8From1252(bad).has_value()) << static_cast<int>(bad[0]);
    }
}

}  // namespace

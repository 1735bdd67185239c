// The benchmark's pairing of readings with the keys that typed them.
#include "bench/key_pairing.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using tapwire::bench::KeyPairing;
using Clock = KeyPairing::Clock;
using std::chrono::milliseconds;

// Keys recorded by a receiver: each token arrives at `base + ms`.
struct Keys {
    std::vector<std::string> tokens;
    std::vector<Clock::time_point> times;
    void add(const std::string &token, Clock::time_point at) {
        tokens.push_back(token);
        times.push_back(at);
    }
    void type(const std::string &text, Clock::time_point at) {
        for (char c : text) add(std::string(1, c), at);
    }
};

TEST(KeyPairing, EachReadingIsPairedWithItsOwnKeysWhateverCameBeforeOrBetween) {
    const Clock::time_point t0 = Clock::now();
    Keys keys;
    // A stray modifier press before anything, and one between the digits of the second reading:
    // counting keys would pair the second reading with the last keys of the first one.
    keys.add("Shift_L+", t0);
    keys.type("1001", t0 + milliseconds(5));
    keys.add("<Return>", t0 + milliseconds(6));
    keys.type("10", t0 + milliseconds(52));
    keys.add("Shift_L-", t0 + milliseconds(53));
    keys.type("02", t0 + milliseconds(54));
    keys.add("<Return>", t0 + milliseconds(55));

    KeyPairing pairing;
    const auto first = pairing.pair("1001", t0 + milliseconds(2), keys.tokens, keys.times);
    ASSERT_TRUE(first) << pairing.error();
    EXPECT_DOUBLE_EQ(*first, 3);
    const auto second = pairing.pair("1002", t0 + milliseconds(50), keys.tokens, keys.times);
    ASSERT_TRUE(second) << pairing.error();
    EXPECT_DOUBLE_EQ(*second, 2);
    EXPECT_EQ(pairing.pairedKeys(), 11u);  // the Return after the second reading is not yet paired
}

TEST(KeyPairing, RefusesWhatCannotBeTrue) {
    const Clock::time_point t0 = Clock::now();
    Keys keys;
    keys.type("1001", t0 + milliseconds(5));

    KeyPairing before;  // its keys came before the reading was sent
    EXPECT_FALSE(before.pair("1001", t0 + milliseconds(20), keys.tokens, keys.times));
    EXPECT_NE(before.error().find("before it was sent"), std::string::npos);

    KeyPairing missing;  // another reading's keys only
    EXPECT_FALSE(missing.pair("1002", t0, keys.tokens, keys.times));
    EXPECT_NE(missing.error().find("not among the keys"), std::string::npos);

    KeyPairing once;  // keys already paired are never paired again
    ASSERT_TRUE(once.pair("1001", t0, keys.tokens, keys.times));
    EXPECT_FALSE(once.pair("1001", t0, keys.tokens, keys.times));

    KeyPairing unpaired;  // a time missing for a key
    keys.times.pop_back();
    EXPECT_FALSE(unpaired.pair("1001", t0, keys.tokens, keys.times));
}

}  // namespace

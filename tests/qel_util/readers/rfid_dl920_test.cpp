// DL920 exchanges against a simulated reader on a pseudo-terminal: the bytes on the wire, the
// statuses and result texts of the exports, and the dispatcher's list row.
#include "qel_util/readers/rfid_dl920.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "qel/readers.h"
#include "qel/serial.h"
#include "qel_util/readers/rfid_frame.h"
#include "runtime/clock.h"
#include "tests/support/serial_port_test.h"
#include "tools/devsim/rfid_personalities.h"

namespace {

using namespace std::chrono_literals;
using namespace std::string_view_literals;

constexpr std::string_view kInventory = "\x00\x01\x00\x06"sv;
constexpr std::string_view kEpc1 = "E20000172211004419107A3B";
constexpr std::string_view kEpc2 = "300833B2DDD9014000000001";
constexpr std::string_view kEpc3 = "AD1234";
// Only reached when something is broken: a reader that answers does so within milliseconds.
constexpr int16_t kLimit = 100;
// For tests that must wait for a time-out in real time: short, but far above an answer's delay.
constexpr int16_t kShortLimit = 20;

std::string bytes(std::string_view hex) { return qel::rfid::hexToBytes(hex); }
std::string hex(std::string_view raw) { return qel::rfid::hexOf(raw); }

devsim::RfidTag tag(std::string_view epcHex) { return devsim::RfidTag{.epc = bytes(epcHex)}; }

class RfidDl920 : public SerialPortTest {
protected:
    struct Answer {
        int16_t status;
        std::string result;  // without its blank padding
    };

    Answer talk(std::string_view payload, int16_t limit = kLimit) {
        std::string result(kResultLength, '#');
        const int16_t status = TALK_RFID_DL920(0, payload.data(), static_cast<int32_t>(payload.size()),
                                               limit, result.data(), kResultLength);
        return {status, withoutPadding(result)};
    }
    Answer read(int16_t limit = kLimit) {
        std::string result(kResultLength, '#');
        const uint8_t status = READ_RFID_DL920(0, limit, result.data(), kResultLength);
        return {status, withoutPadding(result)};
    }

    static constexpr int32_t kResultLength = 300;
};

TEST_F(RfidDl920, InventoryFrameOnTheWireAndTwoTags) {
    devsim::Device &dev = openDevice();
    devsim::Dl920Reader reader({.tags = {tag(kEpc1), tag(kEpc2)}});
    reader.start(dev);
    const Answer a = talk(kInventory);
    EXPECT_EQ(a.status, QEL_DL920_OK);
    EXPECT_EQ(a.result, std::string(kEpc1) + "|" + std::string(kEpc2));
    EXPECT_EQ(hex(dev.received()), "0600010006FA34");
    ASSERT_EQ(reader.commands().size(), 1u);
    EXPECT_TRUE(reader.commands()[0].crcOk);
    reader.stop();
}

struct TalkRow {
    const char *name;
    devsim::RfidReaderConfig reader;
    int16_t limit;
    int16_t status;
    std::string result;
};
void PrintTo(const TalkRow &row, std::ostream *os) { *os << row.name; }

class RfidDl920Talk : public RfidDl920, public ::testing::WithParamInterface<TalkRow> {};

// One inventory against a reader configured by the row; the reply is always fully sent, and
// whatever the host makes of it is the row's status and result.
TEST_P(RfidDl920Talk, Inventory) {
    devsim::Device &dev = openDevice();
    devsim::Dl920Reader reader(GetParam().reader);
    reader.start(dev);
    const Answer a = talk(kInventory, GetParam().limit);
    EXPECT_EQ(a.status, GetParam().status);
    EXPECT_EQ(a.result, GetParam().result);
    EXPECT_EQ(reader.commands().size(), 1u);
    reader.stop();
}

const std::string kThreeTags =
    std::string(kEpc1) + "|" + std::string(kEpc2) + "|" + std::string(kEpc3);

INSTANTIATE_TEST_SUITE_P(
    Replies, RfidDl920Talk,
    ::testing::Values(
        TalkRow{"NoTag", {}, kLimit, QEL_DL920_OK, ""},
        TalkRow{"ThreeTagsOfMixedLength", {.tags = {tag(kEpc1), tag(kEpc2), tag(kEpc3)}}, kLimit, QEL_DL920_OK,
                kThreeTags},
        // The reply's own words, for the caller to show: 05 00 01 FE and its CRC.
        TalkRow{"ErrorStatusGivesTheRawReply", {.tags = {tag(kEpc1)}, .inventoryError = 0xFE},
                kLimit, QEL_DL920_TALK_ERROR, "050001FE5F6A"},
        TalkRow{"ReplyInPieces", {.tags = {tag(kEpc1), tag(kEpc2)}, .chunkSize = 5, .chunkGap = 3ms},
                kLimit, QEL_DL920_OK, std::string(kEpc1) + "|" + std::string(kEpc2)},
        TalkRow{"ReplyCrcIsNotChecked", {.tags = {tag(kEpc1)}, .badCrc = true}, kLimit, QEL_DL920_OK,
                std::string(kEpc1)},
        TalkRow{"StrayByteBeforeNeverCompletes", {.tags = {tag(kEpc1)}, .before = std::string(1, '\0')},
                kShortLimit, QEL_DL920_TALK_NO_REPLY, ""},
        TalkRow{"StrayByteAfterNeverCompletes", {.tags = {tag(kEpc1)}, .after = "\xFF"},
                kShortLimit, QEL_DL920_TALK_NO_REPLY, ""}),
    [](const auto &row) { return std::string(row.param.name); });

TEST_F(RfidDl920, ReadHandlesRepliesAlreadyWaiting) {
    struct Row {
        const char *name;
        std::string_view reply;  // hexadecimal
        uint8_t status;
        std::string_view result;
    };
    const Row rows[] = {
        {"NoTag", "050001FBF23D", QEL_DL920_OK, ""},
        {"ZeroTagsListed", "06000101001448", QEL_DL920_OK, ""},
        {"ErrorStatus", "050001FE5F6A", QEL_DL920_READ_ERROR, "050001FE5F6A"},
        {"OneTag", "0B0001010104AABBCCDD1234", QEL_DL920_OK, "AABBCCDD"},
    };
    devsim::Device &dev = openDevice();
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        deliver(dev, bytes(r.reply));
        const Answer a = read();
        EXPECT_EQ(a.status, r.status);
        EXPECT_EQ(a.result, r.result);
        EXPECT_EQ(qel::com::count(0), 0);  // the whole reply was taken
    }
    EXPECT_EQ(dev.received(), "");  // reading sends nothing
}

TEST_F(RfidDl920, ReplyInTwoPollsIsAssembled) {
    devsim::Device &dev = openDevice();
    dev.send(bytes("0B0001010104AABB"));
    dev.send(bytes("CCDD1234"), {.delayBefore = 20ms});
    const Answer a = read();
    EXPECT_EQ(a.status, QEL_DL920_OK);
    EXPECT_EQ(a.result, "AABBCCDD");
}

TEST_F(RfidDl920, LongReplyWaitingWholeIsReadIntact) {
    // Three 12-byte EPCs and a 3-byte one: 50 bytes, more than one hexadecimal drain of the port
    // keeps; the reader takes only what fits its accumulator and loses nothing.
    const std::string reply = bytes("31000101040C" + std::string(kEpc1) + "0C" + std::string(kEpc2) +
                                    "0C" + std::string(kEpc1) + "03AABBCC" + "1234");
    ASSERT_EQ(reply.size(), 50u);
    devsim::Device &dev = openDevice();
    deliver(dev, reply);
    const Answer a = read();
    EXPECT_EQ(a.status, QEL_DL920_OK);
    EXPECT_EQ(a.result, std::string(kEpc1) + "|" + std::string(kEpc2) + "|" + std::string(kEpc1) +
                            "|AABBCC");
}

TEST_F(RfidDl920, ReplyThatFillsTheAccumulatorExactlyIsReadIntact) {
    // Six 12-byte EPCs and a 13-byte one: 99 bytes, the longest reply there is room for.
    const std::string epc13 = std::string(kEpc1) + "FF";
    std::string body = bytes("00010107");
    std::string expected;
    for (int i = 0; i < 6; ++i) {
        body += bytes("0C" + std::string(kEpc2));
        expected += std::string(kEpc2) + "|";
    }
    body += bytes("0D" + epc13);
    expected += epc13;
    const std::string reply = devsim::rfidFrame(body);
    ASSERT_EQ(reply.size(), 99u);
    devsim::Device &dev = openDevice();
    deliver(dev, reply);
    const Answer a = read();
    EXPECT_EQ(a.status, QEL_DL920_OK);
    EXPECT_EQ(a.result, expected);
    EXPECT_EQ(qel::com::count(0), 0);
}

TEST_F(RfidDl920, ReplyBeyondTheAccumulatorTimesOutAndIsDrained) {
    rt::ManualClock clock;
    rt::ScopedClock use(clock);
    devsim::Device &dev = openDevice();
    // A length byte of 0x70 promises 112 more bytes: more than 99 bytes never fit.
    deliver(dev, bytes("70") + std::string(112, '\x11'));
    EXPECT_EQ(read(10).status, QEL_DL920_READ_NO_REPLY);
    EXPECT_EQ(qel::com::count(0), 0);  // nothing of it is left for the next read
}

struct RecoveryRow {
    const char *name;
    devsim::RfidReaderConfig spoilt;  // how the reader answers the first inventory
    int goodExchanges;                // inventories answered properly after it
};
void PrintTo(const RecoveryRow &row, std::ostream *os) { *os << row.name; }

class RfidDl920Recovery : public RfidDl920, public ::testing::WithParamInterface<RecoveryRow> {};

// A reply that can never complete times out, and the exchanges after it get their own replies.
TEST_P(RfidDl920Recovery, NextExchangesGetTheirOwnReplies) {
    devsim::Device &dev = openDevice();
    devsim::Dl920Reader reader(GetParam().spoilt);
    reader.start(dev);
    const Answer spoilt = talk(kInventory, kShortLimit);
    EXPECT_EQ(spoilt.status, QEL_DL920_TALK_NO_REPLY);
    EXPECT_EQ(spoilt.result, "");
    reader.configure({.tags = {tag(kEpc3)}});
    for (int i = 1; i <= GetParam().goodExchanges; ++i) {
        SCOPED_TRACE(i);
        const Answer a = talk(kInventory);
        EXPECT_EQ(a.status, QEL_DL920_OK);
        EXPECT_EQ(a.result, kEpc3);
    }
    reader.stop();
}

INSTANTIATE_TEST_SUITE_P(
    Oversized, RfidDl920Recovery,
    ::testing::Values(
        // Eight 12-byte EPCs: 4 + 8 x 13 bytes after the length byte, 111 bytes with the CRC.
        RecoveryRow{"Reply111Bytes", {.tags = std::vector<devsim::RfidTag>(8, tag(kEpc1))}, 1},
        RecoveryRow{"Noise150Bytes", {.tags = {tag(kEpc2)}, .before = std::string(150, '\xA5')}, 2}),
    [](const auto &row) { return std::string(row.param.name); });

TEST_F(RfidDl920, SilentReaderTimesOutAfterTheLimitOnTheReplaceableClock) {
    rt::ManualClock clock;
    rt::ScopedClock use(clock);
    devsim::Device &dev = openDevice();
    devsim::Dl920Reader reader({.tags = {tag(kEpc1)}, .silent = true});
    reader.start(dev);
    const int64_t before = clock.steadyMillis();
    const Answer a = talk(kInventory, 10);
    EXPECT_EQ(a.status, QEL_DL920_TALK_NO_REPLY);
    EXPECT_EQ(a.result, "");
    // Given up once more than the limit (0.1 s) has passed, not before, not much later.
    EXPECT_GT(clock.steadyMillis() - before, 100);
    EXPECT_LE(clock.steadyMillis() - before, 120);
    EXPECT_TRUE(reader.waitCommands(1, 2s));
    reader.stop();
}

TEST_F(RfidDl920, HalfAReplyTimesOutAndReadReturnsOne) {
    rt::ManualClock clock;
    rt::ScopedClock use(clock);
    devsim::Device &dev = openDevice();
    deliver(dev, bytes("0B0001010104AABB"));
    const Answer a = read(10);
    EXPECT_EQ(a.status, QEL_DL920_READ_NO_REPLY);
    EXPECT_EQ(a.result, "");
}

TEST_F(RfidDl920, PayloadIsTrimmedAndSentByteByByte) {
    struct Row {
        const char *name;
        std::string_view payload;
        uint8_t status;
        std::string_view wire;  // hexadecimal
    };
    const Row rows[] = {
        {"Inventory", kInventory, QEL_DL920_OK, "0600010006FA34"},
        {"BlanksAround", "  \x00\x01\x00\x06 "sv, QEL_DL920_OK, "0600010006FA34"},
        {"CrcHighByteIsABlank", "\x00\x01\x36"sv, QEL_DL920_OK, "050001361B20"},
        {"BothCrcBytesAreBlanks", "\x00\x01\xF8\x95"sv, QEL_DL920_OK, "060001F8952020"},
        {"Empty", ""sv, QEL_DL920_EMPTY_PAYLOAD, ""},
        {"OnlyBlanks", "    "sv, QEL_DL920_EMPTY_PAYLOAD, ""},
    };
    devsim::Device &dev = openDevice();
    // The record is kept across rows, so a byte a refused payload sent would show in the next row.
    std::string wire;
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(SEND_RFID_DL920(0, r.payload.data(), static_cast<int32_t>(r.payload.size())),
                  r.status);
        wire += r.wire;
    }
    const std::string last = "0600010006FA34";
    EXPECT_EQ(SEND_RFID_DL920(0, kInventory.data(), 4), QEL_DL920_OK);
    wire += last;
    EXPECT_TRUE(dev.waitReceived(wire.size() / 2, 2s));
    EXPECT_EQ(hex(dev.received()), wire);
}

TEST_F(RfidDl920, PayloadLongerThan252BytesIsRefusedUnsent) {
    devsim::Device &dev = openDevice();
    devsim::Dl920Reader reader({});
    reader.start(dev);
    const std::string tooLong(253, '\x11');
    EXPECT_EQ(SEND_RFID_DL920(0, tooLong.data(), 253), QEL_DL920_TOO_LONG);
    const Answer a = talk(tooLong);
    EXPECT_EQ(a.status, QEL_DL920_TOO_LONG);
    EXPECT_EQ(a.result, "");
    // The longest payload that fits goes out whole: 255 bytes, recorded as one good frame.
    EXPECT_EQ(SEND_RFID_DL920(0, tooLong.data(), 252), QEL_DL920_OK);
    ASSERT_TRUE(reader.waitCommands(1, 2s));
    EXPECT_EQ(reader.commands()[0].frame.size(), 255u);
    EXPECT_TRUE(reader.commands()[0].crcOk);
    reader.stop();
}

TEST_F(RfidDl920, RefusedByteEndsTheExchangeWithTwo) {
    devsim::Device &dev = openDevice();
    dev.unplug();
    EXPECT_EQ(SEND_RFID_DL920(0, kInventory.data(), 4), QEL_DL920_REFUSED);
    const Answer a = talk(kInventory);
    EXPECT_EQ(a.status, QEL_DL920_REFUSED);
    EXPECT_EQ(a.result, "");
    // A port that is not open refuses too.
    EXPECT_EQ(SEND_RFID_DL920(5, kInventory.data(), 4), QEL_DL920_REFUSED);
}

TEST_F(RfidDl920, LostLineEndsTheReadAtOnce) {
    rt::ManualClock clock;
    rt::ScopedClock use(clock);
    devsim::Device &dev = openDevice();
    deliver(dev, bytes("0A00"));
    dev.unplug();
    const int64_t before = clock.steadyMillis();
    EXPECT_EQ(read(1000).status, QEL_DL920_READ_NO_REPLY);
    EXPECT_LT(clock.steadyMillis() - before, 10000);  // not the 10 s limit
}

TEST_F(RfidDl920, ResultIsAFixedTextCutOrPadded) {
    devsim::Device &dev = openDevice();
    devsim::Dl920Reader reader({.tags = {tag(kEpc1), tag(kEpc2)}});
    reader.start(dev);
    char small[10 + 1];
    std::memset(small, '#', sizeof small);
    EXPECT_EQ(TALK_RFID_DL920(0, kInventory.data(), 4, kLimit, small, 10), QEL_DL920_OK);
    EXPECT_EQ(std::string(small, 11), std::string(kEpc1.substr(0, 10)) + "#");
    char wide[40 + 1];
    std::memset(wide, '#', sizeof wide);
    reader.configure({.tags = {tag(kEpc3)}});
    EXPECT_EQ(TALK_RFID_DL920(0, kInventory.data(), 4, kLimit, wide, 40), QEL_DL920_OK);
    EXPECT_EQ(std::string(wide, 41), std::string(kEpc3) + std::string(34, ' ') + "#");
    EXPECT_EQ(TALK_RFID_DL920(0, kInventory.data(), 4, kLimit, nullptr, 0), QEL_DL920_OK);
    reader.stop();
}

TEST_F(RfidDl920, DispatcherHandsOutOneTagPerCallFromOneInventory) {
    devsim::Device &dev = openDevice();
    devsim::Dl920Reader reader({.tags = {tag(kEpc1), tag(kEpc2), tag(kEpc3)}});
    reader.start(dev);
    char pending[1000] = "";
    EXPECT_EQ(readCom("RFID DL920", pending), kEpc1);
    EXPECT_EQ(readCom("RFID DL920", pending), kEpc2);
    EXPECT_EQ(readCom("Rfid Dl920", pending), kEpc3);
    EXPECT_EQ(reader.commands().size(), 1u);  // the last two came from the pending text
    EXPECT_EQ(hex(dev.received()), "0600010006FA34");
    EXPECT_EQ(std::string_view(pending).find_first_not_of(' '), std::string_view::npos);

    // Nothing pending: the next call asks the reader again.
    reader.configure({});
    EXPECT_EQ(readCom("RFID DL920", pending), "");
    EXPECT_EQ(reader.commands().size(), 2u);
    reader.stop();
}

}  // namespace

// RRU9816 exchanges against a simulated reader on a pseudo-terminal: the inventory and TID-read
// frames on the wire, the statuses of GET_TID_RRU9816 and READ_RFID_RRU9816, and the dispatcher's
// list row.
#include "qel_util/readers/rfid_rru9816.h"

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

// Each EPC is written in hex and turned into raw bytes by bytes(). kEpc1 and kEpc2 are 24 hex
// digits, so 12 bytes, which is the EPC size readFrameBody is worked out for.
constexpr std::string_view kEpc1 = "E20000172211004419107A3B";
constexpr std::string_view kEpc2 = "300833B2DDD9014000000001";
// Shorter, so that a three-tag inventory reply (46 bytes) fits one poll of the port.
constexpr std::string_view kEpc3 = "3034257BF7194E40";
// These are the TIDs the simulated reader hands back for the matching EPC. GET_TID reports each
// one as hex, so a joined result can be built from these strings as they stand.
constexpr std::string_view kTid1 = "E2801160200074CF085A0AE7";
constexpr std::string_view kTid2 = "E20034120131FB0000AB0C2D";
constexpr std::string_view kTid3 = "E2003412013AFF0000B1C8E5";
// GET_TID always sends this inventory frame first. The tests compare it, in hex, with what the
// device or reader received.
constexpr std::string_view kInventoryFrame = "090001010000800A76FC";
constexpr int16_t kLimit = 100;      // only reached when something is broken
// Limits count hundredths of a second. In SilentReaderTimesOutWithTwelve a limit of 10 spends 100
// to 120 ms of clock, so 20 is a real wait of about 200 ms.
constexpr int16_t kShortLimit = 20;  // for time-outs that must pass in real time

// These two helpers let every expectation be written in hex while the wire carries raw bytes.
std::string bytes(std::string_view hex) { return qel::rfid::hexToBytes(hex); }
std::string hex(std::string_view raw) { return qel::rfid::hexOf(raw); }

// This tag answers the read of its TID with data.
devsim::RfidTag withTid(std::string_view epc, std::string_view tid) {
    return devsim::RfidTag{.epc = bytes(epc), .tid = bytes(tid)};
}
// This tag answers the read of its TID with the given status byte and no data.
devsim::RfidTag withStatus(std::string_view epc, uint8_t status) {
    return devsim::RfidTag{.epc = bytes(epc), .tidStatus = status};
}
// This tag never answers the read of its TID, so the host's wait for that reply runs out.
devsim::RfidTag unanswered(std::string_view epc) {
    return devsim::RfidTag{.epc = bytes(epc), .tidSilent = true};
}

// The read command the host must send for an EPC, written out in full.
std::string readFrameBody(std::string_view epc) {
    // For a 12-byte EPC the body is 3 + 12 + 7 = 22 bytes. With 2 CRC bytes the frame's first byte
    // is 24, as TwoTagsAreAddressedByEpcAndTheirTidsJoined checks.
    return "000206" + std::string(epc) + "02000600000000";
}

// The fixture runs both calls on port 0 with a 300-byte result buffer. The buffer is prefilled
// with '#' rather than blanks, so any part a call left unwritten could not pass for padding.
class RfidRru9816 : public SerialPortTest {
protected:
    struct Answer {
        int16_t status;
        std::string result;  // without its blank padding
    };
    Answer getTid(int16_t limit = kLimit) {
        std::string result(kResultLength, '#');
        const int16_t status = GET_TID_RRU9816(0, limit, result.data(), kResultLength);
        return {status, withoutPadding(result)};
    }
    // READ_RFID_RRU9816 returns a uint8_t status, which is widened into Answer's int16_t.
    Answer read(int16_t limit = kLimit) {
        std::string result(kResultLength, '#');
        const uint8_t status = READ_RFID_RRU9816(0, limit, result.data(), kResultLength);
        return {status, withoutPadding(result)};
    }
    static constexpr int32_t kResultLength = 300;
};

// With no tags the inventory is the only frame on the wire. The status is still OK, with an empty
// result.
TEST_F(RfidRru9816, InventoryWithoutTagsSendsNoReadCommand) {
    devsim::Device &dev = openDevice();
    devsim::Rru9816Reader reader({});
    reader.start(dev);
    const Answer a = getTid();
    EXPECT_EQ(a.status, QEL_RRU9816_OK);
    EXPECT_EQ(a.result, "");
    EXPECT_EQ(hex(dev.received()), kInventoryFrame);
    reader.stop();
}

// Tags are read in inventory order, each addressed by its EPC, and their TIDs are joined with '|'.
TEST_F(RfidRru9816, TwoTagsAreAddressedByEpcAndTheirTidsJoined) {
    devsim::Device &dev = openDevice();
    devsim::Rru9816Reader reader({.tags = {withTid(kEpc1, kTid1), withTid(kEpc2, kTid2)}});
    reader.start(dev);
    const Answer a = getTid();
    EXPECT_EQ(a.status, QEL_RRU9816_OK);
    EXPECT_EQ(a.result, std::string(kTid1) + "|" + std::string(kTid2));
    const std::vector<devsim::RfidCommand> commands = reader.commands();
    // One inventory plus one read per tag gives three frames.
    ASSERT_EQ(commands.size(), 3u);
    EXPECT_EQ(hex(commands[0].frame), kInventoryFrame);
    EXPECT_EQ(hex(commands[1].body()), readFrameBody(kEpc1));
    EXPECT_EQ(hex(commands[2].body()), readFrameBody(kEpc2));
    // Every frame the host sent, inventory and reads alike, carries a valid CRC.
    for (const devsim::RfidCommand &c : commands) EXPECT_TRUE(c.crcOk) << hex(c.frame);
    EXPECT_EQ(static_cast<uint8_t>(commands[1].frame[0]), 24);  // 22 payload bytes + CRC
    reader.stop();
}

// Each row is one GET_TID scenario: the reader's setup, the limit passed, and the status, result
// and frame count expected.
struct TidRow {
    const char *name;
    devsim::RfidReaderConfig reader;
    int16_t limit;
    int16_t status;
    std::string result;
    size_t frames;  // frames the reader received: the inventory and the reads made
};
// gtest prints only the row's name, not its whole reader setup.
void PrintTo(const TidRow &row, std::ostream *os) { *os << row.name; }

class RfidRru9816Tids : public RfidRru9816, public ::testing::WithParamInterface<TidRow> {};

TEST_P(RfidRru9816Tids, GetTid) {
    devsim::Device &dev = openDevice();
    devsim::Rru9816Reader reader(GetParam().reader);
    reader.start(dev);
    const Answer a = getTid(GetParam().limit);
    EXPECT_EQ(a.status, GetParam().status);
    EXPECT_EQ(a.result, GetParam().result);
    // The frame count shows how far the host got: one inventory, then one read per tag until it
    // stops.
    EXPECT_EQ(reader.commands().size(), GetParam().frames);
    reader.stop();
}

// The TIDs are held as std::string so the rows can join them with '+'.
const std::string T1(kTid1), T2(kTid2), T3(kTid3);

// The rows pin these rules. Status 0xFB or 0xFA means no data, and reading goes on; an empty field
// appears only after a TID has been joined. A failed first read gives QEL_TID_FIRST_READ_FAILED
// plus the read's status, with an empty result. A failed later read stops reading and gives OK
// with the TIDs so far. A stray byte spoils even the inventory.
INSTANTIATE_TEST_SUITE_P(
    Readers, RfidRru9816Tids,
    ::testing::Values(
        TidRow{"MiddleTagWithoutDataLeavesAnEmptyField",
               {.tags = {withTid(kEpc1, kTid1), withStatus(kEpc2, 0xFB), withTid(kEpc3, kTid3)}},
               kLimit, QEL_RRU9816_OK, T1 + "||" + T3, 4},
        TidRow{"FirstTagWithoutDataAddsNothing",
               {.tags = {withStatus(kEpc1, 0xFB), withTid(kEpc2, kTid2)}}, kLimit, QEL_RRU9816_OK, T2, 3},
        TidRow{"NoDataFAAsFB", {.tags = {withStatus(kEpc1, 0xFA), withTid(kEpc2, kTid2)}}, kLimit,
               QEL_RRU9816_OK, T2, 3},
        TidRow{"FirstReadTimesOut", {.tags = {unanswered(kEpc1), withTid(kEpc2, kTid2)}},
               kShortLimit, QEL_TID_FIRST_READ_FAILED + QEL_RRU9816_READ_NO_REPLY, "", 2},
        TidRow{"LaterReadTimesOutAfterATid",
               {.tags = {withTid(kEpc1, kTid1), unanswered(kEpc2), withTid(kEpc3, kTid3)}},
               kShortLimit, QEL_RRU9816_OK, T1, 3},
        TidRow{"FirstReadErrorStatus", {.tags = {withStatus(kEpc1, 0x05), withTid(kEpc2, kTid2)}},
               kLimit, QEL_TID_FIRST_READ_FAILED + QEL_RRU9816_READ_ERROR, "", 2},
        TidRow{"ReadErrorAfterATid", {.tags = {withTid(kEpc1, kTid1), withStatus(kEpc2, 0x05)}},
               kLimit, QEL_RRU9816_OK, T1, 3},
        TidRow{"RepliesInPieces",
               {.tags = {withTid(kEpc1, kTid1), withTid(kEpc2, kTid2)}, .chunkSize = 4,
                .chunkGap = 2ms},
               kLimit, QEL_RRU9816_OK, T1 + "|" + T2, 3},
        TidRow{"ReplyCrcIsNotChecked", {.tags = {withTid(kEpc1, kTid1)}, .badCrc = true}, kLimit,
               QEL_RRU9816_OK, T1, 2},
        // The inventory's status is not looked at; an error reply holds no tag count, so no tag.
        TidRow{"InventoryErrorStatusListsNoTag",
               {.tags = {withTid(kEpc1, kTid1)}, .inventoryError = 0xFE}, kLimit, QEL_RRU9816_OK, "", 1},
        TidRow{"StrayByteBeforeEveryReply", {.tags = {withTid(kEpc1, kTid1)}, .before = std::string(1, '\0')},
               kShortLimit, QEL_TID_INVENTORY_FAILED + QEL_RRU9816_READ_NO_REPLY, "", 1},
        TidRow{"StrayByteAfterEveryReply", {.tags = {withTid(kEpc1, kTid1)}, .after = "\x01"},
               kShortLimit, QEL_TID_INVENTORY_FAILED + QEL_RRU9816_READ_NO_REPLY, "", 1}),
    [](const auto &row) { return std::string(row.param.name); });

// Under the manual clock the limit is measured rather than slept. A limit of 10 must spend more
// than 100 ms and at most 120 ms before the no-reply status.
TEST_F(RfidRru9816, SilentReaderTimesOutWithTwelve) {
    rt::ManualClock clock;
    rt::ScopedClock use(clock);
    devsim::Device &dev = openDevice();
    devsim::Rru9816Reader reader({.tags = {withTid(kEpc1, kTid1)}, .silent = true});
    reader.start(dev);
    const int64_t before = clock.steadyMillis();
    const Answer a = getTid(10);
    EXPECT_EQ(a.status, QEL_TID_INVENTORY_FAILED + QEL_RRU9816_READ_NO_REPLY);
    EXPECT_EQ(a.result, "");
    EXPECT_GT(clock.steadyMillis() - before, 100);
    EXPECT_LE(clock.steadyMillis() - before, 120);
    // Only the inventory went out: no read follows a failed inventory.
    EXPECT_TRUE(reader.waitCommands(1, 2s));
    EXPECT_EQ(reader.commands().size(), 1u);
    reader.stop();
}

// Each call here fails on a reply too long to complete. The last call must still succeed, so the
// bytes left over from those replies must not be taken as the start of its own.
TEST_F(RfidRru9816, OversizedReplyDoesNotSpoilTheNextExchange) {
    devsim::Device &dev = openDevice();
    // Seven 12-byte EPCs: a 106-byte inventory reply, which never completes.
    devsim::Rru9816Reader reader({.tags = std::vector<devsim::RfidTag>(7, withTid(kEpc1, kTid1))});
    reader.start(dev);
    EXPECT_EQ(getTid(kShortLimit).status, QEL_TID_INVENTORY_FAILED + QEL_RRU9816_READ_NO_REPLY);
    // A TID of 95 bytes: a 101-byte read reply, the first TID read fails.
    reader.configure({.tags = {withTid(kEpc2, std::string(190, 'E'))}});
    // The inventory succeeds this time; only the read reply is too long, so it is the first read
    // that fails.
    EXPECT_EQ(getTid(kShortLimit).status, QEL_TID_FIRST_READ_FAILED + QEL_RRU9816_READ_NO_REPLY);
    reader.configure({.tags = {withTid(kEpc1, kTid1)}});
    // This is a normal exchange after the two failures. It returns OK and the TID, which shows the
    // earlier replies left nothing behind.
    const Answer a = getTid();
    EXPECT_EQ(a.status, QEL_RRU9816_OK);
    EXPECT_EQ(a.result, kTid1);
    reader.stop();
}

TEST_F(RfidRru9816, InventoryAnsweredWithAnotherEchoGivesEleven) {
    devsim::Device &dev = openDevice();
    // Already waiting when the inventory goes out: the first complete frame the host sees.
    deliver(dev, bytes("050003038575"));
    const Answer a = getTid();
    EXPECT_EQ(a.status, QEL_TID_INVENTORY_FAILED + QEL_RRU9816_READ_OTHER_COMMAND);
    EXPECT_EQ(a.result, "");
    // The inventory still went out in full: 10 bytes, the 20 hex digits of kInventoryFrame.
    EXPECT_TRUE(dev.waitReceived(10, 2s));
    EXPECT_EQ(hex(dev.received()), kInventoryFrame);
}

// An unplugged device refuses the first byte. GET_TID then returns the DL920 refusal status, not
// an RRU9816 one.
TEST_F(RfidRru9816, RefusedInventoryByteGivesTwo) {
    devsim::Device &dev = openDevice();
    dev.unplug();
    const Answer a = getTid();
    EXPECT_EQ(a.status, QEL_DL920_REFUSED);
    EXPECT_EQ(a.result, "");
}

// READ_RFID_RRU9816 sends nothing and decodes whatever frame is waiting, choosing by the reply's
// kind rather than by what was asked. An inventory lists its tags in hex joined with '|'. A read
// gives its data, and a no-data status gives "". An error status or a foreign echo returns the
// whole raw frame in hex.
TEST_F(RfidRru9816, ReadDecodesEitherReplyByItsEcho) {
    struct Row {
        const char *name;
        std::string_view reply;  // hexadecimal, already waiting
        uint8_t status;
        std::string_view result;
    };
    const Row rows[] = {
        {"InventoryTwoTags", "10" "0001010102" "02AAAA30" "03BBBBBB40" "ABCD", QEL_RRU9816_OK, "AAAA|BBBBBB"},
        {"InventoryNoTag", "0700010101001E4B", QEL_RRU9816_OK, ""},
        {"ReadData", "0C00020000112233445566ABCD", QEL_RRU9816_OK, "00112233445566"},
        {"ReadNoDataFB", "050002FBABCD", QEL_RRU9816_OK, ""},
        {"ReadErrorStatus", "050002056B09", QEL_RRU9816_READ_ERROR, "050002056B09"},
        {"OtherEcho", "050003038575", QEL_RRU9816_READ_OTHER_COMMAND, "050003038575"},
    };
    devsim::Device &dev = openDevice();
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        deliver(dev, bytes(r.reply));
        const Answer a = read();
        EXPECT_EQ(a.status, r.status);
        EXPECT_EQ(a.result, r.result);
    }
    // None of the six reads put a byte on the wire.
    EXPECT_EQ(dev.received(), "");
}

// The delivered reply stops short of the length its first byte announces. With limit 10 the call
// gives up with no-reply and leaves the result empty.
TEST_F(RfidRru9816, ReadTimesOutWithTwo) {
    rt::ManualClock clock;
    rt::ScopedClock use(clock);
    devsim::Device &dev = openDevice();
    deliver(dev, bytes("0C000200001122"));
    const Answer a = read(10);
    EXPECT_EQ(a.status, QEL_RRU9816_READ_NO_REPLY);
    EXPECT_EQ(a.result, "");
}

TEST_F(RfidRru9816, TidsLongerThan25BytesAreCut) {
    devsim::Device &dev = openDevice();
    // The long TID is 12 + 12 + 2 = 26 bytes. The result keeps the first 25, so 50 hex digits, and
    // the next tag follows as usual.
    const std::string longTid = std::string(kTid1) + std::string(kTid2) + "ABCD";  // 26 bytes
    devsim::Rru9816Reader reader({.tags = {withTid(kEpc1, longTid), withTid(kEpc2, kTid2)}});
    reader.start(dev);
    const Answer a = getTid();
    EXPECT_EQ(a.status, QEL_RRU9816_OK);
    EXPECT_EQ(a.result, longTid.substr(0, 50) + "|" + T2);
    reader.stop();
}

// TALK_RFID_RRU9816 returns 0 and writes nothing into the result, even when passed null pointers
// and zero lengths.
TEST_F(RfidRru9816, PlaceholderTalkLeavesTheResultAlone) {
    devsim::Device &dev = openDevice();
    char result[8];
    std::memset(result, '#', sizeof result);
    EXPECT_EQ(TALK_RFID_RRU9816(0, "\x00\x01", 2, 10, result, sizeof result), 0);
    EXPECT_EQ(std::string(result, sizeof result), "########");
    EXPECT_EQ(TALK_RFID_RRU9816(0, nullptr, 0, 0, nullptr, 0), 0);
    // Nothing went out: a later exchange sees only its own frame on the wire.
    EXPECT_EQ(SEND_RFID_DL920(0, "\x00\x01\x00\x06", 4), 0);
    EXPECT_TRUE(dev.waitReceived(7, 2s));
    // Only the DL920 frame reached the device, so the two talks above sent nothing.
    EXPECT_EQ(hex(dev.received()), "0600010006FA34");
}

// The first readCom runs GET_TID (three frames) and hands out only the first TID, keeping the rest
// in pending. The second call takes the next TID from pending without new frames.
TEST_F(RfidRru9816, DispatcherRowInAnyLetterCaseHandsOutOneTidPerCall) {
    devsim::Device &dev = openDevice();
    devsim::Rru9816Reader reader({.tags = {withTid(kEpc1, kTid1), withTid(kEpc2, kTid2)}});
    reader.start(dev);
    char pending[1000] = "";
    EXPECT_EQ(readCom("rfid rru9816", pending), kTid1);
    EXPECT_EQ(reader.commands().size(), 3u);
    EXPECT_EQ(readCom("rfid rru9816", pending), kTid2);
    EXPECT_EQ(reader.commands().size(), 3u);  // from the pending text
    reader.stop();
}

}  // namespace

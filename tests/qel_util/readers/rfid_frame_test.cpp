// The RFID frame as pure functions: CRC, frame building, reply completion and the decoders.
#include "qel_util/readers/rfid_frame.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "qel/readers.h"
#include "tests/support/abi_checks.h"

namespace {

using namespace std::string_view_literals;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using qel::rfid::ReplyState;

// Vectors are written as hexadecimal text; the functions work on bytes.
std::string bytes(std::string_view hex) { return qel::rfid::hexToBytes(hex); }

// Each EPC is 24 hexadecimal digits, that is 12 bytes.
constexpr std::string_view kEpc1 = "E20000172211004419107A3B";
constexpr std::string_view kEpc2 = "300833B2DDD9014000000001";

// The CRC is returned as a 16-bit value. The frame sends it low byte first: 0x34FA over 06 00 01
// 00 06 becomes the trailing FA 34 of the inventory frame. Empty data leaves the register at
// 0xFFFF.
TEST(RfidCrc, KnownVectors) {
    struct Row {
        std::string_view data;
        uint16_t crc;
    };
    const Row rows[] = {
        {"123456789"sv, 0x6F91},  // the catalogue's check value
        {"\x04\x00\x01"sv, 0x4BDB},
        {"\x06\x00\x01\x00\x06"sv, 0x34FA},
        {"\x09\x00\x01\x01\x00\x00\x80\x0A"sv, 0xFC76},
        {""sv, 0xFFFF},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(qel::rfid::hexOf(r.data));
        EXPECT_EQ(qel::rfid::crc16(r.data), r.crc);
    }
}

// The low byte's two uppercase digits go into low and the high byte's into high. Trailing blanks
// in the data are not part of the CRC, so the second row matches the first. A capacity of 3 is
// filled to "DB " with a blank and no more, and a null high field of capacity 0 is accepted.
TEST(RfidCrc, ChkSumExportWritesTwoDigitsEachAndIgnoresTrailingBlanks) {
    struct Row {
        std::string_view data;
        const char *low, *high;
    };
    const Row rows[] = {
        {"\x06\x00\x01\x00\x06"sv, "FA", "34"},
        {"\x06\x00\x01\x00\x06  "sv, "FA", "34"},
        {"\x04\x00\x01"sv, "DB", "4B"},
        {"123456789"sv, "91", "6F"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(qel::rfid::hexOf(r.data));
        char low[3] = "##", high[3] = "##";
        RFID_DL920_CHK_SUM(r.data.data(), static_cast<int32_t>(r.data.size()), low, 2, high, 2);
        EXPECT_STREQ(low, r.low);  // the zero after the two characters is untouched
        EXPECT_STREQ(high, r.high);
    }
    char wide[5] = "####";
    RFID_DL920_CHK_SUM("\x04\x00\x01", 3, wide, 3, nullptr, 0);
    EXPECT_STREQ(wide, "DB #");
}

// A frame is a length byte, then the payload, then the CRC. The length counts the bytes after it:
// a 2-byte payload plus 2 CRC bytes gives 04. The CRC covers the length byte and the payload, e.g.
// over 06 00 01 00 06 it is FA 34. Blank CRC bytes (0x20) are still sent.
TEST(RfidFrame, LengthPayloadAndCrcLowFirst) {
    struct Row {
        std::string_view payload, frame;  // hexadecimal
    };
    const Row rows[] = {
        {"0001", "040001DB4B"},
        {"00010006", "0600010006FA34"},
        {"0001010000800A", "090001010000800A76FC"},
        {"000136", "050001361B20"},     // CRC high byte is a blank: still sent
        {"0001F895", "060001F8952020"},  // both CRC bytes are blanks
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.payload);
        EXPECT_EQ(qel::rfid::hexOf(qel::rfid::buildFrame(bytes(r.payload))), r.frame);
    }
}

// 252 payload bytes give the length byte 254 and a 255-byte frame whose CRC covers the first 253
// bytes. One byte more gives an empty frame.
TEST(RfidFrame, PayloadLimitIs252Bytes) {
    const std::string longest(qel::rfid::kMaxPayload, '\x11');
    const std::string frame = qel::rfid::buildFrame(longest);
    ASSERT_EQ(frame.size(), 255u);
    EXPECT_EQ(static_cast<uint8_t>(frame[0]), 254);
    const uint16_t crc = qel::rfid::crc16(frame.substr(0, 253));
    EXPECT_EQ(static_cast<uint8_t>(frame[253]), crc & 0xFF);
    EXPECT_EQ(static_cast<uint8_t>(frame[254]), crc >> 8);
    EXPECT_EQ(qel::rfid::buildFrame(longest + '\x11'), "");
}

// The accumulator is hexadecimal text. A reply is Complete only when the number of digits after
// the first two equals twice the length they encode: 05 needs exactly 10 digits. Odd, extra or too
// few digits, a zero length, or a length that is not two uppercase hexadecimal digits all stay
// NeedMore.
TEST(RfidReply, CompleteWhenTheLengthByteMatchesTheDigitsAfterIt) {
    struct Row {
        std::string_view accumulator;
        ReplyState state;
    };
    // 0x62 is 98, so 196 digits must follow.
    const std::string longest = "62" + std::string(196, '0');  // 98 bytes after the length byte
    const Row rows[] = {
        {"", ReplyState::NeedMore},
        {"05", ReplyState::NeedMore},           // a length byte alone
        {"050001", ReplyState::NeedMore},
        {"050001FB12", ReplyState::NeedMore},
        {"050001FB1234", ReplyState::Complete},
        {"050001FB12345", ReplyState::NeedMore},   // odd: never complete
        {"050001FB123456", ReplyState::NeedMore},  // extra byte after the frame
        {"01AB", ReplyState::Complete},
        {"0000", ReplyState::NeedMore},  // a zero length never completes
        {"1GAB", ReplyState::NeedMore},  // not a hexadecimal length
        {"0aAB", ReplyState::NeedMore},
        {longest, ReplyState::Complete},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.accumulator);
        EXPECT_EQ(qel::rfid::replyState(r.accumulator), r.state);
    }
}

// Digits beyond 199 are dropped, not wrapped. Appending "CDE" to 198 digits keeps only "C", and
// the later "F" is lost.
TEST(RfidReply, AccumulatorKeeps199Digits) {
    std::string acc;
    qel::rfid::appendDigits(acc, std::string(99, 'A'));
    qel::rfid::appendDigits(acc, std::string(99, 'B'));
    EXPECT_EQ(acc.size(), 198u);
    qel::rfid::appendDigits(acc, "CDE");
    EXPECT_EQ(acc, std::string(99, 'A') + std::string(99, 'B') + "C");
    qel::rfid::appendDigits(acc, "F");
    EXPECT_EQ(acc.size(), 199u);
    // So a reply of 100 bytes (length byte 99) can never be complete.
    std::string big;
    qel::rfid::appendDigits(big, "63" + std::string(198, '0'));
    EXPECT_EQ(qel::rfid::replyState(big), ReplyState::NeedMore);
}

using Kind = qel::rfid::Dl920Reply::Kind;

struct Dl920Row {
    const char *name;
    std::string reply;  // hexadecimal
    Kind kind;
    std::vector<std::string> epcs;
};
void PrintTo(const Dl920Row &row, std::ostream *os) { *os << row.name; }

class Dl920Decoding : public ::testing::TestWithParam<Dl920Row> {};

// A DL920 reply is decoded as: length, address, command echo, status, tag count, then records of
// an EPC length byte and the EPC, then two CRC bytes. FB means NoTag, FE or a missing status means
// Error, and 01 means Tags. A record that would reach into the CRC or past the end is dropped
// whole.
TEST_P(Dl920Decoding, ListsOnlyWholeRecords) {
    const qel::rfid::Dl920Reply reply = qel::rfid::decodeDl920(bytes(GetParam().reply));
    EXPECT_EQ(reply.kind, GetParam().kind);
    EXPECT_THAT(reply.epcs, ElementsAreArray(GetParam().epcs));
}

// Four header bytes, two 13-byte records and the 2-byte CRC make 32, the length byte 0x20 used
// below.
const std::string kTwoTags =
    "000101020C" + std::string(kEpc1) + "0C" + std::string(kEpc2);  // addr, echo, status, N, ...

INSTANTIATE_TEST_SUITE_P(
    RfidFrame, Dl920Decoding,
    ::testing::Values(
        Dl920Row{"NoTag", "050001FB1234", Kind::NoTag, {}},
        Dl920Row{"ZeroTags", "0600010100ABCD", Kind::Tags, {}},
        Dl920Row{"TwoTags", "20" + kTwoTags + "ABCD", Kind::Tags, {std::string(kEpc1), std::string(kEpc2)}},
        Dl920Row{"ErrorStatus", "050001FE1234", Kind::Error, {}},
        Dl920Row{"NoStatusByte", "020001", Kind::Error, {}},
        Dl920Row{"NoTagCount", "05000101ABCD", Kind::Tags, {}},
        Dl920Row{"EmptyEpc", "0900010102000112ABCD", Kind::Tags, {"", "12"}},
        // A count below the records present: the rest is not looked at.
        Dl920Row{"CountBelowRecords", "0C0001010102AAAA02BBBBABCD", Kind::Tags, {"AAAA"}},
        // The count promises three, the reply holds one: only the one.
        Dl920Row{"CountAboveRecords", "0A0001010302AAAA12ABCD", Kind::Tags, {"AAAA"}},
        // The second EPC would run into the CRC: it is dropped, never cut short.
        Dl920Row{"EpcIntoCrc", "0C0001010202AAAA03BBBBABCD", Kind::Tags, {"AAAA"}},
        Dl920Row{"EpcLengthPastTheEnd", "07000101010FAAAA", Kind::Tags, {}}),
    [](const auto &row) { return std::string(row.param.name); });

// RRU9816 records carry one byte after the EPC, and the header has one byte more before the count:
// "10" is 5 + 4 + 5 + 2 = 16. The status byte does not stop the decoding.
TEST(RfidRru9816Decoding, InventoryRecordsSkipTheByteAfterEachEpc) {
    struct Row {
        const char *name;
        std::string reply;
        std::vector<std::string> epcs;
    };
    const Row rows[] = {
        {"TwoTags", "10" "0001010102" "02AAAA30" "03BBBBBB40" "ABCD", {"AAAA", "BBBBBB"}},
        {"ZeroTags", "070001010100ABCD", {}},
        {"NoTagCount", "0600010101ABCD", {}},
        {"TwelveByteEpc", "15" "0001010101" "0C" + std::string(kEpc1) + "C8" "ABCD", {std::string(kEpc1)}},
        // The byte after the EPC is part of the record: without it the record is dropped.
        {"TrailerMissing", "0A000101010102AAAAABCD", {}},
        {"CountAboveRecords", "0B0001010103" "02AAAA30ABCD", {"AAAA"}},
        {"StatusIgnored", "0B" "0001FE0101" "02AAAA30" "ABCD", {"AAAA"}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_THAT(qel::rfid::decodeRru9816Inventory(bytes(r.reply)), ElementsAreArray(r.epcs));
    }
}

// Data is everything between the status byte and the last two bytes. Status 00 gives Data, FA or
// FB gives NoData, and any other status, or none at all, gives Error. "0C…" is 3 header bytes + 7
// data bytes + 2 CRC bytes = 12.
TEST(RfidRru9816Decoding, ReadReplyDataRunsUpToTheCrc) {
    using RKind = qel::rfid::Rru9816Read::Kind;
    struct Row {
        const char *name;
        std::string_view reply;
        RKind kind;
        std::string_view data;
    };
    const Row rows[] = {
        {"Data", "0C00020000112233445566ABCD", RKind::Data, "00112233445566"},
        {"EmptyData", "05000200ABCD", RKind::Data, ""},
        {"NoDataFA", "050002FAABCD", RKind::NoData, ""},
        {"NoDataFB", "050002FBABCD", RKind::NoData, ""},
        {"ErrorStatus", "05000205ABCD", RKind::Error, ""},
        {"NoStatus", "020002", RKind::Error, ""},
        {"StatusButNoCrc", "03000200", RKind::Data, ""},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        const qel::rfid::Rru9816Read read = qel::rfid::decodeRru9816Read(bytes(r.reply));
        EXPECT_EQ(read.kind, r.kind);
        EXPECT_EQ(read.data, r.data);
    }
}

// The echo is the byte at index 2, and a reply shorter than 3 bytes gives -1.
TEST(RfidReply, CommandEchoIsByteTwo) {
    EXPECT_EQ(qel::rfid::commandEcho(bytes("050002FBABCD")), 2);
    EXPECT_EQ(qel::rfid::commandEcho(bytes("0300FE")), 0xFE);
    EXPECT_EQ(qel::rfid::commandEcho(bytes("0100")), -1);
}

TEST(RfidHex, BytesAndTextBothWays) {
    EXPECT_EQ(qel::rfid::hexOf("\x00\x0A\xFF"sv), "000AFF");
    EXPECT_EQ(qel::rfid::hexToBytes("000AFF"), "\x00\x0A\xFF"sv);
    // An odd number of digits makes the lone last digit a byte of its own.
    EXPECT_EQ(qel::rfid::hexToBytes("0A1"), "\x0A\x01"sv);
    EXPECT_EQ(qel::rfid::hexToBytes(""), "");
}

struct FieldRow {
    std::string_view list, separator;
    uint8_t index;
    std::string_view field;
};

// Fields are counted from 1, and index 0 or one past the last field gives an empty field. The
// separator is matched in full, blanks included. An empty separator finds nothing. The 999 'x' and
// '|' fill exactly the first 1000 bytes, so "tail" is never seen, and any field is cut to 100
// bytes.
TEST(Decortique, NthFieldOfASeparatedList) {
    const std::string thousand = std::string(999, 'x') + "|";
    const std::string overLimit = thousand + "tail";
    const std::string longField(150, 'F');
    const FieldRow rows[] = {
        {"A|B|C", "|", 1, "A"},   {"A|B|C", "|", 2, "B"},  {"A|B|C", "|", 3, "C"},
        {"A|B|C", "|", 4, ""},    {"A|B|C", "|", 0, ""},   {"A", "|", 1, "A"},
        {"A", "|", 2, ""},        {"", "|", 1, ""},        {"A||C", "|", 2, ""},
        {"A||C", "|", 3, "C"},    {"A|B   ", "|", 2, "B"},  // trailing blanks go
        {" A |B", "|", 1, " A "},                            // other blanks stay
        {"A, B, C", ", ", 2, "B"}, {"A, B,C", ", ", 3, ""},  // the separator's blank counts
        {"A|B", "", 1, ""},        {"A|B", "", 2, ""},
        {"AxyBxyC", "xy", 3, "C"},
        // Only the first 1000 bytes of the list count.
        {overLimit, "|", 2, ""},
        {overLimit, "|", 1, std::string_view(thousand).substr(0, 100)},  // fields keep 100 bytes
        {longField, "|", 1, std::string_view(longField).substr(0, 100)},
    };
    for (const FieldRow &r : rows) {
        SCOPED_TRACE(std::string(r.list.substr(0, 20)) + " [" + std::string(r.separator) + "] " +
                     std::to_string(r.index));
        EXPECT_EQ(qel::rfid::decortique(r.list, r.separator, r.index), r.field);
        char out[128];
        // The export returns the field's length and writes the field NUL-terminated. 128 bytes
        // hold the longest field of 100.
        EXPECT_EQ(DECORTIQUE(r.list.data(), static_cast<int32_t>(r.list.size()),
                             r.separator.data(), static_cast<int32_t>(r.separator.size()), r.index,
                             out, sizeof out),
                  static_cast<int32_t>(r.field.size()));
        EXPECT_EQ(std::string_view(out), r.field);
    }
}

TEST(Decortique, ResultAbi) {
    expectResultAbi(
        [](char *buf, int32_t capacity) { return DECORTIQUE("ab|cdef|g", 9, "|", 1, 2, buf, capacity); },
        "cdef");
    // A null list and a null separator, both of length 0, give length 0 and an empty output
    // string.
    char out[4] = "###";
    EXPECT_EQ(DECORTIQUE(nullptr, 0, nullptr, 0, 1, out, sizeof out), 0);
    EXPECT_STREQ(out, "");
}

}  // namespace

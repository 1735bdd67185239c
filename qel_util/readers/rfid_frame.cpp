#include "qel_util/readers/rfid_frame.h"

#include "qel_util/readers/hex.h"
#include "runtime/texts.h"

namespace qel::rfid {
namespace {

// Upper-case hexadecimal only, the form the port hands out.
bool isDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

// The cast makes bytes from 0x80 up read as 128 to 255 instead of negative values.
uint8_t byteAt(std::string_view bytes, size_t i) { return static_cast<uint8_t>(bytes[i]); }

// The bytes between the fixed head of a reply and its CRC: empty when the reply has no room for
// anything there.
std::string_view dataBetween(std::string_view reply, size_t head) {
    // Example: with head 4, a 5-byte reply is shorter than 6, so there is nothing between the head
    // and the CRC.
    if (reply.size() < head + 2) return {};
    // Example: a 9-byte reply with head 4 gives bytes 4 to 6; bytes 7 and 8 are the CRC.
    return reply.substr(head, reply.size() - 2 - head);
}

// Tag records "E, E bytes of EPC, `trailer` further bytes" from the start of `records`, at most
// `count` of them, while a whole record fits.
std::vector<std::string> tagRecords(std::string_view records, size_t count, size_t trailer) {
    std::vector<std::string> epcs;
    while (epcs.size() < count && !records.empty()) {
        // Trace: records 02 AA BB 03 … with trailer 0 give a record length of 3 and the EPC
        // "AABB". An EPC length that runs past the remaining bytes ends the loop.
        const size_t epcLength = byteAt(records, 0);
        const size_t recordLength = 1 + epcLength + trailer;
        if (recordLength > records.size()) break;
        epcs.push_back(hexOf(records.substr(1, epcLength)));
        records.remove_prefix(recordLength);
    }
    return epcs;
}

}  // namespace

// Shifting right and XORing with 0x8408 handles each byte least significant bit first, as the
// reflected form needs.
uint16_t crc16(std::string_view bytes) {
    uint16_t crc = 0xFFFF;
    for (char c : bytes) {
        crc ^= static_cast<uint8_t>(c);
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1u) ? (crc >> 1) ^ 0x8408u : crc >> 1;
    }
    return crc;
}

std::string buildFrame(std::string_view payload) {
    if (payload.size() > kMaxPayload) return {};
    std::string frame;
    frame.reserve(payload.size() + 3);
    // The length byte counts the payload plus the two CRC bytes. For the 4-byte inventory payload
    // it is 0x06, giving a 7-byte frame whose CRC covers the length byte and the payload.
    frame.push_back(static_cast<char>(payload.size() + 2));
    frame.append(payload);
    const uint16_t crc = crc16(frame);
    frame.push_back(static_cast<char>(crc & 0xFFu));
    frame.push_back(static_cast<char>(crc >> 8));
    return frame;
}

std::string hexOf(std::string_view bytes) {
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (char c : bytes) hex += convertDecToHex(static_cast<uint8_t>(c));
    return hex;
}

std::string hexToBytes(std::string_view hex) {
    std::string bytes;
    // Adding one before halving leaves room for an odd last digit.
    bytes.reserve((hex.size() + 1) / 2);
    for (size_t i = 0; i < hex.size(); i += 2)
        bytes.push_back(static_cast<char>(convertHexToDec(hex.substr(i, 2)) & 0xFF));
    return bytes;
}

void appendDigits(std::string &accumulator, std::string_view digits) {
    // Once the accumulator is full, later polls add nothing.
    if (accumulator.size() >= kAccumulatorDigits) return;
    accumulator.append(digits.substr(0, kAccumulatorDigits - accumulator.size()));
}

ReplyState replyState(std::string_view accumulator) {
    // A lone length byte such as "06" is not enough, and an odd digit count means a half-read
    // byte.
    if (accumulator.size() <= 2 || accumulator.size() % 2 != 0) return ReplyState::NeedMore;
    if (!isDigit(accumulator[0]) || !isDigit(accumulator[1])) return ReplyState::NeedMore;
    // Example: "06" followed by 12 digits is 14 characters, and (14 - 2) / 2 = 6 matches the
    // length byte, so the reply is complete.
    const int32_t length = convertHexToDec(accumulator.substr(0, 2));
    return (accumulator.size() - 2) / 2 == static_cast<size_t>(length) ? ReplyState::Complete
                                                                        : ReplyState::NeedMore;
}

// The byte is returned as 0 to 255, so -1 never collides with a real echo.
int commandEcho(std::string_view reply) { return reply.size() > 2 ? byteAt(reply, 2) : -1; }

Dl920Reply decodeDl920(std::string_view reply) {
    Dl920Reply out;
    if (reply.size() <= 3) return out;  // no status byte: an error reply
    switch (byteAt(reply, 3)) {
    case 0xFB:
        out.kind = Dl920Reply::Kind::NoTag;
        return out;
    case 0x01:
        break;
    default:
        return out;
    }
    out.kind = Dl920Reply::Kind::Tags;
    const std::string_view data = dataBetween(reply, 4);  // tag count, then the records
    if (data.empty()) return out;
    // The first data byte is the tag count N. It only bounds how many records tagRecords takes.
    out.epcs = tagRecords(data.substr(1), byteAt(data, 0), 0);
    return out;
}

std::vector<std::string> decodeRru9816Inventory(std::string_view reply) {
    // A head of 5 skips the extra byte after the status as well.
    const std::string_view data = dataBetween(reply, 5);  // tag count, then the records
    if (data.empty()) return {};
    return tagRecords(data.substr(1), byteAt(data, 0), 1);
}

Rru9816Read decodeRru9816Read(std::string_view reply) {
    Rru9816Read out;
    if (reply.size() <= 3) return out;
    switch (byteAt(reply, 3)) {
    case 0xFA:
    case 0xFB:
        out.kind = Rru9816Read::Kind::NoData;
        return out;
    case 0x00:
        out.kind = Rru9816Read::Kind::Data;
        // A reply shorter than 6 bytes gives empty data with kind Data.
        out.data = hexOf(dataBetween(reply, 4));
        return out;
    default:
        return out;
    }
}

std::string decortique(std::string_view list, std::string_view separator, uint8_t index) {
    constexpr size_t kListLimit = 1000;
    constexpr size_t kFieldLimit = 100;
    // With an empty separator, find would match at offset 0 on every step.
    if (separator.empty()) return {};
    std::string work(rt::trimRight(list.substr(0, kListLimit)));
    // The appended separator closes the last field: in "A|B", index 2 finds "B" before the added
    // "|".
    work.append(separator);
    std::string_view rest = work;
    std::string_view field;
    // Index 0 runs no step, so the field stays empty.
    for (unsigned step = 0; step < index; ++step) {
        const size_t at = rest.find(separator);
        // Trace: for "A|B" with index 3, the steps take "A", then "B", then find nothing, so the
        // field is empty.
        if (at == std::string_view::npos) {
            field = {};
            continue;
        }
        field = rest.substr(0, at);
        rest.remove_prefix(at + separator.size());
    }
    return std::string(field.substr(0, kFieldLimit));
}

}  // namespace qel::rfid

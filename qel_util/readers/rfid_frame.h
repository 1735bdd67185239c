// The binary frame shared by the UHF RFID readers (DL920 and RRU9816 families), as pure functions
// over bytes and over the hexadecimal text that replies are accumulated in. Nothing here touches a
// port: the port loops (rfid_dl920.h, rfid_rru9816.h) feed these functions and act on the answers.
//
// Frame, both directions: a length byte L (the number of bytes that follow it, CRC included), then
// L - 2 bytes of body, then the CRC-16 of the length byte and the body, low byte first.
//
// Malformed replies. A reply is taken as complete on its length byte alone (its CRC is never
// checked: the readers' hosts never did, and a reply rejected here would only turn into a
// time-out). So a reply that passes the length test may still hold a tag count, an EPC length or a
// data length that promises more than it holds. The decoders then decode only what is present:
//  - they use the reply's real size, never its length byte, to find the end of the data, and the
//    last two bytes of a reply are always its CRC, never data;
//  - tag records are taken in order while a whole record (its length byte, its EPC and, for the
//    RRU9816, the byte after the EPC) lies before the CRC; the first record that does not fit, and
//    every record after it, is dropped. The tag count only bounds the number of records: a count
//    below the records present drops the rest. No EPC is ever returned cut short;
//  - a reply too short to hold its status byte is an error reply (its status is "none of the
//    known ones"); one too short to hold its tag count lists no tag.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qel::rfid {

// The longest payload a frame carries: the frame (payload + 3 bytes) must fit in 255 bytes.
constexpr size_t kMaxPayload = 252;
// Replies are accumulated as hexadecimal text in a 200-character zero-terminated buffer: 199
// digits, so a complete reply is at most 99 bytes (length byte 98).
constexpr size_t kAccumulatorDigits = 199;

// CRC-16/MCRF4XX (Greg Cook's catalogue of parametrised CRC algorithms): width 16, reflected
// polynomial 0x8408 (0x1021 bit-reversed), initial value 0xFFFF, input and output reflected, no
// final XOR. Check value 0x6F91 over the nine bytes "123456789".
uint16_t crc16(std::string_view bytes);

// The whole frame for a payload: length byte (payload size + 2), the payload, CRC low, CRC high.
// The payload must not be longer than kMaxPayload; a longer one gives an empty frame.
std::string buildFrame(std::string_view payload);

// Bytes as hexadecimal text (two upper-case digits per byte) and back. hexToBytes reads pairs of
// digits through CONVERT_HEX_TO_DEC's rules, keeping the low 8 bits of each value; an odd last
// digit is read as a one-digit text.
std::string hexOf(std::string_view bytes);
std::string hexToBytes(std::string_view hex);

// Appends one poll's digits to the accumulator, cut at kAccumulatorDigits.
void appendDigits(std::string &accumulator, std::string_view digits);

enum class ReplyState { NeedMore, Complete };

// Complete once the accumulator holds more than two digits and the number of digits after the
// first two, divided by two, equals the value of the first two (the length byte). The division
// must be exact: an odd number of digits is never complete. Digits that are not upper-case
// hexadecimal make a length byte that never matches.
ReplyState replyState(std::string_view accumulator);

// DL920 inventory reply: L, address, command echo, status, tag count N, N x (E, E bytes of EPC),
// CRC low, CRC high.
struct Dl920Reply {
    enum class Kind {
        Tags,   // status 0x01: `epcs` holds the tags in reply order (none when N is 0)
        NoTag,  // status 0xFB: no tag in the field
        Error,  // any other status (or none at all)
    };
    Kind kind = Kind::Error;
    std::vector<std::string> epcs;  // hexadecimal text, one per tag
};
Dl920Reply decodeDl920(std::string_view reply);

// RRU9816 inventory reply: L, address, command echo 0x01, status (not looked at), one byte not
// looked at, tag count N, N x (E, E bytes of EPC, one further byte), CRC. EPCs as hexadecimal text,
// in reply order.
std::vector<std::string> decodeRru9816Inventory(std::string_view reply);

// RRU9816 read reply: L, address, command echo 0x02, status, data up to the CRC, CRC.
struct Rru9816Read {
    enum class Kind {
        Data,    // status 0x00: `data` is the hexadecimal text of the bytes from byte 4 up to the CRC
        NoData,  // status 0xFA or 0xFB
        Error,   // any other status (or none at all)
    };
    Kind kind = Kind::Error;
    std::string data;
};
Rru9816Read decodeRru9816Read(std::string_view reply);

// Command echo of a reply (byte 2), or -1 when the reply is too short to hold one.
int commandEcho(std::string_view reply);

// Field `index` (counted from 1) of a list: the list (at most its first 1000 bytes, trailing
// blanks removed) is followed by the separator, and each step takes the text up to the next
// separator. Index 0, an index beyond the fields, and an empty separator give an empty text. The
// separator counts with its full length, blanks included. At most 100 bytes are returned.
std::string decortique(std::string_view list, std::string_view separator, uint8_t index);

}  // namespace qel::rfid

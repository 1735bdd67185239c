// DL920 UHF RFID readers: one command frame out, one reply frame back, the EPC numbers of the tags
// in the field as upper-case hexadecimal text joined by "|". C++ face of the exports
// TALK_RFID_DL920, SEND_RFID_DL920, READ_RFID_DL920 and RFID_DL920_CHK_SUM (qel/readers.h says
// what each status means). The sending side is also that of the RRU9816 readers.
//
// Every call runs on the caller's thread and blocks it until the reply is complete or the time
// limit has passed; calls for one port must not overlap. Nothing is kept between calls: reply
// bytes that arrive after a read gave up stay in the port for the next read.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "qel/readers.h"

namespace qel {

// SEND_RFID_DL920 results.
enum Dl920Send : uint8_t {
    kDl920Sent = QEL_DL920_OK,
    kDl920EmptyPayload = QEL_DL920_EMPTY_PAYLOAD,  // nothing left after trimming blanks; nothing sent
    kDl920Refused = QEL_DL920_REFUSED,  // the port refused a frame byte; the bytes before it went out
    kDl920TooLong = QEL_DL920_TOO_LONG,  // payload longer than 252 bytes; nothing sent
};

// READ_RFID_DL920 results.
enum Dl920Read : uint8_t {
    kDl920Handled = QEL_DL920_OK,  // tags listed, or no tag in the field
    // no complete reply within the limit (or the line was lost)
    kDl920TimedOut = QEL_DL920_READ_NO_REPLY,
    // reply with an error status; the result is the whole reply in hex
    kDl920Error = QEL_DL920_READ_ERROR,
};

// The frame for `payload` (blanks trimmed at both ends), sent one byte at a time.
uint8_t sendRfidDl920(int port, std::string_view payload);

// Waits for one reply and decodes it into `result` (cleared first). `limit` in hundredths of a
// second, measured from the call.
uint8_t readRfidDl920(int port, int32_t limit, std::string &result);

// Send, then read: QEL_DL920_OK when handled, a send failure as is, a read failure +
// QEL_DL920_TALK_READ_FAILED.
int16_t talkRfidDl920(int port, std::string_view payload, int32_t limit, std::string &result);

// CRC of `data` (trailing blanks removed) as two hexadecimal digits for the low byte and two for
// the high byte.
struct CrcDigits {
    std::string low, high;
};
CrcDigits rfidDl920ChkSum(std::string_view data);

// The read dispatcher's exchange for the model "RFID DL920": an inventory with a 0.1 s limit;
// the EPCs joined by "|", whatever the status.
std::string dl920Inventory(int port);

namespace rfid {

// Waits for one complete reply frame on the port: polls the port's waiting bytes into the
// hexadecimal accumulator (cleared first) until the length byte says the frame is complete (true),
// the limit has passed or the line is lost (false; the accumulator keeps what came). Replies of up
// to 99 bytes are read whole however they arrive; once the accumulator is full without a complete
// reply, everything else that arrives before the limit is read and thrown away, so that the next
// exchange gets its own reply.
bool awaitReply(int port, int32_t limit, std::string &accumulator);

}  // namespace rfid

}  // namespace qel

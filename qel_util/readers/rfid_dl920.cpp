#include "qel_util/readers/rfid_dl920.h"

#include <algorithm>

#include "qel/readers.h"
#include "qel_util/readers/hex.h"
#include "qel_util/readers/rfid_frame.h"
#include "qel_util/serial/port_io.h"
#include "qel_util/readers/read_com.h"
#include "qel_util/serial/serial_layer.h"
#include "runtime/clock.h"
#include "runtime/texts.h"

namespace qel {
namespace {

std::string joinWithBars(const std::vector<std::string> &items) {
    std::string joined;
    for (const std::string &item : items) {
        if (&item != &items.front()) joined += '|';
        joined += item;
    }
    return joined;
}

// Address 0x00, inventory command 0x01, parameters 0x00 0x06.
constexpr std::string_view kInventoryPayload{"\x00\x01\x00\x06", 4};

}  // namespace

namespace rfid {

// Takes from the port only the whole bytes that still fit the accumulator. Draining the port
// through the hexadecimal reader instead would keep 49 bytes of a poll and throw the rest away, so
// a reply of 50 bytes or more that arrived in one piece could never be read.
std::string takeWhatFits(int port, const std::string &accumulator) {
    const size_t room = (kAccumulatorDigits - std::min(accumulator.size(), kAccumulatorDigits)) / 2;
    if (room == 0) return {};
    std::string bytes(room, '\0');
    bytes.resize(static_cast<size_t>(com::read(port, bytes.data(), static_cast<int>(room))));
    return hexOf(bytes);
}

namespace {

// Reads and throws away whatever arrives until the limit: the rest of a reply that can never be
// used. Left in the port, it would be taken for the start of the next exchange's reply, and that
// exchange would fail too.
void drainUntil(int port, const rt::Deadline &deadline) {
    std::string discarded;
    for (;;) {
        com::readAll(port, discarded);
        if (deadline.passed()) return;
        if (com::wait(port, deadline.leftMs()) == rt::WaitResult::Closed) return;
    }
}

}  // namespace

bool awaitReply(int port, int32_t limit, std::string &accumulator) {
    const com::Exchange exchange(port);
    accumulator.clear();
    const rt::Deadline deadline(limit);
    for (;;) {
        appendDigits(accumulator, takeWhatFits(port, accumulator));
        if (replyState(accumulator) == ReplyState::Complete) return true;
        // A full accumulator can never complete (a reply over 99 bytes, or noise).
        if (accumulator.size() + 1 >= kAccumulatorDigits) {
            drainUntil(port, deadline);
            return false;
        }
        // Waiting for the next byte instead of polling again at once gives the same answers: the
        // limit is checked after every look at the port, and a lost line cannot bring any more.
        if (deadline.passed()) return false;
        if (com::wait(port, deadline.leftMs()) == rt::WaitResult::Closed) return false;
    }
}

}  // namespace rfid

uint8_t sendRfidDl920(int port, std::string_view payload) {
    payload = rt::trim(payload);
    if (payload.empty()) return kDl920EmptyPayload;
    if (payload.size() > rfid::kMaxPayload) return kDl920TooLong;
    const com::Exchange exchange(port);
    // Byte by byte, so that a refused byte stops the frame where it is.
    for (char byte : rfid::buildFrame(payload))
        if (sendComChar(port, static_cast<uint8_t>(byte)) == 0) return kDl920Refused;
    return kDl920Sent;
}

uint8_t readRfidDl920(int port, int32_t limit, std::string &result) {
    result.clear();
    std::string accumulator;
    if (!rfid::awaitReply(port, limit, accumulator)) return kDl920TimedOut;
    const rfid::Dl920Reply reply = rfid::decodeDl920(rfid::hexToBytes(accumulator));
    switch (reply.kind) {
    case rfid::Dl920Reply::Kind::NoTag:
        return kDl920Handled;
    case rfid::Dl920Reply::Kind::Tags:
        result = joinWithBars(reply.epcs);
        return kDl920Handled;
    case rfid::Dl920Reply::Kind::Error:
        break;
    }
    // The raw reply lets the caller show or log what the reader said.
    result = accumulator;
    return kDl920Error;
}

int16_t talkRfidDl920(int port, std::string_view payload, int32_t limit, std::string &result) {
    const com::Exchange exchange(port);
    result.clear();
    if (const uint8_t sent = sendRfidDl920(port, payload); sent != kDl920Sent) return sent;
    const uint8_t read = readRfidDl920(port, limit, result);
    return read == kDl920Handled ? QEL_DL920_OK : static_cast<int16_t>(QEL_DL920_TALK_READ_FAILED + read);
}

CrcDigits rfidDl920ChkSum(std::string_view data) {
    const uint16_t crc = rfid::crc16(rt::trimRight(data));
    return {convertDecToHex(crc & 0xFF), convertDecToHex(crc >> 8)};
}

std::string dl920Inventory(int port) {
    std::string result;
    talkRfidDl920(port, kInventoryPayload, kDispatchLimit, result);
    return result;
}

}  // namespace qel

// ---- C ABI ------------------------------------------------------------------------------------

extern "C" {

QEL_API int16_t TALK_RFID_DL920(int16_t port, const char *payload, int32_t payloadLen,
                                int16_t limit, char *result, int32_t resultLength) {
    std::string text;
    const int16_t status = qel::talkRfidDl920(port, rt::argText(payload, payloadLen), limit, text);
    rt::putFixed(result, resultLength, text);
    return status;
}

QEL_API uint8_t SEND_RFID_DL920(int32_t port, const char *payload, int32_t payloadLen) {
    return qel::sendRfidDl920(port, rt::argText(payload, payloadLen));
}

QEL_API uint8_t READ_RFID_DL920(int16_t port, int16_t limit, char *result, int32_t resultLength) {
    std::string text;
    const uint8_t status = qel::readRfidDl920(port, limit, text);
    rt::putFixed(result, resultLength, text);
    return status;
}

QEL_API void RFID_DL920_CHK_SUM(const char *data, int32_t dataLen, char *low, int32_t lowLength,
                                char *high, int32_t highLength) {
    const qel::CrcDigits crc = qel::rfidDl920ChkSum(rt::argText(data, dataLen));
    rt::putFixed(low, lowLength, crc.low);
    rt::putFixed(high, highLength, crc.high);
}

}  // extern "C"

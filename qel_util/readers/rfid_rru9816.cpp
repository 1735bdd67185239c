#include "qel_util/readers/rfid_rru9816.h"

#include "qel/readers.h"
#include "qel_util/readers/rfid_dl920.h"
#include "qel_util/readers/rfid_frame.h"
#include "qel_util/readers/read_com.h"
#include "qel_util/serial/serial_layer.h"
#include "runtime/texts.h"

namespace qel {
namespace {

// Address 0x00, inventory command 0x01, parameters 01 00 00 80 0A.
constexpr std::string_view kInventoryPayload{"\x00\x01\x01\x00\x00\x80\x0A", 7};

// The inventory's EPC list and each TID live in texts of these sizes; a longer one is cut.
constexpr size_t kEpcListLength = 256;
constexpr size_t kTidLength = 50;

}  // namespace

uint8_t readRfidRru9816(int port, int32_t limit, std::string &result) {
    result.clear();
    std::string accumulator;
    if (!rfid::awaitReply(port, limit, accumulator)) return kRru9816TimedOut;
    const std::string reply = rfid::hexToBytes(accumulator);
    switch (rfid::commandEcho(reply)) {
    case 0x01: {
        const std::vector<std::string> epcs = rfid::decodeRru9816Inventory(reply);
        for (const std::string &epc : epcs) {
            if (&epc != &epcs.front()) result += '|';
            result += epc;
        }
        return kRru9816Handled;
    }
    case 0x02: {
        const rfid::Rru9816Read read = rfid::decodeRru9816Read(reply);
        if (read.kind == rfid::Rru9816Read::Kind::Error) break;
        result = read.data;
        return kRru9816Handled;
    }
    default:
        result = accumulator;
        return kRru9816BadEcho;
    }
    result = accumulator;
    return kRru9816ReadError;
}

std::string rru9816ReadTidPayload(std::string_view epcHex) {
    std::string payload("\x00\x02\x06", 3);
    payload += rfid::hexToBytes(epcHex);
    payload.append("\x02\x00\x06\x00\x00\x00\x00", 7);
    return payload;
}

int16_t getTidRru9816(int port, int32_t limit, std::string &result) {
    const com::Exchange exchange(port);
    result.clear();
    if (const uint8_t sent = sendRfidDl920(port, kInventoryPayload); sent != kDl920Sent) return sent;
    std::string epcs;
    if (const uint8_t read = readRfidRru9816(port, limit, epcs); read != kRru9816Handled)
        return static_cast<int16_t>(QEL_TID_INVENTORY_FAILED + read);
    if (epcs.size() > kEpcListLength) epcs.resize(kEpcListLength);
    if (rt::isBlank(epcs)) return QEL_RRU9816_OK;

    // Fields are taken one by one from the list as it is: an empty field ends the tags.
    for (unsigned index = 1; index <= 255; ++index) {
        const std::string epc = rfid::decortique(epcs, "|", static_cast<uint8_t>(index));
        if (epc.empty()) break;
        if (const uint8_t sent = sendRfidDl920(port, rru9816ReadTidPayload(epc)); sent != kDl920Sent)
            return static_cast<int16_t>(QEL_TID_READ_NOT_SENT + sent);
        std::string tid;
        const uint8_t read = readRfidRru9816(port, limit, tid);
        if (read != kRru9816Handled) {
            // A reader that stops answering half-way still leaves the TIDs it gave.
            return result.empty() ? static_cast<int16_t>(QEL_TID_FIRST_READ_FAILED + read) : QEL_RRU9816_OK;
        }
        if (tid.size() > kTidLength) tid.resize(kTidLength);
        // A tag that answered "no data" shows as an empty field between TIDs; before the first
        // TID there is nothing for it to be separated from, so it adds nothing.
        if (result.empty()) {
            result = tid;
        } else {
            result += '|';
            result += tid;
        }
    }
    return QEL_RRU9816_OK;
}

std::string rru9816Tids(int port) {
    std::string result;
    if (getTidRru9816(port, kDispatchLimit, result) > 0) result.clear();
    return result;
}

}  // namespace qel

// ---- C ABI ------------------------------------------------------------------------------------

extern "C" {

QEL_API int16_t GET_TID_RRU9816(int16_t port, int16_t limit, char *result, int32_t resultLength) {
    std::string text;
    const int16_t status = qel::getTidRru9816(port, limit, text);
    rt::putFixed(result, resultLength, text);
    return status;
}

QEL_API uint8_t READ_RFID_RRU9816(int16_t port, int16_t limit, char *result,
                                  int32_t resultLength) {
    std::string text;
    const uint8_t status = qel::readRfidRru9816(port, limit, text);
    rt::putFixed(result, resultLength, text);
    return status;
}

QEL_API int16_t TALK_RFID_RRU9816(int16_t, const char *, int32_t, int16_t, char *, int32_t) {
    // Kept so that programs linked against the name still load; nothing ever called it.
    return 0;
}

QEL_API int32_t DECORTIQUE(const char *list, int32_t listLen, const char *separator,
                           int32_t separatorLen, uint8_t index, char *result, int32_t capacity) {
    return rt::putResult(result, capacity,
                         qel::rfid::decortique(rt::argText(list, listLen),
                                               rt::argText(separator, separatorLen), index));
}

}  // extern "C"

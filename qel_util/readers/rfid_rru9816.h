// RRU9816 UHF RFID readers: the DL920 frame (rfid_dl920.h sends it) with a longer reply layout.
// The host takes an inventory, then addresses each tag by its EPC and reads its TID; the TIDs come
// back as upper-case hexadecimal text joined by "|". C++ face of the exports GET_TID_RRU9816,
// READ_RFID_RRU9816, TALK_RFID_RRU9816 and DECORTIQUE (qel/readers.h says what each status
// means).
//
// Every call runs on the caller's thread and blocks it for the whole exchange (one inventory and
// one read per tag, each up to the time limit); calls for one port must not overlap.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "qel/readers.h"

namespace qel {

// READ_RFID_RRU9816 results. The numbering is not that of READ_RFID_DL920.
enum Rru9816Read : uint8_t {
    // inventory decoded, or a read answered with data or "no data"
    kRru9816Handled = QEL_RRU9816_OK,
    // a reply to neither command; the result is the whole reply in hex
    kRru9816BadEcho = QEL_RRU9816_READ_OTHER_COMMAND,
    // no complete reply within the limit (or the line was lost)
    kRru9816TimedOut = QEL_RRU9816_READ_NO_REPLY,
    // read reply with an error status; the result is the reply in hex
    kRru9816ReadError = QEL_RRU9816_READ_ERROR,
};

// Waits for one reply (limit in hundredths of a second from the call) and decodes it into
// `result` (cleared first): the EPCs of an inventory reply joined by "|", or the data of a read
// reply (empty for status 0xFA or 0xFB).
uint8_t readRfidRru9816(int port, int32_t limit, std::string &result);

// Inventory, then one TID read per tag; `limit` applies to each reply. The statuses of
// GET_TID_RRU9816; `result` (cleared first) holds the TIDs collected.
int16_t getTidRru9816(int port, int32_t limit, std::string &result);

// The read payload for one tag: address 0x00, command 0x02, EPC length 6 words, the EPC's bytes
// (from its hexadecimal text), bank 0x02 (TID), start word 0, 6 words, password 0.
std::string rru9816ReadTidPayload(std::string_view epcHex);

// The read dispatcher's exchange for the model "RFID RRU9816": the TIDs with a 0.1 s limit per
// reply, or an empty text when the exchange did not end with status 0.
std::string rru9816Tids(int port);

}  // namespace qel

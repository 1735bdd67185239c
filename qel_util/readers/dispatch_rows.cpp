// The read dispatcher's rows: which reader serves each model name (the dispatcher: read_com.cpp).
#include <array>

#include "qel_util/readers/animal_id.h"
#include "qel_util/readers/hhp.h"
#include "qel_util/readers/read_com.h"
#include "qel_util/readers/rfid_dl920.h"
#include "qel_util/readers/rfid_rru9816.h"
#include "runtime/texts.h"

namespace qel {
namespace {

void ls4000Row(const ReadRequest &r, PendingText &pending, std::string &result) {
    readLs4000(r.port, r.terminator, kDispatchLimit, pending, result);
}

// One exchange with a reader that answers with a list: the items joined by "|".
using ListExchange = std::string (*)(int port);

// List rows hand out one item per call: the reader is asked only when nothing is pending, and the
// items after the first wait in the pending text (as the 1000-character reading holds them,
// blanks included) for the next calls.
void handOutOneItem(ListExchange exchange, const ReadRequest &r, PendingText &pending,
                    std::string &result) {
    if (pending.blank()) {
        result = exchange(r.port);
    } else {
        result = pending.text();
        pending.clear();
    }
    if (result.size() > kReadingLength) result.resize(kReadingLength);
    const size_t bar = result.find('|');
    if (bar == std::string::npos) {
        pending.clear();
        return;
    }
    pending.assign(rt::padTo(result, kReadingLength).substr(bar + 1));
    result.resize(bar);
}

template <ListExchange Exchange>
void listRow(const ReadRequest &r, PendingText &pending, std::string &result) {
    handOutOneItem(Exchange, r, pending, result);
}

void dataMarsRow(const ReadRequest &r, PendingText &pending, std::string &result) {
    readDataMars(r.port, r.terminator, kDispatchLimit, false, pending, result);
}

void indalaRow(const ReadRequest &r, PendingText &pending, std::string &result) {
    readIndala(r.port, r.terminator, kDispatchLimit, false, pending, result);
}

// The port's terminator setting carries the scanner identifier in front of the terminator.
void hhpRow(const ReadRequest &r, PendingText &pending, std::string &result) {
    const std::string_view id = r.terminator.substr(0, kHhpIdLength);
    const std::string_view codes = r.terminator.substr(id.size());
    readHhp(r.port, id, codes, kHhpDispatchLimit, 2, r.language, result, pending);
}

// Each reader protocol adds its row here; a model without a row takes the standard reader.
constexpr std::array kRows{
    DispatchRow{"SYMBOL", ls4000Row, false},
    DispatchRow{"RFID DL920", listRow<dl920Inventory>, true},
    DispatchRow{"RFID RRU9816", listRow<rru9816Tids>, true},
    DispatchRow{"DATAMARS", dataMarsRow, false},
    DispatchRow{"INDALA", indalaRow, false},
    DispatchRow{"HHP", hhpRow, false},
};

}  // namespace

std::span<const DispatchRow> dispatchRows() { return kRows; }

}  // namespace qel

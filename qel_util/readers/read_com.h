// The read dispatcher: the next reading of a port, by the reader protocol its model name picks.
// The rows (which reader serves which model) are defined beside the readers, in dispatch_rows.cpp,
// and listed in one table rather than registered from static initialisers: an object file of the
// static library that nothing references is left out by the linker, and the order of initialisers
// across files is unknown, so a program that can call the dispatcher would not always have every
// row.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "qel_util/serial/line_framing.h"

namespace qel {

// The time limit the dispatcher gives its line readers, in hundredths of a second.
constexpr int32_t kDispatchLimit = 10;
constexpr size_t kReadingLength = 1000;

// What the dispatcher hands a row: the port, the port's terminator setting as the caller gave it,
// and the language of messages.
struct ReadRequest {
    int port;
    std::string_view terminator;
    int32_t language;
};

// One model's reader: sets `result` to the next reading (empty when nothing is complete) and
// keeps the rest in the pending text.
using RowReader = void (*)(const ReadRequest &, PendingText &, std::string &);

struct DispatchRow {
    std::string_view model;  // upper case
    RowReader read;
    // The reader sends nothing until it is asked: each read is an exchange with it (an RFID
    // inventory), so a caller that waits for the port's bytes must ask on a timer instead.
    bool asksReader = false;
};

// The dispatcher's rows, one per reader protocol (dispatch_rows.cpp). A model without a row takes
// the standard reader.
std::span<const DispatchRow> dispatchRows();

// Next reading of a port, chosen by model name (upper-cased, trailing blanks ignored) among the
// dispatchRows. Empty when nothing complete has arrived. At most kReadingLength bytes.
std::string readCom(int port, std::string_view model, std::string_view terminatorCodes,
                    int32_t language, PendingText &pending);

// Whether reading this model asks the reader (see DispatchRow::asksReader); the same model-name
// match as readCom.
bool readerIsAsked(std::string_view model);

}  // namespace qel

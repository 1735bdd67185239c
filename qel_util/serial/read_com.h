// Reading a port: the dispatcher that picks a reader by model name, and the line readers that
// frame terminator-ended readings. The caller owns the pending text of each port; nothing here
// keeps state between calls.
//
// The reader protocols (qel_util/readers/) build on this file, so this folder never includes
// theirs: the dispatcher's rows are a table that the readers' side defines (dispatchRows, in
// readers/dispatch_rows.cpp) and that this header only declares. The link resolves it, so a
// program that can call the dispatcher always has every row. Rows that registered themselves
// from static initialisers would not: an object file of the static library that nothing
// references is left out by the linker, and the order of initialisers across files is unknown.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace qel {

// A caller's pending text: bytes received and not yet returned. It holds at most capacity - 1
// bytes (the capacity of the caller's zero-terminated buffer); what does not fit is cut off.
class PendingText {
public:
    explicit PendingText(size_t capacity, std::string text = {})
        : limit_(capacity > 0 ? capacity - 1 : 0), text_(std::move(text)) {
        if (text_.size() > limit_) text_.resize(limit_);
    }
    const std::string &text() const { return text_; }
    size_t limit() const { return limit_; }
    bool blank() const;  // empty or only blanks: nothing pending
    // Full without holding the terminator: no line can ever complete in it.
    bool stuck(std::string_view terminator) const;
    void append(std::string_view bytes);
    void assign(std::string_view bytes);
    void clear() { text_.clear(); }

private:
    size_t limit_;
    std::string text_;
};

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

// The dispatcher's rows, one per reader protocol; defined in readers/dispatch_rows.cpp. A model
// without a row takes the standard reader.
std::span<const DispatchRow> dispatchRows();

// Next reading of a port, chosen by model name (upper-cased, trailing blanks ignored) among the
// dispatchRows. Empty when nothing complete has arrived. At most kReadingLength bytes.
std::string readCom(int port, std::string_view model, std::string_view terminatorCodes,
                    int32_t language, PendingText &pending);

// Whether reading this model asks the reader (see DispatchRow::asksReader); the same model-name
// match as readCom.
bool readerIsAsked(std::string_view model);

// The terminator characters that codes such as "13&10" name, trailing blanks removed.
std::string terminatorOf(std::string_view terminatorCodes);

// Cuts the first complete reading out of the pending text and drops its immediate repetitions;
// false (and nothing changed) when no reading is complete yet. With an empty terminator the
// whole pending text is the reading.
bool cutReading(PendingText &pending, std::string_view terminator, std::string &result);

// Terminator-framed reading: the text before the first terminator, its immediate repetitions
// dropped from the pending text; with an empty terminator the whole pending text. Waits on the
// port at most `limit` hundredths for the rest of a started line. Returns 0.
// When the call ends without a reading, a pending text that is stuck (full without a terminator)
// is emptied, so that the bytes arriving next are read; so is one of blanks alone: blanks that
// nothing followed start no reading.
int16_t readStandard(int port, std::string_view terminatorCodes, int32_t limit,
                     PendingText &pending, std::string &result);
int16_t readLs4000(int port, std::string_view terminatorCodes, int32_t limit,
                   PendingText &pending, std::string &result);
// Quiet-line reading: everything received until the line has been quiet once the limit passed.
// While bytes keep coming it stops at ten times the limit (at least one second) or when the
// pending text is full. Returns 0.
int16_t readTest(int port, int32_t limit, PendingText &pending, std::string &result);

}  // namespace qel

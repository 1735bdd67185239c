// Line framing: the line readers that frame terminator-ended readings out of a port's bytes, and
// the pending text they keep them in. The caller owns the pending text of each port; nothing here
// keeps state between calls.
//
// The reader protocols and the read dispatcher that picks one by model name (qel_util/readers/)
// build on this file; this folder never includes theirs.
#pragma once

#include <cstdint>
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

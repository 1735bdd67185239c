#include "qel_util/serial/line_framing.h"

#include <algorithm>

#include "qel/serial.h"
#include "qel_util/serial/serial_layer.h"
#include "qel_util/text/text_replace.h"
#include "runtime/clock.h"
#include "runtime/texts.h"

namespace qel {

bool PendingText::blank() const { return rt::isBlank(text_); }

bool PendingText::stuck(std::string_view terminator) const {
    return text_.size() >= limit_ && !terminator.empty() &&
           text_.find(terminator) == std::string::npos;
}

void PendingText::append(std::string_view bytes) {
    // A NUL would end the caller's zero-terminated text and silently drop everything after it.
    for (char c : bytes) {
        if (text_.size() >= limit_) break;
        if (c != '\0') text_.push_back(c);
    }
}

void PendingText::assign(std::string_view bytes) {
    text_.clear();
    append(bytes);
}

namespace {

// One poll of the port: what waits now, possibly nothing.
std::string takeWaiting(int port) {
    std::string chunk;
    com::readAll(port, chunk);
    return chunk;
}

// What waits, but no more than the pending text has room for: the rest stays in the port for a
// later call. Readings that come faster than they are asked for would otherwise be cut off the
// end of a full pending text without a word. A pending text that is full without a terminator can
// never complete; what arrives while it waits to be emptied is taken and dropped, as before.
std::string takeWhatFits(int port, const PendingText &pending, std::string_view terminator) {
    if (pending.stuck(terminator)) return takeWaiting(port);
    const size_t room = pending.limit() - std::min(pending.limit(), pending.text().size());
    std::string chunk(std::min(room, static_cast<size_t>(com::kReadAllMax)), '\0');
    const int n = com::read(port, chunk.data(), static_cast<int>(chunk.size()));
    chunk.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return chunk;
}

}  // namespace

std::string terminatorOf(std::string_view terminatorCodes) {
    return std::string(rt::trimRight(translateChr(terminatorCodes)));
}

bool cutReading(PendingText &pending, std::string_view terminator, std::string &result) {
    if (terminator.empty()) {
        result = pending.text();
        pending.clear();
        return true;
    }
    const size_t at = pending.text().find(terminator);
    if (at == std::string::npos) return false;
    result = pending.text().substr(0, at);
    const std::string rest = pending.text().substr(at + terminator.size());
    // Scanners often send a code several times in a row: drop the immediate repeats.
    std::string repeat(rt::trimRight(result));
    repeat += terminator;
    pending.assign(remplaceConsecutif(rest, repeat, ""));
    return true;
}

int16_t readStandard(int port, std::string_view terminatorCodes, int32_t limit,
                     PendingText &pending, std::string &result) {
    const com::Exchange exchange(port);
    result.clear();
    const std::string terminator = terminatorOf(terminatorCodes);
    const rt::Deadline deadline(limit);
    for (bool first = true;; first = false) {
        const std::string chunk = takeWhatFits(port, pending, terminator);
        if (first && chunk.empty() && pending.blank()) {
            // Blanks left over with nothing after them start no reading.
            pending.clear();
            return 0;
        }
        // Blanks that arrive alone may still be the start of a line (a right-aligned code):
        // they wait for the rest like any partial line.
        pending.append(chunk);
        if (cutReading(pending, terminator, result)) return 0;
        // Without the rest of the line by the limit (or with the line gone), the partial
        // reading stays pending for the next call. Line noise that filled the pending text can
        // never end in a reading and would keep out every byte after it, and blanks that nothing
        // followed are no reading either: both go, so that the next line is read as it arrives.
        if (deadline.passed() || com::wait(port, deadline.leftMs()) == rt::WaitResult::Closed) {
            if (pending.blank() || pending.stuck(terminator)) pending.clear();
            return 0;
        }
    }
}

int16_t readLs4000(int port, std::string_view terminatorCodes, int32_t limit,
                   PendingText &pending, std::string &result) {
    return readStandard(port, terminatorCodes, limit, pending, result);
}

int16_t readTest(int port, int32_t limit, PendingText &pending, std::string &result) {
    const com::Exchange exchange(port);
    result.clear();
    const rt::Deadline deadline(limit);
    const rt::Deadline hardStop(std::max<int64_t>(int64_t{limit} * 10, 100));
    for (bool first = true;; first = false) {
        const std::string chunk = takeWaiting(port);
        if (first && rt::isBlank(chunk) && pending.blank()) {
            pending.append(chunk);
            return 0;
        }
        pending.append(chunk);
        const bool quiet = chunk.empty();
        const bool lineGone = quiet && !deadline.passed() &&
                              com::wait(port, deadline.leftMs()) == rt::WaitResult::Closed;
        if ((quiet && deadline.passed()) || lineGone || hardStop.passed() ||
            pending.text().size() >= pending.limit()) {
            result = pending.text();
            pending.clear();
            return 0;
        }
    }
}

}  // namespace qel

// ---- C ABI ------------------------------------------------------------------------------------

extern "C" {

namespace {

using LineReaderFn = int16_t (*)(int, std::string_view, int32_t, qel::PendingText &,
                                 std::string &);

int16_t callLineReader(LineReaderFn fn, int16_t port, const char *terminator,
                       int32_t terminatorLen, int16_t limit, char *pending,
                       int32_t pendingCapacity, char *result, int32_t resultLength) {
    qel::PendingText text(pendingCapacity > 0 ? static_cast<size_t>(pendingCapacity) : 0,
                          std::string(rt::argCString(pending, pendingCapacity)));
    std::string reading;
    int16_t status = fn(port, rt::argText(terminator, terminatorLen), limit, text, reading);
    rt::putCString(pending, pendingCapacity, text.text());
    rt::putFixed(result, resultLength, reading);
    return status;
}

}  // namespace

QEL_API int16_t READ_STANDARD(int16_t port, const char *terminator, int32_t terminatorLen,
                              int16_t limit, char *pending, int32_t pendingCapacity,
                              char *result, int32_t resultLength) {
    return callLineReader(qel::readStandard, port, terminator, terminatorLen, limit, pending,
                          pendingCapacity, result, resultLength);
}

QEL_API int16_t READ_LS4000(int16_t port, const char *terminator, int32_t terminatorLen,
                            int16_t limit, char *pending, int32_t pendingCapacity, char *result,
                            int32_t resultLength) {
    return callLineReader(qel::readLs4000, port, terminator, terminatorLen, limit, pending,
                          pendingCapacity, result, resultLength);
}

QEL_API int16_t READ_TEST(int16_t port, int16_t limit, char *pending, int32_t pendingCapacity,
                          char *result, int32_t capacity) {
    qel::PendingText text(pendingCapacity > 0 ? static_cast<size_t>(pendingCapacity) : 0,
                          std::string(rt::argCString(pending, pendingCapacity)));
    std::string reading;
    int16_t status = qel::readTest(port, limit, text, reading);
    rt::putCString(pending, pendingCapacity, text.text());
    rt::putCString(result, capacity, reading);
    return status;
}

}  // extern "C"

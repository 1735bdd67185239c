/*
 * Drives DataMars and Indala readers over a serial port and exposes them to C callers. Every read
 * hands the shared line loop animal::readLines one of two rule sets. These differ in grammar,
 * collection capacity, whether collected text gets its line ends normalised, and the status
 * reported when nothing came. A talk call clears the result, keeps a com::Exchange on the port
 * across the send, the pause and the read, and then reads the answer. The C wrappers rebuild the
 * pending text from the caller's buffer and write it back afterwards, so that buffer carries
 * unread input from one call to the next.
 */
#include "qel_util/readers/animal_id.h"

#include "qel/readers.h"
#include "qel_util/readers/animal_id_lines.h"
#include "qel_util/readers/line_exchange.h"
#include "qel_util/serial/serial_layer.h"
#include "runtime/texts.h"

namespace qel {
namespace {

// Repeated lines are dropped, unrecognised lines are collected up to kDataMarsCollected bytes with
// their line ends normalised, and the silent status is kLineTimedOut, which talkDataMars turns
// back into kLineRead.
constexpr animal::LineRules kDataMarsRules{
    .grammar = animal::dataMarsLine,
    .dropRepeats = true,
    .collectedCapacity = animal::kDataMarsCollected,
    .normaliseCollection = true,
    .silentStatus = animal::kLineTimedOut,
};

// The collectedAny flag is ignored, so an Indala tag line ends the read even after other lines
// were collected, unlike DataMars.
animal::LineVerdict indalaGrammar(std::string_view line, bool) { return animal::indalaLine(line); }

// Collected Indala lines keep their line ends as received, and the silent status is kLineRead.
constexpr animal::LineRules kIndalaRules{
    .grammar = indalaGrammar,
    .dropRepeats = true,
    .collectedCapacity = animal::kIndalaCollected,
    .normaliseCollection = false,
    .silentStatus = animal::kLineRead,
};

// The reader's answer takes this long to start coming, in hundredths.
constexpr int32_t kDataMarsAnswerDelay = 15;
constexpr int32_t kIndalaAnswerDelay = 10;

// Trims blanks at both ends, then keeps at most kAnimalIdCommandMax (50) characters: "  ABC  "
// gives "ABC", and a 60-character command loses its last 10.
std::string_view talkCommand(std::string_view command) {
    return rt::trim(command).substr(0, kAnimalIdCommandMax);
}

}  // namespace

int16_t readDataMars(int port, std::string_view terminatorCodes, int32_t limit, bool reportTimeOut,
                     PendingText &pending, std::string &result) {
    return animal::readLines(port, terminatorCodes, limit, reportTimeOut, pending, result,
                             kDataMarsRules);
}

int16_t sendDataMars(int port, std::string_view command) {
    std::string line(rt::trimRight(command));
    // DataMars commands need a CR after them: "ABC  " goes out as "ABC\r". The status is always 0.
    line += '\r';
    com::writeText(port, line);
    return 0;
}

int16_t talkDataMars(int port, std::string_view terminatorCodes, std::string_view command,
                     int32_t limit, bool reportTimeOut, PendingText &pending, std::string &result) {
    result.clear();
    command = talkCommand(command);
    // An all-blank command touches neither the port nor the pending text and gives an empty
    // result.
    if (command.empty()) return animal::kLineRead;
    // Held until return, so it spans the send, the pause and the read.
    const com::Exchange exchange(port);
    sendDataMars(port, command);
    animal::pause(kDataMarsAnswerDelay);
    const int16_t status = readDataMars(port, terminatorCodes, limit, reportTimeOut, pending, result);
    // A command exchange has no use for "nothing came yet": that is simply no answer.
    return status == animal::kLineTimedOut ? animal::kLineRead : status;
}

int16_t readIndala(int port, std::string_view terminatorCodes, int32_t limit, bool reportTimeOut,
                   PendingText &pending, std::string &result) {
    return animal::readLines(port, terminatorCodes, limit, reportTimeOut, pending, result,
                             kIndalaRules);
}

int16_t sendIndala(int port, std::string_view command) {
    // Indala commands carry their own line end when they need one.
    com::writeText(port, rt::trimRight(command));
    return 0;
}

int16_t talkIndala(int port, std::string_view terminatorCodes, std::string_view command,
                   int32_t limit, bool reportTimeOut, PendingText &pending, std::string &result) {
    result.clear();
    const com::Exchange exchange(port);
    // Sent even when empty: an Indala reader is asked for its pending answer that way.
    sendIndala(port, talkCommand(command));
    animal::pause(kIndalaAnswerDelay);
    // Unlike talkDataMars, the read's status is returned unchanged.
    return readIndala(port, terminatorCodes, limit, reportTimeOut, pending, result);
}

}  // namespace qel

// ---- C ABI ------------------------------------------------------------------------------------

namespace {

// A capacity of zero or less gives a pending text of size 0, and the text is read from the
// caller's buffer within that capacity.
qel::PendingText pendingOf(const char *pending, int32_t capacity) {
    return qel::PendingText(capacity > 0 ? static_cast<size_t>(capacity) : 0,
                            std::string(rt::argCString(pending, capacity)));
}

using ReadFn = int16_t (*)(int, std::string_view, int32_t, bool, qel::PendingText &,
                           std::string &);
using TalkFn = int16_t (*)(int, std::string_view, std::string_view, int32_t, bool,
                           qel::PendingText &, std::string &);

int16_t callRead(ReadFn fn, int16_t port, const char *terminator, int32_t terminatorLen,
                 int16_t limit, uint8_t reportTimeOut, char *pending, int32_t pendingCapacity,
                 char *result, int32_t resultLength) {
    // Whatever the reader leaves unconsumed stays in this text and is copied back to the caller's
    // pending buffer below.
    qel::PendingText text = pendingOf(pending, pendingCapacity);
    std::string reading;
    const int16_t status = fn(port, rt::argText(terminator, terminatorLen), limit,
                              reportTimeOut != 0, text, reading);
    // Pending goes back as a C string bounded by pendingCapacity, and the reading goes back padded
    // to the fixed width resultLength.
    rt::putCString(pending, pendingCapacity, text.text());
    rt::putFixed(result, resultLength, reading);
    return status;
}

int16_t callTalk(TalkFn fn, int16_t port, const char *terminator, int32_t terminatorLen,
                 const char *command, int32_t commandLen, int16_t limit, uint8_t reportTimeOut,
                 char *pending, int32_t pendingCapacity, char *result, int32_t resultLength) {
    // Same round trip as callRead, with the command text passed in as well.
    qel::PendingText text = pendingOf(pending, pendingCapacity);
    std::string reading;
    const int16_t status = fn(port, rt::argText(terminator, terminatorLen),
                              rt::argText(command, commandLen), limit, reportTimeOut != 0, text,
                              reading);
    rt::putCString(pending, pendingCapacity, text.text());
    rt::putFixed(result, resultLength, reading);
    return status;
}

}  // namespace

extern "C" {

QEL_API int16_t READ_DATAMARS(int16_t port, const char *terminator, int32_t terminatorLen,
                              int16_t limit, uint8_t reportTimeOut, char *pending,
                              int32_t pendingCapacity, char *result, int32_t resultLength) {
    return callRead(qel::readDataMars, port, terminator, terminatorLen, limit, reportTimeOut,
                    pending, pendingCapacity, result, resultLength);
}

// Returns the C++ status, which is always 0.
QEL_API int16_t SEND_DATAMARS(int16_t port, const char *command, int32_t commandLen) {
    return qel::sendDataMars(port, rt::argText(command, commandLen));
}

QEL_API int16_t TALK_DATAMARS(int16_t port, const char *terminator, int32_t terminatorLen,
                              const char *command, int32_t commandLen, int16_t limit,
                              uint8_t reportTimeOut, char *pending, int32_t pendingCapacity,
                              char *result, int32_t resultLength) {
    // The int16_t limit widens to the int32_t the C++ call takes.
    return callTalk(qel::talkDataMars, port, terminator, terminatorLen, command, commandLen, limit,
                    reportTimeOut, pending, pendingCapacity, result, resultLength);
}

QEL_API int16_t READ_INDALA(int16_t port, const char *terminator, int32_t terminatorLen,
                            int16_t limit, uint8_t reportTimeOut, char *pending,
                            int32_t pendingCapacity, char *result, int32_t resultLength) {
    return callRead(qel::readIndala, port, terminator, terminatorLen, limit, reportTimeOut,
                    pending, pendingCapacity, result, resultLength);
}

QEL_API int16_t SEND_INDALA(int16_t port, const char *command, int32_t commandLen) {
    return qel::sendIndala(port, rt::argText(command, commandLen));
}

QEL_API int16_t TALK_INDALA(int16_t port, const char *terminator, int32_t terminatorLen,
                            const char *command, int32_t commandLen, int16_t limit,
                            uint8_t reportTimeOut, char *pending, int32_t pendingCapacity,
                            char *result, int32_t resultLength) {
    return callTalk(qel::talkIndala, port, terminator, terminatorLen, command, commandLen, limit,
                    reportTimeOut, pending, pendingCapacity, result, resultLength);
}

}  // extern "C"

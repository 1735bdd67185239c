/*
 * Sends RVSI text commands ended by CR and collects the reader's answer lines through the shared
 * line exchange, and starts an image transfer that the serial layer's download then carries out.
 * talkRvsi cleans the command, holds the port for the whole exchange, sends, waits out the limit
 * and then collects lines under kRvsiRules into the caller's pending text. The C entry points turn
 * pointer and length pairs into texts, run the exchange, and copy the pending text and the result
 * back into the caller's buffers.
 */
#include "qel_util/readers/rvsi.h"

#include "qel/readers.h"
#include "qel_util/readers/line_exchange.h"
#include "qel_util/serial/serial_layer.h"
#include "runtime/clock.h"
#include "runtime/texts.h"

namespace qel {
namespace {

// No grammar and no repeat removal, so every complete line is collected as received; a silent line
// reports animal::kLineTimedOut.
constexpr animal::LineRules kRvsiRules{
    .grammar = nullptr,
    .dropRepeats = false,
    .collectedCapacity = animal::kRvsiCollected,
    .normaliseCollection = true,
    .silentStatus = animal::kLineTimedOut,
};

// The serial layer's download results are the codes READ_RVSI_DOWNLOAD_IMAGE hands on.
static_assert(com::kDownloadDone == QEL_DOWNLOAD_DONE && com::kDownloadNotOpen == QEL_DOWNLOAD_NOT_OPEN &&
              com::kDownloadBadFile == QEL_DOWNLOAD_BAD_FILE && com::kDownloadNoData == QEL_DOWNLOAD_NO_DATA &&
              com::kDownloadWriteFailed == QEL_DOWNLOAD_WRITE_FAILED &&
              com::kDownloadLineLost == QEL_DOWNLOAD_LINE_LOST);

}  // namespace

// Only trailing blanks are dropped before the CR, so "ABC  " goes out as "ABC\r" while leading
// blanks stay; the result is 0 whatever the write did.
int16_t sendRvsi(int port, std::string_view command) {
    std::string line(rt::trimRight(command));
    line += '\r';
    com::writeText(port, line);
    return 0;
}

// All framing is done by animal::readLines under kRvsiRules; talkRvsi always passes reportTimeOut
// as true.
int16_t readRvsi(int port, std::string_view terminatorCodes, int32_t limit, bool reportTimeOut,
                 PendingText &pending, std::string &result) {
    return animal::readLines(port, terminatorCodes, limit, reportTimeOut, pending, result,
                             kRvsiRules);
}

int16_t talkRvsi(int port, std::string_view terminatorCodes, std::string_view command,
                 int32_t limit, PendingText &pending, std::string &result) {
    // Cleared first, so an empty command returns QEL_READER_OK with an empty result and the
    // pending text untouched.
    result.clear();
    // Trimmed at both ends, then cut to kRvsiCommandMax: a 130-character command sends only its
    // first 100.
    command = rt::trim(command).substr(0, kRvsiCommandMax);
    if (command.empty()) return QEL_READER_OK;
    // Scoped to the whole send, pause and read, not just the read.
    const com::Exchange exchange(port);
    sendRvsi(port, command);
    // The reader answers in its own time: let it talk for the whole limit before reading.
    animal::pause(limit);
    // The same limit serves twice, once as the pause and once for reading, so a call with limit 50
    // can last about twice that.
    return readRvsi(port, terminatorCodes, limit, true, pending, result);
}

int16_t readRvsiDownloadImage(int port, std::string_view command, uint16_t selector,
                              std::string_view textA, std::string_view textB) {
    const com::Exchange exchange(port);
    // The setup runs before the command is checked, so even an empty command that returns
    // QEL_DOWNLOAD_DONE has run it.
    com::downloadSetup(port, 0, 0, 0, 1, 60);
    textA = rt::trimRight(textA).substr(0, kRvsiDownloadTextMax);
    textB = rt::trimRight(textB).substr(0, kRvsiDownloadTextMax);
    // Trimmed at both ends and cut to kRvsiImageCommandMax (20) characters; the two texts above
    // are only right-trimmed and cut to 254.
    command = rt::trim(command).substr(0, kRvsiImageCommandMax);
    if (command.empty()) return QEL_DOWNLOAD_DONE;
    sendRvsi(port, command);
    // This blocks the caller's thread for kRvsiImagePauseMs (3000 ms) before the transfer starts.
    rt::clock().sleepFor(kRvsiImagePauseMs);
    return static_cast<int16_t>(com::download(port, selector, 1, textA, textB));
}

}  // namespace qel

// ---- C ABI ------------------------------------------------------------------------------------

extern "C" {

QEL_API int16_t SEND_RVSI(int16_t port, const char *command, int32_t commandLen) {
    return qel::sendRvsi(port, rt::argText(command, commandLen));
}

QEL_API int16_t TALK_RVSI(int16_t port, const char *terminator, int32_t terminatorLen,
                          const char *command, int32_t commandLen, int16_t limit, char *pending,
                          int32_t pendingCapacity, char *result, int32_t resultLength) {
    // A capacity of zero or less gives a pending limit of 0, so nothing can stay pending;
    // otherwise the buffer's current text is the starting pending text, cut to capacity - 1.
    qel::PendingText text(pendingCapacity > 0 ? static_cast<size_t>(pendingCapacity) : 0,
                          std::string(rt::argCString(pending, pendingCapacity)));
    std::string reading;
    const int16_t status = qel::talkRvsi(port, rt::argText(terminator, terminatorLen),
                                         rt::argText(command, commandLen), limit, text, reading);
    // Written back whatever the status, so a partial line carries over into the next call.
    rt::putCString(pending, pendingCapacity, text.text());
    rt::putFixed(result, resultLength, reading);
    return status;
}

// The two unnamed int16_t parameters are accepted and ignored.
QEL_API int16_t READ_RVSI_DOWNLOAD_IMAGE(int16_t port, const char *command, int32_t commandLen,
                                         uint16_t selector, int16_t, const char *textA,
                                         int32_t textALen, const char *textB, int32_t textBLen,
                                         int16_t) {
    return qel::readRvsiDownloadImage(port, rt::argText(command, commandLen), selector,
                                      rt::argText(textA, textALen), rt::argText(textB, textBLen));
}

}  // extern "C"

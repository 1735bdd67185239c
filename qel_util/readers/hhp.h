// HHP cordless-scanner base stations: scanner lines with result codes, host commands that begin
// with SYN, the "HHP_ERROR[" marker with the bilingual messages, and the consultation of a base.
// C++ face of SEND_HHP and SEND_READ_HHP3875; readHhp serves the read dispatcher's "HHP" row and
// consultHhp the configuration entry point CONSULT_BASE. The pure parts (codes, marker, the joined
// scanner list) are separate so that they can be fuzzed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "qel/readers.h"
#include "qel_util/serial/line_framing.h"

namespace qel {

constexpr int32_t kHhpDispatchLimit = 500;  // hundredths
constexpr int32_t kHhpReadyLimit = 500;     // how long a consultation waits for the base's CTS
constexpr size_t kHhpWorkText = 25000;      // longest consultation report
constexpr size_t kHhpIdLength = 4;

// SEND_READ_HHP3875 statuses besides the acknowledgement codes the base sends (QEL_HHP_OVERWRITTEN,
// QEL_HHP_TOO_MUCH_DATA, QEL_HHP_ID_OUT_OF_RANGE, QEL_HHP_ID_INVALID).
constexpr int16_t kHhpAckTimedOut = QEL_HHP_NO_ACK;
// An error code the acknowledgement table does not know (0 included): reported as a failure, not
// as the success status 0, so that a consultation does not go on with a scanner that refused.
constexpr int16_t kHhpAckOtherError = QEL_HHP_OTHER_ERROR;

namespace hhp {

// The integer at the start of the text after the first (or last) comma; 0 when there is no comma
// or no integer there. Saturates instead of overflowing.
int64_t codeAfterFirstComma(std::string_view line);
int64_t codeAfterLastComma(std::string_view line);

// "HHP_ERROR[" code "]" and the message of a host-command code (READ_HHP) or an acknowledgement
// code (SEND_READ_HHP3875) in the language; a code outside the table gives the message of the line
// itself, which is "ERREUR" unless the line happens to be a known text.
std::string hostCommandError(int64_t code, std::string_view line, int32_t language);
std::string acknowledgementError(int64_t code, std::string_view line, int32_t language);
// "HHP_ERROR[0]" and the time-out message in the language.
std::string timeoutMessage(int32_t language);

// True when the line (trailing blanks removed) holds "S" followed by the identifier.
bool mentionsScanner(std::string_view line, std::string_view id);

// The joined scanners of a base's answer to the joined-scanners query: n is character 7; the
// identifiers are the last four of characters p to p + 7 for p = 7, 14, 21, ... with ",4," taken
// out, as long as exactly four remain.
struct JoinedScanners {
    int n = 0;
    std::vector<std::string> ids;
};
JoinedScanners parseJoinedScanners(std::string_view reply);

// The report part of a consultation for the joined scanners.
std::string scannerReport(const JoinedScanners &joined);

}  // namespace hhp

// Sends the text, trailing blanks removed.
void sendHhp(int port, std::string_view text);

// One scanner line. Mode 0 empties a successful line, 1 removes its first 11 characters, any other
// keeps it. Returns QEL_READER_OK (a line, or nothing waiting and nothing pending) or
// QEL_READER_FAILED (time limit: the time-out message; or an error code: the marked message, the
// pending text emptied).
int16_t readHhp(int port, std::string_view id, std::string_view terminatorCodes, int32_t limit,
                int mode, int32_t language, std::string &result, PendingText &pending);

// Sends data to one scanner (every VT in the command replaced by the identifier, characters 1-4 of
// idText) and waits for its acknowledgement line ended by CR LF. Returns a QEL_HHP_* status
// (qel/readers.h).
int16_t sendReadHhp3875(int port, std::string_view command, std::string_view idText, int32_t limit,
                        int32_t language, PendingText &pending, std::string &result);

// The consultation of a base: identifier, joined scanners, each scanner's consult answer, as a
// report in `result` (lines separated by CR LF, at most kHhpWorkText bytes).
int16_t consultHhp(int port, std::string_view terminatorCodes, int32_t limit, int32_t language,
                   PendingText &pending, std::string &result);

}  // namespace qel

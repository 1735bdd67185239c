// The read loop shared by the line-speaking readers (DataMars, Indala, RVSI): lines are cut out of
// the caller's pending text as they complete, each one either ends the read (a tag number, a
// command answer) or is collected, and the collection comes back once the reader has been silent
// for the time limit.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "qel/readers.h"
#include "qel_util/readers/animal_id_lines.h"
#include "qel_util/serial/line_framing.h"

namespace qel::animal {

// Statuses of a read (qel/readers.h).
// a tag number, an answer, a collection, or nothing waiting
constexpr int16_t kLineRead = QEL_READER_OK;
constexpr int16_t kLineRefused = QEL_READER_FAILED;   // a refusal, "Invalid Number", or "Timed Out"
constexpr int16_t kLineTimedOut = QEL_READER_SILENT;  // nothing complete in time, time-out not reported

struct LineRules {
    // Meaning of a complete line; nullptr: every line is collected (RVSI).
    LineVerdict (*grammar)(std::string_view line, bool collectedAny) = nullptr;
    bool dropRepeats = false;
    size_t collectedCapacity = kDataMarsCollected;
    bool normaliseCollection = true;      // DataMars and RVSI; Indala returns it as gathered
    int16_t silentStatus = kLineTimedOut;  // nothing complete, time-out not reported (Indala: 0)
};

// One read. Returns at once with status 0 and an empty result when nothing waits and nothing is
// pending. Otherwise waits on the port (never spins) until a line ends the read, or the reader has
// sent no complete line for `limit` hundredths, or the line is lost. A reader that never falls
// silent is cut off at ten times the limit (at least one second) from the start of the call, and
// what was collected so far is returned. A pending text that is full without holding a terminator
// can never complete a line: it is emptied when the read gives up, so that the port recovers.
int16_t readLines(int port, std::string_view terminatorCodes, int32_t limit, bool reportTimeOut,
                  PendingText &pending, std::string &result, const LineRules &rules);

// Everything waiting on the port (at most 999 bytes a pass), appended to the pending text; the
// number of bytes taken from the port.
int takeWaiting(int port, PendingText &pending);

// A pause that lets the reader answer; the processor is free meanwhile.
void pause(int32_t hundredths);

}  // namespace qel::animal

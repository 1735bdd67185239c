/*
 * Runs the shared line read: each pass moves what waits on the port into the caller's pending text
 * and cuts at most one complete line. The grammar may end the read with that line, or it is
 * collected. Two deadlines run together: one reset by each line and a fixed hard stop.
 */
#include "qel_util/readers/line_exchange.h"

#include <algorithm>

#include "qel_util/serial/serial_layer.h"
#include "runtime/clock.h"

namespace qel::animal {

int takeWaiting(int port, PendingText &pending) {
    std::string chunk;
    const int n = com::readAll(port, chunk);
    pending.append(chunk);
    return n;
}

void pause(int32_t hundredths) {
    // Converts hundredths to milliseconds, so 5 sleeps 50 ms; zero or a negative value does not
    // sleep.
    if (hundredths > 0) rt::clock().sleepFor(int64_t{hundredths} * 10);
}

int16_t readLines(int port, std::string_view terminatorCodes, int32_t limit, bool reportTimeOut,
                  PendingText &pending, std::string &result, const LineRules &rules) {
    const com::Exchange exchange(port);
    result.clear();
    std::string collected;
    const std::string terminator = terminatorOf(terminatorCodes);
    rt::Deadline deadline(limit);
    // Measured in hundredths like the limit: a limit of 50 gives 500, a limit of 5 gives 50, which
    // is raised to 100.
    const rt::Deadline hardStop(std::max<int64_t>(int64_t{limit} * 10, 100));
    for (bool first = true;; first = false) {
        const int taken = takeWaiting(port, pending);
        if (first && taken == 0 && pending.text().empty()) return kLineRead;
        std::string line;
        if (takeLine(pending, terminator, line, rules.dropRepeats)) {
            if (rules.grammar != nullptr) {
                LineVerdict verdict = rules.grammar(line, !collected.empty());
                if (verdict.ends) {
                    result = std::move(verdict.text);
                    return verdict.status;
                }
            }
            collect(collected, line, rules.collectedCapacity);
            // Every line the reader sends gives it another full limit to go on talking.
            deadline = rt::Deadline(limit);
            // Checked after each line, so a reader that never falls silent still stops.
            if (hardStop.passed()) break;
            continue;
        }
        if (deadline.passed() || hardStop.passed()) break;
        // Waits only until whichever deadline comes first.
        if (com::wait(port, std::min(deadline.leftMs(), hardStop.leftMs())) ==
            rt::WaitResult::Closed)
            break;
    }
    if (pending.stuck(terminator)) pending.clear();
    if (collected.empty()) {
        if (reportTimeOut) {
            result = kTimedOut;
            return kLineRefused;
        }
        return rules.silentStatus;
    }
    result = rules.normaliseCollection ? normaliseLineEnds(collected) : collected;
    return kLineRead;
}

}  // namespace qel::animal

/*
 * Talks to HHP base stations over a serial port and turns their replies into results or marked
 * error messages. The pure helpers in hhp parse the code after a comma, look codes up in two
 * message tables, test whether a line names a scanner, and decode the joined-scanners answer.
 * readHhp and sendReadHhp3875 cut lines out of the caller's pending text until one ends the read
 * or the deadline passes. consultHhp chains these steps: it waits for CTS, asks for the base
 * identifier and the joined scanners, then for each scanner sends data, awaits its
 * acknowledgement, runs the consult command and reads its line. Each public call holds a
 * com::Exchange on the port for its whole run.
 */
#include "qel_util/readers/hhp.h"

#include <algorithm>
#include <array>

#include "qel/readers.h"
#include "qel_util/readers/line_exchange.h"
#include "qel_util/serial/messages.h"
#include "qel_util/serial/port_io.h"
#include "qel_util/serial/serial_layer.h"
#include "runtime/clock.h"
#include "runtime/texts.h"

namespace qel {
namespace hhp {
namespace {

// Pairs a base code with the French text that commMessageText takes as its lookup key.
struct CodeText {
    int64_t code;
    std::string_view french;
};

// Messages are looked up by their French text, as the message table stores them.
constexpr std::array kHostCommandCodes{
    CodeText{-1, "Commande h\xF4te non reconnue"},
    CodeText{-2, "caract\xE8re \xE9tranger trouv\xE9 suite \xE0 une commande valide de l'h\xF4te"},
    CodeText{-3, "il manque une parenth\xE8se gauche dans la commande"},
    CodeText{-4, "il manque une parenth\xE8se droite dans la commande"},
    CodeText{-5, "il manque un param\xE8tre cha\xEEne dans la commande"},
    CodeText{-6, "il manque un param\xE8tre num\xE9rique dans la commande"},
    CodeText{-7, "il manque un nom de descripteur pour un param\xE8tre dans la commande"},
    CodeText{-8, "il manque une virgule dans la commande"},
    CodeText{-9, "il n'y a pas assez de m\xE9moire disponilbe pour ex\xE9" "cuter la commande"},
    CodeText{-10, "le nom de la routine n'est pas reconnu"},
    CodeText{-11, "la commande contient une virgule invalide"},
    CodeText{-200, "ID du scanner valide, mais possiblement hors de port\xE9" "e"},
    CodeText{-201, "ID du scanner invalide"},
};

// Codes a base may put at the end of an acknowledgement line.
constexpr std::array kAcknowledgementCodes{
    CodeText{-1, "R\xE9" "ception r\xE9ussite, mais des donn\xE9" "es non lues ont \xE9t\xE9 \xE9"
                 "cras\xE9" "es pour faire de la place aux nouvelles donn\xE9" "es"},
    CodeText{-2, "Qt\xE9 de donn\xE9" "es trop grande"},
    CodeText{-200, "ID du scanner valide, mais possiblement hors de port\xE9" "e"},
    CodeText{-201, "ID du scanner invalide"},
};

constexpr std::string_view kTimeout = "D\xE9lai d'inactivit\xE9 exc\xE9" "d\xE9";

// The whole table is scanned, so a later row with the same code would win. A code with no row
// keeps the line itself as the key. For example, code -8 gives "HHP_ERROR[-8]" followed by that
// row's message in the requested language.
template <size_t N>
std::string marked(const std::array<CodeText, N> &table, int64_t code, std::string_view line,
                   int32_t language) {
    std::string_view french = line;
    for (const CodeText &row : table)
        if (row.code == code) french = row.french;
    return "HHP_ERROR[" + std::to_string(code) + "]" + commMessageText(language, french);
}

// No comma gives 0, which readHhp and sendReadHhp3875 treat as an error because they require 1 or
// more. For "S0001,1" the text after the comma starts with 1.
int64_t codeAt(std::string_view line, size_t comma) {
    if (comma == std::string_view::npos) return 0;
    return rt::numericValue(line.substr(comma + 1));
}

}  // namespace

int64_t codeAfterFirstComma(std::string_view line) { return codeAt(line, line.find(',')); }
int64_t codeAfterLastComma(std::string_view line) { return codeAt(line, line.rfind(',')); }

std::string hostCommandError(int64_t code, std::string_view line, int32_t language) {
    return marked(kHostCommandCodes, code, line, language);
}

std::string acknowledgementError(int64_t code, std::string_view line, int32_t language) {
    return marked(kAcknowledgementCodes, code, line, language);
}

std::string timeoutMessage(int32_t language) {
    return "HHP_ERROR[0]" + commMessageText(language, kTimeout);
}

// The match can fall anywhere in the line, not only at its start.
bool mentionsScanner(std::string_view line, std::string_view id) {
    std::string wanted = "S";
    wanted += id;
    return rt::trimRight(line).find(wanted) != std::string_view::npos;
}

// Character 7 (index 6) is read as a single-digit count. The identifiers are taken separately, so
// n and ids.size() can differ; scannerReport prints both as they are.
JoinedScanners parseJoinedScanners(std::string_view reply) {
    JoinedScanners joined;
    if (reply.size() < 7) return joined;
    joined.n = static_cast<int>(rt::numericValue(reply.substr(6, 1)));
    if (joined.n == 0) return joined;
    // The loop condition p <= size keeps p - 1 inside the reply. substr then clamps the
    // 8-character window at the end of the text.
    for (size_t p = 7; p <= reply.size(); p += 7) {
        std::string_view window = reply.substr(p - 1, 8);
        // The last four characters are taken before ",4," is removed. A final window shorter than
        // four characters stays whole, fails the size check and ends the list. The first piece
        // that does not trim to exactly four characters stops the scan.
        if (window.size() > kHhpIdLength) window = window.substr(window.size() - kHhpIdLength);
        std::string piece(window);
        for (size_t at; (at = piece.find(",4,")) != std::string::npos;) piece.erase(at, 3);
        const std::string_view id = rt::trim(piece);
        if (id.size() != kHhpIdLength) break;
        joined.ids.emplace_back(id);
    }
    return joined;
}

std::string scannerReport(const JoinedScanners &joined) {
    // The zero case has no CR LF; consultHhp adds one after either form.
    if (joined.n == 0) return "Scanner = 0";
    std::string report = "Scanner = " + std::to_string(joined.n) + "\r\n";
    for (size_t i = 0; i < joined.ids.size(); ++i)
        report += "Scanner # " + std::to_string(i + 1) + " = ID " + joined.ids[i] + "\r\n";
    return report;
}

}  // namespace hhp

namespace {

constexpr std::string_view kAckTerminator = "\r\n";

// Cuts the first line ended by the terminator out of the pending text; with an empty terminator
// whatever is pending is the line. The line readers' cut, without their repeat removal.
bool cutLine(PendingText &pending, std::string_view terminator, std::string &line) {
    // Passing false keeps repeated lines, because each HHP line carries its own code.
    return animal::takeLine(pending, terminator, line, false);
}

// A query's answer is never there the instant the query has gone out: give the base up to the
// limit to start answering before its reply is read, or the consultation would end at once.
void awaitAnswer(int port, int32_t limit) {
    const com::Exchange exchange(port);
    // If bytes already wait, the answer has begun; otherwise a single wait, bounded by the limit,
    // lets it start.
    if (com::count(port) > 0) return;
    com::wait(port, rt::Deadline(limit).leftMs());
}

// Replaces one character with a string, for example ',' with CR LF in the consultation report.
std::string replaceAll(std::string_view text, char what, std::string_view with) {
    std::string out;
    for (char c : text) {
        if (c == what)
            out += with;
        else
            out.push_back(c);
    }
    return out;
}

}  // namespace

void sendHhp(int port, std::string_view text) { com::writeText(port, rt::trimRight(text)); }

int16_t readHhp(int port, std::string_view id, std::string_view terminatorCodes, int32_t limit,
                int mode, int32_t language, std::string &result, PendingText &pending) {
    const com::Exchange exchange(port);
    const std::string terminator = terminatorOf(terminatorCodes);
    result.clear();
    int16_t status = QEL_READER_OK;
    const rt::Deadline deadline(limit);
    for (bool first = true;; first = false) {
        const int taken = animal::takeWaiting(port, pending);
        // Returns at once on the first pass when the port gave nothing and nothing is pending:
        // QEL_READER_OK with an empty result.
        if (first && taken == 0 && pending.text().empty()) return QEL_READER_OK;
        if (cutLine(pending, terminator, result)) break;
        // A closed port ends the read like a time-out.
        if (deadline.passed() ||
            com::wait(port, deadline.leftMs()) == rt::WaitResult::Closed) {
            // Line noise that filled the pending text can never end in a line, and would keep
            // out every line after it.
            if (pending.stuck(terminator)) pending.clear();
            result = hhp::timeoutMessage(language);
            status = QEL_READER_FAILED;
            break;
        }
    }
    // A line that does not name "S" plus the identifier is returned unchanged with the status so
    // far. The same applies to the time-out message when it lacks that text.
    if (!hhp::mentionsScanner(result, id)) return status;
    const int64_t code = hhp::codeAfterFirstComma(result);
    if (code >= 1) {
        if (mode == 0) result.clear();
        else if (mode == 1) result.erase(0, std::min<size_t>(11, result.size()));
        return QEL_READER_OK;
    }
    // On an error code the pending text is emptied, so the next read starts fresh.
    pending.clear();
    result = hhp::hostCommandError(code, result, language);
    return QEL_READER_FAILED;
}

int16_t sendReadHhp3875(int port, std::string_view command, std::string_view idText, int32_t limit,
                        int32_t language, PendingText &pending, std::string &result) {
    // consultHhp passes the identifier followed by the terminator codes; only the first four
    // characters are kept as the identifier.
    const std::string_view id = idText.substr(0, kHhpIdLength);
    const com::Exchange exchange(port);
    com::writeText(port, replaceAll(rt::trimRight(command), '\x0B', id));
    result.clear();
    const rt::Deadline deadline(limit);
    for (;;) {
        animal::takeWaiting(port, pending);
        std::string line;
        // Drains every complete line already pending before waiting again, so several queued lines
        // cost no extra wait.
        while (cutLine(pending, kAckTerminator, line)) {
            // Lines of other scanners are not this acknowledgement.
            if (!hhp::mentionsScanner(line, id)) continue;
            const int64_t code = hhp::codeAfterLastComma(line);
            if (code >= 1) return QEL_HHP_ACKNOWLEDGED;
            pending.clear();
            result = hhp::acknowledgementError(code, line, language);
            // These four base codes come back as the status itself; 0 and unknown codes fall to
            // kHhpAckOtherError.
            if (code == QEL_HHP_OVERWRITTEN || code == QEL_HHP_TOO_MUCH_DATA ||
                code == QEL_HHP_ID_OUT_OF_RANGE || code == QEL_HHP_ID_INVALID)
                return static_cast<int16_t>(code);
            return kHhpAckOtherError;
        }
        if (deadline.passed() || com::wait(port, deadline.leftMs()) == rt::WaitResult::Closed) {
            if (pending.stuck(kAckTerminator)) pending.clear();
            result = hhp::timeoutMessage(language);
            return kHhpAckTimedOut;
        }
    }
}

int16_t consultHhp(int port, std::string_view terminatorCodes, int32_t limit, int32_t language,
                   PendingText &pending, std::string &result) {
    const com::Exchange exchange(port);
    result.clear();
    int16_t status = QEL_READER_OK;
    // The base raises CTS once it can take host commands. Its modem lines give no event to wait
    // on, so look again every 10 ms.
    const rt::Deadline ready(kHhpReadyLimit);
    // theDeviceIsReady returns a bit mask; only its CTS bit is tested here.
    while ((theDeviceIsReady(port) & QEL_READY_CTS) == 0) {
        if (ready.passed()) {
            result = hhp::timeoutMessage(language);
            return QEL_READER_FAILED;  // a base that never became ready is a failure, not an empty success
        }
        rt::clock().sleepFor(10);
    }

    std::string work;
    sendHhp(port, "\x16M\rBASEID?.");
    awaitAnswer(port, limit);
    // An empty identifier reply ends the consultation with the standard reader's status. The
    // pending text is cleared after each step so leftovers do not mix into the next reply.
    status = readStandard(port, "6", limit, pending, work);
    pending.clear();
    if (work.empty()) return status;
    result = work + "\r\n";

    sendHhp(port, "\x16NSBASE,HCMDJOINEDSCANNERS\r");
    awaitAnswer(port, limit);
    readStandard(port, "13", limit, pending, work);
    pending.clear();
    if (work.empty()) return status;
    const hhp::JoinedScanners joined = hhp::parseJoinedScanners(work);
    result += hhp::scannerReport(joined) + "\r\n";

    // A scanner whose acknowledgement is not 0 is skipped. Its status is kept and is returned if
    // it is the last one.
    for (const std::string &id : joined.ids) {
        const std::string data = "\x16NS" + id + ",HDATHHP_EXIT" + std::to_string(language) + "\r";
        status = sendReadHhp3875(port, data, id + std::string(terminatorCodes), limit, language,
                                 pending, work);
        if (status != 0) continue;
        pending.clear();
        // Flushes the port before the execute command so its reply is not mixed with earlier
        // bytes.
        com::flush(port);
        sendHhp(port, "\x16NS" + id + ",HCMDExecute(ConsulteHHP)\r");
        awaitAnswer(port, limit);
        // Mode 1 drops the first 11 characters of the consult line before the commas become line
        // ends.
        status = readHhp(port, id, terminatorCodes, limit, 1, language, work, pending);
        pending.clear();
        result += replaceAll(rt::trimRight(work), ',', "\r\n") + "\r\n";
        // Stops asking further scanners once the report reaches the limit. The report is then cut
        // to exactly kHhpWorkText bytes.
        if (result.size() >= kHhpWorkText) break;
    }
    if (result.size() > kHhpWorkText) result.resize(kHhpWorkText);
    return status;
}

}  // namespace qel

// ---- C ABI ------------------------------------------------------------------------------------

extern "C" {

QEL_API void SEND_HHP(int16_t port, const char *text, int32_t len) {
    qel::sendHhp(port, rt::argText(text, len));
}

QEL_API int16_t SEND_READ_HHP3875(int16_t port, const char *command, int32_t commandLen,
                                  const char *idText, int32_t idTextLen, int16_t limit,
                                  int32_t language, char *pending, int32_t pendingCapacity,
                                  char *result, int32_t resultLength) {
    // A negative capacity becomes 0. The caller's buffer is read as a C string, and the remaining
    // text is written back at the end so that the next call resumes with it.
    qel::PendingText text(pendingCapacity > 0 ? static_cast<size_t>(pendingCapacity) : 0,
                          std::string(rt::argCString(pending, pendingCapacity)));
    std::string reading;
    const int16_t status =
        qel::sendReadHhp3875(port, rt::argText(command, commandLen), rt::argText(idText, idTextLen),
                             limit, language, text, reading);
    rt::putCString(pending, pendingCapacity, text.text());
    rt::putFixed(result, resultLength, reading);
    return status;
}

}  // extern "C"

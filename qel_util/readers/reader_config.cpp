/*
 * Runs a reader type's command exchanges for a host program. Both C++ entry points match on the
 * type text after trimming trailing blanks and upper-casing, then call the talk function for
 * INDALA, DATAMARS or MICROCODE, or, in consultBase only, the HHP consultation. initBase cuts the
 * command list into lines and runs one exchange per line. Every exchange shares the same
 * PendingText and result, and only the last line's status is returned. The C ABI wrappers load the
 * caller's pending buffer into a PendingText bounded by its capacity, call the C++ entry point,
 * then write the pending text back and the reading into the result buffer.
 */
#include "qel_util/readers/reader_config.h"

#include "qel/readers.h"
#include "qel_util/readers/animal_id.h"
#include "qel_util/readers/hhp.h"
#include "qel_util/readers/rvsi.h"
#include "qel_util/serial/serial_layer.h"
#include "runtime/texts.h"

namespace qel {
namespace {

constexpr int32_t kMicrocodeLimit = 50;
constexpr int32_t kHhpConsultLimit = 50;

// The exchange INIT_BASE runs for one line; false for a type that has none.
bool initExchange(int port, std::string_view key, std::string_view codes, std::string_view line,
                  PendingText &pending, std::string &result, int16_t &status) {
    // HHP has no branch here, so an HHP list, like one for an unknown type, sends nothing and
    // leaves status 0 for each line.
    if (key == "INDALA")
        status = talkIndala(port, codes, line, kAnimalIdInitLimitIndala, false, pending, result);
    else if (key == "DATAMARS")
        status = talkDataMars(port, codes, line, kAnimalIdInitLimitDataMars, false, pending, result);
    else if (key == "MICROCODE")
        status = talkRvsi(port, codes, line, kMicrocodeLimit, pending, result);
    else
        return false;
    return true;
}

}  // namespace

int16_t initBase(int port, std::string_view type, std::string_view terminatorCodes,
                 std::string_view commands, PendingText &pending, std::string &result) {
    const std::string key = rt::toUpper1252(rt::trimRight(type));
    // Only the first kCommandListMax (1000) characters are looked at, so a longer list is cut,
    // possibly in the middle of a line.
    std::string_view work = commands.substr(0, kCommandListMax);
    int16_t status = 0;
    const com::Exchange exchange(port);
    // A fixed-length list is blank-padded: blanks after the last line feed are not one more
    // (empty) line, whose 0 would hide the last command's status.
    while (!rt::isBlank(work)) {
        // Trace for "A\nB  ": the first pass takes line "A" and leaves "B  "; the second finds no
        // LF, takes "B" and leaves nothing, so B's status is returned.
        const size_t lf = work.find('\n');
        const std::string_view line = rt::trimRight(work.substr(0, lf));
        work = lf == std::string_view::npos ? std::string_view() : work.substr(lf + 1);
        // An empty line between commands only resets the status; a later line overwrites it again.
        if (line.empty()) {
            status = 0;
            continue;
        }
        if (!initExchange(port, key, terminatorCodes, line, pending, result, status)) status = 0;
    }
    return status;
}

int16_t consultBase(int port, std::string_view type, std::string_view terminatorCodes,
                    std::string_view command, int32_t language, PendingText &pending,
                    std::string &result) {
    // Trimming and upper-casing let "hhp  " match "HHP".
    const std::string key = rt::toUpper1252(rt::trimRight(type));
    if (key == "INDALA")
        return talkIndala(port, terminatorCodes, command, kAnimalIdConsultLimit, true, pending,
                          result);
    if (key == "DATAMARS")
        return talkDataMars(port, terminatorCodes, command, kAnimalIdConsultLimit, true, pending,
                            result);
    if (key == "MICROCODE")
        return talkRvsi(port, terminatorCodes, command, kMicrocodeLimit, pending, result);
    // The HHP consultation is given no command text: it takes the language instead, and `command`
    // is ignored.
    if (key == "HHP")
        return consultHhp(port, terminatorCodes, kHhpConsultLimit, language, pending, result);
    // An unknown type sends nothing and leaves `result` as it was.
    return 0;
}

}  // namespace qel

// ---- C ABI ------------------------------------------------------------------------------------

extern "C" {

QEL_API int16_t INIT_BASE(int16_t port, const char *type, int32_t typeLen, const char *terminator,
                          int32_t terminatorLen, char *commands, int32_t commandsLength,
                          char *pending, int32_t pendingCapacity, char *result,
                          int32_t resultLength) {
    // A zero or negative capacity gives a PendingText with no room; the old pending text is read
    // as a C string within the capacity.
    qel::PendingText text(pendingCapacity > 0 ? static_cast<size_t>(pendingCapacity) : 0,
                          std::string(rt::argCString(pending, pendingCapacity)));
    std::string reading;
    const int16_t status =
        qel::initBase(port, rt::argText(type, typeLen), rt::argText(terminator, terminatorLen),
                      rt::argText(commands, commandsLength), text, reading);
    // The leftover text goes back into the caller's buffer, so the next call on this port starts
    // from it.
    rt::putCString(pending, pendingCapacity, text.text());
    rt::putFixed(result, resultLength, reading);
    return status;
}

QEL_API int16_t CONSULT_BASE(int16_t port, const char *type, int32_t typeLen,
                             const char *terminator, int32_t terminatorLen, const char *command,
                             int32_t commandLen, int32_t language, char *pending,
                             int32_t pendingCapacity, char *result, int32_t resultLength) {
    qel::PendingText text(pendingCapacity > 0 ? static_cast<size_t>(pendingCapacity) : 0,
                          std::string(rt::argCString(pending, pendingCapacity)));
    std::string reading;
    const int16_t status = qel::consultBase(port, rt::argText(type, typeLen),
                                            rt::argText(terminator, terminatorLen),
                                            rt::argText(command, commandLen), language, text,
                                            reading);
    rt::putCString(pending, pendingCapacity, text.text());
    rt::putFixed(result, resultLength, reading);
    return status;
}

}  // extern "C"

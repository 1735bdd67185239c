// Fuzzes the line grammars of the reader protocols: the input is at once a pending text cut into
// lines (DataMars, Indala and RVSI rules), a line for each grammar, a base station's joined-scanner
// answer and a scanner line with a result code. Any broken invariant aborts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "qel_util/readers/animal_id_lines.h"
#include "qel_util/readers/hhp.h"
#include "qel_util/serial/line_framing.h"

namespace {

namespace animal = qel::animal;

void check(bool ok) {
    if (!ok) std::abort();
}

void checkVerdict(const animal::LineVerdict &v, std::string_view line) {
    if (!v.ends) return;
    check(v.status == 0 || v.status == 1);
    check(v.text.size() <= line.size() || v.text == animal::kInvalidNumber);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string_view in(reinterpret_cast<const char *>(data), size);
    const std::string_view terminator = in.empty() ? std::string_view("\r\n")
                                                   : in.substr(0, 1 + (static_cast<uint8_t>(in[0]) % 2));

    // Lines out of a pending text of the dispatcher's capacity: every pass shrinks it, nothing
    // grows past its capacity, and the loop ends.
    qel::PendingText pending(1000, std::string(in));
    check(pending.text().size() <= 999);
    std::string collected;
    for (int guard = 0;; ++guard) {
        check(guard <= 1000);
        const size_t before = pending.text().size();
        std::string line;
        if (!animal::takeLine(pending, terminator, line, (guard % 2) == 0)) break;
        check(pending.text().size() + line.size() + terminator.size() <= before ||
              terminator.empty());
        checkVerdict(animal::dataMarsLine(line, !collected.empty()), line);
        checkVerdict(animal::indalaLine(line), line);
        animal::collect(collected, line, animal::kDataMarsCollected);
        check(collected.size() <= animal::kDataMarsCollected - 1);
    }
    const std::string normal = animal::normaliseLineEnds(collected);
    check(normal.find('\n') == std::string::npos ||
          normal.find("\r\n") != std::string::npos);

    // A valid check is only ever given to fifteen digits.
    if (animal::checkDigitsValid(in)) {
        check(animal::looksLikeTagLine(in));
        for (char c : in.substr(0, 15)) check(c >= '0' && c <= '9');
    }

    // HHP: the joined scanners are four-character identifiers, never more than the answer holds.
    const qel::hhp::JoinedScanners joined = qel::hhp::parseJoinedScanners(in);
    check(joined.n >= 0 && joined.n <= 9);
    check(joined.ids.size() <= in.size() / 7 + 1);
    for (const std::string &id : joined.ids) check(id.size() == 4);
    const std::string report = qel::hhp::scannerReport(joined);
    check(report.rfind("Scanner = ", 0) == 0);
    const int64_t code = qel::hhp::codeAfterFirstComma(in);
    const std::string marked = qel::hhp::hostCommandError(code, in, 2);
    check(marked.rfind("HHP_ERROR[", 0) == 0);
    (void)qel::hhp::acknowledgementError(qel::hhp::codeAfterLastComma(in), in, 1);
    (void)qel::hhp::mentionsScanner(in, in.substr(0, 4));
    return 0;
}

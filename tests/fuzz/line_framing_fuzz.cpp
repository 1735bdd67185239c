// Fuzzes the framing of terminator-ended readings: the terminator codes, a pending-text
// capacity and a stream of chunks, all taken from the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "qel_util/serial/line_framing.h"
#include "qel_util/text/text_replace.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string_view in(reinterpret_cast<const char *>(data), size);
    // Layout: capacity byte, terminator codes up to the first 0x01, then chunks separated by 0x02.
    if (in.empty()) return 0;
    const size_t capacity = static_cast<unsigned char>(in[0]) * 4 + 1;
    in.remove_prefix(1);
    const size_t codesEnd = in.find('\x01');
    const std::string_view codes = in.substr(0, codesEnd);
    in = codesEnd == std::string_view::npos ? std::string_view{} : in.substr(codesEnd + 1);

    const std::string terminator = qel::terminatorOf(codes);
    if (terminator.size() > 19) std::abort();
    qel::PendingText pending(capacity);
    std::string reading;
    while (!in.empty()) {
        const size_t cut = in.find('\x02');
        pending.append(in.substr(0, cut));
        in = cut == std::string_view::npos ? std::string_view{} : in.substr(cut + 1);
        while (qel::cutReading(pending, terminator, reading)) {
            if (pending.text().size() > pending.limit()) std::abort();
            if (!terminator.empty() && reading.find(terminator) != std::string::npos) std::abort();
            if (terminator.empty()) break;
        }
        if (pending.text().size() > pending.limit()) std::abort();
    }
    // The replacement routines on the same bytes.
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    const std::string_view target = text.substr(0, size / 3);
    const std::string replaced = qel::remplace(text, target, text.substr(size / 3, size / 4));
    const std::string run = qel::remplaceConsecutif(text, target, "");
    if (run.size() > 9999) std::abort();
    (void)replaced;
    return 0;
}

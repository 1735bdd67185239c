#include "qel_util/text/text_replace.h"

#include <cstdint>

#include "qel/serial.h"
#include "runtime/texts.h"

namespace qel {
namespace {

constexpr size_t kTranslatedMax = 19;    // characters a terminator can hold
constexpr size_t kTranslatedWidth = 20;  // blank-padded width handed back
constexpr size_t kConsecutiveMax = 9999;

}  // namespace

std::string translateChr(std::string_view codes) {
    codes = rt::trimRight(codes);
    std::string out;
    size_t start = 0;
    while (out.size() < kTranslatedMax) {
        const size_t amp = codes.find('&', start);
        const size_t pieceLength = amp == std::string_view::npos ? amp : amp - start;
        const int64_t value = rt::numericValue(codes.substr(start, pieceLength));
        // Only the low byte names a character; a code of 0 would end a C string, so it is skipped.
        const auto code = static_cast<unsigned char>(static_cast<uint64_t>(value) & 0xFFu);
        if (code != 0) out.push_back(static_cast<char>(code));
        if (amp == std::string_view::npos) break;
        start = amp + 1;
    }
    return rt::padTo(out, kTranslatedWidth);
}

std::string remplace(std::string_view text, std::string_view target, std::string_view replacement) {
    const std::string_view work = rt::trimRight(text);
    if (target.empty()) return std::string(work);
    // One pass over the original: searching resumes after each replaced occurrence, so the inserted
    // text is never searched again and the cost stays linear in the output.
    std::string out;
    out.reserve(work.size());
    size_t pos = 0;
    for (size_t found; (found = work.find(target, pos)) != std::string_view::npos;
         pos = found + target.size()) {
        out.append(work, pos, found - pos);
        out.append(replacement);
    }
    out.append(work, pos);
    out.resize(rt::trimRight(out).size());
    return out;
}

std::string remplaceConsecutif(std::string_view text, std::string_view target,
                               std::string_view replacement) {
    std::string_view rest = text.substr(0, kConsecutiveMax);
    if (target.empty()) return std::string(rest);
    // Each occurrence at the front is replaced and the remainder loses its trailing blanks before
    // the next look; a text that does not start with target keeps its blanks.
    std::string out;
    while (rest.substr(0, target.size()) == target && out.size() < kConsecutiveMax) {
        out.append(replacement);
        rest = rt::trimRight(rest.substr(target.size()));
    }
    if (out.size() < kConsecutiveMax) out.append(rest);
    if (out.size() > kConsecutiveMax) out.resize(kConsecutiveMax);
    return out;
}

}  // namespace qel

extern "C" {

QEL_API int32_t QEL_TRANSLATE_CHR(const char *codes, int32_t len, char *result, int32_t capacity) {
    return rt::putResult(result, capacity, qel::translateChr(rt::argText(codes, len)));
}

QEL_API int32_t QEL_REMPLACE(const char *text, int32_t textLen, const char *target,
                             int32_t targetLen, const char *replacement, int32_t replacementLen,
                             char *result, int32_t capacity) {
    return rt::putResult(result, capacity,
                         qel::remplace(rt::argText(text, textLen), rt::argText(target, targetLen),
                                       rt::argText(replacement, replacementLen)));
}

QEL_API void QEL_REMPLACEPLUS(const char *target, int32_t targetLen, const char *replacement,
                              int32_t replacementLen, char *text, int32_t capacity) {
    // The new text is built apart before it is written back, so the caller's buffer can be both
    // the source and the destination.
    const std::string replaced =
        qel::remplace(rt::argCString(text, capacity), rt::argText(target, targetLen),
                      rt::argText(replacement, replacementLen));
    rt::putCString(text, capacity, replaced);
}

QEL_API int32_t QEL_REMPLACE_CONSECUTIF(const char *text, int32_t textLen, const char *target,
                                        int32_t targetLen, const char *replacement,
                                        int32_t replacementLen, char *result, int32_t capacity) {
    return rt::putResult(result, capacity,
                         qel::remplaceConsecutif(rt::argText(text, textLen),
                                                 rt::argText(target, targetLen),
                                                 rt::argText(replacement, replacementLen)));
}

}  // extern "C"

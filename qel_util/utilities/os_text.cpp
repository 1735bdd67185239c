/*
 * Converts Windows-1252 text to UTF-8 one byte at a time. Bytes below 0x80 and from 0xA0 up map to
 * the same code point. Bytes 0x80–0x9F go through kHigh, and any undefined one aborts the whole
 * conversion with nothing.
 */
#include "qel_util/utilities/os_text.h"

#include <cstdint>

namespace qel {
namespace {

// Windows-1252 0x80 to 0x9F; 0 marks the bytes it leaves undefined.
constexpr char16_t kHigh[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Inputs never exceed 0xFFFF, because a byte or a char16_t entry is the only source, so three
// bytes always suffice. For example, 0xE9 becomes C3 A9.
void append(std::string &out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace

std::optional<std::string> utf8From1252(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        const auto b = static_cast<uint8_t>(ch);
        char32_t c = b;
        if (b >= 0x80 && b < 0xA0) {
            c = kHigh[b - 0x80];
            // A single undefined byte refuses the whole text, even when it is preceded by valid
            // ones.
            if (c == 0) return std::nullopt;
        }
        append(out, c);
    }
    return out;
}

}  // namespace qel

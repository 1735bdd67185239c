/*
 * Converts between Windows-1252 bytes and UTF-8 through a single table, kHigh, which covers
 * 0x80-0x9F. Outside that range a byte and its character have the same number. utf8From1252 maps
 * every byte through charOf1252 and encodes the result. cp1252FromUtf8 decodes and validates each
 * UTF-8 sequence, then asks byteOf1252 for its byte, and refuses the whole text on the first
 * failure.
 */
#include "runtime/text_1252.h"

#include <cstdint>

namespace rt {
namespace {

// 0x80-0x9F; the rest of the code page is Latin-1. 0 marks the bytes the code page leaves undefined.
constexpr char32_t kHigh[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,       // 88-8F
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,  // 98-9F
};

// Three bytes at most, enough for any character of the code page, all below U+10000. For example,
// U+00E9 gives 0xC3 0xA9.
void appendUtf8(std::string &out, char32_t c) {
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

char32_t charOf1252(unsigned char byte) { return byte >= 0x80 && byte < 0xA0 ? kHigh[byte - 0x80] : char32_t{byte}; }

std::optional<char> byteOf1252(char32_t c) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<char>(c);
    // A C1 control whose byte is undefined in the table, such as U+0081, gives its own byte back.
    // This undoes utf8From1252.
    if (c < 0xA0 && kHigh[c - 0x80] == 0) return static_cast<char>(c);
    // A linear search of 32 entries. It skips the zeros so that U+0000 never matches an undefined
    // byte.
    for (unsigned i = 0; i < 32; ++i)
        if (kHigh[i] != 0 && kHigh[i] == c) return static_cast<char>(0x80 + i);
    return std::nullopt;
}

std::string utf8From1252(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 4);
    for (const char b : bytes) {
        const auto u = static_cast<unsigned char>(b);
        // An undefined byte becomes the C1 control of its number, as Windows converts it.
        const char32_t c = charOf1252(u);
        appendUtf8(out, c != 0 ? c : char32_t{u});
    }
    return out;
}

std::optional<std::string> cp1252FromUtf8(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        char32_t c;
        size_t extra;
        if (lead < 0x80) {
            c = lead;
            extra = 0;
        } else if ((lead & 0xE0) == 0xC0 && lead >= 0xC2) {
            c = lead & 0x1F;
            extra = 1;
        } else if ((lead & 0xF0) == 0xE0) {
            c = lead & 0x0F;
            extra = 2;
        } else if ((lead & 0xF8) == 0xF0 && lead <= 0xF4) {
            c = lead & 0x07;
            extra = 3;
        } else {
            return std::nullopt;
        }
        // For example, a lone 0xC3 at the end leaves 1 byte while 1 extra byte is needed, so it is
        // refused.
        if (utf8.size() - i <= extra) return std::nullopt;  // cut in the middle of a character
        for (size_t k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(utf8[i + k]);
            if ((next & 0xC0) != 0x80) return std::nullopt;
            c = (c << 6) | (next & 0x3F);
        }
        // Overlong forms and surrogates are not UTF-8.
        if ((extra == 2 && c < 0x800) || (extra == 3 && c < 0x10000) || (c >= 0xD800 && c <= 0xDFFF))
            return std::nullopt;
        // A four-byte character decodes but has no byte in the code page, so it ends here.
        const auto byte = byteOf1252(c);
        if (!byte) return std::nullopt;
        out += *byte;
        i += extra + 1;
    }
    return out;
}

}  // namespace rt

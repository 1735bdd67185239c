/*
 * Applies the C ABI's buffer rules: reading a text is bounded by capacity, and writing one is cut
 * to fit and zero-terminated or blank-padded. Around these are pure helpers over byte strings:
 * trimming blanks, a saturating decimal parse, a clamp to 32 bits, Windows-1252 upper-casing and
 * hex digits. None of them allocates into caller memory beyond the stated size.
 */
#include "runtime/texts.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace rt {

std::string_view argCString(const char *buf, int32_t capacity) {
    if (buf == nullptr || capacity <= 0) return {};
    const void *zero = std::memchr(buf, 0, static_cast<size_t>(capacity));
    // With no zero in the first capacity bytes, the read stops at capacity - 1. With capacity 4
    // and "ABCD", the result is "ABC", the same cut putCString would make.
    size_t n = zero ? static_cast<size_t>(static_cast<const char *>(zero) - buf)
                    : static_cast<size_t>(capacity - 1);
    return {buf, n};
}

void putCString(char *buf, int32_t capacity, std::string_view value) {
    if (buf == nullptr || capacity <= 0) return;
    // The last byte is kept for the terminator, so capacity 1 writes only a zero.
    size_t n = std::min(value.size(), static_cast<size_t>(capacity - 1));
    // memmove: a caller may pass a view into the same buffer (rewrite in place).
    if (n) std::memmove(buf, value.data(), n);
    buf[n] = '\0';
}

void putFixed(char *buf, int32_t length, std::string_view value) {
    if (buf == nullptr || length <= 0) return;
    size_t len = static_cast<size_t>(length);
    size_t n = std::min(value.size(), len);
    if (n) std::memmove(buf, value.data(), n);
    // Blank-fills the rest. A value longer than `length` is cut and no zero is ever written.
    std::memset(buf + n, ' ', len - n);
}

int32_t putResult(char *result, int32_t capacity, std::string_view value) {
    putCString(result, capacity, value);
    // The full length, not what fitted: with capacity 8 and 12 bytes, 7 are written and 12 is
    // returned.
    return static_cast<int32_t>(std::min<size_t>(value.size(), std::numeric_limits<int32_t>::max()));
}

std::string padTo(std::string_view value, size_t width) {
    std::string out(value.substr(0, width));
    out.resize(width, ' ');
    return out;
}

std::string_view trimRight(std::string_view s) {
    size_t end = s.find_last_not_of(' ');
    // A text of blanks only becomes the empty view, which is what isBlank checks.
    return end == std::string_view::npos ? std::string_view{} : s.substr(0, end + 1);
}

std::string_view trimLeft(std::string_view s) {
    size_t start = s.find_first_not_of(' ');
    return start == std::string_view::npos ? std::string_view{} : s.substr(start);
}

std::string_view trim(std::string_view s) { return trimLeft(trimRight(s)); }

int64_t numericValue(std::string_view s) {
    s = trimLeft(s);
    bool negative = false;
    if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    int64_t v = 0;
    for (char c : s) {
        // Parsing stops at the first non-digit, so "12ab" gives 12 and "ab" gives 0.
        if (c < '0' || c > '9') break;
        int d = c - '0';
        // This checks v * 10 + d > kMax without computing it. Once v is kMax it stays there for
        // every later digit.
        v = (v > (kMax - d) / 10) ? kMax : v * 10 + d;
    }
    return negative ? -v : v;
}

int32_t clampToInt32(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

std::string toUpper1252(std::string_view s) {
    std::string out(s);
    for (char &ch : out) {
        auto c = static_cast<unsigned char>(ch);
        if (c >= 'a' && c <= 'z') {
            ch = static_cast<char>(c - 32);
        } else if (c >= 0xE0 && c <= 0xFE && c != 0xF7) {
            ch = static_cast<char>(c - 32);  // à..þ -> À..Þ, except ÷
        } else if (c == 0x9A || c == 0x9C || c == 0x9E) {
            ch = static_cast<char>(c - 16);  // š œ ž -> Š Œ Ž
        } else if (c == 0xFF) {
            ch = static_cast<char>(0x9F);    // ÿ -> Ÿ
        }
    }
    return out;
}

std::string hexByte(uint8_t byte) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    // For example, 0x3C gives "3C".
    return {kDigits[byte >> 4], kDigits[byte & 0x0Fu]};
}

}  // namespace rt

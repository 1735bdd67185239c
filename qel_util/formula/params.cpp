/*
 * Implements the parameter-list, yes-answer, binary-digit and pack/tray identifier helpers
 * declared in params.h, and the C entry points that expose them. Each export reads its caller's
 * buffer as a string view through the runtime text helpers, calls the matching qel function, and
 * writes the result back with putResult or putFixed. The item functions share one shape: the kind
 * letter in either case, a right-trimmed length of 11 to 19, then a number in characters 2 to 11.
 * isItem, splitItem, normaliseItem and identifySerial each apply parts of that test. No state is
 * kept between calls.
 */
#include "qel_util/formula/params.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "qel/utilities.h"
#include "runtime/texts.h"

namespace qel {
namespace {

// Every word ends in '*', so a probe that ends in '*' can only match where a word ends.
constexpr std::string_view kYesWords = "OUI*YES*S\xCD*JA*S\xCC*";
// The kind letter plus a ten-character number makes 11 characters; up to 8 more form the suffix,
// hence 19.
constexpr size_t kItemMin = 11;
constexpr size_t kItemMax = 19;
constexpr size_t kNormalisedWidth = 20;

// ASCII-only upper-casing is enough here because the kind letters are plain ASCII.
char upperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool startsWithKind(std::string_view text, ItemKind kind) {
    return !text.empty() && upperAscii(text[0]) == static_cast<char>(kind);
}

// Trailing blanks do not count, so "P0000000001   " measures 11 and fits.
bool lengthFits(std::string_view text) {
    const size_t n = rt::trimRight(text).size();
    return n >= kItemMin && n <= kItemMax;
}

}  // namespace

// The depth counter keeps commas inside nested calls from splitting, so "A(1,2),B" gives "A(1,2)".
std::string firstParameter(std::string_view list) {
    int depth = 0;
    for (size_t i = 0; i < list.size(); ++i) {
        const char c = list[i];
        if (c == '(') ++depth;
        else if (c == ')') --depth;
        else if (c == ',' && depth == 0)
            return std::string(list.substr(0, std::min(i, kFirstParameterMax)));
    }
    return std::string(list.substr(0, kFirstParameterMax));
}

// Scanning from the end swaps the roles of the parentheses, so "A,B(1,2)" gives "B(1,2)". A blank
// after the comma stays in the result.
std::string lastParameter(std::string_view list) {
    int depth = 0;
    // The "i-- > 0" form runs the unsigned index from size-1 down to 0 without wrapping.
    for (size_t i = list.size(); i-- > 0;) {
        const char c = list[i];
        if (c == ')') ++depth;
        else if (c == '(') --depth;
        else if (c == ',' && depth == 0) return std::string(list.substr(i + 1, kLastParameterMax));
    }
    return std::string(list.substr(0, kLastParameterMax));
}

bool egaleOui(std::string_view answer) {
    // Accented letters are upper-cased too, so that "s\xED" and "s\xEC" are the yes-words they look
    // like; a search inside the list, so word endings and the empty answer count as yes.
    const std::string probe = rt::toUpper1252(rt::trimRight(answer)) + "*";
    return kYesWords.find(probe) != std::string_view::npos;
}

// Each character's place is its distance from the right end. "101" gives 4+1 = 5, and "1x1" also
// gives 5 because a non-digit counts as 0. A larger digit is multiplied by its weight, so "20"
// gives 4.
int32_t binToInt(std::string_view bits) {
    bits = rt::trimRight(bits);
    constexpr int64_t kLimit = std::numeric_limits<int32_t>::max();
    int64_t total = 0;
    const size_t n = bits.size();
    for (size_t i = 0; i < n; ++i) {
        const char c = bits[n - 1 - i];
        const int digit = (c >= '0' && c <= '9') ? c - '0' : 0;
        // Zeros are skipped before the place check, so zeros more than 31 places in still leave a
        // small value.
        if (digit == 0) continue;
        // Beyond 31 binary places no digit fits a LONG any more: saturate rather than wrap.
        if (i >= 31) return static_cast<int32_t>(kLimit);
        total += static_cast<int64_t>(digit) << i;
        // The 64-bit total can pass the limit before this check catches it. Reaching exactly
        // 2^31-1 returns the same value anyway.
        if (total >= kLimit) return static_cast<int32_t>(kLimit);
    }
    return static_cast<int32_t>(total);
}

// "  -12.5 " passes. "." (no digit), "1.2.3" and "- 1" (a blank inside after trimming) fail.
bool isNumericText(std::string_view s) {
    s = rt::trim(s);
    if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
    size_t digits = 0;
    bool point = false;
    for (char c : s) {
        if (c >= '0' && c <= '9') {
            ++digits;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            return false;
        }
    }
    return digits > 0;
}

bool isItem(std::string_view text, ItemKind kind) {
    return startsWithKind(text, kind) && lengthFits(text) && isNumericText(text.substr(1, 10));
}

// touched becomes true once the kind and length fit, even without a suffix. "P0000012345AB" gives
// "P0000012345" and "AB". Exactly 11 characters give result 0 and two empty strings. The number
// itself is not checked here.
ItemSplit splitItem(std::string_view text, ItemKind kind) {
    ItemSplit split;
    if (!startsWithKind(text, kind) || !lengthFits(text)) return split;
    split.touched = true;
    const std::string_view clipped = rt::trimRight(text);
    if (clipped.size() == kItemMin) return split;
    split.result = 1;
    split.identifier = std::string(clipped.substr(0, kItemMin));
    split.suffix = std::string(clipped.substr(kItemMin, kItemMax - kItemMin));
    return split;
}

// Example: "p 12.7" passes the kind test, which ignores case. Its number " 12.7" yields 12, so the
// result is "P0000000012" padded to 20.
std::string normaliseItem(std::string_view text, ItemKind kind) {
    // The std::min keeps substr in range when the text is empty.
    const std::string_view number = text.substr(std::min<size_t>(1, text.size()), 10);
    if (!startsWithKind(text, kind) || !isNumericText(number)) {
        return rt::padTo(text, kNormalisedWidth);
    }
    // The item number is the whole part of the number, without its sign: an identifier has no
    // fraction and no sign, and ten characters never hold more than ten digits.
    std::string_view digits = rt::trim(number);
    // At least one digit is present here, because isNumericText demanded one.
    if (digits[0] == '-' || digits[0] == '+') digits.remove_prefix(1);
    digits = digits.substr(0, digits.find('.'));
    uint64_t value = 0;
    // At most ten digits stay below 10^10, well inside uint64_t.
    for (char c : digits) value = value * 10 + static_cast<uint64_t>(c - '0');
    char buf[24];
    std::snprintf(buf, sizeof buf, "%c%010llu", static_cast<char>(kind),
                  static_cast<unsigned long long>(value));
    return rt::padTo(buf, kNormalisedWidth);
}

// Packs are tried before trays, and the first kind that matches wins. When neither matches, the
// kind stays QEL_SERIAL_OTHER and both strings stay empty.
SerialIdentity identifySerial(std::string_view serial) {
    SerialIdentity id;
    for (ItemKind kind : {ItemKind::Pack, ItemKind::Tray}) {
        if (!isItem(serial, kind)) continue;
        id.kind = kind == ItemKind::Pack ? QEL_SERIAL_PACK : QEL_SERIAL_TRAY;
        ItemSplit split = splitItem(serial, kind);
        if (split.result == 0) {
            id.identifier = std::string(rt::trimRight(serial));
        } else {
            id.identifier = std::move(split.identifier);
            id.suffix = std::move(split.suffix);
        }
        break;
    }
    return id;
}

}  // namespace qel

namespace {

// The caller's buffers are left as they were when the kind or length fails. An 11-character item
// still has them written, with empty strings.
int16_t decortique(const char *text, int32_t len, char *identifier, int32_t identifierLength,
                   char *suffix, int32_t suffixLength, qel::ItemKind kind) {
    const qel::ItemSplit split = qel::splitItem(rt::argText(text, len), kind);
    if (split.touched) {
        rt::putFixed(identifier, identifierLength, split.identifier);
        rt::putFixed(suffix, suffixLength, split.suffix);
    }
    return static_cast<int16_t>(split.result);
}

}  // namespace

extern "C" {

QEL_API int32_t QEL_RETOURNE_PREMIER_PARAMETRE(char *list, int32_t listCapacity, char *result,
                                               int32_t capacity) {
    return rt::putResult(result, capacity, qel::firstParameter(rt::argCString(list, listCapacity)));
}

QEL_API int32_t QEL_RETOURNE_DERNIER_PARAMETRE(char *list, int32_t listCapacity, char *result,
                                               int32_t capacity) {
    return rt::putResult(result, capacity, qel::lastParameter(rt::argCString(list, listCapacity)));
}

QEL_API uint8_t EGALE_OUI(const char *answer, int32_t len) {
    return qel::egaleOui(rt::argText(answer, len)) ? 1 : 0;
}

QEL_API int32_t QEL_BINTOINT(const char *bits, int32_t len) {
    return qel::binToInt(rt::argText(bits, len));
}

QEL_API int16_t EST_UN_PAQUET(const char *text, int32_t len) {
    return qel::isItem(rt::argText(text, len), qel::ItemKind::Pack) ? 1 : 0;
}

QEL_API int16_t EST_UN_PLATEAU(const char *text, int32_t len) {
    return qel::isItem(rt::argText(text, len), qel::ItemKind::Tray) ? 1 : 0;
}

QEL_API int16_t DECORTIQUE_PAQUET(const char *text, int32_t len, char *identifier,
                                  int32_t identifierLength, char *suffix, int32_t suffixLength) {
    return decortique(text, len, identifier, identifierLength, suffix, suffixLength,
                      qel::ItemKind::Pack);
}

QEL_API int16_t DECORTIQUE_PLATEAU(const char *text, int32_t len, char *identifier,
                                   int32_t identifierLength, char *suffix, int32_t suffixLength) {
    return decortique(text, len, identifier, identifierLength, suffix, suffixLength,
                      qel::ItemKind::Tray);
}

QEL_API int32_t MODIF_NO_PAQUET(const char *text, int32_t len, char *result, int32_t capacity) {
    return rt::putResult(result, capacity,
                         qel::normaliseItem(rt::argText(text, len), qel::ItemKind::Pack));
}

QEL_API int32_t MODIF_NO_PLATEAU(const char *text, int32_t len, char *result, int32_t capacity) {
    return rt::putResult(result, capacity,
                         qel::normaliseItem(rt::argText(text, len), qel::ItemKind::Tray));
}

// Both output buffers are written every time, with empty strings for a serial that is not an item.
// The return value is the QEL_SERIAL_* kind.
QEL_API int32_t IDENTIFIE_NO_SERIE(char *serial, int32_t serialCapacity, char *identifier,
                                   int32_t identifierLength, char *suffix, int32_t suffixLength) {
    const qel::SerialIdentity id = qel::identifySerial(rt::argCString(serial, serialCapacity));
    rt::putFixed(identifier, identifierLength, id.identifier);
    rt::putFixed(suffix, suffixLength, id.suffix);
    return id.kind;
}

}  // extern "C"

/*
 * Converts colour values to and from text. colourFromString tries three forms in order: a table
 * name in any case, a hexadecimal word ending in H, and then any expression the evaluator can
 * compute. colourFromLong writes a table name, or eight hexadecimal digits followed by H. The C
 * reader turns every exception into 0.
 */
#include "qel_util/utilities/colors.h"

#include <cstdio>

#include "qel/utilities.h"
#include "runtime/evaluator.h"
#include "runtime/texts.h"

namespace qel {
namespace {

struct NamedColour {
    int32_t value;
    std::string_view accepted;  // compared with the upper-cased text
    std::string_view produced;  // empty: written in hexadecimal
};

// Each value appears once, so colourFromLong's first match is its only one. -1 has no produced
// name, so it is written as FFFFFFFFH and read back through hexColour.
constexpr NamedColour kColours[] = {
    {0x000000, "COLOR:BLACK", "COLOR:Black"},     {0x000080, "COLOR:MAROON", "COLOR:Maroon"},
    {0x008000, "COLOR:GREEN", "COLOR:Green"},     {0x008080, "COLOR:OLIVE", "COLOR:Olive"},
    {0x0080FF, "COLOR:ORANGE", "COLOR:Orange"},   {0x800000, "COLOR:NAVY", "COLOR:Navy"},
    {0x800080, "COLOR:PURPLE", "COLOR:Purple"},   {0x808000, "COLOR:TEAL", "COLOR:Teal"},
    {0x808080, "COLOR:GRAY", "COLOR:Gray"},       {0xC0C0C0, "COLOR:SILVER", "COLOR:Silver"},
    {0x0000FF, "COLOR:RED", "COLOR:Red"},         {0x00FF00, "COLOR:LIME", "COLOR:Lime"},
    {0x00FFFF, "COLOR:YELLOW", "COLOR:Yellow"},   {0xFF0000, "COLOR:BLUE", "COLOR:Blue"},
    {0xFF00FF, "COLOR:FUSCHIA", "COLOR:Fuschia"}, {0xFFFF00, "COLOR:AQUA", "COLOR:Aqua"},
    {0xFFFFFF, "COLOR:WHITE", "COLOR:White"},     {-1, "COLOR:NONE", ""},
};

// "FFFFFFFFH" is what colourFromLong writes for -1, but the evaluator reads a word that starts
// with a letter as a name; reading the hexadecimal form here keeps every written value readable.
bool hexColour(std::string_view text, int32_t &out) {
    // One to eight digits come before the suffix, so the value never needs more than 32 bits and
    // no shift loses a digit. A lone H is refused.
    if (text.size() < 2 || text.size() > 9) return false;
    if (text.back() != 'H' && text.back() != 'h') return false;
    uint32_t v = 0;
    for (char c : text.substr(0, text.size() - 1)) {
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else return false;
        v = (v << 4) | static_cast<uint32_t>(d);
    }
    // Eight digits may set the top bit: FFFFFFFFH gives 0xFFFFFFFF, which becomes -1.
    out = static_cast<int32_t>(v);
    return true;
}

}  // namespace

int32_t colourFromString(std::string_view text) {
    text = rt::trim(text);
    // Blank or all-space text reads as -1, the value of COLOR:NONE.
    if (text.empty()) return -1;
    const std::string upper = rt::toUpper1252(text);
    for (const NamedColour &c : kColours) {
        if (upper == c.accepted) return c.value;
    }
    int32_t hex;
    // This gets the trimmed text, not the upper-cased copy, because hexColour accepts either case
    // itself.
    if (hexColour(text, hex)) return hex;
    const rt::EvalResult r = rt::evaluate(text);
    // A text the evaluator rejects gives 0, the same value as COLOR:BLACK. Any other result is
    // clamped into int32_t.
    if (r.error != rt::kEvalOk) return 0;
    return rt::clampToInt32(rt::numericValue(r.value));
}

std::string colourFromLong(int32_t colour) {
    for (const NamedColour &c : kColours) {
        if (c.value == colour && !c.produced.empty()) return std::string(c.produced);
    }
    char buf[16];
    // Digits are zero-padded and upper case: 0x123 gives 00000123H. Those nine characters and the
    // terminator fit in buf.
    std::snprintf(buf, sizeof buf, "%08XH", static_cast<unsigned>(static_cast<uint32_t>(colour)));
    return buf;
}

}  // namespace qel

extern "C" {

QEL_API int32_t QEL_GETCOLORFROMSTRING(const char *text, int32_t len) {
    try {
        return qel::colourFromString(rt::argText(text, len));
    } catch (...) {
        return 0;
    }
}

QEL_API int32_t QEL_GETCOLORFROMLONG(int32_t colour, char *result, int32_t capacity) {
    return rt::putResult(result, capacity, qel::colourFromLong(colour));
}

}  // extern "C"

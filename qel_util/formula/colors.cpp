#include "qel_util/formula/colors.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "qel/utilities.h"
#include "qel_util/formula/evaluator.h"
#include "runtime/texts.h"

namespace qel {
namespace {

struct NamedColour {
    int32_t value;
    std::string_view accepted;  // compared with the upper-cased text
    std::string_view produced;  // empty: written in hexadecimal
};

constexpr NamedColour kColours[] = {
    {0x000000, "COLOR:BLACK", "COLOR:Black"},     {0x000080, "COLOR:MAROON", "COLOR:Maroon"},
    {0x008000, "COLOR:GREEN", "COLOR:Green"},     {0x008080, "COLOR:OLIVE", "COLOR:Olive"},
    {0x0080FF, "COLOR:ORANGE", "COLOR:Orange"},   {0x800000, "COLOR:NAVY", "COLOR:Navy"},
    {0x800080, "COLOR:PURPLE", "COLOR:Purple"},   {0x808000, "COLOR:TEAL", "COLOR:Teal"},
    {0x808080, "COLOR:GRAY", "COLOR:Gray"},       {0xC0C0C0, "COLOR:SILVER", "COLOR:Silver"},
    {0x0000FF, "COLOR:RED", "COLOR:Red"},         {0x00FF00, "COLOR:LIME", "COLOR:Lime"},
    {0x00FFFF, "COLOR:YELLOW", "COLOR:Yellow"},   {0xFF0000, "COLOR:BLUE", "COLOR:Blue"},
    {0xFF00FF, "COLOR:FUSCHIA", "COLOR:Fuschia"}, {0xFFFF00, "COLOR:AQUA", "COLOR:Aqua"},
    {0xFFFFFF, "COLOR:WHITE", "COLOR:White"},     {QEL_COLOR_NONE, "COLOR:NONE", ""},
};

// "FFFFFFFFH" is what colourFromLong writes for -1, but the evaluator reads a word that starts
// with a letter as a name; reading the hexadecimal form here keeps every written value readable.
bool hexColour(std::string_view text, int32_t &out) {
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
    out = static_cast<int32_t>(v);
    return true;
}

// The number at the start of an evaluated value, exponent included: the evaluator writes large
// and tiny numbers as "1e+20" or "1.5e-07", which must not read as 1. A value that is not a whole
// number of the 32-bit range (after dropping its fraction) is not a colour: 0, as for a failed
// evaluation.
int32_t colourFromValue(std::string_view value) {
    value = rt::trimLeft(value);
    bool negative = false;
    if (!value.empty() && (value[0] == '-' || value[0] == '+')) {
        negative = value[0] == '-';
        value.remove_prefix(1);
    }
    if (value.empty() || !((value[0] >= '0' && value[0] <= '9') || value[0] == '.')) return 0;
    double v = 0;
    const auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), v);
    if (ec != std::errc() || !std::isfinite(v)) return 0;
    v = std::trunc(negative ? -v : v);
    if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) {
        return 0;
    }
    return static_cast<int32_t>(v);
}

}  // namespace

int32_t colourFromString(std::string_view text) {
    text = rt::trim(text);
    if (text.empty()) return QEL_COLOR_NONE;
    const std::string upper = rt::toUpper1252(text);
    for (const NamedColour &c : kColours) {
        if (upper == c.accepted) return c.value;
    }
    int32_t hex;
    if (hexColour(text, hex)) return hex;
    const rt::EvalResult r = rt::evaluate(text);
    if (r.error != rt::kEvalOk) return 0;
    return colourFromValue(r.value);
}

std::string colourFromLong(int32_t colour) {
    for (const NamedColour &c : kColours) {
        if (c.value == colour && !c.produced.empty()) return std::string(c.produced);
    }
    char buf[16];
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

#include "qel_util/readers/hex.h"

#include "qel/readers.h"
#include "runtime/texts.h"

namespace qel {
namespace {

constexpr std::string_view kDigits = "0123456789ABCDEF";

// Upper-case digits only: a lower-case letter or a blank is not a digit and is worth -1, which
// callers see as a negative result instead of a plausible byte.
int32_t digitValue(char c) {
    const size_t i = kDigits.find(c);
    return i == std::string_view::npos ? -1 : static_cast<int32_t>(i);
}

}  // namespace

int32_t convertHexToDec(std::string_view text) {
    // Trailing blanks are kept on purpose: "F " reads as an F followed by a bad digit.
    char high = ' ';
    char low = ' ';
    if (text.size() == 1) {
        high = '0';
        low = text[0];
    } else if (text.size() >= 2) {
        high = text[0];
        low = text[1];
    }
    return digitValue(high) * 16 + digitValue(low);
}

std::string convertDecToHex(int32_t value) {
    return rt::hexByte(static_cast<uint8_t>(static_cast<uint32_t>(value) & 0xFFu));
}

int32_t dec(int32_t value) { return value > 0 ? value - 1 : 0; }

}  // namespace qel

extern "C" {

QEL_API int32_t CONVERT_HEX_TO_DEC(const char *text, int32_t len) {
    return qel::convertHexToDec(rt::argText(text, len));
}

QEL_API int32_t CONVERT_DEC_TO_HEX(int32_t value, char *result, int32_t capacity) {
    return rt::putResult(result, capacity, qel::convertDecToHex(value));
}

QEL_API int32_t DEC(int32_t value) { return qel::dec(value); }

}  // extern "C"

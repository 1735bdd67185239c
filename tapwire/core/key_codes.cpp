/*
 * Parses stored prefix and suffix key-code texts and converts Windows-1252 letters between cases;
 * upperCase1252 inverts lowerCase1252 by search, so the two mappings cannot disagree.
 */
#include "tapwire/core/key_codes.h"

#include "runtime/texts.h"

namespace tapwire {

int32_t keyCodeOf(std::string_view storedText) {
    std::string_view text = rt::trim(storedText);
    int64_t value = 0;
    // Only "<digits>" with at least one digit inside takes the inner number; any other text is
    // read as a number whole.
    if (text.size() > 2 && text.front() == '<' && text.back() == '>' &&
        text.substr(1, text.size() - 2).find_first_not_of("0123456789") == std::string_view::npos) {
        value = rt::numericValue(text.substr(1, text.size() - 2));
    } else {
        value = rt::numericValue(text);
    }
    // Out-of-range values, such as 4096 or -1, become 0.
    return value >= 0 && value < kKeyCodeLimit ? static_cast<int32_t>(value) : 0;
}

unsigned char lowerCase1252(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return static_cast<unsigned char>(c + 32);
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<unsigned char>(c + 32);  // À..Þ
    if (c == 0x8A || c == 0x8C || c == 0x8E) return static_cast<unsigned char>(c + 16);  // Š Œ Ž
    if (c == 0x9F) return 0xFF;                                                           // Ÿ
    return c;
}

unsigned char upperCase1252(unsigned char c) {
    // Returns the first byte other than c that lowerCase1252 maps to c; for example, 0xE0 gives
    // 0xC0.
    for (int capital = 0; capital < 256; ++capital) {
        const auto candidate = static_cast<unsigned char>(capital);
        if (candidate != c && lowerCase1252(candidate) == c) return candidate;
    }
    return c;
}

}  // namespace tapwire

#include "qel_util/text/os_text.h"

#include "runtime/text_1252.h"
#include "runtime/texts.h"

namespace qel {

std::optional<std::string> utf8From1252(std::string_view text) {
    // The five bytes Windows-1252 leaves undefined would become C1 controls: in a name to launch
    // or play, a refusal says more than a file that is never found.
    for (const char ch : text) {
        const auto b = static_cast<unsigned char>(ch);
        if (b >= 0x80 && rt::charOf1252(b) == 0) return std::nullopt;
    }
    return rt::utf8From1252(text);
}

std::optional<std::string_view> pathArgument(const char *text, int32_t len) {
    const std::string_view given = rt::argText(text, len);
    if (given.find('\0') != std::string_view::npos) return std::nullopt;
    return given;
}

}  // namespace qel

#include "runtime/code_page.h"

#include <cstdlib>

#include "runtime/os_win32.h"

// Windows has the code pages itself: a character goes through UTF-16 from one to the other.
// Names are those iconv knows them by ("WINDOWS-1252", "CP850", "CP437", "IBM850", "UTF-8"),
// letter case aside, so the same settings work on both systems.

namespace rt {
namespace {

std::optional<UINT> codePageNamed(const std::string &name) {
    std::string upper;
    for (char c : name) upper += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    if (upper == "UTF-8" || upper == "UTF8") return CP_UTF8;
    std::string digits;
    for (const char *prefix : {"WINDOWS-", "CP", "IBM"}) {
        const std::string p(prefix);
        if (upper.rfind(p, 0) == 0) {
            digits = upper.substr(p.size());
            break;
        }
    }
    if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const auto page = static_cast<UINT>(std::strtoul(digits.c_str(), nullptr, 10));
    if (page == 0 || !IsValidCodePage(page)) return std::nullopt;
    return page;
}

}  // namespace

struct CodePageConverter::State {
    UINT to, from;
};

CodePageConverter::CodePageConverter(const std::string &to, const std::string &from) {
    const auto toPage = codePageNamed(to);
    const auto fromPage = codePageNamed(from);
    if (toPage && fromPage) state_ = std::make_unique<State>(State{*toPage, *fromPage});
}

CodePageConverter::~CodePageConverter() = default;

std::optional<char> CodePageConverter::convert(char c) {
    if (!state_) return std::nullopt;
    wchar_t wide[2];
    const int units = MultiByteToWideChar(state_->from, MB_ERR_INVALID_CHARS, &c, 1, wide, 2);
    if (units != 1) return std::nullopt;
    // Windows gives the bytes a code page leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D of
    // Windows-1252) the C1 control of the same number; iconv calls them invalid, and so does this.
    if (static_cast<unsigned char>(c) >= 0x80 && wide[0] >= 0x80 && wide[0] <= 0x9F) return std::nullopt;

    char converted[8];
    BOOL usedDefault = FALSE;
    // No best fit: an 'é' the target lacks must not come out as an 'e' that says something else.
    // UTF-8 takes no default-character flag (the call fails with one); it has every character.
    const bool utf8 = state_->to == CP_UTF8;
    const int produced = WideCharToMultiByte(state_->to, utf8 ? 0 : WC_NO_BEST_FIT_CHARS, wide, 1, converted,
                                             sizeof converted, nullptr, utf8 ? nullptr : &usedDefault);
    if (produced != 1 || usedDefault) return std::nullopt;
    return converted[0];
}

}  // namespace rt

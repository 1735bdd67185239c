/*
 * Turns UTF-8 into UTF-16 in two MultiByteToWideChar calls, one to size the result and one to fill
 * it; the reverse direction is left to the runtime's helper.
 */
#include <windows.h>

#include <climits>

#include "qel_util/text/wide_text.h"
#include "runtime/utf16_win32.h"

namespace qel::wide {

std::optional<std::wstring> fromUtf8(std::string_view utf8) {
    if (utf8.empty()) return std::wstring();
    // The API takes an int length, so a longer text is refused rather than truncated.
    if (utf8.size() > INT_MAX || utf8.find('\0') != std::string_view::npos) return std::nullopt;
    const int in = static_cast<int>(utf8.size());
    const int n = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), in, nullptr, 0);
    if (n <= 0) return std::nullopt;
    std::wstring out(static_cast<size_t>(n), L'\0');
    if (::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), in, out.data(), n) != n) return std::nullopt;
    return out;
}

std::string toUtf8(std::wstring_view text) { return rt::utf8FromWide(text); }

}  // namespace qel::wide

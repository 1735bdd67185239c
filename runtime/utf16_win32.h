// UTF-8 and UTF-16 for the wide ("W") functions of Windows. The library's own texts are
// Windows-1252 at the ABI and UTF-8 inside; the system is called only through its wide functions,
// never the ANSI ones, whose code page is whatever the machine is set to.
//
// Included by the Windows files alone (name_win32.cpp): it names Windows types.
#pragma once

#include <windows.h>

#include <climits>
#include <optional>
#include <string>
#include <string_view>

namespace rt {

// What becomes of a text that is not valid UTF-8.
enum class BadUtf8 {
    // Its bad bytes become U+FFFD: a name that then names no file, rather than a different one.
    Replace,
    // Nothing: the caller refuses the text. So is a text with a zero in it, which would name
    // something else once it reached the system (it reads a name up to its first zero).
    Refuse,
};

// The UTF-16 form of a UTF-8 text; nothing only when `bad` is Refuse and the text is refused.
inline std::optional<std::wstring> wideFromUtf8(std::string_view text, BadUtf8 bad) {
    const bool refuse = bad == BadUtf8::Refuse;
    const auto failed = [refuse]() -> std::optional<std::wstring> {
        if (refuse) return std::nullopt;
        return std::wstring();
    };
    if (text.empty()) return std::wstring();
    if (text.size() > INT_MAX) return failed();
    if (refuse && text.find('\0') != std::string_view::npos) return std::nullopt;
    const DWORD flags = refuse ? MB_ERR_INVALID_CHARS : 0;
    const int size = static_cast<int>(text.size());
    const int n = MultiByteToWideChar(CP_UTF8, flags, text.data(), size, nullptr, 0);
    if (n <= 0) return failed();
    std::wstring out(static_cast<size_t>(n), L'\0');
    if (MultiByteToWideChar(CP_UTF8, flags, text.data(), size, out.data(), n) != n && refuse) return std::nullopt;
    return out;
}

// The UTF-16 form of a UTF-8 text, bad bytes replaced (BadUtf8::Replace).
inline std::wstring wideFromUtf8(std::string_view text) { return *wideFromUtf8(text, BadUtf8::Replace); }

// The UTF-8 form of a UTF-16 text (a lone surrogate becomes U+FFFD).
inline std::string utf8FromWide(std::wstring_view text) {
    if (text.empty() || text.size() > INT_MAX) return {};
    const int size = static_cast<int>(text.size());
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return {};
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), size, out.data(), n, nullptr, nullptr);
    return out;
}

}  // namespace rt

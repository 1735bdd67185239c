// UTF-8 and UTF-16 for the wide ("W") functions of Windows. The library's own texts are
// Windows-1252 at the ABI and UTF-8 inside; the system is called only through its wide functions,
// never the ANSI ones, whose code page is whatever the machine is set to.
//
// Included by the Windows files alone (name_win32.cpp): it names Windows types.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace rt {

// The UTF-16 form of a UTF-8 text; bytes that are not UTF-8 become U+FFFD (a name that then names
// no file, rather than a different one).
inline std::wstring wideFromUtf8(std::string_view text) {
    if (text.empty()) return {};
    const int size = static_cast<int>(text.size());
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    if (n <= 0) return {};
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), size, out.data(), n);
    return out;
}

// The UTF-8 form of a UTF-16 text (a lone surrogate becomes U+FFFD).
inline std::string utf8FromWide(std::wstring_view text) {
    if (text.empty()) return {};
    const int size = static_cast<int>(text.size());
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return {};
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), size, out.data(), n, nullptr, nullptr);
    return out;
}

}  // namespace rt

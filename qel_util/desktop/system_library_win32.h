// Functions of a Windows system library, found on first use, so that a library beyond kernel32
// and user32 is loaded only when a function that needs it runs (as dlopen does on Linux). Only
// from the system folder: a file of the same name in the current or the program's folder must not
// stand in for it. A library once loaded stays loaded: its functions are kept.
#pragma once

#include <windows.h>

namespace qel::winlib {

inline HMODULE load(const wchar_t *name) { return ::LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32); }

template <typename F>
bool bind(HMODULE lib, F &f, const char *name) {
    f = nullptr;
    if (!lib) return false;
    // Through the generic function type, which converts to and from any other without a warning.
    f = reinterpret_cast<F>(reinterpret_cast<void (*)()>(::GetProcAddress(lib, name)));
    return f != nullptr;
}

}  // namespace qel::winlib

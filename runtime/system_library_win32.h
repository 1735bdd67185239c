// A Windows system library, loaded on first use (its functions then found with
// system_library.h), so that a library beyond kernel32 and user32 is loaded only when a function
// that needs it runs, as dlopen does on Linux. Only from the system folder: a file of the same
// name in the current or the program's folder must not stand in for it. A library once loaded
// stays loaded: its functions are kept.
//
// Included by the Windows files alone (name_win32.cpp): it names Windows types.
#pragma once

#include <windows.h>

#include "runtime/system_library.h"

namespace rt::syslib {

inline HMODULE loadSystem(const wchar_t *name) {
    return ::LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
}

}  // namespace rt::syslib

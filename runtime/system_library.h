// Functions of a library loaded at run time (dlopen on Linux; LoadLibraryExW on Windows, see
// system_library_win32.h), found by name: a library that only some functions need is bound the
// first time one of them runs, so a host that never calls them needs none of it installed.
#pragma once

namespace rt::syslib {

using Function = void (*)();

// The function `name` of a loaded library (the system's handle: what dlopen or LoadLibraryExW
// gave); nullptr when the library is null or has no such function. One file per OS.
Function find(void *library, const char *name);

// Sets `f` to the function `name` of the library, or to nullptr; true when it was found.
template <typename F>
bool bind(void *library, F &f, const char *name) {
    // Through the generic function type, which converts to and from any other without a warning.
    f = reinterpret_cast<F>(find(library, name));
    return f != nullptr;
}

}  // namespace rt::syslib

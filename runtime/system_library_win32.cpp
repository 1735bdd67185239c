/*
 * Windows lookup for system_library.h: GetProcAddress on the handle, with a null handle refused.
 */
#include "runtime/system_library_win32.h"

namespace rt::syslib {

Function find(void *library, const char *name) {
    if (library == nullptr) return nullptr;
    return reinterpret_cast<Function>(::GetProcAddress(static_cast<HMODULE>(library), name));
}

}  // namespace rt::syslib

#include <dlfcn.h>

#include "runtime/system_library.h"

namespace rt::syslib {

Function find(void *library, const char *name) {
    // A null handle would be RTLD_DEFAULT to dlsym: every library of the process, not the one meant.
    if (library == nullptr) return nullptr;
    return reinterpret_cast<Function>(::dlsym(library, name));
}

}  // namespace rt::syslib

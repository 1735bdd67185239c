#include "tapwire/app/desktop.h"

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <initializer_list>

#include "qel/serial.h"

namespace tapwire::app {

bool desktopSessionPresent() {
    for (const char *variable : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char *value = std::getenv(variable);
        if (value && *value) return true;
    }
    return false;
}

std::string loadedLibraryFile() {
    Dl_info info{};
    // Any exported function of the library names the file it came from.
    if (dladdr(reinterpret_cast<void *>(&QEL_INIT_COM), &info) == 0 || info.dli_fname == nullptr) return {};
    // In the same file as this function: linked in, so no library file to name.
    Dl_info self{};
    if (dladdr(reinterpret_cast<void *>(&loadedLibraryFile), &self) != 0 && self.dli_fbase == info.dli_fbase)
        return {};
    std::error_code ec;
    const std::filesystem::path real = std::filesystem::canonical(info.dli_fname, ec);
    return ec ? std::string(info.dli_fname) : real.string();
}

}  // namespace tapwire::app

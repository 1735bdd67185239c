#include "tapwire/app/desktop.h"

#include <cstdlib>
#include <initializer_list>

namespace tapwire::app {

bool desktopSessionPresent() {
    for (const char *variable : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char *value = std::getenv(variable);
        if (value && *value) return true;
    }
    return false;
}

}  // namespace tapwire::app

// What the system tells about the session and the program (one file per OS): whether there is a
// desktop for the window, and which QEL_UTIL library file the program loaded.
#pragma once

#include <string>

namespace tapwire::app {

// True when a window can be had without asking Qt for a particular platform: on Linux, an X11 or
// a Wayland display named in the environment (DISPLAY, WAYLAND_DISPLAY).
bool desktopSessionPresent();

// The QEL_UTIL library file this program runs with, as the loader found it (symbolic links
// followed, so a versioned name says the version); empty when the library is linked into the
// program itself (Tapwire's own build: one runtime per process) or the system cannot tell.
std::string loadedLibraryFile();

}  // namespace tapwire::app

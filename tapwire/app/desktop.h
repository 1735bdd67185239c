// Whether the session has a desktop for the window, as the system tells it (one file per OS).
#pragma once

namespace tapwire::app {

// True when a window can be had without asking Qt for a particular platform: on Linux, an X11 or
// a Wayland display named in the environment (DISPLAY, WAYLAND_DISPLAY).
bool desktopSessionPresent();

}  // namespace tapwire::app

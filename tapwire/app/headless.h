// Tapwire without a window, for kiosks and services (the systemd user unit runs it): reads
// RS232.ini, starts reading at once whatever the automatic start says, types through the keyboard
// backend and logs. Each log entry is echoed to standard output (UTF-8) as it is made, one equal
// to the entry before it too, where a service manager's journal picks it up. SIGINT, SIGTERM or
// SIGHUP stop reading, log "Close application" and end the program with status 0.
#pragma once

#include "tapwire/app/key_output.h"
#include "tapwire/core/core.h"

namespace tapwire::app {

// Needs a QCoreApplication; runs its event loop and returns the exit status.
int runHeadless(Core &core, const KeyStatus &keys);

}  // namespace tapwire::app

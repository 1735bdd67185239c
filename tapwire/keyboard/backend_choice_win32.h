// The choice on Windows: SendInput is the only backend. "auto" takes it; "x11" and "uinput" name
// backends of Linux and are refused with that reason; "none" opens nothing, as everywhere.
#pragma once

#include "tapwire/keyboard/backend_choice.h"

namespace tapwire::keyboard {

ChosenBackend openKeyBackend(BackendKind kind);

}  // namespace tapwire::keyboard

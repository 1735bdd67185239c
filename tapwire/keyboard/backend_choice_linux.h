// The choice with Linux's backends: XTest on an X display, uinput with a layout of its own.
#pragma once

#include "tapwire/keyboard/backend_choice.h"
#include "tapwire/keyboard/uinput_backend.h"

namespace tapwire::keyboard {

// The choice with the real backends: XTest on session.display, uinput with `uinputOptions`.
ChosenBackend openKeyBackend(BackendKind kind, const Session &session = Session::fromEnvironment(),
                             const UinputBackend::Options &uinputOptions = {});

}  // namespace tapwire::keyboard

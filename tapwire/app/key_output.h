// Which keyboard backend types Tapwire's readings. The choice itself belongs to the keyboard
// library; this is the program's one use of it, so the window, the headless loop and the tests
// all get their backend, and say which one it is, the same way.
//
// Tapwire never pretends to type: when no backend can be had (no display and no /dev/uinput, or
// "--keyboard=none"), the readings are still read and logged, and the status line and the log say
// that nothing is typed and why.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "tapwire/core/core.h"
#include "tapwire/core/key_backend.h"
#include "tapwire/keyboard/backend_choice.h"

namespace tapwire::app {

// What the window and the log show about the keyboard output.
struct KeyStatus {
    bool typing = false;      // false: readings are logged but not typed
    std::string description;  // what types ("X11 keyboard on :0"), or why nothing does
};

struct KeyOutput {
    std::unique_ptr<KeyBackend> backend;  // never null; types nothing when !status.typing
    KeyStatus status;
};

// The choice and its parser are the keyboard library's (keyboard::backendKindFromText).
KeyOutput makeKeyBackend(keyboard::BackendKind choice);

// Call after core.open(): when nothing can type, readings go to the log only; either way the log
// gets one line saying what types.
void useKeyOutput(Core &core, const KeyStatus &status);

// The text of that log line (and of the window's keyboard line).
std::string keyStatusLine(const KeyStatus &status);

}  // namespace tapwire::app

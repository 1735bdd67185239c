// Which keyboard backend types the readings.
//
// Automatic choice: in an X11 session, the X server (XTest) when its display can be opened, else
// the kernel's virtual keyboard (uinput). In a Wayland session (WAYLAND_DISPLAY set, or
// XDG_SESSION_TYPE=wayland) uinput comes first: the X server there is Xwayland, and its synthetic
// keys only reach the X11 programs of the desktop, not the Wayland ones the user mostly types
// into; it is still taken when uinput cannot be had, and says so. When neither can be had, the
// error gives both reasons and how to fix the uinput one. An explicit choice ("x11", "uinput",
// from the command line) tries only that backend.
//
// On Windows there is one backend, SendInput (sendinput_backend_win32.h): "auto" takes it, and
// "x11" and "uinput" are refused with the reason that they exist only on Linux.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "tapwire/core/key_backend.h"

namespace tapwire::keyboard {

// What the user asked for ("--keyboard=..."). None: nothing types, the readings are only read and
// logged.
enum class BackendKind { Automatic, X11, Uinput, None };

// "auto", "x11", "uinput", "none" (any letter case); nullopt for anything else.
std::optional<BackendKind> backendKindFromText(std::string_view text);

// What the choice looks at in the session.
struct Session {
    std::string display;   // $DISPLAY, empty when unset
    bool wayland = false;  // a Wayland session
    static Session fromEnvironment();
};

struct ChosenBackend {
    std::unique_ptr<KeyBackend> backend;  // null when nothing could be opened
    std::string description;              // what types ("X11 display :0 (XTest)"), when something does
    std::string error;                    // why nothing does ("X11: ...; uinput: ..."), when nothing does
};

// Opens one backend: the backend, or null with `why` set; `description` says what it is.
using BackendOpener = std::function<std::unique_ptr<KeyBackend>(std::string &description, std::string &why)>;

// The choice itself, over any two openers (the system's own, or a test's). None opens nothing.
ChosenBackend chooseBackend(BackendKind kind, const Session &session, const BackendOpener &openX11,
                            const BackendOpener &openUinput);

}  // namespace tapwire::keyboard

// openKeyBackend(kind, ...), the choice with this system's own backends, and what opening them
// takes: only the declarations differ, each system's header names its own backends' options.
#if defined(_WIN32)
#include "tapwire/keyboard/backend_choice_win32.h"
#else
#include "tapwire/keyboard/backend_choice_linux.h"
#endif

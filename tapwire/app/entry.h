// The program's entry, as functions that tests can call: the command line and the single-instance
// guard. runProgram() (program.h) strings them together with the window or the headless loop.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tapwire/app/instance_guard.h"
#include "tapwire/app/key_output.h"

namespace tapwire::app {

// The project's version, from CMake.
constexpr const char *kVersion = TAPWIRE_VERSION;

struct EntryOptions {
    bool forceRun = false;    // "/ForceRun" or "--force-run": no single-instance guard
    bool headless = false;    // "--headless": no window
    bool splash = true;       // "--no-splash" turns it off
    keyboard::BackendKind keyboard = keyboard::BackendKind::Automatic;  // "--keyboard=auto|x11|uinput|none"
    bool help = false;        // "--help" or "-h"
    bool version = false;     // "--version"
    std::string error;        // a bad value; empty when the line is fine
    // Everything not ours, argv[0] first, for Qt to take its own options from (-platform, ...).
    std::vector<std::string> rest;
};

EntryOptions parseEntryOptions(int argc, const char *const *argv);
std::string usageText();

// The single-instance guard of `folder` (the current directory). With forceRun nothing is checked
// and nothing is held. Otherwise the folder's lock is taken into `guard`; when another copy holds
// it, the message box "Application already in use" (caption "Error") is shown through the message
// hook and the answer is false: the program must end at once, having read and logged nothing. A
// lock that cannot be taken for another reason lets the program start unguarded.
bool guardInstance(bool forceRun, const std::string &folder, const std::string &lockDir,
                   std::optional<InstanceGuard> &guard);

// Whether the window has somewhere to open: a desktop session (desktop.h), or a Qt platform asked
// for on the command line or in QT_QPA_PLATFORM.
bool displayReachable(const std::vector<std::string> &qtArguments);

// The current directory as the kernel has it (symbolic links resolved), or "." when unknown.
std::string currentFolder();

}  // namespace tapwire::app

// Tapwire's main(), for any program that is Tapwire: the command line, --help and --version, the
// choice between the window and the headless loop, and the headless loop itself. The window is
// not part of it: the program that has one hands it in, so that a build without Qt (a Windows
// build without the toolkit, a kiosk) still runs the headless service.
#pragma once

#include <string>

#include "tapwire/app/entry.h"

namespace tapwire::app {

// Runs the window on its own QApplication made from argc/argv (what is left of the command line
// after our options), in the current directory `folder`, and returns the exit status.
using WindowProgram = int (*)(int argc, char **argv, const EntryOptions &options, const std::string &folder);

// The whole program. Without a window program, only "--headless" runs; anything else is refused
// with status 1.
int runProgram(int argc, char **argv, WindowProgram window);

// Says on standard error, with the usage, that an argument is neither Qt's nor ours.
void refuseArgument(const std::string &argument);

}  // namespace tapwire::app

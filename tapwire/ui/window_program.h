// The window as a program: what the entry runs when Tapwire is started without --headless.
#pragma once

#include <string>

#include "tapwire/app/entry.h"

namespace tapwire::ui {

// A tapwire::app::WindowProgram: one copy per folder, then the main window until it closes.
int runWindow(int argc, char **argv, const app::EntryOptions &options, const std::string &folder);

}  // namespace tapwire::ui

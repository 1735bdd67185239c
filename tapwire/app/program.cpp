/*
 * Turns the command line into one of five outcomes: help or version on stdout with status 0, a
 * parse error with the usage and status 2, the window program, or the headless loop. runProgram
 * parses first, builds the argv that the window's Qt receives, checks that a window can be shown,
 * and then hands the current folder to one branch. runWithoutWindow takes the instance guard
 * before it opens the keyboard backend and the Core, so a copy the guard refuses opens neither.
 */
#include "tapwire/app/program.h"

#include <cstdio>
#include <optional>
#include <vector>

#include "tapwire/app/headless.h"
#include "tapwire/core/core.h"

namespace tapwire::app {

namespace {

// The check starts at rest[1], so rest[0] is never refused; a stray argument gives status 2, like
// a parse error in runProgram.
int runWithoutWindow(const EntryOptions &options, const std::string &folder) {
    // Without a window nothing takes Qt's options: whatever is left is refused.
    if (options.rest.size() > 1) {
        refuseArgument(options.rest[1]);
        return 2;
    }
    // Declared in this scope so the guard stays held until runHeadless returns.
    std::optional<tapwire::InstanceGuard> guard;  // refused: the default hook says so on stderr
    if (!guardInstance(options.forceRun, folder, tapwire::defaultLockDir(), guard)) return 1;
    KeyOutput keys = makeKeyBackend(options.keyboard);
    // keys is declared before core and so outlives it; the backend is never null, because
    // makeKeyBackend falls back to a backend that types nothing.
    tapwire::Core core(folder, *keys.backend);
    return runHeadless(core, keys.status);
}

}  // namespace

void refuseArgument(const std::string &argument) {
    std::fprintf(stderr, "tapwire: unknown argument \"%s\"\n%s", argument.c_str(), usageText().c_str());
}

int runProgram(int argc, char **argv, WindowProgram window) {
    const EntryOptions options = parseEntryOptions(argc, argv);
    // Help is checked before version and before the parse error, so help wins when the parser sets
    // more than one.
    if (options.help) {
        std::fputs(usageText().c_str(), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("Tapwire %s\n", kVersion);
        return 0;
    }
    if (!options.error.empty()) {
        std::fprintf(stderr, "tapwire: %s\n%s", options.error.c_str(), usageText().c_str());
        return 2;
    }

    // Qt gets what is left of the command line, and may keep pointers into it for the whole run.
    std::vector<std::string> rest = options.rest;
    // The pointers point into the copy rest, which lives until the window returns; the trailing
    // nullptr ends argv as usual and is not counted in count.
    std::vector<char *> args;
    for (std::string &a : rest) args.push_back(a.data());
    args.push_back(nullptr);
    int count = static_cast<int>(rest.size());

    // The headless path skips both window checks, so it runs without a display or a window
    // program.
    if (!options.headless && !window) {
        std::fputs("tapwire: this build has no window; run \"tapwire --headless\" to read without one\n", stderr);
        return 1;
    }
    if (!options.headless && !displayReachable(options.rest)) {
        std::fputs("tapwire: no display to open the window on (DISPLAY and WAYLAND_DISPLAY are not set);\n"
                   "run \"tapwire --headless\" to read without a window\n",
                   stderr);
        return 1;
    }
    const std::string folder = currentFolder();
    return options.headless ? runWithoutWindow(options, folder) : window(count, args.data(), options, folder);
}

}  // namespace tapwire::app

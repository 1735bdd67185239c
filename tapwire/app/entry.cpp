/*
 * Turns the command line into EntryOptions, takes the folder's single-instance lock and decides
 * whether a window has anywhere to open. parseEntryOptions uses forceRunRequested for the
 * force-run switch and passes every argument it does not own, Qt's options included, on in rest.
 * displayReachable then looks at those passed-on arguments. guardInstance must get the same folder
 * text on each start, because the lock name is derived from it.
 */
#include "tapwire/app/entry.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "runtime/folders.h"
#include "runtime/message.h"
#include "tapwire/app/desktop.h"

namespace tapwire::app {

namespace {

// Qt's own options, which it takes with one dash or two. Anything else with two dashes is a
// mistyped option of ours, and is better refused than handed on.
bool isQtOption(std::string_view name) {
    static constexpr std::string_view kQt[] = {
        "platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry", "geometry",
        "qwindowtitle", "title", "qwindowicon", "icon", "reverse", "session", "style", "stylesheet",
        "widgetcount", "display", "name", "visual", "ncols", "cmap", "nograb", "dograb", "sync",
        "qmljsdebugger"};
    // Only the part before "=" is compared, so "platform=xcb" matches "platform".
    name = name.substr(0, name.find('='));
    for (std::string_view q : kQt)
        if (name == q) return true;
    return false;
}

}  // namespace

EntryOptions parseEntryOptions(int argc, const char *const *argv) {
    EntryOptions o;
    o.forceRun = forceRunRequested(argc, argv);
    // rest always begins with a program name, "tapwire" when argv has none, because Qt reads its
    // options from argv[0] on.
    o.rest.push_back(argc > 0 && argv[0] ? argv[0] : "tapwire");
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i] ? argv[i] : "";
        // Each argument is tested on its own by handing forceRunRequested a dummy argv[0], which
        // it skips; so "/FORCERUN" is matched case-blind and never reaches rest.
        if (forceRunRequested(2, std::vector<const char *>{"", a.c_str()}.data())) continue;
        if (a == "--headless") {
            o.headless = true;
        } else if (a == "--no-splash") {
            o.splash = false;
        } else if (a.rfind("--keyboard=", 0) == 0) {
            const std::string value = a.substr(std::strlen("--keyboard="));
            // An unknown value keeps the default backend and sets error; any later bad option
            // overwrites the earlier message.
            if (auto choice = keyboard::backendKindFromText(value))
                o.keyboard = *choice;
            else
                o.error = "unknown keyboard \"" + value + "\": use auto, x11, uinput or none";
        } else if (a == "--help" || a == "-h") {
            o.help = true;
        } else if (a == "--version") {
            o.version = true;
        } else if (a.rfind("--", 0) == 0 && !isQtOption(std::string_view(a).substr(2))) {
            o.error = "unknown option \"" + a + "\"";
        } else {
            o.rest.push_back(a);
        }
    }
    return o;
}

std::string usageText() {
    return "Usage: tapwire [options]\n"
           "Reads the serial ports configured in RS232.ini (in the current directory) and types\n"
           "each reading into the window that has the keyboard focus.\n"
           "\n"
           "  --headless             no window: start reading at once, stop on SIGINT or SIGTERM\n"
           "                         (Ctrl+C; on Windows also the console's close box)\n"
           "  --keyboard=KIND        how to type: auto (default: X11 when a display is reachable,\n"
           "                         else uinput; SendInput on Windows), x11, uinput, or none\n"
           "                         (read and log only)\n"
           "  --force-run, /ForceRun allow more than one Tapwire in this folder\n"
           "  --no-splash            open the window without the splash\n"
           "  --version, --help\n";
}

bool guardInstance(bool forceRun, const std::string &folder, const std::string &lockDir,
                   std::optional<InstanceGuard> &guard) {
    // Emptied first, so a forced run is left holding nothing from an earlier call.
    guard.reset();
    if (forceRun) return true;
    guard.emplace(InstanceGuard::acquire(instanceLockName(folder), lockDir));
    // Held and Unavailable both let the program start; only InUse stops it.
    if (guard->status() != InstanceGuard::Status::InUse) return true;
    // A guard that found the name in use is dropped, so the caller is left with no guard at all.
    guard.reset();
    rt::showMessage({"Application already in use", "Error", rt::Icon::Information, rt::Buttons::Ok});
    return false;
}

bool displayReachable(const std::vector<std::string> &qtArguments) {
    if (desktopSessionPresent()) return true;
    if (const char *platform = std::getenv("QT_QPA_PLATFORM"); platform && *platform) return true;
    for (const std::string &a : qtArguments)
        if (a == "-platform" || a == "--platform" || a.rfind("-platform=", 0) == 0 || a.rfind("--platform=", 0) == 0)
            return true;
    return false;
}

std::string currentFolder() { return rt::currentFolder(); }

}  // namespace tapwire::app

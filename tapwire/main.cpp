// Tapwire's entry: one copy per folder, then the main window (or, with --headless, the reading
// loop without one) until it closes.
#include <QApplication>
#include <QCoreApplication>
#include <QSessionManager>
#include <cstdio>
#include <optional>
#include <vector>

#include "tapwire/core/core.h"
#include "tapwire/ui/entry.h"
#include "tapwire/ui/headless.h"
#include "tapwire/ui/main_window.h"
#include "tapwire/ui/message_box.h"
#include "tapwire/ui/quit_signals.h"
#include "tapwire/ui/resources.h"
#include "tapwire/ui/splash.h"

namespace {

using namespace tapwire::ui;

// Qt takes its own options (-platform, -display, ...) out of the arguments; what is left was
// neither Qt's nor ours.
bool onlyQtOptionsLeft(const QCoreApplication &app) {
    const QStringList left = app.arguments().mid(1);
    if (left.isEmpty()) return true;
    std::fprintf(stderr, "tapwire: unknown argument \"%s\"\n%s", left.first().toLocal8Bit().constData(),
                 usageText().c_str());
    return false;
}

int runWindow(int argc, char **argv, const EntryOptions &options, const std::string &folder) {
    QApplication app(argc, argv);
    app.setApplicationName("Tapwire");
    app.setApplicationVersion(kVersion);
    app.setDesktopFileName("tapwire");
    app.setWindowIcon(tapwireIcon());
    if (!onlyQtOptionsLeft(app)) return 2;
    MessageBoxHook messageBoxes;

    std::optional<tapwire::InstanceGuard> guard;
    if (!guardInstance(options.forceRun, folder, tapwire::defaultLockDir(), guard)) return 1;

    KeyOutput keys = makeKeyBackend(options.keyboard);
    if (options.splash) runSplash();

    tapwire::Core core(folder, *keys.backend);
    MainWindow window(core, keys.status);
    // The program lives as long as its main window, in whatever state that window closes (shown,
    // minimised, or hidden in the tray), and no longer: a dialog or message box closing last must
    // not end it. Exit rather than quit: nothing may veto the end once "Close application" is
    // logged, and exit also ends the loop of a modal box that happens to be open.
    app.setQuitOnLastWindowClosed(false);
    QObject::connect(&window, &MainWindow::closed, &app, [] { QCoreApplication::exit(0); });
    // The end of the desktop session, and a kill from outside, close the window as its "Close"
    // button does, so the log says "Close application".
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &window, [&window](QSessionManager &) {
        window.close();
    });
    QuitSignals quit([&window](int) { window.close(); });
    window.show();
    return app.exec();
}

int runWithoutWindow(int argc, char **argv, const EntryOptions &options, const std::string &folder) {
    QCoreApplication app(argc, argv);
    app.setApplicationName("Tapwire");
    if (!onlyQtOptionsLeft(app)) return 2;
    std::optional<tapwire::InstanceGuard> guard;  // refused: the default hook says so on stderr
    if (!guardInstance(options.forceRun, folder, tapwire::defaultLockDir(), guard)) return 1;
    KeyOutput keys = makeKeyBackend(options.keyboard);
    tapwire::Core core(folder, *keys.backend);
    return runHeadless(core, keys.status);
}

}  // namespace

int main(int argc, char **argv) {
    const EntryOptions options = parseEntryOptions(argc, argv);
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
    std::vector<char *> args;
    for (std::string &a : rest) args.push_back(a.data());
    args.push_back(nullptr);
    int count = static_cast<int>(rest.size());

    if (!options.headless && !displayReachable(options.rest)) {
        std::fputs("tapwire: no display to open the window on (DISPLAY and WAYLAND_DISPLAY are not set);\n"
                   "run \"tapwire --headless\" to read without a window\n",
                   stderr);
        return 1;
    }
    const std::string folder = currentFolder();
    return options.headless ? runWithoutWindow(count, args.data(), options, folder)
                            : runWindow(count, args.data(), options, folder);
}

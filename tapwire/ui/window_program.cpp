#include "tapwire/ui/window_program.h"

#include <QApplication>
#include <QSessionManager>
#include <optional>

#include "tapwire/app/key_output.h"
#include "tapwire/app/program.h"
#include "tapwire/ui/quit_signals.h"
#include "tapwire/core/core.h"
#include "tapwire/ui/main_window.h"
#include "tapwire/ui/message_box.h"
#include "tapwire/ui/resources.h"
#include "tapwire/ui/theme.h"
#include "tapwire/ui/splash.h"

namespace tapwire::ui {

namespace {

// Qt takes its own options (-platform, -display, ...) out of the arguments; what is left was
// neither Qt's nor ours. False, with the usage on standard error, when something is left.
bool onlyQtOptionsLeft(const QCoreApplication &application) {
    const QStringList left = application.arguments().mid(1);
    if (left.isEmpty()) return true;
    app::refuseArgument(left.first().toLocal8Bit().toStdString());
    return false;
}

}  // namespace

int runWindow(int argc, char **argv, const app::EntryOptions &options, const std::string &folder) {
    QApplication application(argc, argv);
    application.setApplicationName("Tapwire");
    application.setApplicationVersion(app::kVersion);
    application.setDesktopFileName("tapwire");
    application.setWindowIcon(tapwireIcon());
    if (!onlyQtOptionsLeft(application)) return 2;
    followDesktopColors(application);
    MessageBoxHook messageBoxes;

    std::optional<tapwire::InstanceGuard> guard;
    if (!app::guardInstance(options.forceRun, folder, tapwire::defaultLockDir(), guard)) return 1;

    app::KeyOutput keys = app::makeKeyBackend(options.keyboard);
    if (options.splash) runSplash();

    tapwire::Core core(folder, *keys.backend);
    // A message of the reading thread is noted in the log and the status line: a box there would
    // make that thread wait for this one.
    messageBoxes.setNoticeForOtherThreads([&core](const rt::Message &m) {
        core.log().showAndLog(m.caption.empty() ? m.text : m.caption + ": " + m.text);
    });
    struct NoticeGone {
        MessageBoxHook &hook;
        ~NoticeGone() { hook.setNoticeForOtherThreads(nullptr); }
    } noticeGone{messageBoxes};
    MainWindow window(core, keys.status);
    // The program lives as long as its main window, in whatever state that window closes (shown,
    // minimised, or hidden in the tray), and no longer: a dialog or message box closing last must
    // not end it. Exit rather than quit: nothing may veto the end once "Close application" is
    // logged, and exit also ends the loop of a modal box that happens to be open.
    application.setQuitOnLastWindowClosed(false);
    QObject::connect(&window, &MainWindow::closed, &application, [] { QCoreApplication::exit(0); });
    // The end of the desktop session, and a kill from outside, close the window as its "Close"
    // button does, so the log says "Close application"; they cannot wait for an answer, so they
    // never ask about unsaved settings.
    QObject::connect(&application, &QGuiApplication::commitDataRequest, &window, [&window](QSessionManager &) {
        window.closeWithoutAsking();
    });
    ui::QuitSignals quit([&window](int) { window.closeWithoutAsking(); });
    window.show();
    return application.exec();
}

}  // namespace tapwire::ui

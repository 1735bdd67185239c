// The environment Tapwire runs in when a test starts it as a process: the fixture's port map
// (QEL_PORTS_DIR is inherited), its lock files in the test's own folder, and either no display at
// all, so that nothing could be typed into this machine's session even by mistake, or the test's
// X server with no session bus (the tray icon goes to the tray host on that server, never to a
// desktop's notifier service elsewhere).
#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <string>

namespace tapwire::test {

// display: empty for none. lsanSuppressions: the suppressions file of Qt's own leaks, for a
// sanitizer build of the window (empty: none).
inline QProcessEnvironment tapwireEnvironment(const std::string &lockFolder, const std::string &display = "",
                                              const std::string &lsanSuppressions = "") {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("WAYLAND_DISPLAY");
    if (display.empty()) {
        env.remove("DISPLAY");
    } else {
        env.insert("DISPLAY", QString::fromStdString(display));
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.remove("DBUS_SESSION_BUS_ADDRESS");
    }
    env.insert("XDG_RUNTIME_DIR", QString::fromStdString(lockFolder));
    if (!lsanSuppressions.empty())
        env.insert("LSAN_OPTIONS", QString::fromStdString("suppressions=" + lsanSuppressions));
    return env;
}

}  // namespace tapwire::test

// The main of the window tests that need a real desktop: an X server of their own (Xvfb) with a
// window manager (openbox), and one QApplication on it for every test. Listing the tests
// (gtest_discover_tests runs the program at build time) starts nothing.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>

#include "tests/tapwire/keyboard/x_session.h"

// Under the sanitizer build: Qt's desktop integration on a real X server talks to a bus through
// libdbus, which keeps a buffer for the whole process and never frees it. Nothing of Tapwire's own
// is suppressed (the same entry as for the window program the process tests start).
extern "C" __attribute__((visibility("default"))) const char *__lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

int main(int argc, char **argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
    std::string error;
    std::unique_ptr<tapwire::test::XServer> server = tapwire::test::XServer::start(error);
    if (!server) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    std::unique_ptr<tapwire::test::WindowManager> manager = tapwire::test::WindowManager::start(server->name(), error);
    if (!manager) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    setenv("DISPLAY", server->name().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    unsetenv("WAYLAND_DISPLAY");
    // The tray and the colour scheme are asked of nothing on this machine's session bus.
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    int status = 0;
    {
        QApplication app(argc, argv);
        status = RUN_ALL_TESTS();
    }
    return status;
}

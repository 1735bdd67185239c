// A window manager of the tests' own on their X server (openbox, which keeps the EWMH hints: the
// active window, the client list). Starting it waits until it manages a window of ours, so that
// windows made afterwards are managed for certain.
//
// Header only, for the test programs of any folder that make windows on an X server.
#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

namespace tapwire::test {

class WindowManager {
public:
    static std::unique_ptr<WindowManager> start(const std::string &displayName, std::string &error) {
        const pid_t pid = fork();
        if (pid < 0) {
            error = "cannot start openbox";
            return nullptr;
        }
        if (pid == 0) {
            setenv("DISPLAY", displayName.c_str(), 1);
            // A test may point the XDG folders at temporary ones; openbox reads its settings and
            // theme in the system's.
            for (const char *v : {"XDG_CONFIG_HOME", "XDG_CONFIG_DIRS", "XDG_DATA_HOME", "XDG_DATA_DIRS"}) unsetenv(v);
            const int null = ::open("/dev/null", O_WRONLY);
            if (null >= 0) {
                dup2(null, 1);
                dup2(null, 2);
            }
            execlp("openbox", "openbox", "--sm-disable", static_cast<char *>(nullptr));
            _exit(127);
        }
        std::unique_ptr<WindowManager> manager(new WindowManager(pid));
        Display *d = XOpenDisplay(displayName.c_str());
        if (!d) {
            error = "cannot connect to " + displayName;
            return nullptr;
        }
        // A probe mapped before the manager runs is never managed: each try uses a new one.
        const Atom clients = XInternAtom(d, "_NET_CLIENT_LIST", False);
        bool managed = false;
        for (int attempt = 0; attempt < 40 && !managed; ++attempt) {
            const Window probe = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 10, 10, 0, 0, 0);
            XMapWindow(d, probe);
            XFlush(d);
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
            while (!managed && std::chrono::steady_clock::now() < deadline) {
                Atom type = 0;
                int format = 0;
                unsigned long items = 0, after = 0;
                unsigned char *data = nullptr;
                XGetWindowProperty(d, DefaultRootWindow(d), clients, 0, 4096, False, XA_WINDOW, &type, &format, &items,
                                   &after, &data);
                if (data && format == 32) {
                    const auto *ids = reinterpret_cast<const unsigned long *>(data);
                    for (unsigned long i = 0; i < items; ++i) managed = managed || ids[i] == probe;
                }
                if (data) XFree(data);
                if (!managed) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            XDestroyWindow(d, probe);
            XSync(d, False);
        }
        XCloseDisplay(d);
        if (!managed) {
            error = "openbox did not start (is the openbox package installed?)";
            return nullptr;
        }
        return manager;
    }
    ~WindowManager() {
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    WindowManager(const WindowManager &) = delete;
    WindowManager &operator=(const WindowManager &) = delete;

private:
    explicit WindowManager(pid_t pid) : pid_(pid) {}
    pid_t pid_;
};

}  // namespace tapwire::test

// An X server of our own for keyboard tests and the typing benchmark: Xvfb on a free display, a
// tray host, a receiver window that records what arrives, and a "user" connection that plays the
// user's own keyboard (holding Shift, pressing Caps Lock) and reads the server's keyboard mapping.
//
// Header only, so that the benchmark can use it as well as the tests.
#pragma once

#include <X11/XKBlib.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include "tests/support/window_manager.h"
// Xlib's None would hide the enumerators of the same name in the key backend's types.
#undef None

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tapwire::test {

// Runs a program with its output thrown away and waits for it; its exit status, or -1.
inline int runQuietly(const std::vector<std::string> &args) {
    std::vector<char *> argv;
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, 1);
            dup2(null, 2);
        }
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Waits (bounded) until a window is viewable: only then can it take the keyboard focus.
inline bool waitViewable(Display *display, Window window, std::chrono::milliseconds bound = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// Xvfb on the first free display of :91..:99. -noreset keeps the layout set with setxkbmap when the
// last client leaves; -displayfd makes the server say when it accepts connections, so starting it
// waits for that moment (within a bound) rather than guessing.
class XServer {
public:
    // extraArgs: more options for Xvfb ("-auth", file).
    static std::unique_ptr<XServer> start(std::string &error, const std::vector<std::string> &extraArgs = {}) {
        XInitThreads();  // the receiver reads its connection on a thread of its own
        for (int number = 91; number <= 99; ++number) {
            if (auto server = tryDisplay(number, extraArgs)) return server;
        }
        error = "no Xvfb could be started on displays :91 to :99 (is the xvfb package installed?)";
        return nullptr;
    }
    // A server on this very display (another one there before has ended: a new session).
    static std::unique_ptr<XServer> startOn(int number, const std::vector<std::string> &extraArgs = {}) {
        XInitThreads();
        return tryDisplay(number, extraArgs);
    }
    int number() const { return std::stoi(name_.substr(1)); }
    ~XServer() {
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    XServer(const XServer &) = delete;
    XServer &operator=(const XServer &) = delete;

    const std::string &name() const { return name_; }
    // setxkbmap -display :N <layout> [<variant>]; true when it worked.
    bool setLayout(const std::string &layout, const std::string &variant = "") const {
        std::vector<std::string> args = {"setxkbmap", "-display", name_, layout};
        if (!variant.empty()) args.insert(args.end(), {"-variant", variant});
        return runQuietly(args) == 0;
    }

private:
    XServer(pid_t pid, std::string name) : pid_(pid), name_(std::move(name)) {}

    static std::unique_ptr<XServer> tryDisplay(int number, const std::vector<std::string> &extraArgs) {
        int ready[2];
        if (pipe2(ready, O_CLOEXEC) != 0) return nullptr;
        // Appended rather than "x" + string: GCC 12 at -O3 warns falsely (-Wrestrict) on the latter.
        std::string display = ":";
        display += std::to_string(number);
        std::vector<std::string> args = {"Xvfb",    display, "-noreset",   "-nolisten", "tcp",
                                         "-screen", "0",     "800x600x24", "-displayfd", "3"};
        args.insert(args.end(), extraArgs.begin(), extraArgs.end());
        std::vector<char *> argv;
        for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        const pid_t pid = fork();
        if (pid < 0) {
            close(ready[0]);
            close(ready[1]);
            return nullptr;
        }
        if (pid == 0) {
            dup2(ready[1], 3);  // dup2 clears close-on-exec on the copy
            const int null = ::open("/dev/null", O_WRONLY);
            if (null >= 0) {
                dup2(null, 1);
                dup2(null, 2);
            }
            execvp(argv[0], argv.data());
            _exit(127);
        }
        close(ready[1]);
        // The server writes its display number once it listens, or exits (display taken).
        std::string answer;
        pollfd p{ready[0], POLLIN, 0};
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (answer.find('\n') == std::string::npos) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
            char buf[16];
            const ssize_t n = read(ready[0], buf, sizeof buf);
            if (n <= 0) break;
            answer.append(buf, static_cast<size_t>(n));
        }
        close(ready[0]);
        if (answer.find('\n') == std::string::npos) {
            kill(pid, SIGTERM);
            int status = 0;
            waitpid(pid, &status, 0);
            return nullptr;
        }
        return std::unique_ptr<XServer>(new XServer(pid, display));
    }

    pid_t pid_;
    std::string name_;
};

// A notification area on the server, for programs that hide in the tray: trayer, the small panel
// that hosts tray icons (XEmbed). Starting it waits until it owns the tray selection of screen 0,
// and ending it waits until that selection is free again, so a program started afterwards sees
// the tray, or its absence, for certain.
class TrayHost {
public:
    static std::unique_ptr<TrayHost> start(const std::string &displayName, std::string &error) {
        Display *display = XOpenDisplay(displayName.c_str());
        if (!display) {
            error = "tray host: cannot open " + displayName;
            return nullptr;
        }
        std::unique_ptr<TrayHost> host(new TrayHost(display));
        const std::vector<std::string> args = {"trayer", "--edge", "top", "--height", "32"};
        host->pid_ = fork();
        if (host->pid_ < 0) {
            error = "tray host: fork failed";
            return nullptr;
        }
        if (host->pid_ == 0) {
            setenv("DISPLAY", displayName.c_str(), 1);
            const int null = ::open("/dev/null", O_WRONLY);
            if (null >= 0) {
                dup2(null, 1);
                dup2(null, 2);
            }
            std::vector<char *> argv;
            for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
            argv.push_back(nullptr);
            execvp(argv[0], argv.data());
            _exit(127);
        }
        if (!host->waitOwned(true)) {
            error = "trayer did not take the tray within 10 s (is the trayer package installed?)";
            return nullptr;
        }
        return host;
    }
    ~TrayHost() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status = 0;
            waitpid(pid_, &status, 0);
            waitOwned(false);
        }
        XCloseDisplay(display_);
    }
    TrayHost(const TrayHost &) = delete;
    TrayHost &operator=(const TrayHost &) = delete;

private:
    explicit TrayHost(Display *display)
        : display_(display), selection_(XInternAtom(display, "_NET_SYSTEM_TRAY_S0", False)) {}

    // The selection has no event of its own without XFixes: look every few milliseconds, within a bound.
    bool waitOwned(bool owned) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            if ((XGetSelectionOwner(display_, selection_) != 0) == owned) return true;
            if (owned && waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    Display *display_;
    Atom selection_;
    pid_t pid_ = -1;
};

// A window that has the keyboard focus and records every key that reaches it: the text of each
// key press read through the server's current layout (as a toolkit would, with xkbcommon), the
// keysym name of keys that type no text ("<Return>", "<Tab>", "<Escape>"), and modifier keys as
// "Shift_L+" / "Shift_L-". Events are read on a thread of the receiver's own, as they arrive, so
// that the receiver reads the layout at the time of each key, as a live program does.
class Receiver {
public:
    static std::unique_ptr<Receiver> open(const std::string &displayName, std::string &error) {
        std::unique_ptr<Receiver> r(new Receiver);
        if (!r->connect(displayName, error)) return nullptr;
        r->thread_ = std::thread([raw = r.get()] { raw->run(); });
        return r;
    }
    ~Receiver() {
        const char stop = 1;
        if (write(wake_[1], &stop, 1) < 0) {
            // the thread still ends when the display closes
        }
        if (thread_.joinable()) thread_.join();
        if (state_) xkb_state_unref(state_);
        if (keymap_) xkb_keymap_unref(keymap_);
        if (context_) xkb_context_unref(context_);
        if (display_) XCloseDisplay(display_);
        close(wake_[0]);
        close(wake_[1]);
    }
    Receiver(const Receiver &) = delete;
    Receiver &operator=(const Receiver &) = delete;

    Window window() const { return window_; }
    // Names the program the window belongs to (_NET_WM_PID), as a toolkit does for its windows.
    void setProgramPid(unsigned long pid) {
        XChangeProperty(display_, window_, XInternAtom(display_, "_NET_WM_PID", False), XA_CARDINAL, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char *>(&pid), 1);
        XSync(display_, False);
    }
    // Gives the window the keyboard focus as a user clicking on it would: through the window
    // manager when one runs (_NET_ACTIVE_WINDOW from a pager), and directly.
    void activate() {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = window_;
        e.xclient.message_type = XInternAtom(display_, "_NET_ACTIVE_WINDOW", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = 2;  // from a pager: the user's own choice
        e.xclient.data.l[1] = CurrentTime;
        XSendEvent(display_, DefaultRootWindow(display_), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
        XSetInputFocus(display_, window_, RevertToPointerRoot, CurrentTime);
        XSync(display_, False);
    }
    // Whether the window has the keyboard focus now.
    bool focused() {
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(display_, &focus, &revert);
        return focus == window_;
    }
    // Only the keys that are not modifiers, one after the other ("X Y<Return>").
    std::string typed() {
        std::lock_guard<std::mutex> lock(mutex_);
        std::string out;
        for (const std::string &k : keys_)
            if (k.back() != '+' && k.back() != '-') out += k;
        return out;
    }

    // The text typed so far (UTF-8).
    std::string text() {
        std::lock_guard<std::mutex> lock(mutex_);
        return text_;
    }
    // Every key recorded, separated by blanks.
    std::string keys() {
        std::lock_guard<std::mutex> lock(mutex_);
        std::string out;
        for (const std::string &k : keys_) out += (out.empty() ? "" : " ") + k;
        return out;
    }
    size_t keyCount() {
        std::lock_guard<std::mutex> lock(mutex_);
        return keys_.size();
    }
    // The recorded keys one by one, as keys() names them.
    std::vector<std::string> keyTokens() {
        std::lock_guard<std::mutex> lock(mutex_);
        return keys_;
    }
    // When each recorded key was read from the connection, in the order of keys().
    std::vector<std::chrono::steady_clock::time_point> keyTimes() {
        std::lock_guard<std::mutex> lock(mutex_);
        return keyTimes_;
    }
    // Both at one moment: asked one after the other, a key arriving in between would pair every
    // later key with the wrong time.
    void keysAndTimes(std::vector<std::string> &keys, std::vector<std::chrono::steady_clock::time_point> &times) {
        std::lock_guard<std::mutex> lock(mutex_);
        keys = keys_;
        times = keyTimes_;
    }
    void clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        text_.clear();
        keys_.clear();
        keyTimes_.clear();
    }
    // Waits until `done` holds for the text, or the bound passes; whether it holds.
    bool waitForText(const std::function<bool(const std::string &)> &done,
                     std::chrono::milliseconds bound = std::chrono::seconds(10)) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, bound, [&] { return done(text_); });
    }
    bool waitForTextSize(size_t bytes, std::chrono::milliseconds bound = std::chrono::seconds(10)) {
        return waitForText([bytes](const std::string &t) { return t.size() >= bytes; }, bound);
    }
    bool waitForKeys(size_t count, std::chrono::milliseconds bound = std::chrono::seconds(10)) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, bound, [&] { return keys_.size() >= count; });
    }
    // Waits until the receiver has caught up with everything the server sent it before now.
    bool waitIdle(std::chrono::milliseconds bound = std::chrono::seconds(10)) {
        uint64_t target = 0;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            target = ++marksAsked_;
        }
        // A property change on our own window comes back to us after everything before it.
        const char mark = 2;
        if (write(wake_[1], &mark, 1) != 1) return false;
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, bound, [&] { return marksSeen_ >= target; });
    }

private:
    Receiver() {
        if (pipe2(wake_, O_CLOEXEC) != 0) wake_[0] = wake_[1] = -1;
    }

    bool connect(const std::string &displayName, std::string &error) {
        display_ = XOpenDisplay(displayName.c_str());
        if (!display_) {
            error = "receiver cannot open " + displayName;
            return false;
        }
        int opcode = 0, xkbError = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
        if (!XkbQueryExtension(display_, &opcode, &xkbEvent_, &xkbError, &major, &minor)) {
            error = "receiver: no XKB";
            return false;
        }
        xcb_ = XGetXCBConnection(display_);
        xkb_x11_setup_xkb_extension(xcb_, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                    XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr, nullptr);
        device_ = xkb_x11_get_core_keyboard_device_id(xcb_);
        context_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
        loadKeymap();
        if (!keymap_) {
            error = "receiver: no keymap";
            return false;
        }
        XkbSelectEvents(display_, XkbUseCoreKbd, XkbNewKeyboardNotifyMask | XkbMapNotifyMask,
                        XkbNewKeyboardNotifyMask | XkbMapNotifyMask);
        markAtom_ = XInternAtom(display_, "TAPWIRE_TEST_MARK", False);
        window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 400, 300, 0, 0, 0);
        XSelectInput(display_, window_, KeyPressMask | KeyReleaseMask | StructureNotifyMask | PropertyChangeMask);
        XMapWindow(display_, window_);
        XFlush(display_);
        // Focus can only go to a viewable window: wait for it to be mapped.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        XEvent event;
        while (!XCheckTypedWindowEvent(display_, window_, MapNotify, &event)) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                error = "receiver window was never mapped";
                return false;
            }
            pollfd p{ConnectionNumber(display_), POLLIN, 0};
            poll(&p, 1, static_cast<int>(left.count()));
        }
        XSetInputFocus(display_, window_, RevertToPointerRoot, CurrentTime);
        XSync(display_, False);
        return true;
    }

    void loadKeymap() {
        xkb_keymap *keymap = xkb_x11_keymap_new_from_device(context_, xcb_, device_, XKB_KEYMAP_COMPILE_NO_FLAGS);
        if (!keymap) return;
        if (state_) xkb_state_unref(state_);
        if (keymap_) xkb_keymap_unref(keymap_);
        keymap_ = keymap;
        state_ = xkb_state_new(keymap_);
    }

    void run() {
        pollfd fds[2] = {{ConnectionNumber(display_), POLLIN, 0}, {wake_[0], POLLIN, 0}};
        for (;;) {
            while (XPending(display_) > 0) {
                XEvent event;
                XNextEvent(display_, &event);
                handle(event);
            }
            if (poll(fds, 2, -1) < 0 && errno != EINTR) return;
            if (fds[1].revents & POLLIN) {
                char c = 0;
                if (read(wake_[0], &c, 1) == 1 && c == 1) return;
                unsigned char value = 1;
                XChangeProperty(display_, window_, markAtom_, XA_INTEGER, 8, PropModeReplace, &value, 1);
                XFlush(display_);
            }
        }
    }

    void handle(const XEvent &event) {
        const auto arrived = std::chrono::steady_clock::now();
        if (event.type == xkbEvent_) {
            const auto &xkb = reinterpret_cast<const XkbEvent &>(event);
            if (xkb.any.xkb_type == XkbNewKeyboardNotify || xkb.any.xkb_type == XkbMapNotify) loadKeymap();
            return;
        }
        if (event.type == MappingNotify) {
            loadKeymap();
            return;
        }
        if (event.type == PropertyNotify && event.xproperty.atom == markAtom_) {
            std::lock_guard<std::mutex> lock(mutex_);
            ++marksSeen_;
            changed_.notify_all();
            return;
        }
        if (event.type != KeyPress && event.type != KeyRelease) return;
        const XKeyEvent &key = event.xkey;
        // The event's state carries the modifiers and, in bits 13-14, the XKB group.
        xkb_state_update_mask(state_, key.state & 0xFF, 0, 0, 0, 0, (key.state >> 13) & 3);
        const xkb_keysym_t sym = xkb_state_key_get_one_sym(state_, key.keycode);
        char name[64] = "";
        xkb_keysym_get_name(sym, name, sizeof name);
        const bool modifier = (sym >= XKB_KEY_Shift_L && sym <= XKB_KEY_Hyper_R) ||
                              (sym >= XKB_KEY_ISO_Lock && sym <= XKB_KEY_ISO_Level5_Lock);
        std::string token;
        std::string typed;
        if (modifier) {
            token = std::string(name) + (event.type == KeyPress ? "+" : "-");
        } else if (event.type == KeyPress) {
            char utf8[16] = "";
            xkb_state_key_get_utf8(state_, key.keycode, utf8, sizeof utf8);
            if (static_cast<unsigned char>(utf8[0]) >= 0x20 && utf8[0] != 0x7F) {
                typed = utf8;
                token = utf8;
            } else {
                char bracketed[80];
                std::snprintf(bracketed, sizeof bracketed, "<%s>", sym == XKB_KEY_NoSymbol ? "NoSymbol" : name);
                token = bracketed;
            }
        }
        if (token.empty()) return;
        std::lock_guard<std::mutex> lock(mutex_);
        keys_.push_back(token);
        keyTimes_.push_back(arrived);
        text_ += typed;
        changed_.notify_all();
    }

    Display *display_ = nullptr;
    xcb_connection_t *xcb_ = nullptr;
    int32_t device_ = -1;
    int xkbEvent_ = 0;
    xkb_context *context_ = nullptr;
    xkb_keymap *keymap_ = nullptr;
    xkb_state *state_ = nullptr;
    Window window_ = 0;
    Atom markAtom_ = 0;
    int wake_[2] = {-1, -1};
    std::thread thread_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::string text_;
    std::vector<std::string> keys_;
    std::vector<std::chrono::steady_clock::time_point> keyTimes_;
    uint64_t marksAsked_ = 0;
    uint64_t marksSeen_ = 0;
};

// The user's side of the keyboard: a connection of its own that presses keys through XTEST (the
// way a physical key reaches the server) and reads the server's state.
class User {
public:
    static std::unique_ptr<User> open(const std::string &displayName) {
        Display *display = XOpenDisplay(displayName.c_str());
        return display ? std::unique_ptr<User>(new User(display)) : nullptr;
    }
    ~User() { XCloseDisplay(display_); }
    User(const User &) = delete;
    User &operator=(const User &) = delete;

    // Presses or releases the key that carries `keysym`, and waits until the server has it.
    void key(KeySym keysym, bool down) {
        XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, keysym), down ? True : False, CurrentTime);
        XSync(display_, False);
    }
    void tap(KeySym keysym) {
        key(keysym, true);
        key(keysym, false);
    }
    bool isDown(KeySym keysym) {
        char keys[32] = {};
        XQueryKeymap(display_, keys);
        const KeyCode code = XKeysymToKeycode(display_, keysym);
        return (keys[code / 8] & (1 << (code % 8))) != 0;
    }
    bool capsLockOn() {
        unsigned state = 0;
        XkbGetIndicatorState(display_, XkbUseCoreKbd, &state);
        int index = 0;
        Bool on = False;
        XkbGetNamedIndicator(display_, XInternAtom(display_, "Caps Lock", False), &index, &on, nullptr, nullptr);
        return on;
    }
    // Puts `keysym` alone on `keycode`, as a program such as xmodmap would.
    void bind(KeyCode keycode, KeySym keysym) {
        XChangeKeyboardMapping(display_, keycode, 1, &keysym, 1);
        XSync(display_, False);
    }
    int firstKeycode() {
        int first = 0, last = 0;
        XDisplayKeycodes(display_, &first, &last);
        return first;
    }
    // Every keycode's keysyms from the first one on, as the core protocol gives them, trailing
    // NoSymbols left out.
    std::vector<std::vector<KeySym>> keyboardMapping() {
        int first = 0, last = 0;
        XDisplayKeycodes(display_, &first, &last);
        int perCode = 0;
        KeySym *syms = XGetKeyboardMapping(display_, static_cast<KeyCode>(first), last - first + 1, &perCode);
        std::vector<std::vector<KeySym>> mapping;
        for (int code = 0; code <= last - first; ++code) {
            std::vector<KeySym> row(syms + code * perCode, syms + (code + 1) * perCode);
            while (!row.empty() && row.back() == NoSymbol) row.pop_back();
            mapping.push_back(row);
        }
        XFree(syms);
        return mapping;
    }

private:
    explicit User(Display *display) : display_(display) {}
    Display *display_;
};

}  // namespace tapwire::test

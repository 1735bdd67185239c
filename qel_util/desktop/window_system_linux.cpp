// Windows of other programs on X11: the top-level windows read from the window tree (the root's
// children, and the client window inside each frame of a reparenting window manager, told by its
// WM_STATE), put in the order of the window manager's client list (_NET_CLIENT_LIST); titles
// (_NET_WM_NAME, else WM_NAME); requests to the window manager (_NET_CLOSE_WINDOW,
// _NET_ACTIVE_WINDOW, _NET_WM_STATE) sent as client messages to the root window, and the close
// protocol (WM_DELETE_WINDOW) sent to a window no manager looks after. libX11 is loaded with
// dlopen the first time a window function runs, so a host that never calls one needs no X11.
//
// A window may close at any moment (it belongs to another program): every request goes out under
// an error handler of our own that notes the failure instead of Xlib's default, which would end
// the host process. Xlib's error handler is one per process, so the calls here are serialised and
// put the host's handler back before they return.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>

#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "qel_util/desktop/window_system.h"
#include "runtime/system_library.h"

namespace qel::wsys {

namespace {

struct Xlib {
    bool loaded = false;
    decltype(&::XOpenDisplay) openDisplay = nullptr;
    decltype(&::XCloseDisplay) closeDisplay = nullptr;
    decltype(&::XDefaultRootWindow) defaultRoot = nullptr;
    decltype(&::XDefaultScreen) defaultScreen = nullptr;
    decltype(&::XInternAtom) internAtom = nullptr;
    decltype(&::XGetWindowProperty) getProperty = nullptr;
    decltype(&::XFree) free = nullptr;
    decltype(&::XSendEvent) sendEvent = nullptr;
    decltype(&::XRaiseWindow) raise = nullptr;
    decltype(&::XMapWindow) map = nullptr;
    decltype(&::XIconifyWindow) iconify = nullptr;
    decltype(&::XWithdrawWindow) withdraw = nullptr;
    decltype(&::XQueryTree) queryTree = nullptr;
    decltype(&::XGetWindowAttributes) getAttributes = nullptr;
    decltype(&::XSetErrorHandler) setErrorHandler = nullptr;
    decltype(&::XSync) sync = nullptr;
    decltype(&::XChangeProperty) changeProperty = nullptr;
};

using rt::syslib::bind;

const Xlib &xlib() {
    static const Xlib x = [] {
        Xlib l;
        void *lib = ::dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        if (!lib) return l;
        l.loaded = bind(lib, l.openDisplay, "XOpenDisplay") && bind(lib, l.closeDisplay, "XCloseDisplay") &&
                   bind(lib, l.defaultRoot, "XDefaultRootWindow") && bind(lib, l.defaultScreen, "XDefaultScreen") &&
                   bind(lib, l.internAtom, "XInternAtom") && bind(lib, l.getProperty, "XGetWindowProperty") &&
                   bind(lib, l.free, "XFree") && bind(lib, l.sendEvent, "XSendEvent") &&
                   bind(lib, l.raise, "XRaiseWindow") && bind(lib, l.map, "XMapWindow") &&
                   bind(lib, l.iconify, "XIconifyWindow") && bind(lib, l.withdraw, "XWithdrawWindow") &&
                   bind(lib, l.queryTree, "XQueryTree") && bind(lib, l.getAttributes, "XGetWindowAttributes") &&
                   bind(lib, l.setErrorHandler, "XSetErrorHandler") && bind(lib, l.sync, "XSync") &&
                   bind(lib, l.changeProperty, "XChangeProperty");
        return l;  // the library stays loaded: its functions are kept
    }();
    return x;
}

std::mutex xMutex;      // one X conversation at a time: the error handler is per process
int xErrors = 0;        // errors seen by the handler below, under xMutex

int noteError(Display *, XErrorEvent *) {
    ++xErrors;
    return 0;
}

std::function<void(uint32_t)> &betweenHook() {
    static std::function<void(uint32_t)> hook;
    return hook;
}

// One connection with our error handler in place, for the length of one call.
class Session {
public:
    Session() : x_(xlib()) {
        if (!x_.loaded) return;
        lock_ = std::unique_lock<std::mutex>(xMutex);
        display_ = x_.openDisplay(nullptr);  // DISPLAY; none under a pure Wayland session
        if (!display_) return;
        previous_ = x_.setErrorHandler(noteError);
        xErrors = 0;
        root_ = x_.defaultRoot(display_);
    }
    ~Session() {
        if (!display_) return;
        x_.sync(display_, False);
        x_.setErrorHandler(previous_);
        x_.closeDisplay(display_);
    }
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    explicit operator bool() const { return display_ != nullptr; }
    const Xlib &x() const { return x_; }
    Display *display() const { return display_; }
    Window root() const { return root_; }
    Atom atom(const char *name) const { return x_.internAtom(display_, name, False); }

    // Waits for the server's answers and says whether any request since the last check failed.
    bool failedSinceLastCheck() {
        x_.sync(display_, False);
        const bool failed = xErrors != 0;
        xErrors = 0;
        return failed;
    }

    // A property's items (8, 16 or 32-bit format; 32-bit items come as longs, as Xlib gives them).
    std::optional<std::vector<unsigned char>> property(Window w, Atom name, Atom type, int &format,
                                                       unsigned long &items) {
        Atom actualType = None;
        unsigned long after = 0;
        unsigned char *data = nullptr;
        format = 0;
        items = 0;
        if (x_.getProperty(display_, w, name, 0, 1L << 20, False, type, &actualType, &format, &items, &after,
                           &data) != Success ||
            actualType == None || !data) {
            if (data) x_.free(data);
            return std::nullopt;
        }
        const size_t unit = format == 8 ? 1 : format == 16 ? sizeof(short) : sizeof(long);
        std::vector<unsigned char> bytes(data, data + items * unit);
        x_.free(data);
        return bytes;
    }

    std::vector<unsigned long> longs(Window w, Atom name, Atom type) {
        int format = 0;
        unsigned long items = 0;
        const auto bytes = property(w, name, type, format, items);
        std::vector<unsigned long> out;
        if (!bytes || format != 32 || items == 0) return out;  // memcpy takes no null pointer, even for 0 bytes
        out.resize(items);
        std::memcpy(out.data(), bytes->data(), items * sizeof(unsigned long));
        return out;
    }

    std::optional<std::string> text(Window w, Atom name, Atom type) {
        int format = 0;
        unsigned long items = 0;
        const auto bytes = property(w, name, type, format, items);
        if (!bytes || format != 8) return std::nullopt;
        return std::string(bytes->begin(), bytes->end());
    }

    void clientMessage(Window w, Atom type, std::initializer_list<long> data) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = w;
        e.xclient.message_type = type;
        e.xclient.format = 32;
        size_t i = 0;
        for (long d : data) e.xclient.data.l[i++] = d;
        x_.sendEvent(display_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    }

    bool exists(Window w) {
        XWindowAttributes attributes{};
        const Status ok = x_.getAttributes(display_, w, &attributes);
        return ok != 0 && !failedSinceLastCheck();
    }

    bool managerSupports(Atom hint) {
        for (unsigned long a : longs(root_, atom("_NET_SUPPORTED"), XA_ATOM))
            if (a == hint) return true;
        return false;
    }

private:
    const Xlib &x_;
    std::unique_lock<std::mutex> lock_;
    Display *display_ = nullptr;
    Window root_ = 0;
    XErrorHandler previous_ = nullptr;
};

// Latin-1 (the encoding of a STRING property) as UTF-8.
std::string utf8FromLatin1(std::string_view s) {
    std::string out;
    for (char byte : s) {
        const auto c = static_cast<unsigned char>(byte);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::optional<std::string> titleOf(Session &s, Window w) {
    if (auto t = s.text(w, s.atom("_NET_WM_NAME"), s.atom("UTF8_STRING"))) return t;
    if (auto t = s.text(w, XA_WM_NAME, XA_STRING)) return utf8FromLatin1(*t);
    return std::nullopt;
}

std::vector<Window> childrenOf(Session &s, Window parent) {
    Window root = 0, up = 0, *children = nullptr;
    unsigned int count = 0;
    std::vector<Window> out;
    if (s.x().queryTree(s.display(), parent, &root, &up, &children, &count) && children) {
        out.assign(children, children + count);  // bottom of the stacking order first
        s.x().free(children);
    }
    return out;
}

// WM_STATE's state (ICCCM: WithdrawnState, NormalState, IconicState); none when the window has no
// WM_STATE. A window manager puts it on each client window it manages, and only there (it may
// leave it, in the Withdrawn state, on a window it let go).
std::optional<long> wmState(Session &s, Window w) {
    const Atom name = s.atom("WM_STATE");
    const auto state = s.longs(w, name, name);
    if (state.empty()) return std::nullopt;
    return static_cast<long>(state.front());
}

// The client window inside a reparenting window manager's frame: the first window with WM_STATE,
// looked for level by level (the client may sit deeper than the frame's own children).
std::optional<Window> clientInside(Session &s, Window frame) {
    std::vector<Window> level = childrenOf(s, frame);
    while (!level.empty()) {
        std::vector<Window> next;
        for (Window w : level) {
            if (wmState(s, w)) return w;
            const auto below = childrenOf(s, w);
            next.insert(next.end(), below.begin(), below.end());
        }
        level = std::move(next);
    }
    return std::nullopt;
}

// The top-level windows: those the window manager manages, in the order of its client list, then
// the others (withdrawn ones, such as a program hidden in the tray, and every window when no
// manager keeps a list) in stacking order, bottom first.
//
// The server's window tree is the truth, not the client list. The list holds no withdrawn window,
// and it lags behind the screen: openbox, for one, maps a new window before it adds it to the
// list, and removes a destroyed window from the list only when it comes to that event. A search
// made from the list alone missed a window that was already on the screen, now and then, under
// load; and one that fell back on the root's children when the list was empty found the frames,
// not the windows inside them. The list only gives the order of the windows found in the tree
// (and an id in it that names no top-level window any more is passed over).
std::vector<Window> topLevelWindows(Session &s) {
    std::vector<Window> tree;
    for (Window child : childrenOf(s, s.root())) {
        if (wmState(s, child)) {  // a client of a manager that does not reparent, or a withdrawn one
            tree.push_back(child);
        } else if (const auto client = clientInside(s, child)) {
            tree.push_back(*client);
        } else {
            // A window no manager has framed. Override-redirect windows (menus, tooltips, the
            // manager's own) bypass window management and are nobody's top-level window.
            XWindowAttributes attributes{};
            if (s.x().getAttributes(s.display(), child, &attributes) && !attributes.override_redirect)
                tree.push_back(child);
        }
    }
    const std::unordered_set<Window> inTree(tree.begin(), tree.end());
    std::unordered_set<Window> taken;
    std::vector<Window> out;
    for (unsigned long w : s.longs(s.root(), s.atom("_NET_CLIENT_LIST"), XA_WINDOW))
        if (inTree.count(w) && taken.insert(w).second) out.push_back(w);
    for (Window w : tree)
        if (taken.insert(w).second) out.push_back(w);
    return out;
}

// Whether a window manager looks after the window: it is in the Normal state and mapped, or
// iconified. A withdrawn window has no WM_STATE (or the Withdrawn state); a window its program has
// just unmapped to withdraw it still has the Normal state until the manager lets it go, and a
// request to the manager about it would then be dropped.
bool managed(Session &s, Window w) {
    const auto state = wmState(s, w);
    if (state == IconicState) return true;
    if (state != NormalState) return false;
    XWindowAttributes attributes{};
    return s.x().getAttributes(s.display(), w, &attributes) && attributes.map_state != IsUnmapped;
}

bool takesProtocol(Session &s, Window w, Atom protocol) {
    for (unsigned long p : s.longs(w, s.atom("WM_PROTOCOLS"), XA_ATOM))
        if (p == protocol) return true;
    return false;
}

void activate(Session &s, Window w) {
    // Source 2: a pager-like request, which window managers honour without focus-stealing rules.
    s.clientMessage(w, s.atom("_NET_ACTIVE_WINDOW"), {2, CurrentTime, 0});
    s.x().raise(s.display(), w);
}

// A window manager gives the focus to a window it starts managing, unless the window's
// _NET_WM_USER_TIME is 0 (EWMH: "not to be focused when mapped"). Set on the window that carries
// the user time (_NET_WM_USER_TIME_WINDOW, where toolkits keep it), and only for a window that
// mapping will hand to the manager anew: one already on the screen or iconified keeps its own time,
// which the manager also uses for its other focus decisions. The program's toolkit sets the time
// again at its next user input.
void notToBeFocusedWhenMapped(Session &s, Window w) {
    XWindowAttributes attributes{};
    if (!s.x().getAttributes(s.display(), w, &attributes) || attributes.map_state != IsUnmapped) return;
    if (wmState(s, w) == IconicState) return;
    const auto timeWindow = s.longs(w, s.atom("_NET_WM_USER_TIME_WINDOW"), XA_WINDOW);
    const Window target = timeWindow.empty() ? w : timeWindow.front();
    const long never = 0;
    s.x().changeProperty(s.display(), target, s.atom("_NET_WM_USER_TIME"), XA_CARDINAL, 32, PropModeReplace,
                         reinterpret_cast<const unsigned char *>(&never), 1);
}

// _NET_WM_STATE actions: 0 remove, 1 add.
void changeMaximised(Session &s, Window w, long action) {
    s.clientMessage(w, s.atom("_NET_WM_STATE"),
                    {action, static_cast<long>(s.atom("_NET_WM_STATE_MAXIMIZED_VERT")),
                     static_cast<long>(s.atom("_NET_WM_STATE_MAXIMIZED_HORZ")), 2});
}

}  // namespace

WindowResult actOnWindow(const std::string &title, const std::string &windowClass, WindowAction action) {
    WindowResult result;
    Session s;
    if (!s) return result;
    for (Window w : topLevelWindows(s)) {
        const auto name = titleOf(s, w);
        if (!name || *name != title) continue;
        const auto hint = s.text(w, XA_WM_CLASS, XA_STRING).value_or(std::string());
        const std::string instance = hint.substr(0, hint.find('\0'));
        const std::string cls =
            instance.size() < hint.size() ? std::string(hint.c_str() + instance.size() + 1) : std::string();
        if (!windowClass.empty() && windowClass != cls && windowClass != instance) continue;
        result.found = true;
        result.window = static_cast<uint32_t>(w);
        result.instanceName = instance;
        result.className = cls;
        const auto pid = s.longs(w, s.atom("_NET_WM_PID"), XA_CARDINAL);
        result.pid = pid.empty() ? 0 : static_cast<int32_t>(pid.front());
        break;
    }
    s.failedSinceLastCheck();  // a window that vanished while listed is simply not found
    if (!result.found) return result;
    if (auto &hook = betweenHook()) hook(result.window);

    const Window w = result.window;
    // Requests to the window manager go to the root window and cannot fail for a vanished window:
    // ask the server first, so that a window gone in between is reported as not reached.
    if (!s.exists(w)) return result;
    switch (action) {
        case WindowAction::Close: {
            const Atom close = s.atom("_NET_CLOSE_WINDOW");
            if (managed(s, w) && s.managerSupports(close)) {
                s.clientMessage(w, close, {CurrentTime, 2});
            } else if (takesProtocol(s, w, s.atom("WM_DELETE_WINDOW"))) {
                // A window no manager looks after (withdrawn, hidden in the tray, or no manager at
                // all): a _NET_CLOSE_WINDOW through the root would reach nobody. Its own close
                // protocol, sent to the window itself, as its close button would.
                XEvent e{};
                e.xclient.type = ClientMessage;
                e.xclient.window = w;
                e.xclient.message_type = s.atom("WM_PROTOCOLS");
                e.xclient.format = 32;
                e.xclient.data.l[0] = static_cast<long>(s.atom("WM_DELETE_WINDOW"));
                e.xclient.data.l[1] = CurrentTime;
                s.x().sendEvent(s.display(), w, False, NoEventMask, &e);
            } else {
                s.failedSinceLastCheck();
                return result;  // nothing can ask it to close
            }
            break;
        }
        case WindowAction::ToTop:
            activate(s, w);
            break;
        case WindowAction::Find:
            break;
    }
    result.done = !s.failedSinceLastCheck();
    return result;
}

void showWindow(uint32_t window, int command) {
    Session s;
    if (!s || window == 0) return;
    const Window w = window;
    if (!s.exists(w)) return;
    const int screen = s.x().defaultScreen(s.display());
    switch (command) {
        case kHide:
            s.x().withdraw(s.display(), w, screen);
            break;
        case kShowMinimized:
        case kMinimize:
        case kShowMinNoActive:
        case kForceMinimize:
            s.x().iconify(s.display(), w, screen);
            break;
        case kMaximize:
            s.x().map(s.display(), w);
            changeMaximised(s, w, 1);
            activate(s, w);
            break;
        case kShowNormal:
        case kRestore:
        case kShowDefault:
            s.x().map(s.display(), w);
            changeMaximised(s, w, 0);
            activate(s, w);
            break;
        case kShowNoActivate:
            notToBeFocusedWhenMapped(s, w);
            s.x().map(s.display(), w);
            changeMaximised(s, w, 0);
            break;
        case kShow:
            s.x().map(s.display(), w);
            activate(s, w);
            break;
        case kShowNA:
            notToBeFocusedWhenMapped(s, w);
            s.x().map(s.display(), w);
            break;
        default:
            break;
    }
    s.failedSinceLastCheck();
}

namespace testing {
void betweenFindAndAct(std::function<void(uint32_t)> hook) { betweenHook() = std::move(hook); }
}  // namespace testing

}  // namespace qel::wsys

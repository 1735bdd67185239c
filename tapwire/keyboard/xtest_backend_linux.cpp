#include "tapwire/keyboard/xtest_backend.h"

#include <X11/XKBlib.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <unistd.h>
#include <xkbcommon/xkbcommon-x11.h>
// Xlib's None would hide the enumerators of the same name in the key backend's types.
#undef None

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <set>

#include "runtime/clock.h"
#include "tapwire/keyboard/keysyms_1252.h"
#include "tapwire/keyboard/vk_table.h"

namespace tapwire::keyboard {
namespace {

ModifierKeys without(ModifierKeys set, ModifierKeys bits) {
    return static_cast<ModifierKeys>(static_cast<uint16_t>(set) & ~static_cast<uint16_t>(bits));
}

// Binding a keycode can fail on a server that refuses the change (BadValue, BadAlloc); Xlib's
// default handler would end the whole program for it. A failed binding only costs the character.
int ignoreXError(Display *, XErrorEvent *) { return 0; }

class XErrorTrap {
public:
    explicit XErrorTrap(Display *display) : display_(display), previous_(XSetErrorHandler(ignoreXError)) {}
    ~XErrorTrap() {
        XSync(display_, False);
        XSetErrorHandler(previous_);
    }
    XErrorTrap(const XErrorTrap &) = delete;
    XErrorTrap &operator=(const XErrorTrap &) = delete;

private:
    Display *display_;
    XErrorHandler previous_;
};

// The connections whose I/O errors are ours to handle; any other one gets the handler that was
// there before ours (Xlib's default ends the process, as a toolkit may expect).
std::mutex gOwnMutex;
std::set<Display *> gOwnDisplays;
XIOErrorHandler gPreviousIOHandler = nullptr;

int onIOError(Display *display) {
    {
        std::lock_guard lock(gOwnMutex);
        // Returning hands over to the connection's exit handler: ours marks it lost and returns,
        // and Xlib then turns every later call on it into nothing.
        if (gOwnDisplays.count(display) != 0) return 0;
    }
    return gPreviousIOHandler ? gPreviousIOHandler(display) : 0;
}

void ownConnection(Display *display, bool own) {
    static std::once_flag installed;
    std::call_once(installed, [] { gPreviousIOHandler = XSetIOErrorHandler(onIOError); });
    std::lock_guard lock(gOwnMutex);
    if (own)
        gOwnDisplays.insert(display);
    else
        gOwnDisplays.erase(display);
}

constexpr int64_t kReconnectMs = 1000;

}  // namespace

bool XtestBackend::connect(const std::string &shown, Connection &connection, std::string &error) {
    Display *display = XOpenDisplay(shown.c_str());
    if (!display) {
        error = "cannot open the X display \"" + shown + "\"";
        return false;
    }
    int event = 0, errorBase = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display, &event, &errorBase, &major, &minor)) {
        XCloseDisplay(display);
        error = "the X server of display \"" + shown + "\" has no XTEST extension, which typing needs";
        return false;
    }
    int opcode = 0, xkbEvent = 0, xkbError = 0, xkbMajor = XkbMajorVersion, xkbMinor = XkbMinorVersion;
    xcb_connection_t *xcb = XGetXCBConnection(display);
    if (!XkbQueryExtension(display, &opcode, &xkbEvent, &xkbError, &xkbMajor, &xkbMinor) ||
        !xkb_x11_setup_xkb_extension(xcb, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                     XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr, nullptr)) {
        XCloseDisplay(display);
        error = "the X server of display \"" + shown + "\" has no usable XKEYBOARD extension";
        return false;
    }
    const int32_t device = xkb_x11_get_core_keyboard_device_id(xcb);
    if (device < 0) {
        XCloseDisplay(display);
        error = "the X server of display \"" + shown + "\" names no core keyboard";
        return false;
    }
    connection = Connection{display, xcb, device, xkbEvent};
    return true;
}

std::unique_ptr<XtestBackend> XtestBackend::open(const std::string &displayName, std::string &error) {
    const char *env = std::getenv("DISPLAY");
    const std::string shown = !displayName.empty() ? displayName : (env && *env ? env : "");
    if (shown.empty()) {
        error = "no X display: DISPLAY is not set";
        return nullptr;
    }
    Connection connection;
    if (!connect(shown, connection, error)) return nullptr;
    std::unique_ptr<XtestBackend> backend(new XtestBackend(connection, shown));
    if (!backend->resolver_) {
        error = "cannot read the keyboard layout of display \"" + shown + "\"";
        return nullptr;
    }
    return backend;
}

XtestBackend::XtestBackend(const Connection &connection, std::string displayName)
    : displayName_(std::move(displayName)), context_(xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES)) {
    useConnection(connection);
}

XtestBackend::~XtestBackend() {
    if (display_ && !lost_) {
        // A burst cut short must not leave the user with a key of ours held down.
        for (size_t i = 0; i < kModifierKeyCount; ++i) {
            if (has(ours_, static_cast<ModifierKeys>(1u << i)) && pressedCode_[i] != 0)
                XTestFakeKeyEvent(display_, pressedCode_[i], False, CurrentTime);
        }
        releaseSpares(true);
        XSync(display_, False);
    }
    resolver_.reset();
    if (keymap_) xkb_keymap_unref(keymap_);
    if (context_) xkb_context_unref(context_);
    if (display_) {
        ownConnection(display_, false);
        XCloseDisplay(display_);
    }
}

void XtestBackend::useConnection(const Connection &connection) {
    display_ = connection.display;
    xcb_ = connection.xcb;
    deviceId_ = connection.deviceId;
    xkbEventBase_ = connection.xkbEventBase;
    lost_ = false;
    ownConnection(display_, true);
    XSetIOErrorExitHandler(display_, &XtestBackend::onConnectionLost, this);
    loadKeymap();
    // Layout and group changes, Caps Lock and Num Lock: what resolving depends on. Modifier
    // presses (ours included) are not asked for, so typing does not fill our own event queue.
    XkbSelectEvents(display_, XkbUseCoreKbd, XkbNewKeyboardNotifyMask | XkbMapNotifyMask,
                    XkbNewKeyboardNotifyMask | XkbMapNotifyMask);
    XkbSelectEventDetails(display_, XkbUseCoreKbd, XkbStateNotify, XkbAllStateComponentsMask,
                          XkbGroupStateMask | XkbModifierLockMask);
    XSync(display_, False);
}

void XtestBackend::onConnectionLost(Display *, void *self) { static_cast<XtestBackend *>(self)->lost_ = true; }

bool XtestBackend::available() {
    if (!lost_) return display_ != nullptr;
    const int64_t now = rt::clock().steadyMillis();
    if (display_) {
        // The broken connection is closed (Xlib writes nothing to it any more) and its keys and
        // spares are forgotten: they were the old server's.
        ownConnection(display_, false);
        XCloseDisplay(display_);
        display_ = nullptr;
        xcb_ = nullptr;
        spares_.clear();
        spareOf_.clear();
        ours_ = taken_ = ModifierKeys::None;
        keymapStale_ = true;
        lastConnectTryMs_ = now;
        return false;
    }
    if (now - lastConnectTryMs_ < kReconnectMs) return false;
    lastConnectTryMs_ = now;
    Connection connection;
    std::string error;
    if (!connect(displayName_, connection, error)) return false;
    useConnection(connection);
    return true;
}

FocusOwner XtestBackend::focusOwner() {
    if (!display_ || lost_) return FocusOwner::Unknown;
    XErrorTrap trap(display_);  // a window may go while we look at it
    const Window root = DefaultRootWindow(display_);
    const Atom pidAtom = XInternAtom(display_, "_NET_WM_PID", False);
    const Atom machineAtom = XInternAtom(display_, "WM_CLIENT_MACHINE", False);
    static const std::string host = [] {
        char name[256] = {};
        gethostname(name, sizeof name - 1);
        return std::string(name);
    }();

    // The owner named by a window: its _NET_WM_PID, on this machine.
    const auto ownerOf = [&](Window w) -> std::optional<FocusOwner> {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char *data = nullptr;
        if (XGetWindowProperty(display_, w, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after, &data) !=
                Success ||
            !data || format != 32 || items != 1) {
            if (data) XFree(data);
            return std::nullopt;
        }
        const unsigned long pid = *reinterpret_cast<const unsigned long *>(data);
        XFree(data);
        if (pid != static_cast<unsigned long>(getpid())) return FocusOwner::Other;
        // A pid is only ours on our machine: a program of another host may have the same number.
        XTextProperty machine{};
        if (XGetTextProperty(display_, w, &machine, machineAtom) && machine.value) {
            const std::string name(reinterpret_cast<const char *>(machine.value), machine.nitems);
            XFree(machine.value);
            if (name != host) return FocusOwner::Other;
        }
        return FocusOwner::ThisProcess;
    };
    // From a window up to the root: the focus may be on a subwindow of a program's top level.
    const auto ownerAbove = [&](Window w) -> std::optional<FocusOwner> {
        for (int depth = 0; w != 0 && w != root && depth < 32; ++depth) {
            if (auto owner = ownerOf(w)) return owner;
            Window rootReturn = 0, parent = 0;
            Window *children = nullptr;
            unsigned count = 0;
            if (!XQueryTree(display_, w, &rootReturn, &parent, &children, &count)) return std::nullopt;
            if (children) XFree(children);
            w = parent;
        }
        return std::nullopt;
    };

    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display_, &focus, &revert);
    if (focus == PointerRoot) {
        // The focus follows the pointer: the keys go to the deepest window under it.
        Window rootReturn = 0, child = 0;
        int rx = 0, ry = 0, wx = 0, wy = 0;
        unsigned mask = 0;
        Window w = root;
        while (XQueryPointer(display_, w, &rootReturn, &child, &rx, &ry, &wx, &wy, &mask) && child != 0) w = child;
        focus = w;
    }
    if (focus != 0 && focus != root) {
        if (auto owner = ownerAbove(focus)) return *owner;
    }
    // A focus on the manager's frame, or on a window that names no program: the manager's idea.
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char *data = nullptr;
    Window active = 0;
    if (XGetWindowProperty(display_, root, XInternAtom(display_, "_NET_ACTIVE_WINDOW", False), 0, 1, False, XA_WINDOW,
                           &type, &format, &items, &after, &data) == Success &&
        data && format == 32 && items == 1)
        active = static_cast<Window>(*reinterpret_cast<const unsigned long *>(data));
    if (data) XFree(data);
    if (active != 0 && active != focus) {
        if (auto owner = ownerAbove(active)) return *owner;
    }
    return FocusOwner::Unknown;
}

std::string XtestBackend::displayName() const { return display_ ? DisplayString(display_) : displayName_; }

void XtestBackend::loadKeymap() {
    if (!display_) return;
    keymapStale_ = false;
    if (!context_) return;
    xkb_keymap *keymap = xkb_x11_keymap_new_from_device(context_, xcb_, deviceId_, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (!keymap) return;  // keep typing with the layout we had
    if (xkb_state *state = xkb_x11_state_new_from_device(keymap, xcb_, deviceId_)) {
        group_ = xkb_state_serialize_layout(state, XKB_STATE_LAYOUT_EFFECTIVE);
        lockedMods_ = xkb_state_serialize_mods(state, XKB_STATE_MODS_LOCKED);
        xkb_state_unref(state);
    }
    resolver_ = std::make_unique<XkbResolver>(keymap, group_);
    resolverGroup_ = group_;
    if (keymap_) xkb_keymap_unref(keymap_);
    keymap_ = keymap;

    // The spares. One still bound keeps its keysym when the new keymap has it there (the change
    // was our own, or left that key alone); one a new layout has taken over is forgotten, never
    // given back, since it is no longer ours to empty. Then the highest empty keycodes, which
    // keyboards are least likely to send.
    std::vector<Spare> spares;
    spareOf_.clear();
    for (const Spare &s : spares_) {
        const xkb_keysym_t *syms = nullptr;
        if (s.keysym != 0 && xkb_keymap_key_get_syms_by_level(keymap_, s.keycode, 0, 0, &syms) == 1 &&
            syms[0] == s.keysym) {
            spareOf_[s.keysym] = spares.size();
            spares.push_back(s);
        }
    }
    const std::vector<xkb_keycode_t> unused = resolver_->unusedKeycodes();
    for (auto it = unused.rbegin(); it != unused.rend() && spares.size() < kMaxSpares; ++it)
        if (*it <= 255) spares.push_back(Spare{static_cast<uint8_t>(*it)});
    spares_ = std::move(spares);

    // A new keyboard may number its indicators differently.
    capsIndicatorMask_ = 0;
    int index = 0;
    if (XkbGetNamedIndicator(display_, XInternAtom(display_, "Caps Lock", False), &index, nullptr, nullptr, nullptr) &&
        index >= 0 && index < 32)
        capsIndicatorMask_ = 1u << index;
}

// Takes in what the server has sent us without waiting for more.
void XtestBackend::drainEvents() {
    if (!display_) return;
    while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type == MappingNotify) {
            XRefreshKeyboardMapping(&event.xmapping);
            keymapStale_ = true;
            continue;
        }
        if (event.type != xkbEventBase_) continue;
        const auto &xkb = reinterpret_cast<const XkbEvent &>(event);
        switch (xkb.any.xkb_type) {
            case XkbNewKeyboardNotify:
            case XkbMapNotify: keymapStale_ = true; break;
            case XkbStateNotify:
                group_ = static_cast<uint32_t>(xkb.state.group);
                lockedMods_ = xkb.state.locked_mods;
                break;
            default: break;
        }
    }
}

void XtestBackend::beginBurst() {
    if (!display_) return;  // the server went away: nothing is sent until available()
    // One round trip makes sure every change the server made before this moment has reached us.
    XSync(display_, False);
    drainEvents();
    if (keymapStale_) {
        loadKeymap();
    } else if (resolver_ && group_ != resolverGroup_) {
        resolver_ = std::make_unique<XkbResolver>(keymap_, group_);
    }
    resolverGroup_ = group_;
    releaseSpares(false);
    ours_ = ModifierKeys::None;
    taken_ = ModifierKeys::None;
}

std::optional<KeyStroke> XtestBackend::resolveCharacter(unsigned char character) {
    if (!resolver_) return std::nullopt;
    // A spare still bound from an earlier burst is in the keymap like any key; it is only taken
    // through spareOf_, which knows when it gets another keysym.
    if (auto stroke = resolver_->strokeForCharacter(character, lockedMods_); stroke && !isSpare(stroke->keycode))
        return KeyStroke{Key{stroke->keycode}, stroke->modifiers};
    // Not on the layout: a spare keycode with the character on it, which Caps Lock does not change.
    const unsigned char typed = typedWithoutKey(character, (lockedMods_ & resolver_->capsLockMask()) != 0);
    const uint32_t keysym = keysymOf1252(typed);
    if (keysym == 0) return std::nullopt;
    const Key key = bindSpare(keysym);
    if (!key) return std::nullopt;
    return KeyStroke{key, Modifiers::None};
}

Key XtestBackend::resolveVirtualKey(uint8_t virtualKeyCode, bool extended) {
    if (!resolver_) return Key{};
    const VirtualKey key = virtualKey(virtualKeyCode, extended);
    if (!key) return Key{};
    if (const xkb_keycode_t keycode = resolver_->keyFor(key); keycode != 0 && !isSpare(keycode)) return Key{keycode};
    return bindSpare(key.keysym);  // F13-F24 and the like on a keymap without them
}

void XtestBackend::sendKey(Key key, bool down) {
    if (!display_) return;
    XTestFakeKeyEvent(display_, key.code, down ? True : False, CurrentTime);
    for (Spare &s : spares_)
        if (s.keycode == key.code && s.keysym != 0) s.lastUsedMs = rt::clock().steadyMillis();
}

void XtestBackend::sendModifier(ModifierKeys key, bool down) {
    if (!display_) return;
    if (!resolver_) return;
    const int bit = modifierKeyIndex(key);
    if (bit < 0) return;  // one modifier key at a time
    const auto i = static_cast<size_t>(bit);
    uint8_t keycode = 0;
    if (down) {
        if (has(taken_, key)) {  // giving the user's key back
            keycode = userCode_[i];
            taken_ = without(taken_, key);
        } else {
            keycode = static_cast<uint8_t>(resolver_->modifierKey(key));
            pressedCode_[i] = keycode;
            ours_ |= key;
        }
    } else {
        if (has(ours_, key)) {
            keycode = pressedCode_[i];
            ours_ = without(ours_, key);
        } else {  // the user holds it: let go of the very key they hold
            keycode = userCode_[i];
            taken_ |= key;
        }
    }
    if (keycode == 0) keycode = static_cast<uint8_t>(resolver_->modifierKey(key));
    if (keycode != 0) XTestFakeKeyEvent(display_, keycode, down ? True : False, CurrentTime);
}

bool XtestBackend::capsLock() {
    if (!display_) return false;
    if (capsIndicatorMask_ != 0) {
        unsigned state = 0;
        if (XkbGetIndicatorState(display_, XkbUseCoreKbd, &state) == Success)
            return (state & capsIndicatorMask_) != 0;
    }
    drainEvents();
    return resolver_ && (lockedMods_ & resolver_->capsLockMask()) != 0;
}

ModifierKeys XtestBackend::physicalModifiers() {
    if (!display_) return ModifierKeys::None;
    if (!resolver_) return ModifierKeys::None;
    char keys[32] = {};
    XQueryKeymap(display_, keys);
    ModifierKeys down = ModifierKeys::None;
    for (int keycode = 8; keycode < 256; ++keycode) {
        if (!(keys[keycode / 8] & (1 << (keycode % 8)))) continue;
        const ModifierKeys m = resolver_->modifierKeyOf(static_cast<xkb_keycode_t>(keycode));
        if (m == ModifierKeys::None) continue;
        down |= m;
        const int bit = modifierKeyIndex(m);
        if (bit >= 0 && !has(ours_, m)) userCode_[static_cast<size_t>(bit)] = static_cast<uint8_t>(keycode);
    }
    return without(down, ours_) | taken_;
}

void XtestBackend::flush() {
    if (display_) XSync(display_, False);
}

void XtestBackend::endBurst() {
    if (!display_) return;
    releaseSpares(false);
    ours_ = ModifierKeys::None;
    taken_ = ModifierKeys::None;
}

bool XtestBackend::isSpare(uint32_t keycode) const {
    return std::any_of(spares_.begin(), spares_.end(), [keycode](const Spare &s) { return s.keycode == keycode; });
}

Key XtestBackend::bindSpare(uint32_t keysym) {
    if (!display_) return Key{};
    if (spares_.empty() || keysym == 0) return Key{};
    if (auto it = spareOf_.find(keysym); it != spareOf_.end()) return Key{spares_[it->second].keycode};
    // An empty spare, else the one whose last use is oldest.
    size_t index = 0;
    for (size_t i = 0; i < spares_.size(); ++i) {
        if (spares_[i].keysym == 0) {
            index = i;
            break;
        }
        if (spares_[i].lastUsedMs < spares_[index].lastUsedMs) index = i;
    }
    Spare &spare = spares_[index];
    if (spare.keysym != 0) {
        // Every spare holds a character a receiver may still be reading: wait for the hold of
        // the one used longest ago.
        XSync(display_, False);
        const int64_t wait = spare.lastUsedMs + spareHoldMs_ - rt::clock().steadyMillis();
        if (wait > 0) rt::clock().sleepFor(wait);
        spareOf_.erase(spare.keysym);
        spare.keysym = 0;
    }
    // The same keysym on both levels, so that the user's Shift or Caps Lock gives it too.
    KeySym syms[2] = {keysym, keysym};
    {
        XErrorTrap trap(display_);
        XChangeKeyboardMapping(display_, spare.keycode, 2, syms, 1);
    }
    spare.keysym = keysym;
    spare.lastUsedMs = rt::clock().steadyMillis();
    spareOf_[keysym] = index;
    return Key{spare.keycode};
}

void XtestBackend::releaseSpares(bool wait) {
    if (!display_) return;
    if (spareOf_.empty()) return;
    // A new layout may have taken a spare over since we bound it: look before emptying any.
    XSync(display_, False);
    drainEvents();
    if (keymapStale_) loadKeymap();
    std::optional<XErrorTrap> trap;
    for (Spare &s : spares_) {
        if (s.keysym == 0) continue;
        const int64_t left = s.lastUsedMs + spareHoldMs_ - rt::clock().steadyMillis();
        if (left > 0) {
            if (!wait) continue;
            rt::clock().sleepFor(left);
        }
        if (!trap) trap.emplace(display_);
        KeySym none = NoSymbol;
        XChangeKeyboardMapping(display_, s.keycode, 1, &none, 1);
        spareOf_.erase(s.keysym);
        s.keysym = 0;
    }
}

}  // namespace tapwire::keyboard

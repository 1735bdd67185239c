// The X11 keyboard backend: key events through the XTEST extension, against the layout the X
// server has at the moment.
//
// The keymap comes from the server through libxkbcommon-x11, with the active group and the locked
// modifiers; it is fetched again at the start of a burst whenever the server has said that the
// mapping changed (a new layout from setxkbmap or the desktop's layout switcher), so a change
// between two readings is honoured. That check costs one round trip per burst.
//
// A character the layout cannot type is typed through a spare keycode: one the server's keymap
// leaves empty, bound to the character's keysym for the moment. Receiving programs read a binding
// when they get round to the mapping change, which may be well after we sent the key (a busy
// program, a loaded machine); if the keycode had meanwhile been bound to something else or given
// back, they would read the wrong character or none. So a spare keeps its keysym until a hold time
// (500 ms by default) has passed since its last key event: a character is typed on the spare that
// already has its keysym when there is one, else on the spare unused for longest, and only a
// reading with more such characters than there are spares waits for one to come free. Spares
// whose hold has passed are given back (left empty again) at the end of a burst, and those still
// held at the start or end of a later one, or when the backend closes, which waits for them. A
// spare that a new layout or another program has put a symbol of its own on is no longer ours: it
// is forgotten, not emptied.
//
// Everything runs on the thread that owns the backend; the backend has its own connection to the
// server, so it never takes events from a toolkit's connection.
//
// The X server may go away under a running program: the user logs out and in again, the display
// manager restarts the server. Xlib's default answer to a broken connection is to end the
// process; a service that types must outlive the display instead. So the backend's connection
// has an I/O error handler of its own that only marks it lost (every later Xlib call on it returns
// without doing anything), connectionLost() then says so, and available() closes it and connects
// again to the same display name, at most once a second, with a new keymap. Other connections of
// the process (a toolkit's) keep whatever handling they had.
#pragma once

#include <xkbcommon/xkbcommon.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "tapwire/core/key_backend.h"
#include "tapwire/keyboard/xkb_resolver.h"

typedef struct _XDisplay Display;
struct xcb_connection_t;

namespace tapwire::keyboard {

class XtestBackend final : public KeyBackend {
public:
    // Connects to `displayName` (empty: $DISPLAY). nullptr, with `error` saying why, when the
    // display cannot be opened or the server lacks the XTEST or XKEYBOARD extension.
    static std::unique_ptr<XtestBackend> open(const std::string &displayName, std::string &error);
    // Gives back any spare keycode still bound, and closes the connection.
    ~XtestBackend() override;
    XtestBackend(const XtestBackend &) = delete;
    XtestBackend &operator=(const XtestBackend &) = delete;

    void beginBurst() override;
    std::optional<KeyStroke> resolveCharacter(unsigned char character) override;
    Key resolveVirtualKey(uint8_t virtualKey, bool extended) override;
    void sendKey(Key key, bool down) override;
    void sendModifier(ModifierKeys key, bool down) override;
    // The server's Caps Lock indicator, asked for each time (one round trip): the queue reads it
    // for every character and wants it as it is at that moment. A server without a named Caps
    // Lock indicator is answered from the locked modifiers it last reported.
    bool capsLock() override;
    // The modifier keys down on the server's keyboard, less the ones this backend pressed itself,
    // plus the ones it let go of for the user during this burst (the server no longer has those
    // down, and cannot tell us whether the user still holds them, so they are taken as held).
    ModifierKeys physicalModifiers() override;
    void flush() override;
    void endBurst() override;
    // False while the server is unreachable; after a loss, tries a new connection at most once a
    // second (rt::clock()).
    bool available() override;
    bool connectionLost() override { return lost_; }
    // The program whose window has the input focus (the focus window or, with the focus following
    // the pointer, the window under it; else the window manager's active window), by the
    // _NET_WM_PID and WM_CLIENT_MACHINE of that window or one it lies in. Unknown when no window
    // on the way names its program.
    FocusOwner focusOwner() override;

    // The display's name as Xlib spells it (":0").
    std::string displayName() const;
    // How long a spare keycode keeps its keysym after its last key event (milliseconds of
    // rt::clock()); 0 gives spares back at the end of each burst.
    void setSpareHoldMs(int milliseconds) { spareHoldMs_ = milliseconds > 0 ? milliseconds : 0; }
    // Spare keycodes found in the server's keymap (at most kMaxSpares), and how many of them are
    // bound at the moment.
    size_t spareCount() const { return spares_.size(); }
    size_t boundSpareCount() const { return spareOf_.size(); }
    static constexpr size_t kMaxSpares = 32;

private:
    struct Spare {
        uint8_t keycode = 0;
        uint32_t keysym = 0;      // bound to this while non-zero
        int64_t lastUsedMs = 0;   // rt::clock().steadyMillis() of its last key event
    };

    // What one connection to the server is: open() makes one, available() another after a loss.
    struct Connection {
        Display *display = nullptr;
        xcb_connection_t *xcb = nullptr;
        int32_t deviceId = -1;
        int xkbEventBase = 0;
    };
    static bool connect(const std::string &displayName, Connection &connection, std::string &error);
    static void onConnectionLost(Display *display, void *self);

    explicit XtestBackend(const Connection &connection, std::string displayName);
    void useConnection(const Connection &connection);
    void drainEvents();
    void loadKeymap();
    Key bindSpare(uint32_t keysym);
    bool isSpare(uint32_t keycode) const;
    // Gives back the bound spares whose hold has passed; with `wait`, waits for the others first.
    void releaseSpares(bool wait);
    uint8_t keycodeToRelease(ModifierKeys key) const;

    Display *display_ = nullptr;  // null after a loss until a new connection is made
    xcb_connection_t *xcb_ = nullptr;
    int32_t deviceId_ = -1;
    int xkbEventBase_ = 0;
    std::string displayName_;     // as asked for, to connect again
    bool lost_ = false;
    int64_t lastConnectTryMs_ = 0;
    xkb_context *context_ = nullptr;
    xkb_keymap *keymap_ = nullptr;
    std::unique_ptr<XkbResolver> resolver_;
    bool keymapStale_ = false;
    uint32_t group_ = 0;
    uint32_t resolverGroup_ = 0;  // the group resolver_ was built for
    xkb_mod_mask_t lockedMods_ = 0;
    unsigned capsIndicatorMask_ = 0;  // 0: the server names no Caps Lock indicator

    std::vector<Spare> spares_;
    std::unordered_map<uint32_t, size_t> spareOf_;  // keysym -> index in spares_, for bound ones
    int spareHoldMs_ = 500;

    ModifierKeys ours_ = ModifierKeys::None;   // pressed by us and still down
    ModifierKeys taken_ = ModifierKeys::None;  // the user's, let go of by us
    std::array<uint8_t, kModifierKeyCount> pressedCode_{};  // the keycode we pressed for each
    std::array<uint8_t, kModifierKeyCount> userCode_{};     // the keycode the user holds for each
};

}  // namespace tapwire::keyboard

/* QEL_UTIL — desktop helpers: acting on a top-level window found by its title, a window's show
 * state, the running copies of the host program, the host's IPv4 address, private fonts, and the
 * installation of a component file. Calling rules: qel/export.h.
 *
 * Windows are those of the X11 display named by DISPLAY (an X11 session, or XWayland under
 * Wayland), read from the server's window tree and reached through the window manager's EWMH
 * hints; libX11 is loaded the first time a window function runs. Without a display or libX11, or
 * for the native windows of a Wayland session (which no other program may reach), no window is
 * found. The top-level windows are the windows the window manager manages (the client window
 * inside each frame, which carries WM_STATE) and the root window's other children, hidden
 * (withdrawn) ones included; override-redirect windows (menus, tooltips, the window manager's own)
 * are none. They are searched in this order: the managed windows in the order of the window
 * manager's client list (_NET_CLIENT_LIST: the order in which they were first shown), then the
 * others (hidden ones, a window the window manager has not listed yet, every window when there is
 * no window manager) in stacking order from the bottom up. So a shown or minimised window comes
 * before a hidden one of the same title.
 * Titles and class names are Windows-1252 texts, clipped of their trailing blanks and compared
 * exactly (letter case counts) with the UTF-8 titles of the windows; a window whose title holds a
 * character Windows-1252 does not have cannot be named, and is never found. A window handle is
 * the 32-bit X11 window id.
 * The window functions serialise their X11 requests, and while one runs the process's Xlib error
 * handler is the library's own (so that a window closing meanwhile cannot end the host).
 *
 * On Windows the windows are the desktop's top-level windows, hidden ones included (EnumWindows,
 * in Z order from the top): titles are compared exactly, class names in any letter case (Windows
 * names classes so); a window handle is the low 32 bits of the HWND, which is all Windows uses of
 * one, also on 64-bit Windows. Requests to windows of other threads are posted or asynchronous,
 * so a program that does not answer cannot stop the caller.
 *
 * These functions show nothing: they report through their results. Every function may be called
 * from any thread; none keeps state between calls.
 */
#ifndef QEL_DESKTOP_H
#define QEL_DESKTOP_H

#include "qel/export.h"

QEL_EXTERN_C_BEGIN

/* Finds the first top-level window (in the order above) titled `title` and, when `windowClass`
 * is given (not blank), whose WM_CLASS class or instance name is `windowClass`; then, by `action`
 * (upper-cased, so "close" is "CLOSE"):
 *  "CLOSE"            asks the window to close, as its close button does: 1. A window the window
 *                     manager looks after (shown, or minimised) is asked through the window
 *                     manager (_NET_CLOSE_WINDOW); a hidden (withdrawn) window, or any window
 *                     when there is no window manager, through its own close protocol
 *                     (WM_DELETE_WINDOW, sent to the window); 0 when such a window does not
 *                     take that protocol, for nothing could ask it;
 *  "BRINGWINDOWTOTOP" activates and raises it: 1;
 *  "SEARCH_CLAWIN"    1 when the window belongs to the application runtime: its class starts with
 *                     "ClaWin", or the process that owns it (_NET_WM_PID) has this library loaded;
 *                     else 0;
 *  any other action   does nothing: 1.
 * 0 when no such window is found, and for "CLOSE", "BRINGWINDOWTOTOP" and the other actions when
 * the window closed between being found and being acted on.
 * On Windows: "CLOSE" posts WM_CLOSE; "BRINGWINDOWTOTOP" puts the window at the top of the Z order
 * and asks Windows to activate it (which Windows may refuse to a program not in the foreground);
 * "SEARCH_CLAWIN" looks for this library's file among the modules of the window's process. */
QEL_API uint8_t QEL_WIN_API(const char *title, int32_t titleLen, const char *action, int32_t actionLen,
                            const char *windowClass, int32_t windowClassLen);

/* Changes the show state of a window by name, compared exactly (upper case):
 *  "SW_HIDE" hides (withdraws) it: the window manager forgets it, and it is still found by its
 *    title;
 *  "SW_MINIMIZE", "SW_SHOWMINIMIZED", "SW_SHOWMINNOACTIVE", "SW_FORCEMINIMIZE" minimise it;
 *  "SW_MAXIMIZE", "SW_SHOWMAXIMIZED" show, maximise and activate it;
 *  "SW_RESTORE", "SW_SHOWNORMAL", "SW_SHOWDEFAULT" show it unmaximised (and not minimised) and
 *    activate it; "SW_SHOWNOACTIVATE" the same without activating it;
 *  "SW_SHOW" shows and activates it; "SW_SHOWNA" shows it without activating it.
 * To show a hidden window without activating it, "SW_SHOWNA" and "SW_SHOWNOACTIVATE" first set its
 * _NET_WM_USER_TIME to 0 (on its _NET_WM_USER_TIME_WINDOW when it has one), which tells the window
 * manager not to give it the focus; the window's toolkit sets the time again at the next input.
 * A minimised window is restored by the window manager, which may activate it.
 * Any other name, lower case included ("sw_show"), hides the window, as "SW_HIDE" does. Nothing
 * is reported; an unknown or closed window is left alone. */
QEL_API void QEL_SHOWWINDOW_API(int32_t window, const char *state, int32_t stateLen);

/* The number of running processes whose program file has the file name of the calling program
 * (its last path part), the caller included, letter case ignored; 0 when the process list cannot
 * be read. On Linux from /proc: a process's program file is read from its exe link; for processes
 * of other users, whose link is hidden, from the first word of its command line, else from the
 * kernel's short name (the first 15 bytes of the file name). A program run by an interpreter
 * counts as the interpreter. On Windows from a Toolhelp process snapshot (the executables' file
 * names). */
QEL_API int32_t QELCHERCHEPROCESSID(void);

/* The host's IPv4 address in dotted form, blank-padded to 100 characters; all blanks when it is
 * unknown. Text result. The host name is resolved; when it resolves only to a loopback address
 * (127.x: Debian maps the host name to 127.0.1.1), the address of the interface that carries the
 * default route is given, else that of the first other interface that is up and not a loopback
 * one. A host name that does not resolve gives blanks. No packet is sent beyond the resolver's.
 * On Windows through Winsock (loaded on the first call), the interfaces and the default route
 * from the IP Helper (GetAdaptersAddresses, the IPv4 route table). */
QEL_API int32_t QEL_GET_ADDRESSE_IP(char *result, int32_t capacity);

/* Loads the font file "<current folder>/FONT/<name>" (the name clipped of its trailing blanks;
 * the current folder as it is at the call) for this process: its faces become visible to the font
 * queries of fontconfig in the host process (not to other programs), until QEL_UNLOADFONT or the
 * end of the process. Returns the number of faces loaded; loading a file already loaded loads
 * nothing more and returns its faces again. 0 on failure (a missing file, a file that is not a
 * font, no fontconfig), after the message `Font "<path>" couldn't be load!` with the full path,
 * caption "ERROR" and the warning icon, through the message hook. A Qt host keeps its own font
 * list: it must also give the file to QFontDatabase::addApplicationFont. No font-change
 * notification is sent: Linux desktops have none. fontconfig is loaded on the first call.
 * On Windows the path is "<current folder>\FONT\<name>", the current folder in its long form, and
 * the file is added as a private font of the process (AddFontResourceExW with FR_PRIVATE): GDI
 * counts the loads of a file, and the font-change notification (WM_FONTCHANGE) is posted to the
 * host's own top-level windows, the only ones that can use the font. */
QEL_API int32_t QEL_LOADFONT(const char *name, int32_t len);

/* Unloads a font file loaded by QEL_LOADFONT (found as QEL_LOADFONT finds it, so the current
 * folder must be the same): 1 done, the other loaded files staying loaded. A file loaded n times
 * is unloaded by the n-th call. 0 on failure (a file that is not loaded, no fontconfig), after the
 * message `Font "<path>" couldn't be unload!`, as above. On Windows RemoveFontResourceExW. */
QEL_API int32_t QEL_UNLOADFONT(const char *name, int32_t len);

/* Installs the component file `source` as `installed` when it changed, and registers it. Both
 * paths are clipped of their trailing blanks. On Windows registrations live in the registry
 * (HKEY_CLASSES_ROOT\<key>, its default value); elsewhere in the registry stand-in
 * $XDG_CONFIG_HOME/qel/registry.ini (else ~/.config/qel/registry.ini): section
 * "HKEY_CLASSES_ROOT\<key>", the default value under the name "@"; the component counts as
 * registered when that value is not blank. Returns, with `messageKey` and `messageArgument`:
 *  QEL_COMPONENT_UNCHANGED: registered, and the two files' modification times are at most 10
 *     seconds apart (full times: across midnight too). Nothing is written.
 *  QEL_COMPONENT_INSTALLED: "MSG:OcxEnregistre", the key.
 *  QEL_COMPONENT_SOURCE_MISSING: "MSG:FileNotFoundX", the source.
 *  QEL_COMPONENT_FOLDER_MISSING: "MSG:RepertoireSourceInvalide", the source.
 *  QEL_COMPONENT_ACCESS_DENIED: "MSG:FileAccessDenied", the installed file.
 *  QEL_COMPONENT_BUSY: "MSG:FileAlreadyOpen", the installed file.
 *  QEL_COMPONENT_CALL_FAILED: "MSG:CannotUnRegisterObject" or "MSG:CannotRegisterObject", the
 *     installed file, and `errorNumber` the code the component's entry returned.
 *  QEL_COMPONENT_NOT_REGISTERED: "MSG:CannotRegisterObject", the installed file.
 *  Any other number: a Windows error number of the copy, with no message (QEL_COMPONENT_INVALID_NAME
 *     for a path holding a zero byte: qel/export.h).
 * The new file is first copied beside the installed one (a temporary file renamed once complete),
 * and only then is the installed component unregistered and replaced by a rename: a missing source
 * or a destination that cannot be written changes nothing and leaves the component registered;
 * a process that has the old file loaded keeps it. Registering and unregistering call the file's
 * exported DllRegisterServer / DllUnregisterServer (loaded for the call, unloaded before the file
 * is replaced) when it is a library that has them; otherwise the library writes the registration
 * itself (the installed path) or clears it. The three text outputs are zero-terminated texts by
 * reference, written only in the cases above (cut to their capacity); `reserved` is left
 * unchanged. */
#define QEL_COMPONENT_UNCHANGED 0        /* nothing to do: registered and up to date */
#define QEL_COMPONENT_INSTALLED 1        /* installed and registered */
#define QEL_COMPONENT_SOURCE_MISSING 2   /* the source file is missing */
#define QEL_COMPONENT_FOLDER_MISSING 3   /* the source's folder, or the installed file's, is missing */
#define QEL_COMPONENT_ACCESS_DENIED 5    /* the installed file cannot be written */
#define QEL_COMPONENT_BUSY 52            /* the installed file is busy */
#define QEL_COMPONENT_INVALID_NAME 123   /* a path holding a zero byte (refused, no message) */
#define QEL_COMPONENT_CALL_FAILED (-1)   /* the component's DllUnregisterServer or DllRegisterServer
                                            failed */
#define QEL_COMPONENT_NOT_REGISTERED (-2) /* still not registered afterwards */
QEL_API int32_t QEL_REGISTER_COMOBJECT(const char *source, int32_t sourceLen, const char *installed,
                                       int32_t installedLen, const char *key, int32_t keyLen, char *messageKey,
                                       int32_t messageKeyCapacity, char *messageArgument,
                                       int32_t messageArgumentCapacity, char *reserved, int32_t reservedCapacity,
                                       char *errorNumber, int32_t errorNumberCapacity);

QEL_EXTERN_C_END

#endif

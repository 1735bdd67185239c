#include "runtime/port_watch.h"

#include <cstddef>
#include <cwchar>
#include <future>
#include <thread>
#include <utility>

#include "runtime/os_win32.h"
#include "runtime/port_map.h"

// After windows.h (os_win32.h), whose types it uses.
#include <dbt.h>

namespace rt::ports {

// COM ports are no files on Windows: only the port-map folder can be watched as a folder.
std::vector<std::string> watchFolders() { return {mapFolder()}; }

// Windows tells a window when a port comes or goes. A message-only window has no place on the
// desktop and takes no broadcasts, so it asks for the notifications of the COM port interface
// (which carry no COM name); the port notifications that name the port (DBT_DEVTYP_PORT), which
// the system broadcasts to top-level windows, are handled too when sent to it. The window lives
// on the listener's own thread, which runs its message loop: the callers' threads need none.

struct PortArrivals::Listener {
    PortChange onChange;
    std::thread thread;
    HWND window = nullptr;
};

namespace {

// GUID_DEVINTERFACE_COMPORT, the interface the serial port drivers register for each port.
constexpr GUID kComPortInterface = {0x86e0d1e0, 0x8089, 0x11d0, {0x9c, 0xe4, 0x08, 0x00, 0x3e, 0x30, 0x1f, 0x73}};

// The port's name from a notification, read no further than the size it gives.
std::string portName(const DEV_BROADCAST_PORT_W &port) {
    const size_t offset = offsetof(DEV_BROADCAST_PORT_W, dbcp_name);
    if (port.dbcp_size <= offset) return {};
    const size_t room = (port.dbcp_size - offset) / sizeof(wchar_t);
    return win32::narrow(port.dbcp_name, wcsnlen(port.dbcp_name, room));
}

void announce(PortArrivals::Listener &listener, WPARAM event, LPARAM data) {
    if ((event != DBT_DEVICEARRIVAL && event != DBT_DEVICEREMOVECOMPLETE) || data == 0) return;
    const bool arrived = event == DBT_DEVICEARRIVAL;
    const auto *header = reinterpret_cast<const DEV_BROADCAST_HDR *>(data);
    if (header->dbch_devicetype == DBT_DEVTYP_PORT)
        listener.onChange(portName(*reinterpret_cast<const DEV_BROADCAST_PORT_W *>(data)), arrived);
    else if (header->dbch_devicetype == DBT_DEVTYP_DEVICEINTERFACE)
        listener.onChange({}, arrived);  // registered for COM ports alone
}

LRESULT CALLBACK listenerProc(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_NCCREATE) {
        const auto *create = reinterpret_cast<const CREATESTRUCTW *>(l);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto *listener = reinterpret_cast<PortArrivals::Listener *>(GetWindowLongPtrW(window, GWLP_USERDATA));
    switch (message) {
        case WM_DEVICECHANGE:
            if (listener) announce(*listener, w, l);
            return TRUE;
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        default:
            return DefWindowProcW(window, message, w, l);
    }
}

// The module this code is in (the program, or a library that links the runtime), whose class the
// window is made of.
HINSTANCE thisModule() {
    static const char anchor = 0;
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&anchor), &module);
    return module;
}

void listen(PortArrivals::Listener &listener, std::promise<HWND> made) {
    const HINSTANCE module = thisModule();
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = listenerProc;
    windowClass.hInstance = module;
    windowClass.lpszClassName = kPortArrivalsWindowClass;
    // A second listener finds the class already there.
    if (!RegisterClassExW(&windowClass) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        made.set_value(nullptr);
        return;
    }
    const HWND window = CreateWindowExW(0, kPortArrivalsWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                        module, &listener);
    made.set_value(window);
    if (!window) return;
    DEV_BROADCAST_DEVICEINTERFACE_W filter{};
    filter.dbcc_size = sizeof filter;
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    filter.dbcc_classguid = kComPortInterface;
    // Without it (a system that refuses), only the notifications sent to the window come.
    const HDEVNOTIFY registration = RegisterDeviceNotificationW(window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    if (registration) UnregisterDeviceNotification(registration);
}

}  // namespace

PortArrivals::PortArrivals(PortChange onChange) : listener_(std::make_unique<Listener>()) {
    listener_->onChange = std::move(onChange);
    std::promise<HWND> made;
    std::future<HWND> window = made.get_future();
    Listener &listener = *listener_;
    // The promise goes with the thread: it is still in use there when the window is told.
    listener_->thread = std::thread([&listener, made = std::move(made)]() mutable { listen(listener, std::move(made)); });
    listener_->window = window.get();
    if (!listener_->window) listener_->thread.join();
}

PortArrivals::~PortArrivals() {
    if (!listener_->thread.joinable()) return;
    // Closing destroys the window on its own thread, which ends the loop.
    PostMessageW(listener_->window, WM_CLOSE, 0, 0);
    listener_->thread.join();
}

bool PortArrivals::listening() const { return listener_->window != nullptr; }

}  // namespace rt::ports

// HID devices on Windows: the device interfaces of the HID class (SetupAPI, with the class GUID
// HidD_GetHidGuid gives) are the devices; each one's manufacturer string and input report length
// come from the HID class driver (HidD_GetManufacturerString, HidP_GetCaps), and a report is one
// overlapped ReadFile, which Windows always starts with the report-ID byte (0 for a device
// without report IDs), as the host counts them. hid.dll and setupapi.dll are loaded on the first
// call that needs them, so a host without scanners binds neither.
//
// Arrivals and removals come as WM_DEVICECHANGE to a message-only window of a thread of ours,
// registered for the HID interface class with RegisterDeviceNotificationW.
#include <windows.h>
#include <dbt.h>
#include <hidsdi.h>
#include <setupapi.h>

#include <climits>
#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <thread>

#include "qel_util/usb/handle_table.h"
#include "qel_util/usb/usb_hid.h"
#include "qel_util/usb/usb_hid_system.h"
#include "runtime/system_library_win32.h"
#include "runtime/utf16_win32.h"

namespace qel::usb {
namespace {

constexpr DWORD kReadWaitMs = 100;
constexpr int32_t kLongestReport = 65536;

using rt::syslib::bind;

struct Hid {
    bool loaded = false;
    decltype(&::HidD_GetHidGuid) hidGuid = nullptr;
    decltype(&::HidD_GetManufacturerString) manufacturer = nullptr;
    decltype(&::HidD_GetPreparsedData) preparsed = nullptr;
    decltype(&::HidD_FreePreparsedData) freePreparsed = nullptr;
    decltype(&::HidP_GetCaps) caps = nullptr;
    decltype(&::HidD_FlushQueue) flush = nullptr;
    decltype(&::SetupDiGetClassDevsW) classDevs = nullptr;
    decltype(&::SetupDiEnumDeviceInterfaces) enumInterfaces = nullptr;
    decltype(&::SetupDiGetDeviceInterfaceDetailW) interfaceDetail = nullptr;
    decltype(&::SetupDiDestroyDeviceInfoList) destroyList = nullptr;
};

const Hid &hid() {
    static const Hid h = [] {
        Hid l;
        const HMODULE hidLib = rt::syslib::loadSystem(L"hid.dll");
        const HMODULE setup = rt::syslib::loadSystem(L"setupapi.dll");
        l.loaded = bind(hidLib, l.hidGuid, "HidD_GetHidGuid") &&
                   bind(hidLib, l.manufacturer, "HidD_GetManufacturerString") &&
                   bind(hidLib, l.preparsed, "HidD_GetPreparsedData") &&
                   bind(hidLib, l.freePreparsed, "HidD_FreePreparsedData") && bind(hidLib, l.caps, "HidP_GetCaps") &&
                   bind(hidLib, l.flush, "HidD_FlushQueue") && bind(setup, l.classDevs, "SetupDiGetClassDevsW") &&
                   bind(setup, l.enumInterfaces, "SetupDiEnumDeviceInterfaces") &&
                   bind(setup, l.interfaceDetail, "SetupDiGetDeviceInterfaceDetailW") &&
                   bind(setup, l.destroyList, "SetupDiDestroyDeviceInfoList");
        return l;
    }();
    return h;
}

// A system handle that is closed when the last user lets it go: a read under way keeps its device
// open while another thread closes the table's handle.
struct Owned {
    HANDLE handle;
    explicit Owned(HANDLE h) : handle(h) {}
    ~Owned() { ::CloseHandle(handle); }
    Owned(const Owned &) = delete;
    Owned &operator=(const Owned &) = delete;
};

struct Watch {
    HWND window = nullptr;  // the message-only window of the thread
    std::thread thread;
};

struct Slot {
    Kind kind;
    std::shared_ptr<Owned> handle;
    std::shared_ptr<Watch> watch;
};

HandleTable<Slot> gTable;

int32_t add(Slot slot) { return gTable.add(std::move(slot)); }

std::shared_ptr<Owned> handleOf(int32_t handle, Kind kind) {
    const auto slot = gTable.find(handle, kind);
    return slot ? slot->handle : nullptr;
}

std::wstring interfacePath(const Hid &h, HDEVINFO set, SP_DEVICE_INTERFACE_DATA &data) {
    DWORD size = 0;
    h.interfaceDetail(set, &data, nullptr, 0, &size, nullptr);
    if (size < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) return {};
    auto buffer = std::make_unique<char[]>(size);
    auto *detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W *>(buffer.get());
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);  // of the fixed part, as SetupAPI asks
    if (!h.interfaceDetail(set, &data, detail, size, nullptr, nullptr)) return {};
    return detail->DevicePath;
}

struct Description {
    std::string manufacturer;
    int32_t inputLength = 0;
};

// Read with a handle that has no access: the class driver answers these queries for any device,
// even one the system holds exclusively (keyboards, mice), and nothing of the device is opened.
std::optional<Description> describe(const Hid &h, const std::wstring &path) {
    const HANDLE q = ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                   nullptr);
    if (q == INVALID_HANDLE_VALUE) return std::nullopt;
    Description d;
    // A USB string has at most 126 characters; the class driver allows for longer ones of other
    // buses (4093 bytes at most).
    wchar_t name[2048] = {};
    if (h.manufacturer(q, name, sizeof name - sizeof name[0]))
        d.manufacturer = rt::utf8FromWide(std::wstring_view(name, ::wcsnlen(name, std::size(name) - 1)));
    PHIDP_PREPARSED_DATA preparsed = nullptr;
    if (h.preparsed(q, &preparsed)) {
        HIDP_CAPS caps{};
        if (h.caps(preparsed, &caps) == HIDP_STATUS_SUCCESS) d.inputLength = caps.InputReportByteLength;
        h.freePreparsed(preparsed);
    }
    ::CloseHandle(q);
    return d;
}

LRESULT CALLBACK watchProc(HWND w, UINT message, WPARAM wp, LPARAM lp) {
    if (message == WM_DEVICECHANGE && (wp == DBT_DEVICEARRIVAL || wp == DBT_DEVICEREMOVECOMPLETE) && lp) {
        const auto *header = reinterpret_cast<const DEV_BROADCAST_HDR *>(lp);
        if (header->dbch_devicetype == DBT_DEVTYP_DEVICEINTERFACE) {
            const auto *iface = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_W *>(lp);
            const auto [notify, context] = gTable.notify();
            const auto window = static_cast<int32_t>(::GetWindowLongPtrW(w, GWLP_USERDATA));
            const std::string device = rt::utf8FromWide(iface->dbcc_name);
            if (notify) notify(window, wp == DBT_DEVICEARRIVAL ? 1 : 0, device.c_str(), context);
        }
        return TRUE;
    }
    if (message == WM_CLOSE) {
        ::DestroyWindow(w);
        return 0;
    }
    if (message == WM_DESTROY) {
        ::PostQuitMessage(0);
        return 0;
    }
    return ::DefWindowProcW(w, message, wp, lp);
}

constexpr const wchar_t *kWatchClass = L"QelUsbHidWatch";

// The module that holds this code (qel_util.dll, or the program it is linked into): the window class
// belongs to it, so that Windows takes the class back with the library if the host unloads it.
HINSTANCE ownModule() {
    HMODULE self = nullptr;
    ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         reinterpret_cast<LPCWSTR>(&watchProc), &self);
    return self;
}

bool registerWatchClass() {
    static const bool ok = [] {
        WNDCLASSEXW c{};
        c.cbSize = sizeof c;
        c.lpfnWndProc = watchProc;
        c.hInstance = ownModule();
        c.lpszClassName = kWatchClass;
        return ::RegisterClassExW(&c) != 0 || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
    }();
    return ok;
}

// The thread of one registration: its window, its notification, its message loop. `ready` gets
// the window, or nothing when the window or the registration failed (the thread then ends).
void watchLoop(int32_t window, GUID hidClass, std::promise<HWND> ready) {
    const HWND w = ::CreateWindowExW(0, kWatchClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, ownModule(),
                                     nullptr);
    if (!w) {
        ready.set_value(nullptr);
        return;
    }
    ::SetWindowLongPtrW(w, GWLP_USERDATA, static_cast<LONG_PTR>(window));
    DEV_BROADCAST_DEVICEINTERFACE_W filter{};
    filter.dbcc_size = sizeof filter;
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    filter.dbcc_classguid = hidClass;
    const HDEVNOTIFY note = ::RegisterDeviceNotificationW(w, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
    if (!note) {
        ::DestroyWindow(w);
        ready.set_value(nullptr);
        return;
    }
    ready.set_value(w);
    MSG m;
    while (::GetMessageW(&m, nullptr, 0, 0) > 0) ::DispatchMessageW(&m);
    ::UnregisterDeviceNotification(note);
}

}  // namespace

std::vector<Found> openScanners() {
    std::vector<Found> found;
    const Hid &h = hid();
    if (!h.loaded) return found;
    GUID hidClass{};
    h.hidGuid(&hidClass);
    const HDEVINFO set = h.classDevs(&hidClass, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE) return found;
    SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = sizeof data;
    for (DWORD i = 0; h.enumInterfaces(set, nullptr, &hidClass, i, &data); ++i) {
        const std::wstring path = interfacePath(h, set, data);
        if (path.empty()) continue;
        const auto d = describe(h, path);
        if (!d || d->inputLength < 2) continue;  // no input report beyond its ID byte: nothing to read
        const std::string spaced = spacedManufacturer(d->manufacturer);
        if (!isScanner(spaced)) continue;
        const HANDLE device = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                            FILE_FLAG_OVERLAPPED, nullptr);
        if (device == INVALID_HANDLE_VALUE) continue;
        found.push_back({add({Kind::Device, std::make_shared<Owned>(device), nullptr}), d->inputLength, spaced});
    }
    h.destroyList(set);
    return found;
}

int32_t createEvent() {
    const HANDLE e = ::CreateEventW(nullptr, TRUE, TRUE, nullptr);  // manual reset, signalled
    return e ? add({Kind::Event, std::make_shared<Owned>(e), nullptr}) : 0;
}

bool readReport(int32_t event, int32_t device, int32_t inputReportLength, std::string &report) {
    const auto dev = handleOf(device, Kind::Device);
    const auto ev = handleOf(event, Kind::Event);
    if (!dev || !ev || inputReportLength < 2 || inputReportLength > kLongestReport) return false;
    std::string buffer(static_cast<size_t>(inputReportLength), '\0');
    OVERLAPPED ov{};
    ov.hEvent = ev->handle;
    ::ResetEvent(ev->handle);
    DWORD n = 0;
    bool got = false;
    if (::ReadFile(dev->handle, buffer.data(), static_cast<DWORD>(buffer.size()), nullptr, &ov)) {
        got = ::GetOverlappedResult(dev->handle, &ov, &n, FALSE) && n > 0;
    } else if (::GetLastError() == ERROR_IO_PENDING) {
        if (::WaitForSingleObject(ev->handle, kReadWaitMs) != WAIT_OBJECT_0) ::CancelIoEx(dev->handle, &ov);
        // Until the read has ended the system may still write to the buffer: wait for it. A report
        // that came as the wait ended is kept.
        got = ::GetOverlappedResult(dev->handle, &ov, &n, TRUE) && n > 0;
    }
    ::ResetEvent(ev->handle);
    if (!got) return false;
    buffer.resize(n);
    report = std::move(buffer);
    return true;
}

void clearDevice(int32_t device) {
    const Hid &h = hid();
    const auto dev = handleOf(device, Kind::Device);
    if (dev && h.loaded) h.flush(dev->handle);
}

void closeHandle(int32_t handle) {
    const auto taken = gTable.take(handle);
    if (!taken) return;
    const Slot &slot = *taken;
    if (slot.watch) {
        ::PostMessageW(slot.watch->window, WM_CLOSE, 0, 0);
        if (slot.watch->thread.joinable()) slot.watch->thread.join();
    }
    // A read of another thread on this device ends now instead of at its time-out; the system
    // handle itself is closed when that read lets it go.
    if (slot.kind == Kind::Device && slot.handle) ::CancelIoEx(slot.handle->handle, nullptr);
}

void setNotifyCallback(Notify callback, void *context) { gTable.setNotify(callback, context); }

int32_t registerNotification(int32_t window) {
    if (gTable.notify().first == nullptr) return 0;
    const Hid &h = hid();
    if (!h.loaded || !registerWatchClass()) return 0;
    GUID hidClass{};
    h.hidGuid(&hidClass);
    auto watch = std::make_shared<Watch>();
    std::promise<HWND> ready;
    auto answer = ready.get_future();
    watch->thread = std::thread(watchLoop, window, hidClass, std::move(ready));
    watch->window = answer.get();
    if (!watch->window) {
        watch->thread.join();
        return 0;
    }
    return add({Kind::Notification, nullptr, watch});
}

void unregisterNotification(int32_t handle) {
    if (gTable.find(handle, Kind::Notification)) closeHandle(handle);
}

}  // namespace qel::usb

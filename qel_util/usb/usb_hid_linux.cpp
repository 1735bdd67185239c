#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

#include "qel_util/usb/handle_table.h"
#include "qel_util/usb/usb_hid.h"
#include "qel_util/usb/usb_hid_system.h"
#include "runtime/port_map.h"

// HID devices on Linux are hidraw nodes: /sys/class/hidraw/hidrawN names them (its "device" link
// leads to the HID device, whose USB parents carry the manufacturer; the HID device has the report
// descriptor), /dev/hidrawN reads one input report per read(). QEL_HID_ROOT names a folder that
// stands for "/" in both places, so that tests and the simulator can build a machine of their own.

namespace qel::usb {
namespace fs = std::filesystem;
namespace {

constexpr int kReadWaitMs = 100;
constexpr int32_t kLongestReport = 65536;

std::string root() {
    const char *r = std::getenv("QEL_HID_ROOT");
    return r ? r : "";
}

struct Watch {
    int inotify = -1;
    int stop = -1;  // an eventfd that ends the thread
    std::thread thread;
};

struct Slot {
    Kind kind;
    int fd = -1;
    bool numbered = false;   // devices: reports come with their ID byte
    int32_t window = 0;      // notifications
    std::shared_ptr<Watch> watch;
};

HandleTable<Slot> gTable;

int32_t add(Slot slot) { return gTable.add(std::move(slot)); }

// The fd of a handle of that kind, or -1.
int fdOf(int32_t handle, Kind kind, bool *numbered = nullptr) {
    const auto slot = gTable.find(handle, kind);
    if (!slot) return -1;
    if (numbered) *numbered = slot->numbered;
    return slot->fd;
}

std::string readFile(const fs::path &p) {
    std::string out;
    const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return out;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<size_t>(n));
    ::close(fd);
    return out;
}

// The USB device above a hidraw node: the first parent folder with a manufacturer. A HID device
// that is not on USB (Bluetooth, a virtual one) has none: its HID name stands in, which such
// devices make of their maker's and product's names.
std::string manufacturerOf(const fs::path &hidraw) {
    std::error_code ec;
    fs::path dev = fs::canonical(hidraw / "device", ec);
    for (int i = 0; !ec && i < 8 && dev.has_parent_path() && dev != dev.root_path(); ++i) {
        if (fs::exists(dev / "manufacturer", ec)) return rt::ports::firstLineOf((dev / "manufacturer").string());
        dev = dev.parent_path();
    }
    const std::string uevent = readFile(hidraw / "device" / "uevent");
    const size_t at = uevent.find("HID_NAME=");
    if (at == std::string::npos) return {};
    const size_t end = uevent.find('\n', at);
    return uevent.substr(at + 9, end == std::string::npos ? std::string::npos : end - at - 9);
}

void watchLoop(std::shared_ptr<Watch> watch, int32_t window) {
    pollfd fds[2] = {{watch->inotify, POLLIN, 0}, {watch->stop, POLLIN, 0}};
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents) return;
        const ssize_t n = ::read(watch->inotify, buffer, sizeof buffer);
        if (n <= 0) continue;
        for (ssize_t at = 0; at < n;) {
            const auto *e = reinterpret_cast<const inotify_event *>(buffer + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            if (e->len == 0 || std::string_view(e->name).rfind("hidraw", 0) != 0) continue;
            const auto [notify, context] = gTable.notify();
            const std::string path = root() + "/dev/" + e->name;
            if (notify) notify(window, (e->mask & IN_CREATE) ? 1 : 0, path.c_str(), context);
        }
    }
}

}  // namespace

std::vector<Found> openScanners() {
    std::vector<Found> found;
    const fs::path classDir = fs::path(root() + "/sys/class/hidraw");
    std::error_code ec;
    std::vector<fs::path> nodes;
    for (const auto &entry : fs::directory_iterator(classDir, ec)) nodes.push_back(entry.path());
    std::sort(nodes.begin(), nodes.end());
    for (const fs::path &node : nodes) {
        const std::string spaced = spacedManufacturer(manufacturerOf(node));
        if (!isScanner(spaced)) continue;
        const auto layout = parseReportDescriptor(readFile(node / "device" / "report_descriptor"));
        if (!layout) continue;
        const std::string devPath = root() + "/dev/" + node.filename().string();
        const int fd = ::open(devPath.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        found.push_back({add({Kind::Device, fd, layout->numbered, 0, nullptr}), layout->inputLength, spaced});
    }
    return found;
}

int32_t createEvent() {
    const int fd = ::eventfd(1, EFD_NONBLOCK | EFD_CLOEXEC);  // manual reset, signalled
    return fd < 0 ? 0 : add({Kind::Event, fd, false, 0, nullptr});
}

bool readReport(int32_t event, int32_t device, int32_t inputReportLength, std::string &report) {
    bool numbered = false;
    const int fd = fdOf(device, Kind::Device, &numbered);
    const int ev = fdOf(event, Kind::Event);
    if (fd < 0 || ev < 0 || inputReportLength < 2 || inputReportLength > kLongestReport) return false;
    pollfd p{fd, POLLIN, 0};
    int ready;
    do ready = ::poll(&p, 1, kReadWaitMs);
    while (ready < 0 && errno == EINTR);
    bool got = false;
    if (ready > 0 && (p.revents & POLLIN)) {
        // hidraw hands a report of a device without IDs without the ID byte the host counts.
        std::string buffer(static_cast<size_t>(inputReportLength), '\0');
        const size_t skip = numbered ? 0 : 1;
        const ssize_t n = ::read(fd, buffer.data() + skip, buffer.size() - skip);
        if (n > 0) {
            buffer.resize(skip + static_cast<size_t>(n));
            report = std::move(buffer);
            got = true;
        }
    }
    uint64_t drained;
    while (::read(ev, &drained, sizeof drained) > 0) {
    }
    return got;
}

void clearDevice(int32_t device) {
    const int fd = fdOf(device, Kind::Device);
    if (fd < 0) return;
    char buffer[4096];
    while (::read(fd, buffer, sizeof buffer) > 0) {
    }
}

void closeHandle(int32_t handle) {
    const auto taken = gTable.take(handle);
    if (!taken) return;
    const Slot &slot = *taken;
    if (slot.watch) {
        const uint64_t one = 1;
        (void)!::write(slot.watch->stop, &one, sizeof one);
        if (slot.watch->thread.joinable()) slot.watch->thread.join();
        ::close(slot.watch->inotify);
        ::close(slot.watch->stop);
    }
    if (slot.fd >= 0) ::close(slot.fd);
}

void setNotifyCallback(Notify callback, void *context) { gTable.setNotify(callback, context); }

int32_t registerNotification(int32_t window) {
    if (gTable.notify().first == nullptr) return 0;
    auto watch = std::make_shared<Watch>();
    watch->inotify = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    watch->stop = ::eventfd(0, EFD_CLOEXEC);
    const std::string dev = root() + "/dev";
    if (watch->inotify < 0 || watch->stop < 0 ||
        ::inotify_add_watch(watch->inotify, dev.c_str(), IN_CREATE | IN_DELETE) < 0) {
        if (watch->inotify >= 0) ::close(watch->inotify);
        if (watch->stop >= 0) ::close(watch->stop);
        return 0;
    }
    watch->thread = std::thread(watchLoop, watch, window);
    return add({Kind::Notification, -1, false, window, watch});
}

void unregisterNotification(int32_t handle) {
    if (gTable.find(handle, Kind::Notification)) closeHandle(handle);
}

}  // namespace qel::usb

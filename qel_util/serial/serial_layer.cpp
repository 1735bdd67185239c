// The serial layer's own part, the same on every system: the table of open ports, the debug trace,
// the traffic counters and their text, readAll's cap and the download loop. The system's part is
// the backend (serial_backend.h).
#include "qel_util/serial/serial_layer.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <vector>
#include <memory>
#include <mutex>

#include "qel_util/serial/serial_backend.h"
#include "runtime/message.h"
#include "runtime/port_map.h"

namespace qel::com {
namespace {

struct Port {
    std::mutex mutex;  // one call at a time talks to the line (waits aside)
    // Open from open() until close(); close() resets it only once no call holds the port, so a
    // call that holds it may use the device without the port's lock.
    backend::DeviceHandle device;
    uint64_t identity = 0;         // the device's, whatever path led to it
    int number = 0;
    std::string path;
    uint32_t window = 0;
    int32_t writeTimeoutMs = 5000;
    int32_t downloadStartSeconds = 60;
    bool lineLost = false;
    // Set, and the waker woken, by interrupt() from any thread without the port's lock (a write
    // may hold that lock for its whole time-out), and by close().
    std::atomic<bool> interrupted{false};
    rt::Waker interrupt;
    Counters counters;
    LineRequest request;
    FILE *trace = nullptr;
    // Under gTableMutex: closed by close() (out of the table, no new call takes it), and how many
    // calls hold it now.
    bool closed = false;
    int calls = 0;

    ~Port() {
        if (trace) std::fclose(trace);
    }
};

std::mutex gTableMutex;
std::map<int, std::shared_ptr<Port>> gPorts;
// Signalled, under gTableMutex, when the last call on a closed port lets it go.
std::condition_variable gCallsEnded;

// The ports this thread's exchanges hold (see Exchange), by number; a null port: not open when
// the exchange began. Made when an exchange of the thread begins and freed when its last one ends,
// so that a thread ends with nothing here to destroy: a thread_local with a destructor, in a
// program linked statically by mingw-w64, is destroyed after its thread's storage is gone.
using HeldPorts = std::vector<std::pair<int, std::shared_ptr<Port>>>;
thread_local HeldPorts *tExchanges = nullptr;

const std::shared_ptr<Port> *exchangeHeld(int port) {
    if (tExchanges == nullptr) return nullptr;
    for (const auto &held : *tExchanges)
        if (held.first == port) return &held.second;
    return nullptr;
}

// The port a call of this thread on `port` is for, under gTableMutex: the one its exchange holds,
// otherwise the one open now.
std::shared_ptr<Port> portFor(int port) {
    if (const std::shared_ptr<Port> *held = exchangeHeld(port)) return *held;
    auto it = gPorts.find(port);
    return it == gPorts.end() ? nullptr : it->second;
}

// A call's hold on an open port: while a call holds it, close() leaves its device open (it wakes
// the call's waits and waits for the call to end instead). Empty when the port is not open, or
// was closed before the call began; `closed` then tells the second case (a call of an exchange
// whose port was closed under it), which answers as for a lost line.
class Call {
public:
    explicit Call(int port) {
        std::lock_guard lock(gTableMutex);
        std::shared_ptr<Port> p = portFor(port);
        if (!p) return;
        if (p->closed) {
            closed_ = true;
            return;
        }
        ++p->calls;
        port_ = std::move(p);
    }
    ~Call() {
        if (!port_) return;
        std::lock_guard lock(gTableMutex);
        if (--port_->calls == 0 && port_->closed) gCallsEnded.notify_all();
    }
    Call(Call &&other) noexcept : port_(std::move(other.port_)), closed_(other.closed_) {}
    Call(const Call &) = delete;
    Call &operator=(const Call &) = delete;
    Call &operator=(Call &&) = delete;

    explicit operator bool() const { return port_ != nullptr; }
    Port &operator*() const { return *port_; }
    Port *operator->() const { return port_.get(); }
    bool closedUnderExchange() const { return closed_; }

private:
    std::shared_ptr<Port> port_;
    bool closed_ = false;
};

// A call that also holds the port's lock: empty as Call is.
struct Locked {
    Call call;
    std::unique_lock<std::mutex> lock;
    explicit operator bool() const { return static_cast<bool>(call); }
    Port &operator*() const { return *call; }
    Port *operator->() const { return &*call; }
};

Locked lockOpen(int port) {
    Locked l{Call(port), {}};
    if (l.call) l.lock = std::unique_lock(l.call->mutex);
    return l;
}

bool deviceOpenHere(uint64_t identity) {
    std::lock_guard lock(gTableMutex);
    for (const auto &entry : gPorts)
        if (entry.second->identity == identity) return true;
    return false;
}

void traceLine(Port &p, const char *what, const void *bytes = nullptr, size_t n = 0) {
    if (!p.trace) return;
    rt::Moment m = rt::clock().now();
    rt::Date d = rt::dateOfDay(m.day);
    int t = m.time - 1;
    std::fprintf(p.trace, "%04d-%02d-%02d %02d:%02d:%02d.%02d COM%d %s", d.year, d.month, d.day,
                 t / 360000, t / 6000 % 60, t / 100 % 60, t % 100, p.number + 1, what);
    const auto *b = static_cast<const unsigned char *>(bytes);
    for (size_t i = 0; i < n; ++i) std::fprintf(p.trace, " %02X", b[i]);
    std::fputc('\n', p.trace);
    std::fflush(p.trace);
}

void noteLost(Port &p) {
    if (!p.lineLost) traceLine(p, "line lost");
    p.lineLost = true;
}

// Reads what waits, never blocking. Returns bytes read; 0 when nothing waits or the line is gone.
size_t readSome(Port &p, void *buffer, size_t max) {
    long n = backend::read(*p.device, buffer, max);
    if (n > 0) {
        p.counters.bytesIn += static_cast<uint64_t>(n);
        traceLine(p, "RX", buffer, static_cast<size_t>(n));
        return static_cast<size_t>(n);
    }
    if (n < 0) {
        ++p.counters.readFailures;
        noteLost(p);
    }
    return 0;
}

// Writes everything or fails, within the port's write time-out.
bool writeAll(Port &p, const void *data, size_t n) {
    backend::Written w = backend::write(*p.device, data, n, p.writeTimeoutMs, p.interrupt);
    if (w.bytes == n) {
        p.counters.bytesOut += n;
        traceLine(p, "TX", data, n);
        return true;
    }
    if (w.lineLost) noteLost(p);
    ++p.counters.writeFailures;
    traceLine(p, "TX failed after", data, w.bytes);
    return false;
}

}  // namespace

int open(int port, const OpenOptions &options) {
    if (port < 0) return kInvalidPort;
    if (isOpen(port)) return kInUseHere;
    std::optional<std::string> path = rt::ports::resolve(port);
    if (!path) return kInvalidPort;

    auto p = std::make_shared<Port>();
    p->number = port;
    p->path = *path;
    p->window = options.window;
    p->request.hardwareFlow = options.hardwareFlow;
    p->request.xonXoff = options.xonXoff;
    p->request.raw = true;
    p->request.dataBits = 8;
    p->request.stopBits = 1;
    backend::Opened opened = backend::open(*path, p->request, deviceOpenHere);
    if (opened.code != kOpened) return opened.code;
    p->device = std::move(opened.device);
    p->identity = opened.identity;

    if (!options.debugFile.empty()) {
        p->trace = std::fopen(options.debugFile.c_str(), "ae");
        if (!p->trace) {
            rt::showMessage({"Cannot write the debug file " + options.debugFile + ": " +
                                 std::strerror(errno) + ". COM" + std::to_string(port + 1) +
                                 " is opened without a trace.",
                             "Serial port", rt::Icon::Warning, rt::Buttons::Ok});
        }
        traceLine(*p, ("open " + p->path).c_str());
    }

    std::lock_guard lock(gTableMutex);
    auto [it, inserted] = gPorts.emplace(port, p);
    return inserted ? kOpened : kInUseHere;  // another thread won the race for this port
}

void setOption(int port, int32_t writeTimeoutMs) {
    if (auto p = lockOpen(port)) {
        p->writeTimeoutMs = writeTimeoutMs > 0 ? writeTimeoutMs : 5000;
    }
}

int setLine(int port, int32_t baud, int32_t parity, int32_t dataBits, int32_t stopBits) {
    if (!isOpen(port)) return kLineNotOpen;
    if (baud <= 0 || parity < 0 || parity > 2 || dataBits < 5 || dataBits > 8 || stopBits < 1 ||
        stopBits > 2)
        return kLineInvalid;
    auto p = lockOpen(port);
    if (!p) return kLineNotOpen;
    LineRequest r = p->request;
    r.speed = static_cast<uint32_t>(baud);
    r.parity = parity;
    r.dataBits = dataBits;
    r.stopBits = stopBits;
    const int code = backend::configure(*p->device, r);
    if (code != kLineInvalid) p->request = r;
    return code;
}

void close(int port, uint32_t window, bool discardInput) {
    std::shared_ptr<Port> p;
    {
        std::unique_lock lock(gTableMutex);
        auto it = gPorts.find(port);
        if (it == gPorts.end()) return;
        p = it->second;
        gPorts.erase(it);
        p->closed = true;
        // Calls in progress on another thread end as on a lost line: their waits (and a write
        // waiting for room) at once. The device stays theirs until the last one has returned, so
        // none of them reads a closed descriptor, or one the system has given to another open.
        p->interrupted = true;
        p->interrupt.wake();
        gCallsEnded.wait(lock, [&] { return p->calls == 0; });
    }
    // No call holds the port any more and none can take it: the device is closed here, so that
    // an open of the same port after this returns finds it free.
    std::lock_guard lock(p->mutex);
    if (discardInput) {
        backend::flush(*p->device);
        traceLine(*p, "flush");
    }
    if (window != p->window) traceLine(*p, ("close from window " + std::to_string(window)).c_str());
    traceLine(*p, "close");
    p->device.reset();
}

bool isOpen(int port) {
    std::lock_guard lock(gTableMutex);
    return gPorts.count(port) != 0;
}

int flush(int port) {
    auto p = lockOpen(port);
    if (!p) return QEL_VIDE_NOT_OPEN;
    backend::flush(*p->device);
    traceLine(*p, "flush");
    return QEL_VIDE_DONE;
}

int count(int port) {
    auto p = lockOpen(port);
    return p ? backend::status(*p->device, backend::kWaiting).waiting : 0;
}

int readByte(int port) {
    auto p = lockOpen(port);
    if (!p) return QEL_NO_CHAR;
    unsigned char b = 0;
    return readSome(*p, &b, 1) == 1 ? b : QEL_NO_CHAR;
}

int read(int port, char *buffer, int max) {
    if (buffer == nullptr || max <= 0) return 0;
    auto p = lockOpen(port);
    if (!p) return 0;
    return static_cast<int>(readSome(*p, buffer, static_cast<size_t>(max)));
}

int readAll(int port, std::string &out) {
    out.clear();
    auto p = lockOpen(port);
    if (!p) return 0;
    char buffer[kReadAllMax];
    size_t n = readSome(*p, buffer, sizeof buffer);
    out.assign(buffer, n);
    return static_cast<int>(n);
}

bool writeByte(int port, uint8_t byte) {
    auto p = lockOpen(port);
    return p && writeAll(*p, &byte, 1);
}

int writeText(int port, std::string_view text) {
    auto p = lockOpen(port);
    if (!p) return -1;
    return writeAll(*p, text.data(), text.size()) ? static_cast<int>(text.size()) : -1;
}

int ready(int port) {
    Call p(port);
    if (!p) return p.closedUnderExchange() ? kReadyLineLost : 0;
    {
        std::lock_guard lock(p->mutex);
        if (p->lineLost || p->interrupted) return kReadyLineLost;
    }
    // Not under the port's lock, like wait(): asking the system must not wait for a writer.
    backend::Status s = backend::status(*p->device, backend::kModemLines);
    if (s.lineLost) {
        std::lock_guard lock(p->mutex);
        noteLost(*p);
        return kReadyLineLost;
    }
    return s.modemLines;
}

rt::WaitResult wait(int port, int64_t timeoutMs) {
    Call p(port);
    if (!p) return rt::WaitResult::Closed;
    {
        std::lock_guard lock(p->mutex);
        if (p->lineLost || p->interrupted) return rt::WaitResult::Closed;
    }
    // Not under the port's lock: a wait must not hold up a writer of the same port.
    rt::WaitResult result = backend::wait(*p->device, timeoutMs, p->interrupt);
    if (result == rt::WaitResult::Closed) {
        std::lock_guard lock(p->mutex);
        noteLost(*p);
    }
    return result;
}

void interrupt(int port) {
    // Under the table's lock, so that the port is not closed meanwhile: its waker lives as long.
    std::lock_guard lock(gTableMutex);
    if (auto p = portFor(port)) {
        p->interrupted = true;
        p->interrupt.wake();
    }
}

std::vector<Ready> waitAny(std::span<const int> ports, int64_t timeoutMs, const rt::Waker &wake) {
    std::vector<Call> held;  // the ports waited on, held through the wait
    std::vector<backend::WaitEntry> entries;
    std::vector<int> lost;  // not open, or the line known lost: no need to wait for them
    for (int number : ports) {
        Call p(number);
        bool usable = false;
        if (p) {
            std::lock_guard lock(p->mutex);
            usable = !p->lineLost && !p->interrupted;
        }
        if (!usable) {
            lost.push_back(number);
            continue;
        }
        entries.push_back({p->device.get(), &p->interrupt, rt::WaitResult::TimedOut});
        held.push_back(std::move(p));
    }
    // Not under the ports' locks, as wait(): a writer of one of them must not wait for this. With
    // a port known lost the answer is now: the others are only looked at.
    if (!entries.empty() || lost.empty())
        backend::waitAny(entries.data(), entries.size(), lost.empty() ? timeoutMs : 0, wake);
    std::vector<Ready> ready;
    size_t entry = 0;
    for (int number : ports) {
        if (std::find(lost.begin(), lost.end(), number) != lost.end()) {
            if (std::none_of(ready.begin(), ready.end(), [&](const Ready &r) { return r.port == number; }))
                ready.push_back({number, true});
            continue;
        }
        const backend::WaitEntry &e = entries[entry];
        Port &p = *held[entry++];
        if (e.result == rt::WaitResult::TimedOut) continue;
        const bool gone = e.result == rt::WaitResult::Closed;
        if (gone) {
            std::lock_guard lock(p.mutex);
            noteLost(p);
        }
        ready.push_back({number, gone});
    }
    return ready;
}

std::optional<Counters> counters(int port) {
    auto p = lockOpen(port);
    if (!p) return std::nullopt;
    Counters c = p->counters;
    backend::Status s = backend::status(*p->device, backend::kUartCounters);
    c.overruns = s.overruns;
    c.framingErrors = s.framingErrors;
    c.parityErrors = s.parityErrors;
    c.breaks = s.breaks;
    c.bufferOverruns = s.bufferOverruns;
    return c;
}

void showErrors(int port, uint16_t options) {
    const std::string caption = rt::ports::comName(port) + " errors";
    auto c = counters(port);
    if (!c) {
        rt::showMessage({"Port not open", caption, rt::Icon::Warning, rt::Buttons::Ok});
        return;
    }
    std::string text = "Received: " + std::to_string(c->bytesIn) + " bytes\n" +
                       "Sent: " + std::to_string(c->bytesOut) + " bytes\n" +
                       "Failed reads: " + std::to_string(c->readFailures) + "\n" +
                       "Failed writes: " + std::to_string(c->writeFailures) + "\n" +
                       "Overruns: " + std::to_string(c->overruns + c->bufferOverruns) + "\n" +
                       "Framing errors: " + std::to_string(c->framingErrors) + "\n" +
                       "Parity errors: " + std::to_string(c->parityErrors) + "\n" +
                       "Breaks: " + std::to_string(c->breaks);
    rt::showMessage({text, caption, rt::Icon::Information, rt::Buttons::Ok});
    if (options & 0x0001) {
        if (auto p = lockOpen(port)) p->counters = Counters{};
    }
}

void downloadSetup(int port, int32_t, int32_t, int32_t, int32_t, int32_t startSeconds) {
    if (auto p = lockOpen(port)) {
        p->downloadStartSeconds = startSeconds > 0 ? startSeconds : 60;
    }
}

int download(int port, uint16_t, int32_t, std::string_view textA, std::string_view textB) {
    {
        Call c(port);
        if (!c) return c.closedUnderExchange() ? kDownloadLineLost : kDownloadNotOpen;
    }
    std::string file(textA);
    while (!file.empty() && file.back() == ' ') file.pop_back();
    if (file.empty()) return kDownloadBadFile;
    long long expected = 0;
    {
        std::string b(textB);
        expected = std::atoll(b.c_str());
    }
    FILE *out = std::fopen(file.c_str(), "wbe");
    if (!out) return kDownloadBadFile;

    auto p = lockOpen(port);
    if (!p) {
        std::fclose(out);
        return p.call.closedUnderExchange() ? kDownloadLineLost : kDownloadNotOpen;
    }
    int result = kDownloadDone;
    long long received = 0;
    int64_t waitMs = static_cast<int64_t>(p->downloadStartSeconds) * 1000;
    char buffer[4096];
    for (;;) {
        if (expected > 0 && received >= expected) break;
        rt::WaitResult w = backend::wait(*p->device, waitMs, p->interrupt);
        if (w == rt::WaitResult::TimedOut) {
            if (received == 0) result = kDownloadNoData;
            break;
        }
        size_t n = readSome(*p, buffer, sizeof buffer);
        // Interrupted (or closed) while bytes still come: it ends as on a lost line all the same.
        if (w == rt::WaitResult::Closed && (n == 0 || p->interrupted)) {
            result = kDownloadLineLost;
            break;
        }
        if (n > 0 && std::fwrite(buffer, 1, n, out) != n) {
            result = kDownloadWriteFailed;
            break;
        }
        received += static_cast<long long>(n);
        waitMs = 1000;  // once the transfer runs, one quiet second ends it
    }
    if (std::fclose(out) != 0 && result == kDownloadDone) result = kDownloadWriteFailed;
    return result;
}

Exchange::Exchange(int port) : port_(port) {
    if (exchangeHeld(port)) return;  // an exchange of this thread holds it already
    std::shared_ptr<Port> p;
    {
        std::lock_guard lock(gTableMutex);
        auto it = gPorts.find(port);
        if (it != gPorts.end()) p = it->second;
    }
    if (tExchanges == nullptr) tExchanges = new HeldPorts;
    tExchanges->emplace_back(port, std::move(p));
    holds_ = true;
}

Exchange::~Exchange() {
    if (!holds_ || tExchanges == nullptr) return;
    auto it = std::find_if(tExchanges->begin(), tExchanges->end(),
                           [&](const auto &held) { return held.first == port_; });
    if (it != tExchanges->end()) tExchanges->erase(it);
    if (tExchanges->empty()) {
        delete tExchanges;
        tExchanges = nullptr;
    }
}

std::optional<LineRequest> lastLineRequest(int port) {
    auto p = lockOpen(port);
    if (!p) return std::nullopt;
    return p->request;
}

}  // namespace qel::com

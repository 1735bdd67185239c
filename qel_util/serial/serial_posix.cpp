// The serial layer on termios (Linux and other POSIX systems).
#include <errno.h>
#include <fcntl.h>
#include <linux/major.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "runtime/port_map.h"
#include "qel_util/serial/serial_layer.h"
#include "runtime/message.h"

namespace qel::com {
namespace {

struct Port {
    std::mutex mutex;
    int fd = -1;
    int number = 0;
    dev_t device = 0;
    std::string path;
    uint32_t window = 0;
    int32_t writeTimeoutMs = 5000;
    int32_t downloadStartSeconds = 60;
    bool lineLost = false;
    bool pseudoTerminal = false;  // keeps 8 data bits and no parity whatever it is asked
    Counters counters;
    LineRequest request;
    FILE *trace = nullptr;

    ~Port() {
        if (trace) std::fclose(trace);
        if (fd >= 0) ::close(fd);
    }
};

std::mutex gTableMutex;
std::map<int, std::shared_ptr<Port>> gPorts;

std::shared_ptr<Port> find(int port) {
    std::lock_guard lock(gTableMutex);
    auto it = gPorts.find(port);
    return it == gPorts.end() ? nullptr : it->second;
}

bool deviceOpenHere(dev_t device) {
    std::lock_guard lock(gTableMutex);
    for (const auto &entry : gPorts)
        if (entry.second->device == device) return true;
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

speed_t speedConstant(int32_t baud) {
    switch (baud) {
        case 50: return B50;         case 75: return B75;         case 110: return B110;
        case 134: return B134;       case 150: return B150;       case 200: return B200;
        case 300: return B300;       case 600: return B600;       case 1200: return B1200;
        case 1800: return B1800;     case 2400: return B2400;     case 4800: return B4800;
        case 9600: return B9600;     case 19200: return B19200;   case 38400: return B38400;
        case 57600: return B57600;   case 115200: return B115200; case 230400: return B230400;
        case 460800: return B460800; case 500000: return B500000; case 576000: return B576000;
        case 921600: return B921600; case 1000000: return B1000000;
        case 1152000: return B1152000; case 1500000: return B1500000;
        case 2000000: return B2000000; case 2500000: return B2500000;
        case 3000000: return B3000000; case 3500000: return B3500000;
        case 4000000: return B4000000;
        default: return B0;
    }
}

// Waits for the events on one descriptor for at most timeoutMs, as the current clock lets time
// pass; an interrupted poll is resumed for the time left. poll's result, with the events in pfd.
int pollFor(struct pollfd &pfd, int64_t timeoutMs) {
    int result = 0;
    rt::clock().waitFor(
        [&](int64_t ms) {
            const int64_t deadline = ms < 0 ? -1 : rt::clock().steadyMillis() + ms;
            for (;;) {
                int64_t left = -1;
                if (deadline >= 0) {
                    left = deadline - rt::clock().steadyMillis();
                    if (left < 0) left = 0;
                    if (left > 0x7fffffff) left = 0x7fffffff;
                }
                pfd.revents = 0;
                result = ::poll(&pfd, 1, static_cast<int>(left));
                if (result >= 0 || errno != EINTR) return result != 0;
            }
        },
        timeoutMs);
    return result;
}

// Bounded wait until the descriptor can be read (or the line is gone).
rt::WaitResult waitReadable(int fd, int64_t timeoutMs) {
    struct pollfd pfd {fd, POLLIN, 0};
    int r = pollFor(pfd, timeoutMs < 0 ? 0 : timeoutMs);
    if (r < 0) return rt::WaitResult::Closed;
    if (r == 0) return rt::WaitResult::TimedOut;
    // A hung-up line may still flag POLLIN, but what it gives then is an error or end of file.
    if (pfd.revents & (POLLHUP | POLLERR | POLLNVAL)) return rt::WaitResult::Closed;
    return rt::WaitResult::Readable;
}

void noteLost(Port &p) {
    if (!p.lineLost) traceLine(p, "line lost");
    p.lineLost = true;
}

// Reads what waits, never blocking. Returns bytes read; 0 when nothing waits or the line is gone.
ssize_t readSome(Port &p, void *buffer, size_t max) {
    for (;;) {
        ssize_t n = ::read(p.fd, buffer, max);
        if (n > 0) {
            p.counters.bytesIn += static_cast<uint64_t>(n);
            traceLine(p, "RX", buffer, static_cast<size_t>(n));
            return n;
        }
        if (n < 0 && errno == EINTR) continue;
        // With VMIN = VTIME = 0 an empty line reads as 0 bytes, and so does a hung-up one: only
        // an error marks the line lost here; wait() sees the hang-up through poll.
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            ++p.counters.readFailures;
            noteLost(p);
        }
        return 0;
    }
}

// Writes everything or fails: partial writes are resumed, a full output queue is waited on for at
// most the port's write time-out.
bool writeAll(Port &p, const void *data, size_t n) {
    const auto *b = static_cast<const unsigned char *>(data);
    size_t done = 0;
    const int64_t deadline = rt::clock().steadyMillis() + p.writeTimeoutMs;
    while (done < n) {
        ssize_t w = ::write(p.fd, b + done, n - done);
        if (w > 0) {
            done += static_cast<size_t>(w);
            continue;
        }
        if (w < 0 && errno == EINTR) continue;
        if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            int64_t left = deadline - rt::clock().steadyMillis();
            struct pollfd pfd {p.fd, POLLOUT, 0};
            if (left > 0 && pollFor(pfd, left) > 0 && (pfd.revents & POLLOUT)) continue;
        } else if (w < 0) {
            noteLost(p);
        }
        ++p.counters.writeFailures;
        traceLine(p, "TX failed after", b, done);
        return false;
    }
    p.counters.bytesOut += n;
    traceLine(p, "TX", b, n);
    return true;
}

void applyRequest(struct termios &tio, const LineRequest &r) {
    cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    tio.c_cflag |= r.dataBits == 5 ? CS5 : r.dataBits == 6 ? CS6 : r.dataBits == 7 ? CS7 : CS8;
    if (r.parity == 1) tio.c_cflag |= PARENB | PARODD;
    if (r.parity == 2) tio.c_cflag |= PARENB;
    if (r.stopBits == 2) tio.c_cflag |= CSTOPB;
    if (r.hardwareFlow) tio.c_cflag |= CRTSCTS;
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    if (r.xonXoff) tio.c_iflag |= IXON | IXOFF;
    if (r.parity != 0) tio.c_iflag |= INPCK;
    // Reads never block: the readers wait with poll and a bound of their own.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (r.speed != 0) {
        cfsetispeed(&tio, speedConstant(static_cast<int32_t>(r.speed)));
        cfsetospeed(&tio, speedConstant(static_cast<int32_t>(r.speed)));
    }
}

// Whether the line the device holds has the speed, stop bits and (on a device that frames bits)
// data bits asked for. Parity is not looked at: a device that cannot keep it still carries every
// byte. A pseudo-terminal frames no bits, so its forced 8 data bits are no refusal either.
bool lineHeld(const struct termios &applied, const struct termios &asked, bool pseudoTerminal) {
    if (cfgetispeed(&applied) != cfgetispeed(&asked) || cfgetospeed(&applied) != cfgetospeed(&asked))
        return false;
    if ((applied.c_cflag & CSTOPB) != (asked.c_cflag & CSTOPB)) return false;
    return pseudoTerminal || (applied.c_cflag & CSIZE) == (asked.c_cflag & CSIZE);
}

// Unix 98 pseudo-terminal slaves (/dev/pts/N) have majors 136 to 143.
bool isPseudoTerminal(dev_t device) {
    return major(device) >= UNIX98_PTY_SLAVE_MAJOR &&
           major(device) < UNIX98_PTY_SLAVE_MAJOR + UNIX98_PTY_MAJOR_COUNT;
}

}  // namespace

int openCodeForErrno(int err) {
    switch (err) {
        case ENOENT:
        case ENOTDIR:
        case ENODEV:
        case ENXIO:
        case ENOTTY:
        case ELOOP:
        case ENAMETOOLONG: return kInvalidPort;
        case EIO: return kNoUart;  // a ttyS node whose UART does not answer
        case EBUSY:
        case EWOULDBLOCK: return kInUseElsewhere;
        case ENOMEM: return kOutOfMemory;
        default: return kCannotOpen;  // EACCES, EPERM, EROFS, EMFILE, ...
    }
}

int open(int port, const OpenOptions &options) {
    if (port < 0) return kInvalidPort;
    if (find(port)) return kInUseHere;
    std::optional<std::string> path = rt::ports::resolve(port);
    if (!path) return kInvalidPort;

    // The same device under another port number is "in use here"; asked before opening, because
    // the exclusive mode we set on it refuses a second open outright (to anyone but root).
    struct stat st {};
    if (::stat(path->c_str(), &st) == 0 && S_ISCHR(st.st_mode) && deviceOpenHere(st.st_rdev))
        return kInUseHere;

    auto p = std::make_shared<Port>();
    p->number = port;
    p->path = *path;
    p->window = options.window;
    p->fd = ::open(path->c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (p->fd < 0) return openCodeForErrno(errno);

    if (fstat(p->fd, &st) != 0 || !S_ISCHR(st.st_mode)) return kInvalidPort;
    p->device = st.st_rdev;
    p->pseudoTerminal = isPseudoTerminal(p->device);
    if (deviceOpenHere(p->device)) return kInUseHere;
    // flock conflicts between open descriptions, even of one process, so another program's
    // hold shows here; TIOCEXCL then keeps others (root aside) from opening the tty at all.
    if (flock(p->fd, LOCK_EX | LOCK_NB) != 0) return openCodeForErrno(errno);

    struct termios tio {};
    if (tcgetattr(p->fd, &tio) != 0) return openCodeForErrno(errno);
    ioctl(p->fd, TIOCEXCL);
    p->request.hardwareFlow = options.hardwareFlow;
    p->request.xonXoff = options.xonXoff;
    p->request.raw = true;
    p->request.dataBits = 8;
    p->request.stopBits = 1;
    applyRequest(tio, p->request);
    if (tcsetattr(p->fd, TCSANOW, &tio) != 0) return openCodeForErrno(errno);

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
    if (auto p = find(port)) {
        std::lock_guard lock(p->mutex);
        p->writeTimeoutMs = writeTimeoutMs > 0 ? writeTimeoutMs : 5000;
    }
}

int setLine(int port, int32_t baud, int32_t parity, int32_t dataBits, int32_t stopBits) {
    auto p = find(port);
    if (!p) return kLineNotOpen;
    if (speedConstant(baud) == B0 || parity < 0 || parity > 2 || dataBits < 5 || dataBits > 8 ||
        stopBits < 1 || stopBits > 2)
        return kLineInvalid;
    std::lock_guard lock(p->mutex);
    LineRequest r = p->request;
    r.speed = static_cast<uint32_t>(baud);
    r.parity = parity;
    r.dataBits = dataBits;
    r.stopBits = stopBits;
    struct termios tio {};
    if (tcgetattr(p->fd, &tio) != 0) return kLineSystemError;
    applyRequest(tio, r);
    p->request = r;
    if (tcsetattr(p->fd, TCSANOW, &tio) == 0) return kLineSet;
    if (errno != EINVAL) return kLineSystemError;
    // EINVAL also comes back when the device cannot keep a flag it was asked for and nothing else
    // changed (a pseudo-terminal forces 8 data bits and no parity, and the C library compares what
    // it reads back). Whatever the device took is in place: refuse only what it really rejected.
    struct termios applied {};
    if (tcgetattr(p->fd, &applied) != 0) return kLineSystemError;
    return lineHeld(applied, tio, p->pseudoTerminal) ? kLineSet : kLineInvalid;
}

void close(int port, uint32_t window) {
    std::shared_ptr<Port> p;
    {
        std::lock_guard lock(gTableMutex);
        auto it = gPorts.find(port);
        if (it == gPorts.end()) return;
        p = it->second;
        gPorts.erase(it);
    }
    std::lock_guard lock(p->mutex);
    if (window != p->window) traceLine(*p, ("close from window " + std::to_string(window)).c_str());
    traceLine(*p, "close");
    ioctl(p->fd, TIOCNXCL);
    ::close(p->fd);  // releases the flock too
    p->fd = -1;
}

bool isOpen(int port) { return find(port) != nullptr; }

int flush(int port) {
    auto p = find(port);
    if (!p) return 1;
    std::lock_guard lock(p->mutex);
    tcflush(p->fd, TCIOFLUSH);
    traceLine(*p, "flush");
    return 0;
}

int count(int port) {
    auto p = find(port);
    if (!p) return 0;
    int n = 0;
    if (ioctl(p->fd, FIONREAD, &n) != 0) return 0;
    return n;
}

int readByte(int port) {
    auto p = find(port);
    if (!p) return -1;
    std::lock_guard lock(p->mutex);
    unsigned char b = 0;
    return readSome(*p, &b, 1) == 1 ? b : -1;
}

int read(int port, char *buffer, int max) {
    auto p = find(port);
    if (!p || buffer == nullptr || max <= 0) return 0;
    std::lock_guard lock(p->mutex);
    return static_cast<int>(readSome(*p, buffer, static_cast<size_t>(max)));
}

int readAll(int port, std::string &out) {
    out.clear();
    auto p = find(port);
    if (!p) return 0;
    std::lock_guard lock(p->mutex);
    char buffer[kReadAllMax];
    ssize_t n = readSome(*p, buffer, sizeof buffer);
    out.assign(buffer, static_cast<size_t>(n));
    return static_cast<int>(n);
}

bool writeByte(int port, uint8_t byte) {
    auto p = find(port);
    if (!p) return false;
    std::lock_guard lock(p->mutex);
    return writeAll(*p, &byte, 1);
}

int writeText(int port, std::string_view text) {
    auto p = find(port);
    if (!p) return -1;
    std::lock_guard lock(p->mutex);
    return writeAll(*p, text.data(), text.size()) ? static_cast<int>(text.size()) : -1;
}

int ready(int port) {
    auto p = find(port);
    if (!p) return 0;
    {
        std::lock_guard lock(p->mutex);
        if (p->lineLost) return kReadyLineLost;
    }
    // An idle line is never read, so a hang-up (device unplugged, other end closed) would go
    // unseen until the next byte; asking poll costs one system call and answers now.
    if (waitReadable(p->fd, 0) == rt::WaitResult::Closed) {
        std::lock_guard lock(p->mutex);
        noteLost(*p);
        return kReadyLineLost;
    }
    int bits = 0;
    if (ioctl(p->fd, TIOCMGET, &bits) != 0) {
        // No modem lines to ask (pseudo-terminal, some adapters): the device counts as ready.
        return (errno == ENOTTY || errno == EINVAL) ? 0x30 : 0;
    }
    int status = 0;
    if (bits & TIOCM_CTS) status |= 0x10;
    if (bits & TIOCM_DSR) status |= 0x20;
    if (bits & TIOCM_RNG) status |= 0x40;
    if (bits & TIOCM_CAR) status |= 0x80;
    return status;
}

rt::WaitResult wait(int port, int64_t timeoutMs) {
    auto p = find(port);
    if (!p) return rt::WaitResult::Closed;
    {
        std::lock_guard lock(p->mutex);
        if (p->lineLost) return rt::WaitResult::Closed;
    }
    // Not under the port's mutex: a wait must not hold up a writer of the same port.
    rt::WaitResult result = waitReadable(p->fd, timeoutMs);
    if (result == rt::WaitResult::Closed) {
        std::lock_guard lock(p->mutex);
        noteLost(*p);
    }
    return result;
}

std::optional<Counters> counters(int port) {
    auto p = find(port);
    if (!p) return std::nullopt;
    std::lock_guard lock(p->mutex);
    Counters c = p->counters;
    struct serial_icounter_struct ic {};
    if (ioctl(p->fd, TIOCGICOUNT, &ic) == 0) {
        c.overruns = static_cast<uint64_t>(ic.overrun);
        c.framingErrors = static_cast<uint64_t>(ic.frame);
        c.parityErrors = static_cast<uint64_t>(ic.parity);
        c.breaks = static_cast<uint64_t>(ic.brk);
        c.bufferOverruns = static_cast<uint64_t>(ic.buf_overrun);
    }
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
        if (auto p = find(port)) {
            std::lock_guard lock(p->mutex);
            p->counters = Counters{};
        }
    }
}

void downloadSetup(int port, int32_t, int32_t, int32_t, int32_t, int32_t startSeconds) {
    if (auto p = find(port)) {
        std::lock_guard lock(p->mutex);
        p->downloadStartSeconds = startSeconds > 0 ? startSeconds : 60;
    }
}

int download(int port, uint16_t, int32_t, std::string_view textA, std::string_view textB) {
    auto p = find(port);
    if (!p) return kDownloadNotOpen;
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

    std::lock_guard lock(p->mutex);
    int result = kDownloadDone;
    long long received = 0;
    int64_t waitMs = static_cast<int64_t>(p->downloadStartSeconds) * 1000;
    char buffer[4096];
    for (;;) {
        if (expected > 0 && received >= expected) break;
        rt::WaitResult w = waitReadable(p->fd, waitMs);
        if (w == rt::WaitResult::TimedOut) {
            if (received == 0) result = kDownloadNoData;
            break;
        }
        ssize_t n = readSome(*p, buffer, sizeof buffer);
        if (w == rt::WaitResult::Closed && n == 0) {
            result = kDownloadLineLost;
            break;
        }
        if (n > 0 && std::fwrite(buffer, 1, static_cast<size_t>(n), out) != static_cast<size_t>(n)) {
            result = kDownloadWriteFailed;
            break;
        }
        received += n;
        waitMs = 1000;  // once the transfer runs, one quiet second ends it
    }
    if (std::fclose(out) != 0 && result == kDownloadDone) result = kDownloadWriteFailed;
    return result;
}

std::optional<LineRequest> lastLineRequest(int port) {
    auto p = find(port);
    if (!p) return std::nullopt;
    std::lock_guard lock(p->mutex);
    return p->request;
}

}  // namespace qel::com

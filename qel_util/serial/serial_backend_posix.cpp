// The serial backend on termios (Linux and other POSIX systems). Every system call goes through
// the table of serial_system_posix.h.
#include <errno.h>
#include <fcntl.h>
#include <linux/major.h>
#include <linux/serial.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <vector>

#include "qel_util/serial/serial_backend.h"
#include "qel_util/serial/serial_system_posix.h"

namespace qel::com {
namespace posix {
namespace {

const SystemCalls kRealCalls = {
    [](const char *path, int flags) { return ::open(path, flags); },
    ::close,
    ::read,
    ::write,
    ::poll,
    [](int fd, unsigned long request, void *argument) { return ::ioctl(fd, request, argument); },
    ::tcgetattr,
    ::tcsetattr,
    ::tcflush,
    ::flock,
    [](const char *path, struct stat *st) { return ::stat(path, st); },
    [](int fd, struct stat *st) { return ::fstat(fd, st); },
};

std::atomic<const SystemCalls *> gCalls{&kRealCalls};

}  // namespace

const SystemCalls &realSystemCalls() { return kRealCalls; }
const SystemCalls &systemCalls() { return *gCalls.load(std::memory_order_acquire); }
const SystemCalls *setSystemCalls(const SystemCalls *calls) {
    return gCalls.exchange(calls ? calls : &kRealCalls, std::memory_order_acq_rel);
}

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

}  // namespace posix

namespace backend {

class Device {
public:
    int fd = -1;
    bool exclusive = false;       // TIOCEXCL is ours to clear
    bool pseudoTerminal = false;  // keeps 8 data bits and no parity whatever it is asked
};

namespace {

const posix::SystemCalls &sys() { return posix::systemCalls(); }

speed_t speedConstant(uint32_t baud) {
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

// Waits for the events on the descriptors for at most timeoutMs (negative: no bound), as the
// current clock lets time pass; an interrupted poll is resumed for the time left. poll's result,
// with the events in the entries.
int pollFor(struct pollfd *pfds, nfds_t count, int64_t timeoutMs) {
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
                for (nfds_t i = 0; i < count; ++i) pfds[i].revents = 0;
                result = sys().poll(pfds, count, static_cast<int>(left));
                if (result >= 0 || errno != EINTR) return result != 0;
            }
        },
        timeoutMs);
    return result;
}

// A waker's descriptor for poll; a waker without one (-1) is left out of the poll by poll itself.
struct pollfd wakerEntry(const rt::Waker &waker) {
    return {static_cast<int>(waker.handle()), POLLIN, 0};
}

bool lineGone(short revents) { return (revents & (POLLHUP | POLLERR | POLLNVAL)) != 0; }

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
        cfsetispeed(&tio, speedConstant(r.speed));
        cfsetospeed(&tio, speedConstant(r.speed));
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

void Close::operator()(Device *device) const {
    if (!device) return;
    if (device->fd >= 0) {
        if (device->exclusive) sys().ioctl(device->fd, TIOCNXCL, nullptr);
        sys().close(device->fd);  // releases the flock too
    }
    delete device;
}

Opened open(const std::string &path, const LineRequest &line,
            const std::function<bool(uint64_t identity)> &heldHere) {
    Opened result;
    // The same device under another port number is "in use here"; asked before opening, because
    // the exclusive mode we set on it refuses a second open outright (to anyone but root).
    struct stat st {};
    if (sys().stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode) && heldHere(st.st_rdev)) {
        result.code = kInUseHere;
        return result;
    }

    DeviceHandle device(new Device);
    device->fd = sys().open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (device->fd < 0) {
        result.code = posix::openCodeForErrno(errno);
        return result;
    }
    if (sys().fstat(device->fd, &st) != 0 || !S_ISCHR(st.st_mode)) {
        result.code = kInvalidPort;
        return result;
    }
    device->pseudoTerminal = isPseudoTerminal(st.st_rdev);
    if (heldHere(st.st_rdev)) {
        result.code = kInUseHere;
        return result;
    }
    // flock conflicts between open descriptions, even of one process, so another program's
    // hold shows here; TIOCEXCL then keeps others (root aside) from opening the tty at all.
    if (sys().flock(device->fd, LOCK_EX | LOCK_NB) != 0) {
        result.code = posix::openCodeForErrno(errno);
        return result;
    }
    struct termios tio {};
    if (sys().tcgetattr(device->fd, &tio) != 0) {
        result.code = posix::openCodeForErrno(errno);
        return result;
    }
    device->exclusive = sys().ioctl(device->fd, TIOCEXCL, nullptr) == 0;
    applyRequest(tio, line);
    if (sys().tcsetattr(device->fd, TCSANOW, &tio) != 0) {
        result.code = posix::openCodeForErrno(errno);
        return result;
    }
    result.code = kOpened;
    result.identity = st.st_rdev;
    result.device = std::move(device);
    return result;
}

int configure(Device &device, const LineRequest &line) {
    if (speedConstant(line.speed) == B0) return kLineInvalid;
    struct termios tio {};
    if (sys().tcgetattr(device.fd, &tio) != 0) return kLineSystemError;
    applyRequest(tio, line);
    if (sys().tcsetattr(device.fd, TCSANOW, &tio) == 0) return kLineSet;
    if (errno != EINVAL) return kLineSystemError;
    // EINVAL also comes back when the device cannot keep a flag it was asked for and nothing else
    // changed (a pseudo-terminal forces 8 data bits and no parity, and the C library compares what
    // it reads back). Whatever the device took is in place: refuse only what it really rejected.
    struct termios applied {};
    if (sys().tcgetattr(device.fd, &applied) != 0) return kLineSystemError;
    return lineHeld(applied, tio, device.pseudoTerminal) ? kLineSet : kLineInvalid;
}

long read(Device &device, void *buffer, size_t max) {
    for (;;) {
        ssize_t n = sys().read(device.fd, buffer, max);
        if (n > 0) return static_cast<long>(n);
        if (n < 0 && errno == EINTR) continue;
        // With VMIN = VTIME = 0 an empty line reads as 0 bytes, and so does a hung-up one: only
        // an error means the line is lost here; wait() sees the hang-up through poll.
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return -1;
        return 0;
    }
}

Written write(Device &device, const void *data, size_t n, int64_t timeoutMs,
              const rt::Waker &interrupt) {
    const auto *b = static_cast<const unsigned char *>(data);
    Written written;
    const int64_t deadline = rt::clock().steadyMillis() + timeoutMs;
    while (written.bytes < n) {
        ssize_t w = sys().write(device.fd, b + written.bytes, n - written.bytes);
        if (w > 0) {
            written.bytes += static_cast<size_t>(w);
            continue;
        }
        if (w < 0 && errno == EINTR) continue;
        if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The output queue is full: wait until it takes bytes again, within the time-out.
            int64_t left = deadline - rt::clock().steadyMillis();
            struct pollfd pfds[2] = {{device.fd, POLLOUT, 0}, wakerEntry(interrupt)};
            if (left > 0 && pollFor(pfds, 2, left) > 0 && !(pfds[1].revents & POLLIN) &&
                (pfds[0].revents & POLLOUT))
                continue;
        } else if (w < 0) {
            written.lineLost = true;
        }
        break;
    }
    return written;
}

rt::WaitResult wait(Device &device, int64_t timeoutMs, const rt::Waker &interrupt) {
    struct pollfd pfds[2] = {{device.fd, POLLIN, 0}, wakerEntry(interrupt)};
    int r = pollFor(pfds, 2, timeoutMs < 0 ? 0 : timeoutMs);
    if (r < 0) return rt::WaitResult::Closed;
    if (r == 0) return rt::WaitResult::TimedOut;
    // A hung-up line may still flag POLLIN, but what it gives then is an error or end of file.
    if (lineGone(pfds[0].revents) || (pfds[1].revents & POLLIN)) return rt::WaitResult::Closed;
    return rt::WaitResult::Readable;
}

size_t waitAny(WaitEntry *entries, size_t n, int64_t timeoutMs, const rt::Waker &wake) {
    // Each device, then its interrupt, then the caller's waker last.
    std::vector<struct pollfd> pfds;
    pfds.reserve(2 * n + 1);
    for (size_t i = 0; i < n; ++i) {
        pfds.push_back({entries[i].device->fd, POLLIN, 0});
        pfds.push_back(entries[i].interrupt ? wakerEntry(*entries[i].interrupt)
                                            : pollfd{-1, 0, 0});
        entries[i].result = rt::WaitResult::TimedOut;
    }
    pfds.push_back(wakerEntry(wake));
    const int r = pollFor(pfds.data(), pfds.size(), timeoutMs);
    size_t ready = 0;
    for (size_t i = 0; i < n; ++i) {
        if (r < 0 || lineGone(pfds[2 * i].revents) || (pfds[2 * i + 1].revents & POLLIN))
            entries[i].result = rt::WaitResult::Closed;
        else if (pfds[2 * i].revents & POLLIN)
            entries[i].result = rt::WaitResult::Readable;
        else
            continue;
        ++ready;
    }
    return ready;
}

void flush(Device &device) { sys().tcflush(device.fd, TCIOFLUSH); }

Status status(Device &device, unsigned parts) {
    Status s;
    if (parts & kModemLines) {
        // An idle line is never read, so a hang-up (device unplugged, other end closed) would go
        // unseen until the next byte; asking poll costs one system call and answers now.
        struct pollfd pfd {device.fd, POLLIN, 0};
        if (pollFor(&pfd, 1, 0) < 0 || lineGone(pfd.revents)) {
            s.lineLost = true;
        } else {
            int bits = 0;
            if (sys().ioctl(device.fd, TIOCMGET, &bits) != 0) {
                // No modem lines to ask (pseudo-terminal, some adapters): the device counts as ready.
                if (errno == ENOTTY || errno == EINVAL) s.modemLines = QEL_READY_CTS | QEL_READY_DSR;
            } else {
                if (bits & TIOCM_CTS) s.modemLines |= QEL_READY_CTS;
                if (bits & TIOCM_DSR) s.modemLines |= QEL_READY_DSR;
                if (bits & TIOCM_RNG) s.modemLines |= QEL_READY_RING;
                if (bits & TIOCM_CAR) s.modemLines |= QEL_READY_CARRIER;
            }
        }
    }
    if (parts & kWaiting) {
        int n = 0;
        if (sys().ioctl(device.fd, FIONREAD, &n) == 0) s.waiting = n;
    }
    if (parts & kUartCounters) {
        struct serial_icounter_struct ic {};
        if (sys().ioctl(device.fd, TIOCGICOUNT, &ic) == 0) {
            s.overruns = static_cast<uint64_t>(ic.overrun);
            s.framingErrors = static_cast<uint64_t>(ic.frame);
            s.parityErrors = static_cast<uint64_t>(ic.parity);
            s.breaks = static_cast<uint64_t>(ic.brk);
            s.bufferOverruns = static_cast<uint64_t>(ic.buf_overrun);
        }
    }
    return s;
}

}  // namespace backend
}  // namespace qel::com

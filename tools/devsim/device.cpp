#include "tools/devsim/device.h"

#include "runtime/port_map.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace devsim {

namespace {

using Steady = std::chrono::steady_clock;

[[noreturn]] void fail(const std::string &what, int err) {
    throw std::runtime_error("devsim: " + what + ": " + std::strerror(err));
}

// How long `bytes` keep the line busy at `baud`: 10 bits a byte (start, 8 data, stop).
Steady::duration wireTime(size_t bytes, int baud) {
    if (baud <= 0) return Steady::duration::zero();
    return std::chrono::microseconds(static_cast<int64_t>(bytes) * 10'000'000 / baud);
}

void closeFd(int &fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

}  // namespace

std::string defaultPortsDir() { return rt::ports::mapFolder(); }

Device::Device(std::string portsDir, std::string comName)
    : portsDir_(std::move(portsDir)), comName_(std::move(comName)) {}

std::unique_ptr<Device> Device::open(const std::string &portsDir, const std::string &comName) {
    if (comName.empty() || comName.find('/') != std::string::npos || comName == "." || comName == "..")
        throw std::runtime_error("devsim: '" + comName + "' cannot name a port-map entry");
    if (portsDir.empty()) throw std::runtime_error("devsim: no port-map folder given");

    // From here on the destructor undoes whatever was done, so a throw leaves nothing behind.
    std::unique_ptr<Device> device(new Device(portsDir, comName));
    Device &d = *device;

    d.master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (d.master_ < 0) fail("cannot open a pseudo-terminal", errno);
    // Not inherited by programs the host starts (the CLI tests spawn one).
    ::fcntl(d.master_, F_SETFD, FD_CLOEXEC);
    if (::grantpt(d.master_) != 0) fail("grantpt", errno);
    if (::unlockpt(d.master_) != 0) fail("unlockpt", errno);
    char name[256];
    if (int err = ::ptsname_r(d.master_, name, sizeof name); err != 0) fail("ptsname_r", err);
    d.devicePath_ = name;

    // The slave stays open for the device's lifetime: raw mode is set here, before any host can open
    // it (a pty starts with echo on, and a host that opens and then sets raw would lose or echo the
    // first bytes), and the master never sees a hang-up while the host has the port closed.
    // No flock here: the lock belongs to the host, which uses it to refuse a second opener.
    d.keptSlave_ = ::open(d.devicePath_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (d.keptSlave_ < 0) fail("cannot open " + d.devicePath_, errno);
    termios tio{};
    if (::tcgetattr(d.keptSlave_, &tio) != 0) fail("tcgetattr on " + d.devicePath_, errno);
    ::cfmakeraw(&tio);
    if (::tcsetattr(d.keptSlave_, TCSANOW, &tio) != 0) fail("tcsetattr on " + d.devicePath_, errno);

    // Writes wait in poll() rather than in write(), so that shutdown can always interrupt them.
    int flags = ::fcntl(d.master_, F_GETFL);
    if (flags < 0 || ::fcntl(d.master_, F_SETFL, flags | O_NONBLOCK) != 0)
        fail("cannot make the pty master non-blocking", errno);

    d.stopFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (d.stopFd_ < 0) fail("eventfd", errno);

    d.writer_ = std::thread([&d] { d.writerLoop(); });
    d.reader_ = std::thread([&d] { d.readerLoop(); });

    // Register last: once the entry exists the device is fully working. A temporary link renamed
    // over the entry replaces an old one without a moment where the name is missing.
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::create_directories(portsDir, ec);
    if (ec) fail("cannot create the port-map folder " + portsDir, ec.value());
    const std::string entry = d.portEntry();
    const std::string temp = portsDir + "/." + comName + ".devsim." + std::to_string(::getpid()) + "." +
                             std::to_string(reinterpret_cast<uintptr_t>(&d));
    ::unlink(temp.c_str());
    if (::symlink(d.devicePath_.c_str(), temp.c_str()) != 0) fail("cannot create " + temp, errno);
    if (::rename(temp.c_str(), entry.c_str()) != 0) {
        int err = errno;
        ::unlink(temp.c_str());
        fail("cannot register " + entry, err);
    }
    d.registered_ = true;
    return device;
}

Device::~Device() {
    {
        std::lock_guard lock(mutex_);
        queue_.clear();
    }
    stopThreads();
    closeLine();
    removePortEntry();
    closeFd(stopFd_);
}

std::string Device::portEntry() const { return portsDir_ + "/" + comName_; }

void Device::stopThreads() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    if (stopFd_ >= 0) {
        uint64_t one = 1;
        // Never read back: the descriptor stays readable, so every later poll() returns at once too.
        [[maybe_unused]] ssize_t n = ::write(stopFd_, &one, sizeof one);
    }
    writerWake_.notify_all();
    sentCv_.notify_all();
    const auto self = std::this_thread::get_id();
    if (writer_.joinable() && writer_.get_id() != self) writer_.join();
    // unplug() called from a responder runs on the reader thread: that thread leaves its loop by
    // itself once the responder returns, and the destructor joins it later.
    if (reader_.joinable() && reader_.get_id() != self) reader_.join();
}

void Device::closeLine() {
    std::lock_guard lock(mutex_);  // unreadByHost() may be looking at the slave
    closeFd(master_);
    closeFd(keptSlave_);
}

void Device::removePortEntry() {
    // Once only (after an unplug our pts number may already belong to another pty), and only our
    // own entry: a newer device may have taken the name over since.
    if (!registered_) return;
    registered_ = false;
    const std::string entry = portEntry();
    char target[256];
    ssize_t n = ::readlink(entry.c_str(), target, sizeof target - 1);
    if (n < 0) return;
    target[n] = '\0';
    if (devicePath_ == target) ::unlink(entry.c_str());
}

// ---- device -> host --------------------------------------------------------------------------

void Device::send(std::string bytes, SendOptions opts) {
    if (bytes.empty()) return;
    {
        std::lock_guard lock(mutex_);
        if (silent_ || unplugged_ || stopping_) return;
        queue_.push_back(Job{std::move(bytes), opts});
    }
    writerWake_.notify_one();
}

void Device::sendLine(std::string_view line, std::string_view terminator, SendOptions opts) {
    std::string bytes;
    bytes.reserve(line.size() + terminator.size());
    bytes.append(line).append(terminator);
    send(std::move(bytes), opts);
}

bool Device::waitSent(std::chrono::milliseconds bound) {
    std::unique_lock lock(mutex_);
    return sentCv_.wait_for(lock, bound, [this] { return stopping_ || (queue_.empty() && !busy_); });
}

std::chrono::steady_clock::time_point Device::lastWriteEnd() const {
    std::lock_guard lock(mutex_);
    return lastWriteEnd_;
}

size_t Device::unreadByHost() const {
    std::lock_guard lock(mutex_);
    if (keptSlave_ < 0) return 0;
    // A fresh write may still sit in the tty's flip buffer, where FIONREAD does not count it;
    // poll() on the slave pushes that buffer through to the line discipline first.
    pollfd p{keptSlave_, POLLIN, 0};
    ::poll(&p, 1, 0);
    int n = 0;
    if (::ioctl(keptSlave_, FIONREAD, &n) != 0 || n < 0) return 0;
    return static_cast<size_t>(n);
}

bool Device::waitHostRead(std::chrono::milliseconds bound) {
    const auto deadline = Steady::now() + bound;
    if (!waitSent(bound)) return false;
    for (;;) {
        if (unplugged()) return false;
        if (unreadByHost() == 0) return true;
        if (Steady::now() >= deadline) return false;
        std::unique_lock lock(mutex_);
        sentCv_.wait_until(lock, std::min(deadline, Steady::now() + std::chrono::milliseconds(2)),
                           [this] { return unplugged_; });
    }
}

void Device::writerLoop() {
    std::unique_lock lock(mutex_);
    // When the line is free again after the last chunk written at a baud pace.
    Steady::time_point lineFree = Steady::now();
    for (;;) {
        writerWake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (stopping_) break;
        Job job = std::move(queue_.front());
        queue_.pop_front();
        busy_ = true;
        const uint64_t epoch = dropEpoch_;
        auto dropped = [this, epoch] { return stopping_ || dropEpoch_ != epoch; };
        // wait_until returns the predicate: true means the job was dropped while waiting.
        auto idleUntil = [&](Steady::time_point t) { return !writerWake_.wait_until(lock, t, dropped); };

        const std::string_view bytes = job.bytes;
        const SendOptions &opts = job.opts;
        bool go = idleUntil(std::max(Steady::now(), lineFree) + opts.delayBefore);
        for (size_t pos = 0; go && pos < bytes.size();) {
            const size_t n = opts.chunkSize == 0 ? bytes.size() - pos : std::min(opts.chunkSize, bytes.size() - pos);
            const Steady::time_point started = Steady::now();
            lock.unlock();
            const bool written = writeAll(bytes.substr(pos, n), epoch);
            const Steady::time_point done = Steady::now();
            lock.lock();
            if (!written) break;
            lastWriteEnd_ = done;
            pos += n;
            lineFree = started + wireTime(n, opts.baud);
            if (pos < bytes.size()) go = idleUntil(lineFree + opts.chunkGap);
        }
        busy_ = false;
        if (queue_.empty()) sentCv_.notify_all();
    }
    busy_ = false;
    queue_.clear();
    sentCv_.notify_all();
}

bool Device::writeAll(std::string_view bytes, uint64_t epoch) {
    while (!bytes.empty()) {
        if (stopping_ || dropEpoch_ != epoch) return false;
        ssize_t n = ::write(master_, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
        // The host is not reading and the pty's buffer is full: wait for room, for shutdown, or a
        // short while so that silence also ends the wait.
        pollfd fds[2] = {{master_, POLLOUT, 0}, {stopFd_, POLLIN, 0}};
        if (::poll(fds, 2, 50) < 0 && errno != EINTR) return false;
        if (fds[1].revents != 0) return false;
    }
    return true;
}

// ---- host -> device --------------------------------------------------------------------------

void Device::readerLoop() {
    const int master = master_;
    pollfd fds[2] = {{master, POLLIN, 0}, {stopFd_, POLLIN, 0}};
    char buf[4096];
    while (!stopping_) {
        fds[0].revents = fds[1].revents = 0;
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[1].revents != 0 || stopping_) break;
        ssize_t n = ::read(master, buf, sizeof buf);
        if (n > 0) {
            const std::string_view chunk(buf, static_cast<size_t>(n));
            // The responder is taken before the piece is recorded: a caller that waits for the
            // record and then sets a responder must not see that old piece handed to it.
            std::shared_ptr<Responder> respond;
            {
                std::lock_guard lock(mutex_);
                respond = responder_;
            }
            {
                std::lock_guard lock(recordMutex_);
                record_.append(chunk);
            }
            recordCv_.notify_all();
            if (respond) {
                try {
                    (*respond)(chunk, *this);
                } catch (const std::exception &e) {
                    std::fprintf(stderr, "devsim: responder on %s failed: %s\n", comName_.c_str(), e.what());
                }
            }
            {
                std::lock_guard lock(recordMutex_);
                handled_ = std::min(handled_ + chunk.size(), record_.size());
            }
            recordCv_.notify_all();
            continue;
        }
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        // EIO or a hang-up: cannot happen while the kept slave is open, but a master that keeps
        // reporting it must not turn this loop into a spin. Wait for shutdown a little at a time.
        pollfd stop = {stopFd_, POLLIN, 0};
        ::poll(&stop, 1, 20);
    }
}

std::string Device::received() const {
    std::lock_guard lock(recordMutex_);
    return record_;
}

void Device::clearReceived() {
    std::lock_guard lock(recordMutex_);
    record_.clear();
    handled_ = 0;
}

bool Device::waitReceived(size_t count, std::chrono::milliseconds bound) {
    std::unique_lock lock(recordMutex_);
    return recordCv_.wait_for(lock, bound, [&] { return record_.size() >= count; });
}

bool Device::waitHandled(size_t count, std::chrono::milliseconds bound) {
    std::unique_lock lock(recordMutex_);
    return recordCv_.wait_for(lock, bound, [&] { return handled_ >= count; });
}

void Device::setResponder(Responder responder) {
    auto shared = responder ? std::make_shared<Responder>(std::move(responder)) : nullptr;
    std::lock_guard lock(mutex_);
    responder_ = std::move(shared);
}

// ---- faults ----------------------------------------------------------------------------------

void Device::setSilent(bool silent) {
    {
        std::lock_guard lock(mutex_);
        silent_ = silent;
        if (!silent) return;
        queue_.clear();
        ++dropEpoch_;
    }
    writerWake_.notify_all();
    sentCv_.notify_all();
}

bool Device::silent() const {
    std::lock_guard lock(mutex_);
    return silent_;
}

void Device::unplug() {
    {
        std::lock_guard lock(mutex_);
        if (unplugged_) return;
        unplugged_ = true;
        queue_.clear();
    }
    stopThreads();
    // Closing both the master and our slave is what the host notices: with no master the tty
    // hangs up, exactly once, for every descriptor still open on it.
    closeLine();
    // A pulled adapter's device node goes away; the pts number will be handed to another pty once
    // the host closes, and the entry must not lead there.
    removePortEntry();
}

bool Device::unplugged() const {
    std::lock_guard lock(mutex_);
    return unplugged_;
}

}  // namespace devsim

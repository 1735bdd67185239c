// A simulated serial device on a pseudo-terminal pair.
//
// The host (the serial layer, or any program) opens the slave side through the port map like a real
// COM port; the Device holds the master side. Bytes the device sends are queued and written by a
// writer thread, so a test can script the device first and let the host read afterwards; bytes the
// host sends are recorded by a reader thread and handed to an optional responder, on which the
// device models (personalities.h) are built.
//
// The device runs on real time (std::chrono::steady_clock and the OS poll), never on the runtime's
// replaceable clock: a test that installs a ManualClock for the library still talks to a device
// whose bytes arrive when they arrive.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace devsim {

// How one send() goes out on the line.
struct SendOptions {
    size_t chunkSize = 0;                      // bytes per write(); 0 = the whole text in one write
    std::chrono::milliseconds delayBefore{0};  // idle time before the first byte, counted from when
                                               // everything queued before it has gone out
    std::chrono::milliseconds chunkGap{0};     // idle time between two chunks of this text
    int baud = 0;  // 0 = as fast as the pty takes it; otherwise each chunk occupies the line for
                   // 10 bits per byte (start + 8 data + stop), e.g. 9600 baud = ~1.04 ms a byte, and
                   // nothing else is written until that time has passed
};

// The port-map folder a program uses when it is not told one: $QEL_PORTS_DIR if set and not empty,
// else $XDG_CONFIG_HOME/qel/ports, else ~/.config/qel/ports.
std::string defaultPortsDir();

class Device {
public:
    // Called on the reader thread with each piece the host wrote, in order (one host write may
    // arrive as several pieces and several writes as one). It may call send(), setSilent() and
    // unplug() on the device; it must not destroy the device.
    using Responder = std::function<void(std::string_view chunk, Device &device)>;

    // Opens a pseudo-terminal pair, puts the line in raw mode and registers the slave as `comName`
    // (e.g. "COM3") in `portsDir`: a symlink portsDir/comName -> /dev/pts/N, replacing an existing
    // entry of that name. portsDir is created when missing. The line is raw before the entry
    // appears, so no host ever sees an echo. Throws std::runtime_error saying what failed; nothing
    // is left behind then.
    static std::unique_ptr<Device> open(const std::string &portsDir, const std::string &comName);

    // Stops the threads, removes the port-map entry (when it still points at this device) and
    // closes the line. A host that still has the port open sees a hang-up.
    ~Device();

    Device(const Device &) = delete;
    Device &operator=(const Device &) = delete;

    const std::string &devicePath() const { return devicePath_; }  // the slave, e.g. /dev/pts/7
    const std::string &comName() const { return comName_; }
    const std::string &portsDir() const { return portsDir_; }
    std::string portEntry() const;  // portsDir/comName

    // Device -> host. Queues the bytes and returns at once; they go out in queue order. Dropped
    // while silent or after unplug(); an empty text queues nothing.
    void send(std::string bytes, SendOptions opts = {});
    void sendLine(std::string_view line, std::string_view terminator = "\r\n", SendOptions opts = {});
    // True when nothing is queued or being written any more, within `bound` (bytes dropped by
    // silence or unplug count as done). Written means handed to the pty, not read by the host.
    bool waitSent(std::chrono::milliseconds bound);
    // When the last write() to the line returned: once waitSent() is true, the moment the last
    // byte sent (a line's terminator, say) reached the host's side. Latency measurements start here.
    std::chrono::steady_clock::time_point lastWriteEnd() const;
    // Bytes written to the line that the host has not read yet (0 after unplug). A host that goes
    // away, or an unplug, loses them: a pty throws away unread input when it hangs up.
    size_t unreadByHost() const;
    // True once everything sent has been written and read by the host, within `bound`; false after
    // unplug. Nothing signals a read on the far side, so this looks every few milliseconds.
    bool waitHostRead(std::chrono::milliseconds bound);

    // Host -> device: every byte the host wrote since open (or the last clearReceived()).
    std::string received() const;
    void clearReceived();
    // True as soon as at least `count` bytes are in the record, false when `bound` passes first.
    bool waitReceived(size_t count, std::chrono::milliseconds bound);
    // As waitReceived(), and the responder has also returned from those bytes: what a model makes
    // of them (a screen, a command list) can be looked at.
    bool waitHandled(size_t count, std::chrono::milliseconds bound);
    // Replaces the responder (an empty function removes it). Takes effect from the next piece.
    void setResponder(Responder responder);

    // A device that stopped talking: while silent, whatever is queued or in the middle of being
    // written (from the next chunk on) is dropped, and new sends are dropped. Recording goes on.
    void setSilent(bool silent);
    bool silent() const;

    // A pulled USB adapter: stops writing, closes the line and removes the port-map entry. The host's
    // open descriptor then reports POLLHUP, read() returns 0 or fails with EIO, write() fails with
    // EIO. Afterwards send() does nothing and received() still returns the record. Idempotent.
    void unplug();
    bool unplugged() const;

private:
    struct Job {
        std::string bytes;
        SendOptions opts;
    };

    Device(std::string portsDir, std::string comName);
    void writerLoop();
    void readerLoop();
    bool writeAll(std::string_view bytes, uint64_t epoch);  // false: stopped, dropped or line error
    void stopThreads();
    void closeLine();
    void removePortEntry();

    const std::string portsDir_;
    const std::string comName_;
    std::string devicePath_;
    int master_ = -1;
    int keptSlave_ = -1;  // keeps the tty configured and the master free of hang-ups between host opens
    int stopFd_ = -1;     // eventfd, signalled once on shutdown so that both threads leave poll()
    bool registered_ = false;  // the port-map entry is ours to remove (only touched by open/unplug/dtor)

    // Send side, guarded by mutex_.
    mutable std::mutex mutex_;
    std::condition_variable writerWake_;  // new job, silence, shutdown
    std::condition_variable sentCv_;      // queue drained
    std::deque<Job> queue_;
    bool busy_ = false;  // the writer holds a job
    std::chrono::steady_clock::time_point lastWriteEnd_{};
    bool silent_ = false;
    bool unplugged_ = false;
    std::atomic<bool> stopping_{false};
    std::atomic<uint64_t> dropEpoch_{0};  // bumped by setSilent(true): the job in hand is abandoned
    // Shared, not copied per call: a responder's captured state (a command being assembled) must
    // carry over from one piece to the next.
    std::shared_ptr<Responder> responder_;

    // Receive side.
    mutable std::mutex recordMutex_;
    std::condition_variable recordCv_;
    std::string record_;
    size_t handled_ = 0;  // bytes of record_ whose responder call has returned

    std::thread writer_;
    std::thread reader_;
};

}  // namespace devsim

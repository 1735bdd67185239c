// What an operating system must provide for the serial layer, and nothing more: the port table,
// the debug trace, the traffic counters, readAll's cap and the download loop are the layer's own
// (serial_layer.cpp) and the same on every system. One file per system implements these nine
// operations: serial_backend_posix.cpp (termios), serial_backend_win32.cpp; CMake picks the file.
//
// A Device is one open device; what it holds is the backend's own. Calls on one device come from
// the layer under the port's lock, except wait(), waitAny() and status(kModemLines), which may run
// beside a write. The layer closes a device only once no call on it is in progress.
// The waits and a write's wait for room end at once, as if the line were lost, when the port's
// interrupt waker is woken: another thread gives the port up (reading stops during a slow exchange).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "qel_util/serial/serial_layer.h"
#include "runtime/waker.h"

namespace qel::com::backend {

class Device;

// Closes the device: releases the exclusive hold, so another opener may have it at once.
struct Close {
    void operator()(Device *device) const;
};
using DeviceHandle = std::unique_ptr<Device, Close>;

struct Opened {
    int code = kOtherError;  // an OpenCode; device is set exactly when it is kOpened
    DeviceHandle device;
    uint64_t identity = 0;   // the same for every path that leads to this device
};

// Opens the device at path exclusively and sets the line to `line` (raw, 8N1 and the flow control
// asked). heldHere(identity) says whether this process has that device open already (under
// another port number): such a device is kInUseHere, and is asked before the exclusive hold
// could refuse it as held elsewhere. A failed open leaves nothing open.
Opened open(const std::string &path, const LineRequest &line,
            const std::function<bool(uint64_t identity)> &heldHere);

// Sets speed, parity, data bits and stop bits (and the rest of `line`). A LineCode: kLineInvalid
// for a speed the system has no setting for (the line is then untouched) and for a setting the
// device refuses; a parity or data bits the device cannot keep is no refusal.
int configure(Device &device, const LineRequest &line);

// Reads what waits, never waiting itself: the number of bytes read, 0 when nothing waits (an
// interrupted read is resumed), -1 when the device failed (the line is lost).
long read(Device &device, void *buffer, size_t max);

struct Written {
    size_t bytes = 0;       // how many went out, in order, from the start
    bool lineLost = false;  // the device failed (not merely a full queue)
};
// Writes all n bytes: a partial or interrupted write is continued, a full output queue is waited
// on; gives up once timeoutMs has passed without the last byte going out, or at once when
// `interrupt` is woken.
Written write(Device &device, const void *data, size_t n, int64_t timeoutMs,
              const rt::Waker &interrupt);

// Waits, bounded by timeoutMs on the current clock, until a byte can be read or the line is lost.
// A woken `interrupt` counts as a lost line.
rt::WaitResult wait(Device &device, int64_t timeoutMs, const rt::Waker &interrupt);

// One wait for several devices at once: until one of them can be read or has lost its line (or
// had its interrupt woken), `wake` is woken, or timeoutMs passes (negative: no bound). Each
// entry's result is set: Readable, Closed (line lost or interrupted), or TimedOut (nothing yet).
// Returns how many entries are Readable or Closed.
struct WaitEntry {
    Device *device = nullptr;
    const rt::Waker *interrupt = nullptr;
    rt::WaitResult result = rt::WaitResult::TimedOut;
};
size_t waitAny(WaitEntry *entries, size_t n, int64_t timeoutMs, const rt::Waker &wake);

// Discards what waits to be read and what waits to go out.
void flush(Device &device);

// What the system reports of the device now. Parts not asked for stay 0.
enum StatusPart : unsigned { kModemLines = 1, kWaiting = 2, kUartCounters = 4 };
struct Status {
    bool lineLost = false;  // with kModemLines: a hang-up seen now (no modem lines then)
    int modemLines = 0;     // QEL_READY_CTS, _DSR, _RING, _CARRIER (qel/serial.h); a device without
                            // modem lines reports CTS and DSR (it counts as ready)
    int waiting = 0;        // received bytes not yet read
    uint64_t overruns = 0, framingErrors = 0, parityErrors = 0, breaks = 0, bufferOverruns = 0;
};
Status status(Device &device, unsigned parts);

}  // namespace qel::com::backend

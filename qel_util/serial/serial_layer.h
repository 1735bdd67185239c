// The serial layer: the driver operations that the serial core is written against. Ports are
// numbered from 0 (COM1); names resolve through the port map (port_map.h). The layer owns the open
// ports between open() and close(); every operation on a port that is not open fails with its
// documented value and touches nothing. serial_layer.cpp implements these the same on every system
// over a small backend per system (serial_backend.h; termios in serial_backend_posix.cpp).
//
// Threads. Calls for different ports may run on different threads at once. On one port, any call
// may run beside any other: the calls that talk to the line take the port's lock in turn (a write
// waiting for room holds it up to its time-out), while wait(), waitAny(), ready() and interrupt()
// do not wait for them. close() may come from any thread while calls on the port are in progress:
// it wakes their waits (and a write waiting for room) at once, as interrupt() does, waits for them
// to return, and only then closes the device, so a call never uses a closed device or a
// descriptor the system has given to another open. Such a call ends as on a lost line (a wait
// reports Closed, a write fails, a read finds nothing); a port opened again under the same number
// after close() is a new port, which no call begun before the close uses. An Exchange keeps the
// calls of a sequence (a command and the wait for its answer) on the port they began with.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qel/serial.h"
#include "runtime/clock.h"
#include "runtime/waker.h"

namespace qel::com {

// Open-stage results (0 = open): the QEL_INIT_COM codes of qel/serial.h, and two of the layer's
// own that QEL_INIT_COM never meets on a port it opens.
enum OpenCode : int {
    kOpened = QEL_COM_OPENED,
    kNoUart = QEL_COM_NO_UART,          // the device node exists but no hardware answers it
    kUnknownError = 2,
    kOutOfMemory = QEL_COM_OUT_OF_MEMORY,
    kInvalidPort = QEL_COM_INVALID_PORT,  // no such port, or not a serial device
    kCannotOpen = QEL_COM_CANNOT_OPEN,    // permission, or any other failure to open
    kInUseHere = QEL_COM_ALREADY_OPEN,    // already open in this process
    kInUseElsewhere = QEL_COM_IN_USE,     // held by another program
    kOtherError = 8,
};

// Line-stage results (0 = set), as QEL_INIT_COM returns them.
enum LineCode : int {
    kLineSet = QEL_COM_OPENED,
    kLineNotOpen = 1,
    kLineInvalid = QEL_COM_INVALID_PARAMETER,
    kLineSystemError = QEL_COM_SYSTEM_ERROR,
};

constexpr int kReceiveQueue = 8192;
constexpr int kTransmitQueue = 1152;
constexpr int kReadAllMax = 999;  // bytes one readAll() hands out

struct OpenOptions {
    uint32_t window = 0;        // owner window handle, kept for the debug trace only
    bool hardwareFlow = false;  // RTS/CTS
    bool xonXoff = false;
    std::string debugFile;      // not empty: trace opens, closes and every byte in and out here
};

int open(int port, const OpenOptions &options);
// Time-out of a write, in milliseconds (the serial core passes 5000).
void setOption(int port, int32_t writeTimeoutMs);
// parity: 0 none, 1 odd, 2 even. Returns a LineCode: kLineInvalid for values outside the ranges
// the layer knows, and for a speed, stop bits or data bits the device does not take. A parity the
// device cannot keep is not refused (a pseudo-terminal keeps none, and 8 data bits, always).
int setLine(int port, int32_t baud, int32_t parity, int32_t dataBits, int32_t stopBits);
// discardInput: what waits to be read and to go out is thrown away first, once the calls in
// progress have ended (a flush() before close() would wait for them instead of ending them).
void close(int port, uint32_t window, bool discardInput = false);
bool isOpen(int port);

int flush(int port);                        // QEL_VIDE_DONE, or QEL_VIDE_NOT_OPEN
int count(int port);                        // received bytes waiting; 0 when none or not open
int readByte(int port);                     // 0-255, or QEL_NO_CHAR when nothing waits; never waits
int read(int port, char *buffer, int max);  // up to max bytes that wait; number read
int readAll(int port, std::string &out);    // replaces out with at most 999 waiting bytes
bool writeByte(int port, uint8_t byte);
int writeText(int port, std::string_view text);  // bytes written, -1 on failure or not open
// Modem status: QEL_READY_CTS, _DSR, _RING, _CARRIER; 0 if not open; kReadyLineLost alone once
// the line is lost (the port stays open until closed).
constexpr int kReadyLineLost = QEL_READY_LINE_LOST;
int ready(int port);

// Waits until a byte can be read from the port, the line is lost, or timeoutMs passes.
// A port that is not open reports Closed at once.
rt::WaitResult wait(int port, int64_t timeoutMs);

// Gives an open port up, from any thread and without waiting for the port's other calls: a wait
// on it (or a write waiting for room) ends at once as if its line were lost, and from now on its
// waits end so and ready() reports the line lost, until it is closed. For a thread that must end
// another's slow exchange on the port (reading stops) before closing it.
void interrupt(int port);

// One wait for several ports: until one of them can be read or loses its line, `wake` is woken,
// or timeoutMs passes (negative: no bound). Returns the ports found so, in the order given (lost:
// the line is lost or the port interrupted); empty after a time-out or a wake. A port that is not
// open, or whose line is known lost, is returned at once as lost.
struct Ready {
    int port = 0;
    bool lost = false;
};
std::vector<Ready> waitAny(std::span<const int> ports, int64_t timeoutMs, const rt::Waker &wake);

// For its lifetime, this thread's calls on `port` are for the port open when it began (or find it
// not open), whatever other threads do meanwhile: an exchange of several calls never goes on with
// a port that another thread closed and opened again under the same number. Once the port is
// closed under it, every call of the exchange answers as on a lost line (ready() reports
// kReadyLineLost, a download kDownloadLineLost). Holds nothing open: a close does not wait for
// it, only for the calls in progress. Scopes nest; one for a port the thread holds already
// changes nothing. Not to be moved to another thread.
class Exchange {
public:
    explicit Exchange(int port);
    ~Exchange();
    Exchange(const Exchange &) = delete;
    Exchange &operator=(const Exchange &) = delete;

private:
    int port_;
    bool holds_ = false;
};

struct Counters {
    uint64_t bytesIn = 0, bytesOut = 0;
    uint64_t readFailures = 0, writeFailures = 0;
    // From the UART where the OS reports them; 0 otherwise.
    uint64_t overruns = 0, framingErrors = 0, parityErrors = 0, breaks = 0, bufferOverruns = 0;
};
std::optional<Counters> counters(int port);
// Shows the counters through the message hook; options bit 0x0001 resets them afterwards.
void showErrors(int port, uint16_t options);

// Raw transfer into a file. setup's last argument is how long, in seconds, a transfer may take to
// start (0 keeps the default of 60); the other four are accepted and have no effect.
void downloadSetup(int port, int32_t a, int32_t b, int32_t c, int32_t d, int32_t startSeconds);
// Receives bytes into the file named by textA (created or truncated) until textB's number of
// bytes has arrived (when textB is a positive number) or the line has been quiet for one second
// after the first byte. Every selector receives raw bytes; mode is accepted and has no effect.
// READ_RVSI_DOWNLOAD_IMAGE hands these on as its QEL_DOWNLOAD_* codes (qel/readers.h).
enum DownloadResult : int {
    kDownloadDone = 0,
    kDownloadNotOpen = 1,
    kDownloadBadFile = 2,   // textA empty, or the file cannot be created
    kDownloadNoData = 3,    // nothing arrived within the start time
    kDownloadWriteFailed = 4,
    kDownloadLineLost = 5,
};
int download(int port, uint16_t selector, int32_t mode, std::string_view textA,
             std::string_view textB);

// What the layer last asked of the OS for this port's line and the OS did not refuse (a setLine
// that answers kLineInvalid leaves it as it was), for tests: the OS may quietly adjust it (a
// pseudo-terminal keeps 8 data bits and no parity whatever is asked).
struct LineRequest {
    uint32_t speed = 0;        // bits per second
    int dataBits = 0;
    int parity = 0;            // 0 none, 1 odd, 2 even
    int stopBits = 0;
    bool hardwareFlow = false;
    bool xonXoff = false;
    bool raw = false;          // no echo, no line editing, no translation of CR/LF
};
std::optional<LineRequest> lastLineRequest(int port);

}  // namespace qel::com

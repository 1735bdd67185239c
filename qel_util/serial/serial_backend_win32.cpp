// The serial backend on Win32: a port is opened with CreateFile on \\.\COMn for overlapped I/O and
// without sharing, so the system itself keeps every other opener out while it is open.
//
// How reads wait. The read time-outs are all zero, which the Win32 documentation defines as "a
// read waits until the bytes asked for have arrived". Waiting for a byte is then one overlapped
// ReadFile of ONE byte left pending: its event is signalled the moment a byte arrives or the
// device fails, so a wait costs no processor time and ends without delay. read() never waits: it
// hands out the byte that pending read caught, then asks exactly for what ClearCommError counts in
// the input queue, which a zero-time-out read returns at once. This avoids the ways Wine 8 differs
// from the documentation for the usual alternatives, which would hang or fail a wait there: an
// overlapped read with {MAXDWORD,0,0} and nothing queued never completes, {MAXDWORD,MAXDWORD,n}
// never completes even once bytes arrive, and {0,0,n} ends with error 1460 instead of success
// with no bytes. (A completion with no byte or with 1460 is still taken as "nothing yet", so a
// driver that ends a pending read early is only re-armed.) WaitCommEvent is not used: under Wine
// it returns at once (mask 0, or error 995 overlapped), which would make every wait a spin.
#include <windows.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "qel_util/serial/serial_backend.h"
#include "qel_util/serial/serial_win32.h"
#include "runtime/utf16_win32.h"

namespace qel::com {
namespace win32 {

int openCodeForError(uint32_t error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
        case ERROR_FILENAME_EXCED_RANGE:
        case ERROR_BAD_UNIT:
        case ERROR_DEV_NOT_EXIST:
        case ERROR_DEVICE_NOT_CONNECTED:
        case ERROR_INVALID_FUNCTION: return kInvalidPort;  // no such port, or not a serial device
        case ERROR_GEN_FAILURE:
        case ERROR_NOT_READY:
        case ERROR_IO_DEVICE: return kNoUart;  // the name is there, its hardware does not answer
        case ERROR_ACCESS_DENIED:              // what Windows answers for a port held open
        case ERROR_SHARING_VIOLATION:
        case ERROR_BUSY: return kInUseElsewhere;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
        case ERROR_NO_SYSTEM_RESOURCES: return kOutOfMemory;
        default: return kCannotOpen;
    }
}

}  // namespace win32

namespace backend {

class Device {
public:
    HANDLE handle = INVALID_HANDLE_VALUE;
    HANDLE readEvent = nullptr;   // the pending read's, manual-reset
    HANDLE writeEvent = nullptr;  // a write's, manual-reset

    // The read side is shared by read() under the port's lock and by wait() and status(), which
    // run without it: this guards it. Never held while waiting.
    std::mutex mutex;
    OVERLAPPED readOv{};
    bool reading = false;     // the one-byte read is pending
    unsigned char caught = 0;
    bool held = false;        // the pending read caught `caught`, not yet handed out
    bool failed = false;      // a read or ClearCommError failed: the line is lost
    // ClearCommError reports each error as a flag since its last call; counted here since open.
    uint64_t overruns = 0, framingErrors = 0, parityErrors = 0, breaks = 0, bufferOverruns = 0;
};

namespace {

std::wstring wide(const std::string &utf8) { return rt::wideFromUtf8(utf8); }

// The same for every name that leads to the device: \\.\com7 and COM7 are one port, and an alias
// made with DefineDosDevice is the device it points at. The system's target of the DOS name when
// it has one, else the name itself; names are case-insensitive on Windows.
uint64_t deviceIdentity(const std::string &path) {
    std::wstring name = wide(path);
    for (const wchar_t *prefix : {L"\\\\.\\", L"\\\\?\\"}) {
        if (name.rfind(prefix, 0) == 0) {
            name.erase(0, 4);
            break;
        }
    }
    for (wchar_t &c : name)
        if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
    wchar_t target[1024] = {};
    std::wstring key = name;
    if (!name.empty() && ::QueryDosDeviceW(name.c_str(), target, 1024) != 0) key = target;
    uint64_t hash = 14695981039346656037ull;  // FNV-1a
    for (wchar_t c : key) {
        hash ^= static_cast<uint64_t>(static_cast<uint16_t>(c));
        hash *= 1099511628211ull;
    }
    return hash;
}

// ClearCommError: the queue counts now, the error flags added to the device's counters. False
// when the device no longer answers (its line is then lost). Called with device.mutex held.
bool commStatus(Device &device, COMSTAT *stat) {
    DWORD errors = 0;
    COMSTAT local{};
    if (!::ClearCommError(device.handle, &errors, stat ? stat : &local)) {
        device.failed = true;
        return false;
    }
    if (errors & CE_OVERRUN) ++device.overruns;
    if (errors & CE_FRAME) ++device.framingErrors;
    if (errors & CE_RXPARITY) ++device.parityErrors;
    if (errors & CE_BREAK) ++device.breaks;
    if (errors & CE_RXOVER) ++device.bufferOverruns;
    return true;
}

// Collects the pending read if it has ended. Called with device.mutex held.
void reap(Device &device) {
    if (!device.reading) return;
    DWORD got = 0;
    if (::GetOverlappedResult(device.handle, &device.readOv, &got, FALSE)) {
        device.reading = false;
        if (got == 1) device.held = true;
        return;
    }
    switch (::GetLastError()) {
        case ERROR_IO_INCOMPLETE: return;  // still waiting for its byte
        case ERROR_OPERATION_ABORTED:      // cancelled by a flush
        case ERROR_TIMEOUT:                // ended early (see the top of the file)
            device.reading = false;
            return;
        default:
            device.reading = false;
            device.failed = true;
    }
}

// Collects the pending read, and ends it when bytes are queued beside it. The documented driver
// hands arriving bytes to a pending read first, so none can be queued while one is pending; a
// driver that did queue them would otherwise keep them from read() until the next byte came.
// The read is then cancelled: a byte it caught first is kept, and comes before the queued ones.
// Called with device.mutex held.
void settle(Device &device) {
    reap(device);
    if (!device.reading) return;
    COMSTAT stat{};
    if (!commStatus(device, &stat) || stat.cbInQue == 0) return;
    ::CancelIoEx(device.handle, &device.readOv);
    if (::WaitForSingleObject(device.readEvent, 1000) == WAIT_OBJECT_0) reap(device);
}

enum class ReadState { Waiting, Readable, Lost };

// Whether a byte can be read now, starting the pending one-byte read when none is pending and
// nothing is queued. Called with device.mutex held.
ReadState arm(Device &device) {
    // A read that ends at once with no byte is re-armed; a few times at most, so that a driver
    // doing so for ever cannot hold the caller here (the wait then just looks again).
    for (int attempt = 0; attempt < 4; ++attempt) {
        settle(device);
        if (device.failed) return ReadState::Lost;
        if (device.held) return ReadState::Readable;
        if (device.reading) return ReadState::Waiting;
        COMSTAT stat{};
        if (!commStatus(device, &stat)) return ReadState::Lost;
        if (stat.cbInQue > 0) return ReadState::Readable;
        device.readOv = OVERLAPPED{};
        device.readOv.hEvent = device.readEvent;
        ::ResetEvent(device.readEvent);
        if (::ReadFile(device.handle, &device.caught, 1, nullptr, &device.readOv)) {
            DWORD got = 0;
            ::GetOverlappedResult(device.handle, &device.readOv, &got, FALSE);
            if (got == 1) device.held = true;
            continue;
        }
        const DWORD error = ::GetLastError();
        if (error == ERROR_IO_PENDING) {
            device.reading = true;
            return ReadState::Waiting;
        }
        if (error != ERROR_TIMEOUT) {
            device.failed = true;
            return ReadState::Lost;
        }
    }
    return ReadState::Waiting;
}

// Waits for an overlapped operation to end, for at most ms; cancels it when it does not. True
// when it ended on its own; `transferred` is then, or after the cancel, what it moved.
bool finish(Device &device, OVERLAPPED &ov, DWORD ms, DWORD &transferred, DWORD &error) {
    transferred = 0;
    error = ERROR_SUCCESS;
    const bool ended = ::WaitForSingleObject(ov.hEvent, ms) == WAIT_OBJECT_0;
    if (!ended) ::CancelIoEx(device.handle, &ov);
    if (!::GetOverlappedResult(device.handle, &ov, &transferred, TRUE)) error = ::GetLastError();
    return ended;
}

void fillDcb(DCB &dcb, const LineRequest &line) {
    if (line.speed != 0) dcb.BaudRate = line.speed;
    dcb.fBinary = TRUE;
    dcb.ByteSize = static_cast<BYTE>(line.dataBits >= 5 && line.dataBits <= 8 ? line.dataBits : 8);
    dcb.Parity = static_cast<BYTE>(line.parity == 1 ? ODDPARITY : line.parity == 2 ? EVENPARITY
                                                                                    : NOPARITY);
    dcb.fParity = line.parity != 0;
    dcb.StopBits = line.stopBits == 2 ? TWOSTOPBITS : ONESTOPBIT;
    dcb.fOutxCtsFlow = line.hardwareFlow;
    dcb.fRtsControl = line.hardwareFlow ? RTS_CONTROL_HANDSHAKE : RTS_CONTROL_ENABLE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fOutX = line.xonXoff;
    dcb.fInX = line.xonXoff;
    dcb.XonChar = 0x11;
    dcb.XoffChar = 0x13;
    dcb.XonLim = kReceiveQueue / 4;
    dcb.XoffLim = kReceiveQueue / 4;
    dcb.fTXContinueOnXoff = TRUE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    // With abort-on-error, one framing error would fail every read until ClearCommError: the
    // errors are counted instead, and the bytes keep coming.
    dcb.fAbortOnError = FALSE;
}

// Applies `line`; the Windows error when the device refused it.
DWORD applyLine(HANDLE handle, const LineRequest &line) {
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!::GetCommState(handle, &dcb)) return ::GetLastError();
    const BYTE heldParity = dcb.Parity;
    fillDcb(dcb, line);
    if (::SetCommState(handle, &dcb)) return ERROR_SUCCESS;
    const DWORD error = ::GetLastError();
    if (error != ERROR_INVALID_PARAMETER || line.parity == 0) return error;
    // A parity the device cannot keep is no refusal (every byte still passes): the rest of the
    // line is set with the parity it holds.
    dcb.Parity = heldParity;
    dcb.fParity = heldParity != NOPARITY;
    return ::SetCommState(handle, &dcb) ? ERROR_SUCCESS : error;
}

// Waits on the handles for at most ms (negative: no bound) as the current clock lets time pass.
// True when one of them was signalled; a wait the system refuses counts as signalled, so that the
// caller looks at its devices again instead of waiting.
bool waitHandles(const std::vector<HANDLE> &handles, int64_t ms) {
    return rt::clock().waitFor(
        [&](int64_t bound) {
            const DWORD limit = bound < 0 ? INFINITE
                                          : static_cast<DWORD>(std::min<int64_t>(bound, 0x7ffffffe));
            const DWORD r = ::WaitForMultipleObjects(static_cast<DWORD>(handles.size()),
                                                     handles.data(), FALSE, limit);
            return r != WAIT_TIMEOUT;
        },
        ms);
}

HANDLE wakerHandle(const rt::Waker &waker) { return reinterpret_cast<HANDLE>(waker.handle()); }

// The wait under wait() and waitAny(): looks at every device, and until one is readable, lost or
// interrupted, waits on their pending reads and interrupts (and `wake`) together.
size_t waitDevices(WaitEntry *entries, size_t n, int64_t timeoutMs, const rt::Waker *wake) {
    const int64_t deadline = timeoutMs < 0 ? -1 : rt::clock().steadyMillis() + timeoutMs;
    for (;;) {
        size_t ready = 0;
        std::vector<HANDLE> handles;
        for (size_t i = 0; i < n; ++i) {
            WaitEntry &e = entries[i];
            e.result = rt::WaitResult::TimedOut;
            if (e.interrupt && e.interrupt->woken()) {
                e.result = rt::WaitResult::Closed;
            } else {
                ReadState state = ReadState::Waiting;
                {
                    std::lock_guard lock(e.device->mutex);
                    state = arm(*e.device);
                }
                if (state == ReadState::Readable) e.result = rt::WaitResult::Readable;
                if (state == ReadState::Lost) e.result = rt::WaitResult::Closed;
            }
            if (e.result != rt::WaitResult::TimedOut) {
                ++ready;
            } else if (i < win32::kPortsPerWait) {
                handles.push_back(e.device->readEvent);
                if (e.interrupt && e.interrupt->handle() != -1)
                    handles.push_back(wakerHandle(*e.interrupt));
            }
        }
        if (ready > 0) return ready;
        if (wake && wake->woken()) return 0;
        if (wake && wake->handle() != -1) handles.push_back(wakerHandle(*wake));

        int64_t left = -1;
        if (deadline >= 0) {
            left = deadline - rt::clock().steadyMillis();
            if (left <= 0) return 0;
        }
        // Ports past what one wait holds are looked at again after each slice.
        const bool overflow = n > win32::kPortsPerWait;
        int64_t slice = left;
        if (overflow && (slice < 0 || slice > win32::kOverflowSliceMs))
            slice = win32::kOverflowSliceMs;
        if (handles.empty()) {
            rt::clock().sleepFor(slice < 0 ? win32::kOverflowSliceMs : slice);
            continue;
        }
        if (!waitHandles(handles, slice) && !overflow) return 0;
    }
}

}  // namespace

void Close::operator()(Device *device) const {
    if (!device) return;
    // The pending read writes into the device when it ends: the device is freed only once it has.
    bool readEnded = true;
    if (device->handle != INVALID_HANDLE_VALUE) {
        std::lock_guard lock(device->mutex);
        if (device->reading) {
            ::CancelIoEx(device->handle, &device->readOv);
            readEnded = ::WaitForSingleObject(device->readEvent, 1000) == WAIT_OBJECT_0;
        }
    }
    if (device->handle != INVALID_HANDLE_VALUE) ::CloseHandle(device->handle);  // ends the hold
    // Closing the handle ends what the cancel did not; a driver that still does not end it costs
    // the device's memory, never a write into freed memory.
    if (!readEnded) readEnded = ::WaitForSingleObject(device->readEvent, 1000) == WAIT_OBJECT_0;
    if (device->writeEvent) ::CloseHandle(device->writeEvent);
    if (!readEnded) return;
    if (device->readEvent) ::CloseHandle(device->readEvent);
    delete device;
}

Opened open(const std::string &path, const LineRequest &line,
            const std::function<bool(uint64_t identity)> &heldHere) {
    Opened result;
    const uint64_t identity = deviceIdentity(path);
    // Asked before opening: the exclusive open would refuse this process's second open of the
    // device as if another program held it.
    if (heldHere(identity)) {
        result.code = kInUseHere;
        return result;
    }
    const std::wstring name = wide(path);
    if (name.empty()) {
        result.code = kInvalidPort;
        return result;
    }
    DeviceHandle device(new Device);
    device->handle = ::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (device->handle == INVALID_HANDLE_VALUE) {
        result.code = win32::openCodeForError(::GetLastError());
        return result;
    }
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (::GetFileType(device->handle) != FILE_TYPE_CHAR || !::GetCommState(device->handle, &dcb)) {
        result.code = kInvalidPort;  // a file, a pipe, a console: not a serial port
        return result;
    }
    device->readEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    device->writeEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!device->readEvent || !device->writeEvent) {
        result.code = win32::openCodeForError(::GetLastError());
        return result;
    }
    // The queue sizes are a wish the driver may round or ignore: no refusal.
    ::SetupComm(device->handle, kReceiveQueue, kTransmitQueue);
    if (const DWORD error = applyLine(device->handle, line); error != ERROR_SUCCESS) {
        result.code = win32::openCodeForError(error);
        return result;
    }
    // All zero: a read waits for the bytes asked (see the top of the file); a write has no time-out
    // of the driver's, the backend bounds it itself and cancels it.
    COMMTIMEOUTS timeouts{0, 0, 0, 0, 0};
    if (!::SetCommTimeouts(device->handle, &timeouts)) {
        result.code = win32::openCodeForError(::GetLastError());
        return result;
    }
    result.code = kOpened;
    result.identity = identity;
    result.device = std::move(device);
    return result;
}

int configure(Device &device, const LineRequest &line) {
    if (line.speed == 0) return kLineInvalid;
    const DWORD error = applyLine(device.handle, line);
    if (error == ERROR_SUCCESS) return kLineSet;
    return error == ERROR_INVALID_PARAMETER ? kLineInvalid : kLineSystemError;
}

long read(Device &device, void *buffer, size_t max) {
    if (max == 0) return 0;
    auto *out = static_cast<unsigned char *>(buffer);
    std::lock_guard lock(device.mutex);
    settle(device);
    if (device.failed) return -1;
    // While the one-byte read is pending, no byte can be queued ahead of it: it takes the first.
    if (device.reading) return 0;
    size_t n = 0;
    if (device.held) {
        out[n++] = device.caught;
        device.held = false;
    }
    COMSTAT stat{};
    if (n == max || !commStatus(device, &stat)) return n > 0 ? static_cast<long>(n) : -1;
    const DWORD want = static_cast<DWORD>(std::min<size_t>({stat.cbInQue, max - n, 0x10000}));
    if (want == 0) return static_cast<long>(n);
    OVERLAPPED ov{};
    ov.hEvent = device.readEvent;
    ::ResetEvent(device.readEvent);
    DWORD got = 0, error = ERROR_SUCCESS;
    if (!::ReadFile(device.handle, out + n, want, nullptr, &ov)) {
        error = ::GetLastError();
        // The bytes are queued, so this ends at once; the bound only guards against a driver
        // that counted what it cannot hand out.
        if (error == ERROR_IO_PENDING) finish(device, ov, 1000, got, error);
    } else {
        ::GetOverlappedResult(device.handle, &ov, &got, FALSE);
    }
    if (error != ERROR_SUCCESS && error != ERROR_OPERATION_ABORTED && error != ERROR_TIMEOUT &&
        error != ERROR_IO_PENDING) {
        device.failed = true;
        if (n == 0 && got == 0) return -1;
    }
    return static_cast<long>(n + got);
}

Written write(Device &device, const void *data, size_t n, int64_t timeoutMs,
              const rt::Waker &interrupt) {
    const auto *bytes = static_cast<const unsigned char *>(data);
    Written written;
    const int64_t deadline = rt::clock().steadyMillis() + timeoutMs;
    while (written.bytes < n) {
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(n - written.bytes, 0x10000));
        OVERLAPPED ov{};
        ov.hEvent = device.writeEvent;
        ::ResetEvent(device.writeEvent);
        DWORD sent = 0;
        if (!::WriteFile(device.handle, bytes + written.bytes, chunk, nullptr, &ov)) {
            if (::GetLastError() != ERROR_IO_PENDING) {
                written.lineLost = true;
                break;
            }
            // Queued: wait for it to go out, within the time-out and unless interrupted.
            std::vector<HANDLE> handles{device.writeEvent};
            if (interrupt.handle() != -1) handles.push_back(wakerHandle(interrupt));
            const int64_t left = deadline - rt::clock().steadyMillis();
            bool done = left > 0 && waitHandles(handles, left) &&
                        ::WaitForSingleObject(device.writeEvent, 0) == WAIT_OBJECT_0;
            if (!done) ::CancelIoEx(device.handle, &ov);
            if (!::GetOverlappedResult(device.handle, &ov, &sent, TRUE)) {
                const DWORD error = ::GetLastError();
                if (error != ERROR_OPERATION_ABORTED) written.lineLost = true;
                written.bytes += sent;
                break;
            }
            written.bytes += sent;
            if (!done) break;
        } else {
            ::GetOverlappedResult(device.handle, &ov, &sent, FALSE);
            written.bytes += sent;
        }
        if (sent == 0) break;  // the driver took nothing and gave no error: no progress to wait on
    }
    return written;
}

rt::WaitResult wait(Device &device, int64_t timeoutMs, const rt::Waker &interrupt) {
    WaitEntry entry{&device, &interrupt, rt::WaitResult::TimedOut};
    waitDevices(&entry, 1, timeoutMs < 0 ? 0 : timeoutMs, nullptr);
    return entry.result;
}

size_t waitAny(WaitEntry *entries, size_t n, int64_t timeoutMs, const rt::Waker &wake) {
    return waitDevices(entries, n, timeoutMs, &wake);
}

void flush(Device &device) {
    std::lock_guard lock(device.mutex);
    ::PurgeComm(device.handle, PURGE_RXABORT | PURGE_RXCLEAR | PURGE_TXABORT | PURGE_TXCLEAR);
    if (device.reading) {
        // A byte it caught before the purge is discarded with the rest.
        DWORD got = 0, error = 0;
        finish(device, device.readOv, 1000, got, error);
        device.reading = false;
    }
    device.held = false;
}

Status status(Device &device, unsigned parts) {
    Status s;
    std::lock_guard lock(device.mutex);
    // A byte the pending read caught counts as waiting; a pending read that failed says the
    // device is gone (an idle line is never read, so that would go unseen until the next byte).
    settle(device);
    COMSTAT stat{};
    const bool answered = commStatus(device, &stat);
    if (parts & kModemLines) {
        if (!answered || device.failed) {
            s.lineLost = true;
        } else {
            DWORD bits = 0;
            if (!::GetCommModemStatus(device.handle, &bits)) {
                // No modem lines to ask (a pseudo-terminal under Wine, some adapters): the device
                // counts as ready.
                s.modemLines = QEL_READY_CTS | QEL_READY_DSR;
            } else {
                if (bits & MS_CTS_ON) s.modemLines |= QEL_READY_CTS;
                if (bits & MS_DSR_ON) s.modemLines |= QEL_READY_DSR;
                if (bits & MS_RING_ON) s.modemLines |= QEL_READY_RING;
                if (bits & MS_RLSD_ON) s.modemLines |= QEL_READY_CARRIER;
            }
        }
    }
    if ((parts & kWaiting) && answered)
        s.waiting = static_cast<int>(std::min<DWORD>(stat.cbInQue, 0x7ffffffe)) + (device.held ? 1 : 0);
    if (parts & kUartCounters) {
        s.overruns = device.overruns;
        s.framingErrors = device.framingErrors;
        s.parityErrors = device.parityErrors;
        s.breaks = device.breaks;
        s.bufferOverruns = device.bufferOverruns;
    }
    return s;
}

}  // namespace backend
}  // namespace qel::com

// What the runtime's Windows backends share: paths are UTF-8 inside the program and UTF-16 at the
// system's W calls, and the system's failures are told as errno values.
//
// Error numbers: the runtime's headers promise "the system's error number" and name errno values
// (EEXIST, ENOTDIR, ENOENT...), and their callers turn them into a reason with strerror(). A
// Windows error code (GetLastError()) given to strerror() reads as an unrelated reason (5 is
// "access denied" on Windows, "I/O error" to strerror), so the Windows backends hand back the
// errno value of the Windows error, as the C runtime itself does for its own calls.
#pragma once

#include <windows.h>

#include <cerrno>
#include <string>

#include "runtime/utf16_win32.h"

namespace rt::win32 {

// UTF-8 to UTF-16 for a W call (utf16_win32.h: bytes that are not UTF-8 become U+FFFD, so such
// a name fails on a missing file instead of reaching another one), and back.
inline std::wstring widen(const std::string &utf8) { return wideFromUtf8(utf8); }
inline std::string narrow(const wchar_t *text, size_t length) { return utf8FromWide({text, length}); }
inline std::string narrow(const std::wstring &text) { return utf8FromWide(text); }

// The errno value that says what a Windows error code says; EIO for a failure with no nearer one.
inline int errnoOf(DWORD error) {
    switch (error) {
        case ERROR_SUCCESS: return 0;
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME:
        case ERROR_BAD_PATHNAME: return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_WRITE_PROTECT:
        case ERROR_NETWORK_ACCESS_DENIED:
        case ERROR_CANNOT_MAKE:
        case ERROR_CURRENT_DIRECTORY:
        case ERROR_PRIVILEGE_NOT_HELD: return EACCES;
        case ERROR_ALREADY_EXISTS:
        case ERROR_FILE_EXISTS: return EEXIST;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: return ENOSPC;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY: return ENOMEM;
        case ERROR_TOO_MANY_OPEN_FILES: return EMFILE;
        case ERROR_INVALID_HANDLE: return EBADF;
        case ERROR_DIRECTORY: return ENOTDIR;
        case ERROR_DIR_NOT_EMPTY: return ENOTEMPTY;
        case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
        case ERROR_NOT_SAME_DEVICE: return EXDEV;
        case ERROR_CANT_RESOLVE_FILENAME: return ELOOP;
        case ERROR_INVALID_NAME:
        case ERROR_INVALID_PARAMETER: return EINVAL;
        case ERROR_BROKEN_PIPE:
        case ERROR_NO_DATA: return EPIPE;
        default: return EIO;
    }
}
inline int lastErrno() { return errnoOf(GetLastError()); }

// A handle closed when its owner goes.
class Handle {
public:
    explicit Handle(HANDLE h = INVALID_HANDLE_VALUE) : h_(h) {}
    ~Handle() { reset(); }
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;
    HANDLE get() const { return h_; }
    bool valid() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
    HANDLE release() {
        HANDLE h = h_;
        h_ = INVALID_HANDLE_VALUE;
        return h;
    }
    void assign(HANDLE h) {
        reset();
        h_ = h;
    }
    // False when closing failed (a write-back error the system reports only then).
    bool reset() {
        bool ok = true;
        if (valid()) ok = CloseHandle(h_) != 0;
        h_ = INVALID_HANDLE_VALUE;
        return ok;
    }

private:
    HANDLE h_;
};

// The lock every writer of a shared file takes: one byte far past any data. A Windows byte-range
// lock is mandatory for the bytes it covers, so a lock on the data itself would make a reader of
// a log file (an editor, a host program) fail while a record goes in; a byte no file reaches
// excludes the writers from each other and stops no one else.
constexpr DWORD kLockOffsetHigh = 0x40000000;  // 2^62
constexpr DWORD kLockOffsetLow = 0;

// Takes the writers' lock on an open file: waiting for it, or failing at once when `wait` is
// false. False with GetLastError() set (ERROR_LOCK_VIOLATION when someone else holds it).
inline bool lockWriters(HANDLE file, bool wait) {
    OVERLAPPED at{};
    at.Offset = kLockOffsetLow;
    at.OffsetHigh = kLockOffsetHigh;
    const DWORD flags = LOCKFILE_EXCLUSIVE_LOCK | (wait ? 0 : LOCKFILE_FAIL_IMMEDIATELY);
    return LockFileEx(file, flags, 0, 1, 0, &at) != 0;
}

// The final path of an open file or folder, as a DOS path ("C:\dir", "\\server\share\dir");
// empty when the system cannot tell.
inline std::wstring finalPathOf(HANDLE h) {
    std::wstring buf(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetFinalPathNameByHandleW(h, buf.data(), static_cast<DWORD>(buf.size()),
                                                  FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (n == 0) return {};
        if (n < buf.size()) {
            buf.resize(n);
            break;
        }
        buf.resize(n);
    }
    // The system answers in its long-path form: \\?\C:\dir or \\?\UNC\server\share\dir.
    if (buf.rfind(L"\\\\?\\UNC\\", 0) == 0) return L"\\\\" + buf.substr(8);
    if (buf.rfind(L"\\\\?\\", 0) == 0) return buf.substr(4);
    return buf;
}

}  // namespace rt::win32

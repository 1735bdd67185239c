#include "runtime/file_lock.h"

#include <io.h>


#include "runtime/os_win32.h"

// Windows locks belong to the handle that took them: a second handle of the same file, in this
// process or another, is refused like any other holder, and the system drops the lock when the
// handle is closed or its process ends. Error numbers are errno values (see os_win32.h).

namespace rt {

FileLock FileLock::tryLock(const std::string &path) {
    // Not inheritable: a program started from here must not keep the file "in use" after this one
    // has gone. FILE_FLAG_OPEN_REPARSE_POINT opens a symbolic link itself instead of its target,
    // so that it can be refused below. Others may open the file (to learn it is locked).
    SECURITY_ATTRIBUTES noInherit{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
    win32::Handle file(CreateFileW(win32::widen(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &noInherit,
                                   OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                                   nullptr));
    if (!file.valid()) return {Status::Failed, -1, win32::lastErrno()};

    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file.get(), &info)) return {Status::Failed, -1, win32::lastErrno()};
    if (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY))
        return {Status::Failed, -1, (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? EISDIR : ELOOP};

    if (!win32::lockWriters(file.get(), false)) {
        const DWORD error = GetLastError();
        if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) return {Status::Busy, -1, 0};
        return {Status::Failed, -1, win32::errnoOf(error)};
    }
    return {Status::Held, reinterpret_cast<intptr_t>(file.release()), 0};
}

// Closing the only handle of the file drops its lock.
void FileLock::release() {
    if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
    handle_ = -1;
}

bool lockOpenFile(int fd) {
    const intptr_t os = ::_get_osfhandle(fd);
    if (os == -1) return false;
    return win32::lockWriters(reinterpret_cast<HANDLE>(os), true);
}

}  // namespace rt

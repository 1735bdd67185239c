#include "runtime/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace rt {

FileLock FileLock::tryLock(const std::string &path) {
    // O_CLOEXEC: a program started from here must not inherit the lock and keep the file "in use"
    // after this one has gone.
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return {Status::Failed, -1, errno};

    int r;
    do {
        r = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (r != 0 && errno == EINTR);
    if (r != 0) {
        const int err = errno;
        ::close(fd);
        if (err == EWOULDBLOCK) return {Status::Busy, -1, 0};
        return {Status::Failed, -1, err};
    }
    return {Status::Held, fd, 0};
}

// Closing the only descriptor of the open file drops its lock.
void FileLock::release() {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
    handle_ = -1;
}

bool lockOpenFile(int fd) {
    int r;
    do {
        r = ::flock(fd, LOCK_EX);
    } while (r != 0 && errno == EINTR);
    return r == 0;
}

}  // namespace rt

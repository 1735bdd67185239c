// The system calls under the POSIX serial backend. The backend makes every call through this
// table, so that a test can put its own in place and show, without a device, what the backend
// does when a call is interrupted (EINTR), writes part of its bytes, finds the output queue full
// (EAGAIN) or loses the device (EIO). Errors are reported the system's way: -1 and errno.
#pragma once

#include <poll.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <termios.h>

#include <cstddef>

namespace qel::com::posix {

struct SystemCalls {
    int (*open)(const char *path, int flags);
    int (*close)(int fd);
    ssize_t (*read)(int fd, void *buffer, size_t n);
    ssize_t (*write)(int fd, const void *data, size_t n);
    int (*poll)(struct pollfd *fds, nfds_t count, int timeoutMs);
    int (*ioctl)(int fd, unsigned long request, void *argument);
    int (*tcgetattr)(int fd, struct termios *tio);
    int (*tcsetattr)(int fd, int when, const struct termios *tio);
    int (*tcflush)(int fd, int queues);
    int (*flock)(int fd, int operation);
    int (*stat)(const char *path, struct stat *st);
    int (*fstat)(int fd, struct stat *st);
};

const SystemCalls &realSystemCalls();
// The table in use: the real calls unless a test has put its own in place.
const SystemCalls &systemCalls();
// Puts `calls` in place (nullptr: the real ones again) and returns the table it replaces. The table
// must outlive its use; replace it only while no port is in use on another thread.
const SystemCalls *setSystemCalls(const SystemCalls *calls);

// The single place where an OS error of opening a device becomes an open code (an OpenCode).
int openCodeForErrno(int err);

}  // namespace qel::com::posix

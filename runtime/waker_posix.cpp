// An eventfd: readable while it holds a count, emptied by one read in non-blocking mode.
#include "runtime/waker.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace rt {

Waker::Waker() : handle_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

Waker::~Waker() {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

void Waker::wake() {
    if (handle_ < 0) return;
    const uint64_t one = 1;
    // Only an overflowing count (2^64 - 2 wakes unread) could refuse it: the fd is readable then.
    while (::write(static_cast<int>(handle_), &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void Waker::clear() {
    if (handle_ < 0) return;
    uint64_t count = 0;
    while (::read(static_cast<int>(handle_), &count, sizeof count) < 0 && errno == EINTR) {
    }
}

bool Waker::woken() const {
    if (handle_ < 0) return false;
    struct pollfd pfd {static_cast<int>(handle_), POLLIN, 0};
    return ::poll(&pfd, 1, 0) > 0 && (pfd.revents & POLLIN);
}

}  // namespace rt

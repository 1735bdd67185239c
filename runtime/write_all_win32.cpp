#include "runtime/write_all.h"

#include <io.h>

#include <algorithm>
#include <cerrno>

// The C runtime's descriptors: _write takes at most UINT_MAX bytes at a time and sets errno.

namespace rt {

bool writeAll(int fd, std::string_view bytes) {
    constexpr size_t kChunk = 1u << 30;
    while (!bytes.empty()) {
        const auto count = static_cast<unsigned>(std::min(bytes.size(), kChunk));
        const int n = ::_write(fd, bytes.data(), count);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

}  // namespace rt

#include "tapwire/core/instance_guard.h"

#include <cstdio>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "runtime/texts.h"

namespace tapwire {
namespace {

constexpr size_t kSeedWidth = 63;  // the seed field held 64 characters with its terminator
constexpr int kNameDigits = 32;

char upperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (upperAscii(a[i]) != upperAscii(b[i])) return false;
    }
    return true;
}

// lockDir as a directory we may keep locks in: made when missing, refused when it is not a real
// directory of ours. 0 or the errno of the failure.
int prepareLockDir(const std::string &dir) {
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return errno;
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0) return errno;
    if (!S_ISDIR(st.st_mode)) return ENOTDIR;
    if (st.st_uid != ::geteuid()) return EPERM;
    return 0;
}

}  // namespace

std::string instanceSeed(std::string_view currentDirectory) {
    std::string seed = "TAPWIRE";
    for (char c : rt::trimRight(currentDirectory)) seed += upperAscii(c);
    if (seed.size() > kSeedWidth) seed.resize(kSeedWidth);
    return seed;
}

std::string instanceName(std::string_view currentDirectory) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    const std::string seed = instanceSeed(currentDirectory);
    std::string name = "{";
    for (int i = 1; i <= kNameDigits; ++i) {
        const int c = static_cast<size_t>(i) <= seed.size() ? static_cast<unsigned char>(seed[i - 1]) : 32;
        name += kHex[(i + c) % 16];
        if (i == 8 || i == 12 || i == 16 || i == 20) name += '-';
    }
    name += '}';
    return name;
}

std::string instanceLockName(std::string_view currentDirectory) {
    // FNV-1a over the whole path as the file system spells it (Linux tells "Shop" from "shop").
    uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : rt::trimRight(currentDirectory)) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, "-%016llX", static_cast<unsigned long long>(hash));
    return instanceName(currentDirectory) + suffix;
}

std::string defaultLockDir() {
    const char *runtimeDir = std::getenv("XDG_RUNTIME_DIR");
    if (runtimeDir != nullptr && *runtimeDir != '\0') return runtimeDir;
    return "/tmp/tapwire-" + std::to_string(::getuid());
}

bool forceRunRequested(int argc, const char *const *argv) {
    for (int i = 1; i < argc; ++i) {
        if (argv[i] == nullptr) continue;
        if (equalsIgnoringCase(argv[i], "/ForceRun") || equalsIgnoringCase(argv[i], "--force-run")) {
            return true;
        }
    }
    return false;
}

InstanceGuard InstanceGuard::acquire(std::string_view name, const std::string &lockDir) {
    std::string path = lockDir + "/" + std::string(name) + ".lock";
    if (int err = prepareLockDir(lockDir); err != 0) return {Status::Unavailable, -1, err, std::move(path)};

    // O_CLOEXEC: a program Tapwire starts must not inherit the lock and keep the folder "in use"
    // after Tapwire has gone. O_NOFOLLOW: the lock is this file, never where a link points.
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return {Status::Unavailable, -1, errno, std::move(path)};

    int r;
    do {
        r = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (r != 0 && errno == EINTR);
    if (r != 0) {
        const int err = errno;
        ::close(fd);
        if (err == EWOULDBLOCK) return {Status::InUse, -1, 0, std::move(path)};
        return {Status::Unavailable, -1, err, std::move(path)};
    }
    return {Status::Held, fd, 0, std::move(path)};
}

InstanceGuard::InstanceGuard(InstanceGuard &&other) noexcept
    : status_(std::exchange(other.status_, Status::Unavailable)), fd_(std::exchange(other.fd_, -1)),
      error_(other.error_), path_(std::move(other.path_)) {}

InstanceGuard &InstanceGuard::operator=(InstanceGuard &&other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        status_ = std::exchange(other.status_, Status::Unavailable);
        fd_ = std::exchange(other.fd_, -1);
        error_ = other.error_;
        path_ = std::move(other.path_);
    }
    return *this;
}

// Closing the only descriptor of the open file drops its flock.
InstanceGuard::~InstanceGuard() {
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace tapwire

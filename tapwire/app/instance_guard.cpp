/*
 * Derives the names that identify a folder's running copy, recognises the force-run switch and
 * moves guards. instanceSeed feeds instanceName, and instanceLockName appends a hash of
 * folderIdentity to it, so one directory text always gives one lock name.
 */
#include "tapwire/app/instance_guard.h"

#include <cstdint>
#include <cstdio>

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

}  // namespace

std::string instanceSeed(std::string_view currentDirectory) {
    std::string seed = "TAPWIRE";
    for (char c : rt::trimRight(currentDirectory)) seed += upperAscii(c);
    // The cut comes after the "TAPWIRE" prefix, so only the first 56 characters of the path reach
    // the seed.
    if (seed.size() > kSeedWidth) seed.resize(kSeedWidth);
    return seed;
}

std::string instanceName(std::string_view currentDirectory) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    const std::string seed = instanceSeed(currentDirectory);
    std::string name = "{";
    for (int i = 1; i <= kNameDigits; ++i) {
        // For example, the seed starts with 'T' (84), so digit 1 is kHex[(1 + 84) % 16], that is
        // '5'; past the seed's end, c is 32.
        const int c = static_cast<size_t>(i) <= seed.size() ? static_cast<unsigned char>(seed[static_cast<size_t>(i - 1)]) : 32;
        name += kHex[(i + c) % 16];
        if (i == 8 || i == 12 || i == 16 || i == 20) name += '-';
    }
    name += '}';
    return name;
}

std::string instanceLockName(std::string_view currentDirectory) {
    // FNV-1a over the whole path as the file system tells folders apart.
    uint64_t hash = 14695981039346656037ull;
    for (const char ch : folderIdentity(currentDirectory)) {
        hash ^= static_cast<unsigned char>(ch);
        hash *= 1099511628211ull;
    }
    char suffix[24];
    // A dash and 16 zero-padded digits make 17 characters, which fit in 24 with the terminator.
    std::snprintf(suffix, sizeof suffix, "-%016llX", static_cast<unsigned long long>(hash));
    return instanceName(currentDirectory) + suffix;
}

bool forceRunRequested(int argc, const char *const *argv) {
    for (int i = 1; i < argc; ++i) {
        if (argv[i] == nullptr) continue;
        // Both spellings are compared without regard to ASCII case: "/FORCERUN" and "--Force-Run"
        // both match.
        if (equalsIgnoringCase(argv[i], "/ForceRun") || equalsIgnoringCase(argv[i], "--force-run")) {
            return true;
        }
    }
    return false;
}

// The source is left Unavailable, with its hold moved out, so the lock is released only once.
InstanceGuard::InstanceGuard(InstanceGuard &&other) noexcept
    : status_(std::exchange(other.status_, Status::Unavailable)), hold_(std::move(other.hold_)),
      error_(other.error_), path_(std::move(other.path_)) {}

InstanceGuard &InstanceGuard::operator=(InstanceGuard &&other) noexcept {
    if (this != &other) {
        status_ = std::exchange(other.status_, Status::Unavailable);
        hold_ = std::move(other.hold_);
        error_ = other.error_;
        path_ = std::move(other.path_);
    }
    return *this;
}

}  // namespace tapwire

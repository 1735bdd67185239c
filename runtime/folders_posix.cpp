/*
 * POSIX versions of the folder helpers in folders.h. Each is one or two system calls, and failures
 * come back as errno.
 */
#include "runtime/folders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace rt {

std::string currentFolder() {
    // A current folder whose path does not fit in PATH_MAX makes getcwd fail, and that also gives
    // ".".
    char buf[PATH_MAX];
    return ::getcwd(buf, sizeof buf) ? std::string(buf) : std::string(".");
}

bool isFolder(const std::string &path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int makeFolder(const std::string &path) { return ::mkdir(path.c_str(), 0755) == 0 ? 0 : errno; }

std::string userConfigFolder() {
    if (const char *xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) return xdg;
    if (const char *home = std::getenv("HOME"); home && *home) return std::string(home) + "/.config";
    return ".config";
}

std::string userRuntimeFolder(std::string_view program) {
    const char *runtimeDir = std::getenv("XDG_RUNTIME_DIR");
    if (runtimeDir != nullptr && *runtimeDir != '\0') return runtimeDir;
    return "/tmp/" + std::string(program) + "-" + std::to_string(::getuid());
}

int preparePrivateFolder(const std::string &path) {
    // EEXIST is let through so that a folder left by an earlier run is checked and reused. lstat,
    // not stat, sees a symbolic link as itself, so S_ISDIR refuses it.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return errno;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return errno;
    if (!S_ISDIR(st.st_mode)) return ENOTDIR;
    if (st.st_uid != ::geteuid()) return EPERM;
    return 0;
}

}  // namespace rt

// Starting programs on POSIX systems: posix_spawnp with an argument vector, never a shell.
#include <errno.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>
#include <thread>

#include "qel_util/launch/launch.h"
#include "qel_util/launch/launch_os.h"

extern char **environ;

namespace qel {
namespace {

int32_t errorFromErrno(int error) {
    switch (error) {
        case ENOENT: return kLaunchFileNotFound;
        case ENOTDIR: return kLaunchPathNotFound;
        case EACCES:
        case EPERM:
        case ENOEXEC:
        case EISDIR: return kLaunchAccessDenied;
        case ENOMEM:
        case EAGAIN: return kLaunchOutOfMemory;
        default: return kLaunchFileNotFound;
    }
}

int32_t exitCodeOf(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return 0;
}

int waitFor(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        // A host that ignores SIGCHLD has the system reap its children: nothing to read then.
        if (errno != EINTR) return 0;
    }
    return status;
}

bool isExecutableFile(const std::string &path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// A program named with a folder part whose folder does not exist: Windows tells that apart
// (path not found) from a missing program in an existing folder (file not found), and host
// programs act on the difference.
bool folderIsMissing(const std::string &program) {
    const std::size_t slash = program.rfind('/');
    if (slash == std::string::npos || slash == 0) return false;
    struct stat st {};
    return stat(program.substr(0, slash).c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

}  // namespace

Spawned spawnProgram(const std::vector<std::string> &argv, bool wait) {
    if (argv.empty() || argv[0].empty()) return {kLaunchFileNotFound, 0};
    std::vector<char *> args;
    args.reserve(argv.size() + 1);
    for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);

    // The child starts with no signal blocked and the default action for every signal a host
    // may have set to be ignored, whatever the calling thread had.
    posix_spawnattr_t attr;
    if (posix_spawnattr_init(&attr) != 0) return {kLaunchOutOfMemory, 0};
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, args[0], nullptr, &attr, args.data(), environ);
    posix_spawnattr_destroy(&attr);
    if (rc == ENOENT && folderIsMissing(argv[0])) return {kLaunchPathNotFound, 0};
    if (rc != 0) return {errorFromErrno(rc), 0};

    if (wait) return {0, exitCodeOf(waitFor(pid))};
    try {
        std::thread([pid] { waitFor(pid); }).detach();
    } catch (...) {
        // No thread for the reaper: wait here rather than leave a zombie behind.
        waitFor(pid);
    }
    return {0, 0};
}

std::vector<std::string> splitArguments(std::string_view line, bool /*program: no rule of its own here*/) {
    return splitCommandLine(line);
}

bool pathExists(const std::string &path) {
    struct stat st {};
    return !path.empty() && stat(path.c_str(), &st) == 0;
}

bool isFile(const std::string &path) {
    struct stat st {};
    return !path.empty() && stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool isExecutableProgram(const std::string &program) {
    if (program.empty()) return false;
    if (program.find('/') != std::string::npos) return isExecutableFile(program);
    const char *pathVariable = std::getenv("PATH");
    std::string_view rest = pathVariable != nullptr ? pathVariable : "/usr/local/bin:/usr/bin:/bin";
    while (true) {
        const std::size_t colon = rest.find(':');
        // An empty entry is the current folder.
        const std::string_view dir = colon == 0 || rest.empty() ? std::string_view(".")
                                                                : rest.substr(0, colon);
        std::string candidate;
        candidate.reserve(dir.size() + 1 + program.size());
        candidate.append(dir).append(1, '/').append(program);
        if (isExecutableFile(candidate)) return true;
        if (colon == std::string_view::npos) return false;
        rest.remove_prefix(colon + 1);
    }
}

}  // namespace qel

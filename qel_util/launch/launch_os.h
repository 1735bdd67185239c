// What launching needs from the OS, one file per OS: starting a program without a shell, and
// finding the program the desktop associates with a file. No OS type crosses this header.
#pragma once

#include <cstdint>
#include <string>

#include "qel/media.h"
#include <string_view>
#include <vector>

namespace qel {

// Launch failures use the numbers host programs know from the Windows shell (qel/media.h).
inline constexpr int32_t kLaunchFileNotFound = QEL_LAUNCH_FILE_NOT_FOUND;
inline constexpr int32_t kLaunchPathNotFound = QEL_LAUNCH_PATH_NOT_FOUND;
inline constexpr int32_t kLaunchAccessDenied = QEL_LAUNCH_ACCESS_DENIED;
inline constexpr int32_t kLaunchOutOfMemory = QEL_LAUNCH_OUT_OF_MEMORY;
inline constexpr int32_t kLaunchNoAssociation = QEL_LAUNCH_NO_ASSOCIATION;

struct Spawned {
    int32_t error = 0;     // 0 started, else one of the numbers above
    int32_t exitCode = 0;  // when waited for: the exit status, 128 + n for a signal n
};

// Starts argv[0] (searched in PATH when it has no "/") with the arguments as they are, never
// through a shell. wait: returns once it has ended, with its exit code; otherwise a thread of the
// library reaps it when it ends, so no child is left behind as a zombie. On Windows the arguments
// become one command line, quoted so that the program's own parser gives them back exactly; batch
// files (.bat, .cmd) are refused (kLaunchAccessDenied): the system would hand them to the command
// interpreter, whose rules no quoting can make safe.
Spawned spawnProgram(const std::vector<std::string> &argv, bool wait);

// A command line split into arguments the way programs of this system read theirs: on POSIX
// systems the shell-word rules of splitCommandLine (launch.h); on Windows the rules of the C
// runtime and CommandLineToArgvW, where a backslash is literal except before a double quote
// ("C:\dir\file" stays whole). `program`: the first word is a program name, which on Windows
// ends at the next blank or closing quote, backslashes and all.
std::vector<std::string> splitArguments(std::string_view line, bool program);

// True when the path (UTF-8) names an existing file system object.
bool pathExists(const std::string &path);
// True when the path (UTF-8) names an existing file that is not a folder.
bool isFile(const std::string &path);
// The folder of the running program's executable (UTF-8), empty when unknown.
std::string runningProgramFolder();
// True when the program name (UTF-8) is an executable regular file, as named or found in PATH.
bool isExecutableProgram(const std::string &program);

struct Association {
    int32_t error = 0;    // 0, kLaunchNoAssociation, or a non-zero code below
    std::string exec;     // the handler's Exec line, with its field codes (%f, %u, ...)
    std::string fileUri;  // the file as a file:// URI, for %u
};
// The error when the desktop facility itself (GIO) is missing.
inline constexpr int32_t kLaunchNoDesktop = -1;

// The default application for an existing file, found by its content type through GIO (loaded on
// first use): the user's and system's mimeapps.list and .desktop files in the XDG folders.
Association defaultApplicationFor(const std::string &path);

}  // namespace qel

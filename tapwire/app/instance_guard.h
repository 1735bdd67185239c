// One Tapwire per folder: a second copy started from the folder of a running one is refused,
// because both would fight over the same serial ports and the same RS232.ini. Copies started from
// different folders run side by side, and "/ForceRun" skips the guard altogether.
//
// What holds the name is the system's (instance_guard_posix.cpp, instance_guard_win32.cpp):
//   - Linux: a lock file (rt::FileLock, flock()) in the user's runtime directory, named after the
//     lock name of the folder. The lock belongs to the open file, so a second open in the same
//     process is refused like another process would be.
//   - Windows: a named mutex in the session's namespace, named after the lock name of the folder;
//     a second guard in the same process is refused as well.
// Either way the system drops the name when the process ends in any way (crash, kill).
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace tapwire {

// The seed of the instance name: "TAPWIRE" followed by the directory in upper case with trailing
// blanks removed, cut to 63 characters. Only ASCII letters are upper-cased: Linux paths are UTF-8
// bytes, not Windows-1252, and a code-page rule would rewrite bytes inside multi-byte characters,
// so bytes from 0x80 up are kept as they are. (The name cannot tell the difference anyway: a
// letter and its capital are 32 codes apart, which leaves every digit of the name unchanged.)
std::string instanceSeed(std::string_view currentDirectory);

// The instance name of a folder, shaped like a registry GUID: "{", 32 upper-case hexadecimal
// digits with "-" after the 8th, 12th, 16th and 20th, "}" (38 characters). Digit i (from 1) is
// "0123456789ABCDEF"[(i + c) mod 16], c being the code of the i-th character of the seed, or 32
// (a blank) past its end.
// Pass the absolute directory as getcwd() gives it: that is the physical path, so two symbolic
// links to one folder give one name.
std::string instanceName(std::string_view currentDirectory);

// The name the guard locks for a folder: the instance name followed by "-" and a 64-bit hash
// (16 upper-case hexadecimal digits) of folderIdentity(directory): 55 characters of "{}-0-9A-F". The instance name alone depends on the first 25 characters of the path
// and on each character's code modulo 16 only, so two folders such as .../shop1 and .../shopA, or
// any two under one long path, would share it and the second copy would be refused wrongly.
std::string instanceLockName(std::string_view currentDirectory);

// The directory as the file system tells folders apart, trailing blanks removed: as it is on Linux,
// where "Shop" and "shop" are two folders; upper-cased on Windows, where they are one (all of
// Unicode, the path being UTF-8).
std::string folderIdentity(std::string_view currentDirectory);

// Where the lock files live: $XDG_RUNTIME_DIR when it is set and not empty (private to the user,
// emptied at log-out), else /tmp/tapwire-<uid>. Empty on Windows, where a named mutex lives in
// no folder.
std::string defaultLockDir();

// True when the command line (argv[0], the program, is not looked at) holds the switch that skips
// the guard: "/ForceRun" as the program has always spelt it, or "--force-run" as Linux programs
// spell options; both matched without regard to letter case, as the Windows command line did.
bool forceRunRequested(int argc, const char *const *argv);

class InstanceGuard {
public:
    enum class Status {
        Held,         // this process holds the name until the guard is destroyed
        InUse,        // another copy (or another guard in this process) holds it
        Unavailable,  // the lock could not be taken for another reason; start without a guard
    };

    // Linux: takes the lock file "<lockDir>/<name>.lock", creating lockDir (mode 0700) when it is
    // missing. lockDir must be a real directory (not a symbolic link) owned by this user: in a
    // shared /tmp, someone else's folder could otherwise hold our locks or point them elsewhere.
    // Windows: creates or opens the mutex `name` (lockDir is not looked at), with every "\" of the
    // name made "_" (Windows takes a backslash as the end of a namespace, and refuses the name) and
    // the name cut to 260 characters (MAX_PATH, the longest object name). Never blocks.
    static InstanceGuard acquire(std::string_view name, const std::string &lockDir);

    // A guard moved from holds nothing (Unavailable).
    InstanceGuard(InstanceGuard &&other) noexcept;
    InstanceGuard &operator=(InstanceGuard &&other) noexcept;
    InstanceGuard(const InstanceGuard &) = delete;
    InstanceGuard &operator=(const InstanceGuard &) = delete;
    // Releases the lock. A lock file stays: removing it would let a copy that opened it just before
    // and a copy that creates a new one both hold "the" lock.
    ~InstanceGuard() = default;

    Status status() const { return status_; }
    bool held() const { return status_ == Status::Held; }
    // The system's error number of the failure when Unavailable (errno, or GetLastError() on
    // Windows), else 0.
    int error() const { return error_; }
    // What holds the name: the lock file's path, or the mutex's name as given to Windows.
    const std::string &path() const { return path_; }

private:
    // What the system holds for us while Held (the locked file, the mutex handle); each system's
    // file defines it and how it is let go.
    struct Hold;
    struct HoldRelease {
        void operator()(Hold *hold) const;
    };
    using HoldPtr = std::unique_ptr<Hold, HoldRelease>;

    InstanceGuard(Status status, HoldPtr hold, int error, std::string path)
        : status_(status), hold_(std::move(hold)), error_(error), path_(std::move(path)) {}

    Status status_;
    HoldPtr hold_;  // set while Held
    int error_;
    std::string path_;
};

}  // namespace tapwire

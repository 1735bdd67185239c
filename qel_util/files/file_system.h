// What the file functions need from the operating system, on native paths in UTF-8 (converted to
// UTF-16 for the system on Windows). One file per OS implements it (file_system_linux.cpp,
// file_system_win32.cpp); the rules the functions keep (what a tree copy copies or deletes, which
// names are refused) live in files.cpp, the same everywhere. How the system spells paths
// (separators, roots, whether letter case matters) is asked here too, so that the rules need no
// knowledge of it.
//
// No function here changes the process's current directory, follows a symbolic link into a
// folder it walks, or deletes through one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qel_util/files/files.h"

namespace qel::fsys {

// ---- How paths are spelt ----------------------------------------------------------------------
// "/" on Linux; "\" and "/" on Windows.
bool isSeparator(char c);
// The length of the root a path starts with: "/" on Linux; "C:\", "C:", "\" or
// "\\server\share\" on Windows; 0 for a relative path.
size_t rootLength(std::string_view path);
// A path that names the same place whatever the current folder (and drive) is.
bool isAbsolute(std::string_view path);
// Names (or relative paths) in the order, and with the equality, the file system gives them: byte
// for byte on Linux; letter case ignored on Windows, where "A.txt" and "a.txt" are one file.
int compareNames(std::string_view a, std::string_view b);

struct Entry {
    std::string name;
    bool directory = false;  // a real folder, not a link to one
    bool regular = false;    // a regular file, or a link to one (its target's size and time)
    bool link = false;       // a symbolic link (to anything)
    int64_t size = 0;
    int64_t mtime = 0;       // nanoseconds since 1970-01-01 UTC, as finely as the system keeps it
};

// The entries of a folder, "." and ".." left out, in no particular order. False with the
// system's error number when the folder cannot be listed.
bool listFolder(const std::string &folder, std::vector<Entry> &entries, int &error);

// Copies a regular file's bytes, permission bits and modification time. The bytes go to a new
// file in the destination's folder, renamed over the destination only once complete, so a copy
// that fails leaves the destination as it was. False with the error number.
bool copyFile(const std::string &from, const std::string &to, int &error);

// The finest difference of modification times the file system holding `path` keeps, in
// nanoseconds: 2 s on FAT, whose times are even seconds; 10 ms on exFAT; 100 ns on NTFS and SMB
// shares (the Windows FILETIME); 1 s where only whole seconds are kept; 1 ns elsewhere. A copy
// keeps its source's time only to that resolution, so two times closer than it are one time.
int64_t timeResolution(const std::string &path);

bool isFolder(const std::string &path);  // a folder, or a link to one
bool exists(const std::string &path);    // anything, a dangling link included
// Creates one folder; an existing folder is success. False with the error number.
bool makeFolder(const std::string &path, int &error);
// Removes one file or link (never what a link points to).
bool removeFile(const std::string &path, int &error);
// Removes a folder and everything in it, links removed as links. False with the first error
// number met; what could be removed is gone.
bool removeTree(const std::string &path, int &error);

// The current folder, in its long form where the system also has short ones (Windows); nothing
// when it cannot be read.
std::optional<std::string> currentFolder();
// The path with every link and "." / ".." resolved; nothing when it does not exist.
std::optional<std::string> realPath(const std::string &path);
std::string homeFolder();
// A resolved path (realPath) that is the root of the file system or of a volume.
bool isRootFolder(const std::string &real);

struct Space {
    uint64_t availableToCaller = 0, total = 0, free = 0;  // bytes
};
std::optional<Space> diskSpace(const std::string &path, int &error);

// The universal name of a path on a network volume ("//server/share/rest" and the like, see
// files::universalName on Linux; "\\server\share\rest" on Windows); nothing for a local path.
std::optional<std::string> networkName(const std::string &path);
// The machine's memory figures; nothing with the error number when the system does not give them.
std::optional<files::Memory> memoryStatus(int &error);

// A small system file (/proc/meminfo, /proc/self/mountinfo); nothing when it cannot be read.
std::optional<std::string> readSystemFile(const std::string &path);
// The user address space and what this process uses of it, in bytes.
struct AddressSpace {
    uint64_t total = 0, used = 0;
};
std::optional<AddressSpace> addressSpace();

// Moves a file or folder to the user's trash (the freedesktop trash: the file and its
// .trashinfo), through GIO loaded when first needed. QEL_TRASH_DONE, or QEL_TRASH_FAILED with
// `why` set (qel/files.h). A volume
// without a trash is a failure, never a permanent delete.
int32_t moveToTrash(const std::string &path, std::string &why);

// Lets compiled help files open from network folders (the HTML Help zone setting); true when
// set. Nothing to set on Linux, where nothing restricts them.
bool allowNetworkHelpFiles();

// The Windows error number a host expects for a system error number (on Windows, the number
// itself).
int32_t windowsError(int error);
// The system's error number for a name it cannot take (EINVAL; ERROR_INVALID_NAME on Windows).
int invalidNameError();

namespace testing {
// Copies write at most this many bytes more, then fail as a full disk would; negative: no limit.
void failWritesAfter(int64_t bytes);
// Listing this folder fails as an unreadable one would (a root user reads every folder, so
// permissions cannot stand in for it); empty: none fails.
void failListingOf(const std::string &folder);
}  // namespace testing

}  // namespace qel::fsys

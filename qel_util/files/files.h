// Files and folders for host programs: copying a file, copying or synchronising a folder tree,
// making and deleting folders, the trash, splitting paths, the universal name of a network path,
// the path relative to the current folder, disk space and memory figures.
//
// The C++ API works on native paths (UTF-8 on Linux); the exports (files_abi.cpp) convert the
// ABI's Windows-1252 texts at the edge. Copies keep the modification time and go through a
// temporary file and a rename; nothing changes the process's current folder; names compare as the
// file system compares them (byte for byte on Linux, letter case ignored on Windows: see
// fsys::compareNames); sizes are 64-bit; no path is cut.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qel::files {

// 1 copied, false failed; the destination is replaced whole or left as it was.
bool copyFile(const std::string &from, const std::string &to);

// Modes of copyTree.
constexpr uint32_t kPlainCopy = 0;  // every file copied again, folders made as needed
constexpr uint32_t kUpdate = 1;     // new and different files copied (size or time differ)
constexpr uint32_t kMirror = 2;     // the same, and destination files the source lacks deleted

// Whether two modification times (nanoseconds since 1970) are one time on file systems that keep
// times to `resolution` nanoseconds (fsys::timeResolution, the coarser of the two sides): closer
// than that. With 1 ns, only equal times are one; with FAT's 2 s, a copy's time, which FAT keeps
// to the even second below (or above, as Windows writes it), is its source's.
bool sameTime(int64_t a, int64_t b, int64_t resolution);

struct TreeResult {
    bool sourceFound = false;  // the source folder existed
    size_t copied = 0, copyFailures = 0;
    size_t deleted = 0, deleteFailures = 0;
    // Mirror: destination files kept because the source folder above them could not be listed
    // (wholly or in part): nothing is deleted on the strength of a listing that failed.
    size_t keptUnlisted = 0;
    std::vector<std::string> unlisted;  // relative folders of the source that could not be listed
};

// Copies or synchronises the tree `source` into `destination`, by mode; another mode does nothing.
// Folders that are symbolic links are never entered; a link to a file counts as that file; a
// destination link is replaced, or deleted, as a link. Empty folders are neither made nor
// removed by the synchronising modes. Errors on single files are counted and the walk goes on.
TreeResult copyTree(const std::string &source, const std::string &destination, uint32_t mode);

// Every level of an absolute path made as needed; true when the whole path is a folder at the end.
// A relative path makes nothing and gives false.
bool createFolderTree(const std::string &path);

// Deletes a folder and everything in it, permanently; links are deleted as links. QEL_DELETE_DONE,
// or the Windows error number a host expects (qel/files.h): QEL_DELETE_EMPTY_PATH for an empty
// path, QEL_DELETE_ACCESS_DENIED for "/" and the home folder (refused), QEL_DELETE_NOT_FOUND for
// a path that does not exist.
int32_t deleteFolder(const std::string &path);

// The folder part (with its final "/") and the file part after the last "/"; nothing when the
// path has no "/".
std::optional<std::pair<std::string, std::string>> splitPath(std::string_view path);

// The universal name of a path on a network mount, from the mount table text
// (/proc/self/mountinfo): cifs and smb3 give "//server/share/rest", nfs "server:/export/rest",
// sshfs "user@host:path/rest". Nothing for a path that is not on a network mount.
std::optional<std::string> universalName(const std::string &path, std::string_view mountinfo);

// The path relative to the current folder when it lies below it (both resolved: links and "..");
// otherwise the path itself.
std::string relativeToCurrent(const std::string &path);

// Memory figures in bytes (the load in percent), as Linux gives them (/proc/meminfo):
//   MEMORYLOAD    = 100 - MemAvailable * 100 / MemTotal
//   TOTALPHYS     = MemTotal              AVAILPHYS     = MemAvailable
//   TOTALPAGEFILE = MemTotal + SwapTotal  AVAILPAGEFILE = MemAvailable + SwapFree
//   TOTALVIRTUAL  = the process's address space (its RLIMIT_AS, else 128 TiB)
//   AVAILVIRTUAL  = that less the process's VmSize
struct Memory {
    uint64_t load = 0, totalPhys = 0, availPhys = 0, totalPageFile = 0, availPageFile = 0,
             totalVirtual = 0, availVirtual = 0;
};
std::optional<Memory> memoryFrom(std::string_view meminfo, uint64_t addressSpace, uint64_t addressUsed);

// A quantity name (upper-cased, clipped) of the memory or disk functions, and its value in
// megabytes (the load in percent), saturated at the 32-bit limit; nothing for an unknown name.
std::optional<int32_t> memoryQuantity(const Memory &m, std::string_view name);
struct Disk {
    uint64_t availableToCaller = 0, total = 0, free = 0;
};
std::optional<int32_t> diskQuantity(const Disk &d, std::string_view name);

}  // namespace qel::files

// Small files taken whole: read at once with a bound on their size, and replaced at once so that a
// crash leaves either the old file or the new one, never half of one.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace rt {

struct FileContents {
    enum class Status {
        Read,      // bytes holds the whole file
        Missing,   // no such file
        Folder,    // a folder stands there
        NotAFile,  // something else that is not a regular file (a device, a pipe...)
        TooLarge,  // more than the limit (also when it grew past it while being read)
        Failed,    // the system refused (error)
    };
    Status status = Status::Failed;
    std::string bytes;
    int error = 0;  // the system's error number when Failed
};

// The whole regular file at `path`, when it holds at most `limit` bytes.
FileContents readWholeFile(const std::string &path, size_t limit);

// Replaces the file at `path` with `bytes` through a temporary file in the same folder renamed
// over it, so a crash leaves either the old or the new file; the new one is on disk before the
// call returns. A symbolic link is followed and its target replaced. The new file keeps the mode
// of the one replaced. False, leaving everything as it was, when the file cannot be written or
// is marked read-only (for root too: the rename would otherwise replace it behind its owner's back).
bool replaceFile(const std::string &path, std::string_view bytes);

}  // namespace rt

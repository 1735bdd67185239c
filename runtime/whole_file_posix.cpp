/*
 * POSIX side of whole_file.h. readWholeFile opens the file, checks its type and size with fstat,
 * then reads into a buffer that may grow up to limit + 1 bytes, which is how growth past the limit
 * is detected. replaceFile resolves a symbolic link and refuses a file it may not write. It then
 * writes a uniquely named temporary file in the same folder and syncs it, and renames that file
 * over the target. The folder is synced last.
 */
#include "runtime/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <filesystem>

#include "runtime/write_all.h"

namespace rt {

FileContents readWholeFile(const std::string &path, size_t limit) {
    using Status = FileContents::Status;
    FileContents out;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        out.error = errno;
        // Only ENOENT counts as Missing. Any other open failure keeps its error number as Failed.
        out.status = out.error == ENOENT ? Status::Missing : Status::Failed;
        return out;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        out.error = errno;
    } else if (S_ISDIR(st.st_mode)) {
        out.status = Status::Folder;
    } else if (!S_ISREG(st.st_mode)) {
        out.status = Status::NotAFile;
    } else if (static_cast<uint64_t>(st.st_size) > limit) {
        out.status = Status::TooLarge;
    } else {
        // Room for one byte past the size seen: a file that grew since is still read whole, and
        // one that grew past the limit is caught.
        std::string &bytes = out.bytes;
        // For example, with a size of 10 and a limit of 100, the buffer starts at 11. If the file
        // keeps growing, it becomes 22, 44 and 88, then min(176, 101) = 101. Once 101 bytes are
        // read, the loop stops and the status becomes TooLarge.
        bytes.resize(static_cast<size_t>(st.st_size) + 1);
        size_t got = 0;
        out.status = Status::Read;
        for (;;) {
            if (got == bytes.size()) {
                if (bytes.size() > limit) break;
                bytes.resize(std::min(bytes.size() * 2, limit + 1));
            }
            const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                out.status = Status::Failed;
                out.error = errno;
            }
            // 0 is end of file. An error also ends the loop, with Failed already set.
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        if (out.status == Status::Read && got > limit) out.status = Status::TooLarge;
        bytes.resize(got);
    }
    ::close(fd);
    // Callers see bytes only together with Read, never a partial read.
    if (out.status != Status::Read) out.bytes.clear();
    return out;
}

bool replaceFile(const std::string &path, std::string_view bytes) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path target(path);
    // Otherwise the rename would replace the link itself with a plain file.
    if (fs::is_symlink(target, ec)) {
        const fs::path resolved = fs::weakly_canonical(target, ec);
        if (ec) return false;
        target = resolved;
    }
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    struct stat existing {};
    // The mode-bit test refuses a read-only file even for root, for whom access() would succeed.
    // This happens before any temporary file exists.
    if (::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode) &&
        ((existing.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(target.c_str(), W_OK) != 0))
        return false;

    // A name of our own next to the file: the rename then stays inside one file system.
    static std::atomic<unsigned> counter{0};
    int fd = -1;
    fs::path temp;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = folder / ("." + target.filename().string() + ".tmp" + std::to_string(::getpid()) + "." +
                         std::to_string(counter++));
        // O_EXCL never reuses an existing name. EEXIST moves on to the next counter value, and up
        // to 100 names are tried.
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) return false;
    }
    if (fd < 0) return false;

    struct stat st {};
    bool ok = true;
    // The temporary file takes the target's permission bits. A new target keeps 0666 less the
    // umask.
    if (::stat(target.c_str(), &st) == 0) ok = ::fchmod(fd, st.st_mode & 07777) == 0;
    ok = ok && writeAll(fd, bytes) && ::fsync(fd) == 0;
    // close runs even after a failure, so the descriptor is released, and a close error fails the
    // call.
    ok = (::close(fd) == 0) && ok;
    // rename swaps the name in one step. On any failure the temporary file is removed and the
    // target is untouched.
    ok = ok && ::rename(temp.c_str(), target.c_str()) == 0;
    if (!ok) {
        ::unlink(temp.c_str());
        return false;
    }
    // Make the rename itself durable; a failure here does not undo the new file.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

}  // namespace rt

// Locks on whole files, shared with other processes: the lock a program holds to say "this is in
// use", and the lock a writer takes so that its record does not interleave with another's.
//
// A lock belongs to the open file, so the system drops it whenever the holder ends (crash, kill),
// and a second lock of the same file in this very process is refused like another process's.
#pragma once

#include <cstdint>
#include <string>

namespace rt {

class FileLock {
public:
    enum class Status {
        Held,    // the lock is ours until this object is destroyed
        Busy,    // someone else holds it
        Failed,  // the file could not be opened or locked (error() tells why)
    };

    // Opens `path` (created with mode 0600 when missing) and takes its exclusive lock, without
    // waiting. A symbolic link at `path` is refused, not followed: the lock is this file, never
    // where a link points. No program started from here inherits the lock.
    static FileLock tryLock(const std::string &path);

    FileLock() = default;  // holds nothing: Failed, error 0
    FileLock(FileLock &&other) noexcept;
    FileLock &operator=(FileLock &&other) noexcept;
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;
    // Releases the lock. The file stays: removing it would let a process that opened it just before
    // and one that creates a new one both hold "the" lock.
    ~FileLock();

    Status status() const { return status_; }
    int error() const { return error_; }  // the system's error number when Failed, else 0

private:
    FileLock(Status status, intptr_t handle, int error) : status_(status), handle_(handle), error_(error) {}
    void release();

    Status status_ = Status::Failed;
    intptr_t handle_ = -1;  // the open file while Held
    int error_ = 0;
};

// Waits for the exclusive lock of a file open for writing (the descriptor writeAll() takes). The
// lock goes with the file when it is closed. False when the file cannot be locked.
bool lockOpenFile(int fd);

}  // namespace rt

#include "runtime/file_lock.h"

#include <utility>

namespace rt {

// Moving hands the open file over; only release() (one file per OS) knows how to close it.
FileLock::FileLock(FileLock &&other) noexcept
    : status_(std::exchange(other.status_, Status::Failed)), handle_(std::exchange(other.handle_, -1)),
      error_(std::exchange(other.error_, 0)) {}

FileLock &FileLock::operator=(FileLock &&other) noexcept {
    if (this != &other) {
        release();
        status_ = std::exchange(other.status_, Status::Failed);
        handle_ = std::exchange(other.handle_, -1);
        error_ = std::exchange(other.error_, 0);
    }
    return *this;
}

FileLock::~FileLock() { release(); }

}  // namespace rt

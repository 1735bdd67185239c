/*
 * POSIX side of record_file.h. appendRecord opens the file in append mode and takes the file lock
 * before writing the whole record. It then sets the file's modification time from the Moment
 * through systemTimeOf, and modifiedDay reads that time back through stat as a local day number.
 */
#include "runtime/record_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "runtime/clock.h"
#include "runtime/file_lock.h"
#include "runtime/write_all.h"

namespace rt {
namespace {

// A clock moment as the system's time, local time of day.
struct timespec systemTimeOf(const Moment &m) {
    const Date d = dateOfDay(m.day);
    // m.time counts hundredths of a second from 1: 4512346 gives t = 4512345, which is
    // 12:32:03.45. 0 or less gives midnight.
    const int t = m.time > 0 ? m.time - 1 : 0;
    struct tm local {};
    local.tm_year = d.year - 1900;
    local.tm_mon = d.month - 1;
    local.tm_mday = d.day;
    local.tm_hour = t / 360000;
    local.tm_min = t / 6000 % 60;
    local.tm_sec = t / 100 % 60;
    // -1 lets mktime choose the summer or winter offset that holds on that date.
    local.tm_isdst = -1;
    struct timespec ts {};
    ts.tv_sec = mktime(&local);
    ts.tv_nsec = static_cast<long>(t % 100) * 10000000L;
    return ts;
}

}  // namespace

std::optional<int32_t> modifiedDay(const std::string &path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    struct tm local {};
    time_t t = st.st_mtime;
    localtime_r(&t, &local);
    return dayNumber({local.tm_year + 1900, local.tm_mon + 1, local.tm_mday});
}

int appendRecord(const std::string &path, std::string_view record, bool startAfresh, const Moment &stamp) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | (startAfresh ? O_TRUNC : 0), 0644);
    if (fd < 0) return errno;
    lockOpenFile(fd);  // unlocked, the record still goes in; it may only interleave with another
    errno = 0;
    bool ok = writeAll(fd, record);
    // errno was cleared first, so a failed write that sets no error number still reports EIO.
    int error = ok ? 0 : (errno != 0 ? errno : EIO);
    // UTIME_OMIT leaves the access time alone. Only the modification time takes the stamp.
    const struct timespec times[2] = {{0, UTIME_OMIT}, systemTimeOf(stamp)};
    if (ok) ::futimens(fd, times);
    // A close error counts only when the write had succeeded, so the first failure is the one
    // returned.
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    return ok ? 0 : error;
}

}  // namespace rt

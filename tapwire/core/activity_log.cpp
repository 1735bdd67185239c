#include "tapwire/core/activity_log.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "runtime/texts.h"
#include "runtime/write_all.h"

namespace tapwire {
namespace {

std::string twoDigits(int v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d", v);
    return buf;
}

// The local calendar date of a file's last change, as a day number.
int32_t modifiedDay(const struct stat &st) {
    struct tm local {};
    time_t t = st.st_mtime;
    localtime_r(&t, &local);
    return rt::dayNumber({local.tm_year + 1900, local.tm_mon + 1, local.tm_mday});
}

// A clock moment as the system's time, local time of day.
struct timespec systemTimeOf(const rt::Moment &m) {
    const rt::Date d = rt::dateOfDay(m.day);
    const int t = m.time > 0 ? m.time - 1 : 0;
    struct tm local {};
    local.tm_year = d.year - 1900;
    local.tm_mon = d.month - 1;
    local.tm_mday = d.day;
    local.tm_hour = t / 360000;
    local.tm_min = t / 6000 % 60;
    local.tm_sec = t / 100 % 60;
    local.tm_isdst = -1;
    struct timespec ts {};
    ts.tv_sec = mktime(&local);
    ts.tv_nsec = static_cast<long>(t % 100) * 10000000L;
    return ts;
}

}  // namespace

std::string logDate(const rt::Moment &m) {
    const rt::Date d = rt::dateOfDay(m.day);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", d.month, d.day, d.year);
    return buf;
}

std::string logTime(const rt::Moment &m) {
    const int t = m.time > 0 ? m.time - 1 : 0;
    return twoDigits(t / 360000) + ":" + twoDigits(t / 6000 % 60) + ":" + twoDigits(t / 100 % 60);
}

std::string ActivityLog::fileFor(const rt::Date &date) const {
    return folder_ + "/Log" + twoDigits(date.day) + ".TXT";
}

bool ActivityLog::createFolder() {
    folderError_ = 0;
    return makeFolderTree(folder_, &folderError_);
}

void ActivityLog::showAndLog(std::string_view message) {
    show(message);
    if (logActive_ == 1) appendLogLine(message);
}

void ActivityLog::show(std::string_view message) {
    const rt::Moment now = rt::clock().now();
    std::string line = logDate(now) + ", " + logTime(now) + ", ";
    line += message;
    line += "\r\n";
    newest_ = line;
    // A long-running display starts over rather than growing without end.
    if (display_.size() < kLogDisplayRestart) line += display_;
    if (line.size() > kLogDisplayWidth) line.resize(kLogDisplayWidth);
    display_ = std::move(line);
    if (onDisplayChanged) onDisplayChanged();
}

void ActivityLog::reportLoss(const std::string &what, const std::string &path, int error) {
    if (lossShown_) return;
    lossShown_ = true;
    const std::string reason = std::strerror(error);
    // Standard error gets the whole path (a service's journal has no "About" tab to name the
    // folder); the display names it inside the program's folder.
    std::fprintf(stderr, "tapwire: %s%s: %s\n", what.c_str(), path.c_str(), reason.c_str());
    const std::filesystem::path logFolder(folder_);
    std::string shown = logFolder.filename().string();
    if (path != folder_) shown += "/" + std::filesystem::path(path).filename().string();
    show(what + shown + ": " + reason);
}

bool ActivityLog::appendLogLine(std::string_view message) {
    const rt::Moment now = rt::clock().now();
    const std::string file = fileFor(rt::dateOfDay(now.day));
    // A folder that could not be made at the start may be possible now (the file in its way
    // removed); if not, its own reason is the one worth telling.
    if (folderError_ != 0 && !createFolder()) {
        reportLoss("Cannot create the log folder ", folder_, folderError_);
        return false;
    }

    // The file of a day of the month is reused a month later: start it afresh then.
    int flags = O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC;
    struct stat st {};
    if (::stat(file.c_str(), &st) == 0 && modifiedDay(st) != now.day) flags |= O_TRUNC;
    const int fd = ::open(file.c_str(), flags, 0644);
    if (fd < 0) {
        reportLoss("Cannot write the log file ", file, errno);
        return false;
    }
    // Other copies of the program may log into the same folder: one line at a time.
    flock(fd, LOCK_EX);
    std::string record = logDate(now) + "," + logTime(now) + ",";
    record += message;
    if (record.size() > kLogRecordWidth) record.resize(kLogRecordWidth);
    record += "\r\n";
    errno = 0;
    bool ok = rt::writeAll(fd, record);
    int error = ok ? 0 : (errno != 0 ? errno : EIO);
    // The next record asks the file's modification time which day it was last written: make it
    // the moment of this record, so that question is answered by the clock that dates the
    // records (the same as the system's, unless a test replaced it).
    const struct timespec times[2] = {{0, UTIME_OMIT}, systemTimeOf(now)};
    if (ok) ::futimens(fd, times);
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        reportLoss("Cannot write the log file ", file, error);
        return false;
    }
    lossShown_ = false;
    return true;
}

bool makeFolderTree(std::string_view path, int *error) {
    const auto fail = [error](int e) {
        if (error) *error = e;
        return false;
    };
    // Linux paths reach 4095 bytes; a cut here would create a stray folder named after the
    // piece of the last level that fits.
    const std::string p(rt::trimRight(path));
    if (p.empty() || p[0] != '/') return fail(EINVAL);
    for (size_t i = 1; i <= p.size(); ++i) {
        if (i != p.size() && p[i] != '/') continue;
        const std::string level = p.substr(0, i);
        struct stat st {};
        if (::stat(level.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
        if (::mkdir(level.c_str(), 0755) == 0) continue;
        const int e = errno;
        // Made meanwhile by another copy of the program, or a file standing in the way.
        if (e == EEXIST && ::stat(level.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
        return fail(e);
    }
    return true;
}

}  // namespace tapwire

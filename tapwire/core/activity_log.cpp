#include "tapwire/core/activity_log.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>

#include "runtime/folders.h"
#include "runtime/record_file.h"
#include "runtime/texts.h"

namespace tapwire {
namespace {

std::string twoDigits(int v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d", v);
    return buf;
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
    const std::optional<int32_t> lastDay = rt::modifiedDay(file);
    std::string record = logDate(now) + "," + logTime(now) + ",";
    record += message;
    if (record.size() > kLogRecordWidth) record.resize(kLogRecordWidth);
    record += "\r\n";
    // Other copies of the program may log into the same folder: the record goes in under the
    // file's lock. It also dates the file by this record's moment, so that the next record asks
    // the clock that dates the records (the system's, unless a test replaced it) which day the
    // file was last written.
    if (const int error = rt::appendRecord(file, record, lastDay && *lastDay != now.day, now); error != 0) {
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
    // Paths are UTF-8 here; std::filesystem splits them the way the system does (a drive and
    // both separators on Windows), as long as it is told they are UTF-8.
    const auto fromUtf8 = [](const std::string &text) {
        return std::filesystem::path(std::u8string(text.begin(), text.end()));
    };
    const auto toUtf8 = [](const std::filesystem::path &folder) {
        const std::u8string text = folder.u8string();
        return std::string(text.begin(), text.end());
    };
    const std::filesystem::path full = fromUtf8(p);
    if (p.empty() || !full.is_absolute()) return fail(EINVAL);
    std::filesystem::path walked;
    for (const std::filesystem::path &part : full) {
        walked /= part;
        if (walked == full.root_name() || walked == full.root_path()) continue;
        const std::string level = toUtf8(walked);
        if (rt::isFolder(level)) continue;
        const int e = rt::makeFolder(level);
        if (e == 0) continue;
        // Made meanwhile by another copy of the program, or a file standing in the way.
        if (e == EEXIST && rt::isFolder(level)) continue;
        return fail(e);
    }
    return true;
}

}  // namespace tapwire

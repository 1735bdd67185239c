// The activity log: every event that matters to the user is shown on the "Log" tab (newest line
// first) and, when logging is on, appended to the text file of the day, LOG/Log01.TXT to
// LOG/Log31.TXT (one file per day of the month, emptied when a new month reaches it). Every record
// sets the file's modification time to its own moment, and that time tells the next record whether
// the file is from an earlier month: the days are the clock's, like the dates in the records.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "runtime/clock.h"

namespace tapwire {

constexpr size_t kLogRecordWidth = 425;    // characters of one file record, date and time included
constexpr size_t kLogDisplayWidth = 9999;  // characters the "Log" tab holds
constexpr size_t kLogDisplayRestart = 9901;

class ActivityLog {
public:
    // folder: where the daily files go (Tapwire gives "<current directory>/LOG").
    explicit ActivityLog(std::string folder) : folder_(std::move(folder)) {}

    void setLogActive(int32_t value) { logActive_ = value; }
    int32_t logActive() const { return logActive_; }

    // Creates the folder and every missing one above it. False when it cannot: the reason is kept,
    // the first record that cannot be written says it, and every record tries the folder again.
    bool createFolder();

    // Shows the message at the top of the display and, when logging is 1, appends it to the
    // file. Never fails: a file that cannot be written loses the line, the display keeps it.
    void showAndLog(std::string_view message);
    // Appends one record (date, time, message cut to 425 characters, CR LF) to today's file.
    // False when the file could not be written. The first record lost says so, with the reason,
    // on the display (not in the file) and on standard error; the next loss is told only after a
    // record was written again, so a log that cannot work is not told at every record.
    bool appendLogLine(std::string_view message);

    const std::string &display() const { return display_; }  // Windows-1252, CR LF lines
    // The newest entry as the display shows it (date, time, message, CR LF), whole even where the
    // display was cut; empty before the first one.
    const std::string &newestEntry() const { return newest_; }
    void clearDisplay() { display_.clear(); }
    const std::string &folder() const { return folder_; }
    std::string fileFor(const rt::Date &date) const;  // folder + "/Log07.TXT"

    // Called after every change of the display (the window redraws the "Log" tab).
    std::function<void()> onDisplayChanged;

private:
    void show(std::string_view message);
    void reportLoss(const std::string &what, const std::string &path, int error);

    std::string folder_;
    int32_t logActive_ = 0;
    std::string display_;
    std::string newest_;
    int folderError_ = 0;     // why createFolder() failed, 0 when it did not
    bool lossShown_ = false;  // a lost record was reported and none was written since
};

// "MM/DD/YYYY" and "HH:MM:SS" of a clock moment.
std::string logDate(const rt::Moment &m);
std::string logTime(const rt::Moment &m);

// Creates every missing folder of an absolute path, however long (trailing blanks are not part of
// it). True when every level exists afterwards as a folder; otherwise false, with the system's
// error number of the level that failed in *error (EEXIST when a file stands in the way).
bool makeFolderTree(std::string_view path, int *error = nullptr);

}  // namespace tapwire

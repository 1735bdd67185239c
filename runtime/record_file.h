// Records appended to a text file that several processes may write at once (the daily log files),
// and the file's own note of when it was last written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace rt {

struct Moment;

// The local calendar day (a day number, as in Moment) of the file's last modification; nothing
// when the file cannot be looked at (missing, for one).
std::optional<int32_t> modifiedDay(const std::string &path);

// Appends `record` to the file at `path`, created (readable by everyone, writable by the user)
// when missing, and emptied first when `startAfresh`. The record goes in whole under the file's
// exclusive lock, waiting for another writer to finish. Then the file's modification time is set
// to `stamp` (local time), so that the next writer learns the day from the clock that dated the
// records. 0, or the system's error number of the failure; what was written before it stays.
int appendRecord(const std::string &path, std::string_view record, bool startAfresh, const Moment &stamp);

}  // namespace rt

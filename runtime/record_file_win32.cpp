#include "runtime/record_file.h"

#include <algorithm>

#include "runtime/clock.h"
#include "runtime/os_win32.h"

// The records go in through a handle that lets other readers and writers open the file, under
// the writers' lock (os_win32.h) that lockOpenFile() takes too. Error numbers are errno values.

namespace rt {
namespace {

// A clock moment (local time of day) as the system's time. The local time is turned into UTC by
// the rules of that date, so a stamp in summer is right in winter too.
bool fileTimeOf(const Moment &m, FILETIME &out) {
    const Date d = dateOfDay(m.day);
    const int t = m.time > 0 ? m.time - 1 : 0;
    SYSTEMTIME local{};
    local.wYear = static_cast<WORD>(d.year);
    local.wMonth = static_cast<WORD>(d.month);
    local.wDay = static_cast<WORD>(d.day);
    local.wHour = static_cast<WORD>(t / 360000);
    local.wMinute = static_cast<WORD>(t / 6000 % 60);
    local.wSecond = static_cast<WORD>(t / 100 % 60);
    local.wMilliseconds = static_cast<WORD>(t % 100 * 10);
    SYSTEMTIME utc{};
    return TzSpecificLocalTimeToSystemTime(nullptr, &local, &utc) && SystemTimeToFileTime(&utc, &out);
}

}  // namespace

std::optional<int32_t> modifiedDay(const std::string &path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(win32::widen(path).c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
    SYSTEMTIME utc{}, local{};
    if (!FileTimeToSystemTime(&data.ftLastWriteTime, &utc) ||
        !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local))
        return std::nullopt;
    return dayNumber({local.wYear, local.wMonth, local.wDay});
}

int appendRecord(const std::string &path, std::string_view record, bool startAfresh, const Moment &stamp) {
    SECURITY_ATTRIBUTES noInherit{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
    win32::Handle file(CreateFileW(win32::widen(path).c_str(), GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &noInherit,
                                   OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) return win32::lastErrno();
    // Unlocked, the record still goes in; it may only interleave with another.
    win32::lockWriters(file.get(), true);

    // Under the lock, the end is where this record goes: the writers move it only while they hold
    // the lock. Emptying the file happens here too, so a record another writer added meanwhile
    // is not cut in half.
    LARGE_INTEGER zero{};
    bool ok = startAfresh ? SetFilePointerEx(file.get(), zero, nullptr, FILE_BEGIN) && SetEndOfFile(file.get())
                          : SetFilePointerEx(file.get(), zero, nullptr, FILE_END) != 0;
    while (ok && !record.empty()) {
        const auto chunk = static_cast<DWORD>(std::min<size_t>(record.size(), 1u << 30));
        DWORD written = 0;
        ok = WriteFile(file.get(), record.data(), chunk, &written, nullptr) && written > 0;
        record.remove_prefix(written);
    }
    int error = 0;
    if (!ok) {
        error = win32::lastErrno();
        if (error == 0) error = EIO;
    } else {
        FILETIME when{};
        if (fileTimeOf(stamp, when)) SetFileTime(file.get(), nullptr, nullptr, &when);
    }
    // The lock goes with the handle.
    if (!file.reset() && ok) error = win32::lastErrno();
    return error;
}

}  // namespace rt

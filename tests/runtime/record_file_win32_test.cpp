#include <gtest/gtest.h>
#include <windows.h>

#include <cerrno>
#include <ostream>
#include <string>

#include "runtime/clock.h"
#include "runtime/record_file.h"
#include "runtime/whole_file.h"
#include "temp_folder_win32.h"

namespace {

std::string contentsOf(const std::string &path) { return rt::readWholeFile(path, 1 << 20).bytes; }

struct Stamp {
    const char *name;
    rt::Date date;
    int32_t time;  // hundredths since midnight plus one
    friend std::ostream &operator<<(std::ostream &os, const Stamp &s) { return os << s.name; }
};

std::string nameOf(const ::testing::TestParamInfo<Stamp> &row) { return row.param.name; }

class RecordStamp : public ::testing::TestWithParam<Stamp> {};

// The file is dated by the record's moment, read back as the same local day, in summer and in
// winter time and at both ends of a day.
TEST_P(RecordStamp, ModifiedDayIsTheStampsDay) {
    qel_test::TempFolder dir;
    const std::string path = dir.file("Log15.TXT");
    const rt::Moment stamp{rt::dayNumber(GetParam().date), GetParam().time};
    ASSERT_EQ(rt::appendRecord(path, "x\r\n", false, stamp), 0);
    EXPECT_EQ(rt::modifiedDay(path), stamp.day);
}

INSTANTIATE_TEST_SUITE_P(Days, RecordStamp,
                         ::testing::Values(Stamp{"summer_noon", {2024, 7, 15}, 4320001},
                                           Stamp{"winter_morning", {2023, 1, 2}, 900001},
                                           Stamp{"first_hundredth", {2025, 3, 30}, 1},
                                           Stamp{"last_hundredth", {2025, 10, 26}, 8640000}),
                         nameOf);

TEST(RecordFileWin32, AppendsAndStartsAfresh) {
    qel_test::TempFolder dir;
    const std::string path = dir.file("Log07.TXT");
    const rt::Moment stamp{rt::dayNumber({2026, 3, 7}), 3600001};
    ASSERT_EQ(rt::appendRecord(path, "one\r\n", false, stamp), 0);
    ASSERT_EQ(rt::appendRecord(path, "two\r\n", false, stamp), 0);
    EXPECT_EQ(contentsOf(path), "one\r\ntwo\r\n");

    // A reader that keeps the file open (a viewer) does not stop the writer, nor the emptying.
    HANDLE reader = CreateFileW((dir / "Log07.TXT").c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0,
                                nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    EXPECT_EQ(rt::appendRecord(path, "three\r\n", false, stamp), 0);
    EXPECT_EQ(contentsOf(path), "one\r\ntwo\r\nthree\r\n");
    EXPECT_EQ(rt::appendRecord(path, "fresh\r\n", true, stamp), 0);
    EXPECT_EQ(contentsOf(path), "fresh\r\n");
    CloseHandle(reader);

    EXPECT_EQ(rt::appendRecord(dir.file("new.TXT"), "", true, stamp), 0);
    EXPECT_EQ(rt::readWholeFile(dir.file("new.TXT"), 10).status, rt::FileContents::Status::Read);
}

TEST(RecordFileWin32, FailuresAreErrnoValues) {
    qel_test::TempFolder dir;
    const rt::Moment stamp{rt::dayNumber({2026, 3, 7}), 1};
    EXPECT_EQ(rt::appendRecord(dir.file("no-such-folder/Log07.TXT"), "x\r\n", false, stamp), ENOENT);
    EXPECT_FALSE(rt::modifiedDay(dir.file("no-such-folder/Log07.TXT")).has_value());
    // A folder where the file should be.
    std::filesystem::create_directory(dir / "Log08.TXT");
    EXPECT_EQ(rt::appendRecord(dir.file("Log08.TXT"), "x\r\n", false, stamp), EACCES);
    // A file marked read-only is not tested: Wine turns the mark into the file's write
    // permission, which the root user of a CI container writes through.
}

}  // namespace

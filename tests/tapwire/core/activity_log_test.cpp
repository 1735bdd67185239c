#include "tapwire/core/activity_log.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <utime.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

std::string readFile(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class ActivityLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/tapwire-log-XXXXXX";
        dir_ = mkdtemp(pattern);
        // 7 March 2026, 14:05:09
        clock_.set({rt::dayNumber({2026, 3, 7}), 14 * 360000 + 5 * 6000 + 9 * 100 + 1});
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path dir_;
    rt::ManualClock clock_;
    rt::ScopedClock use_{clock_};
};

TEST_F(ActivityLogTest, DisplayShowsEveryLineNewestFirstWhetherOrNotTheFileIsWritten) {
    tapwire::ActivityLog log((dir_ / "LOG").string());
    fs::create_directories(dir_ / "LOG");
    int redraws = 0;
    log.onDisplayChanged = [&] { ++redraws; };
    log.showAndLog("Start application");
    clock_.advance(100);
    log.showAndLog("Read: 12AB");
    EXPECT_EQ(log.display(),
              "03/07/2026, 14:05:10, Read: 12AB\r\n03/07/2026, 14:05:09, Start application\r\n");
    EXPECT_EQ(redraws, 2);
    EXPECT_FALSE(fs::exists(dir_ / "LOG/Log07.TXT"));  // logging is off

    log.setLogActive(1);
    log.showAndLog(" OPEN: COM3 9600  None-8-1    Success\r\n OPEN: COM1 9600  None-8-1    Success");
    EXPECT_EQ(readFile(dir_ / "LOG/Log07.TXT"),
              "03/07/2026,14:05:10, OPEN: COM3 9600  None-8-1    Success\r\n"
              " OPEN: COM1 9600  None-8-1    Success\r\n");
    log.setLogActive(2);  // only 1 enables the file
    log.showAndLog("not in the file");
    EXPECT_EQ(readFile(dir_ / "LOG/Log07.TXT").find("not in the file"), std::string::npos);
}

TEST_F(ActivityLogTest, LongDisplayStartsOverAndLongRecordsAreCut) {
    tapwire::ActivityLog log((dir_ / "LOG").string());
    fs::create_directories(dir_ / "LOG");
    const std::string line100(100 - 24, 'x');  // with its 22-character stamp and CR LF: 100
    for (int i = 0; i < 99; ++i) log.showAndLog(line100);
    EXPECT_EQ(log.display().size(), 9900u);
    log.showAndLog(line100);  // still below 9901: grows to 10000, cut to 9999
    EXPECT_EQ(log.display().size(), 9999u);
    log.showAndLog("newest");
    EXPECT_EQ(log.display(), "03/07/2026, 14:05:09, newest\r\n");

    log.setLogActive(1);
    const std::string message(600, 'm');
    log.showAndLog(message);
    EXPECT_NE(log.display().find(message), std::string::npos);  // whole on screen
    EXPECT_EQ(log.newestEntry(), "03/07/2026, 14:05:09, " + message + "\r\n");
    const std::string file = readFile(dir_ / "LOG/Log07.TXT");
    EXPECT_EQ(file, "03/07/2026,14:05:09," + std::string(425 - 20, 'm') + "\r\n");
}

TEST_F(ActivityLogTest, FileOfADayIsEmptiedWhenANewMonthReachesIt) {
    tapwire::ActivityLog log((dir_ / "LOG").string());
    fs::create_directories(dir_ / "LOG");
    const fs::path file = dir_ / "LOG/Log07.TXT";
    std::ofstream(file) << "03/07/2026,14:00:00,old line\r\n";
    // Last written a month ago (by file time), so the first line of 7 April starts it afresh.
    clock_.set({rt::dayNumber({2026, 4, 7}), 1});
    const time_t march = time(nullptr) - 31 * 24 * 3600;
    struct utimbuf times {march, march};
    ASSERT_EQ(utime(file.c_str(), &times), 0);
    EXPECT_TRUE(log.appendLogLine("first of April 7"));
    EXPECT_EQ(readFile(file), "04/07/2026,00:00:00,first of April 7\r\n");
}

// Whether the file of the day is from an earlier month is judged by the clock that dates the
// records: under a clock that is not the wall clock, the records of a day stay together, and a
// month later the file still starts afresh.
TEST_F(ActivityLogTest, MonthlyResetFollowsTheClockOfTheRecords) {
    tapwire::ActivityLog log((dir_ / "LOG").string());
    fs::create_directories(dir_ / "LOG");
    log.setLogActive(1);
    clock_.set({rt::dayNumber({2019, 7, 15}), 8 * 360000 + 1});  // never the day the test runs
    log.showAndLog("first");
    clock_.advance(100);
    log.showAndLog("second");
    const fs::path file = dir_ / "LOG/Log15.TXT";
    EXPECT_EQ(readFile(file), "07/15/2019,08:00:00,first\r\n07/15/2019,08:00:01,second\r\n");

    clock_.set({rt::dayNumber({2019, 8, 15}), 8 * 360000 + 1});
    log.showAndLog("a month later");
    clock_.advance(100);
    log.showAndLog("and again");
    EXPECT_EQ(readFile(file), "08/15/2019,08:00:00,a month later\r\n08/15/2019,08:00:01,and again\r\n");
}

TEST_F(ActivityLogTest, MissingFolderLosesTheFileLineButNotTheDisplay) {
    tapwire::ActivityLog log((dir_ / "no/such/LOG").string());
    log.setLogActive(1);
    log.showAndLog("still shown");
    EXPECT_NE(log.display().find("still shown"), std::string::npos);
    EXPECT_FALSE(log.appendLogLine("lost"));
}

// A file where the folder should be: the first lost record says so, the next ones do not; once
// the way is clear the folder is made and the records written, and a new loss is told again.
TEST_F(ActivityLogTest, LostRecordsAreToldOnceUntilOneIsWrittenAgain) {
    const fs::path folder = dir_ / "LOG";
    std::ofstream(folder) << "in the way";
    tapwire::ActivityLog log(folder.string());
    EXPECT_FALSE(log.createFolder());
    log.setLogActive(1);
    const std::string told = "Cannot create the log folder LOG: File exists";

    testing::internal::CaptureStderr();
    for (const char *m : {"one", "two", "three"}) log.showAndLog(m);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "tapwire: Cannot create the log folder " + folder.string() + ": File exists\n");
    EXPECT_EQ(log.display(), "03/07/2026, 14:05:09, three\r\n03/07/2026, 14:05:09, two\r\n03/07/2026, 14:05:09, " +
                                 told + "\r\n03/07/2026, 14:05:09, one\r\n");

    fs::remove(folder);
    EXPECT_TRUE(log.appendLogLine("four"));
    EXPECT_EQ(readFile(folder / "Log07.TXT"), "03/07/2026,14:05:09,four\r\n");

    fs::remove_all(folder);
    std::ofstream(folder) << "in the way again";
    testing::internal::CaptureStderr();
    EXPECT_FALSE(log.appendLogLine("five"));
    EXPECT_FALSE(log.appendLogLine("six"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "tapwire: Cannot write the log file " + (folder / "Log07.TXT").string() + ": Not a directory\n");
    EXPECT_EQ(log.display().find("Cannot write the log file LOG/Log07.TXT: Not a directory\r\n"), 22u);
}

TEST_F(ActivityLogTest, MakeFolderTreeCreatesEveryMissingLevel) {
    EXPECT_TRUE(tapwire::makeFolderTree((dir_ / "a/b/LOG/").string() + "   "));
    EXPECT_TRUE(fs::is_directory(dir_ / "a/b/LOG"));
    EXPECT_TRUE(tapwire::makeFolderTree((dir_ / "a/b/LOG").string()));  // already there
    EXPECT_FALSE(tapwire::makeFolderTree("relative/LOG"));
    EXPECT_FALSE(tapwire::makeFolderTree(""));
    std::ofstream(dir_ / "file") << "x";
    EXPECT_FALSE(tapwire::makeFolderTree((dir_ / "file/LOG").string()));
}

}  // namespace

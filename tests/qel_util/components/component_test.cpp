// Installing a component file when it changed, with the registry stand-in in a temporary
// $XDG_CONFIG_HOME: a first install, files the same within ten seconds (across midnight too), a
// newer source, and the failures that must leave the installed component registered and in place.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "qel/desktop.h"
#include "qel_util/components/component.h"

namespace fs = std::filesystem;

namespace {

// Holds what one install call gave back: the return code and the four output buffers copied out as
// strings, so a test can tell which buffers the call wrote and which it left alone.
struct Call {
    int32_t code = 0;
    std::string messageKey, messageArgument, reserved, errorNumber;
};

// Each path and the key go in with an explicit length, and each output buffer is preset to a known
// text ("untouched", "reserved"). A buffer the call never writes reads back unchanged. A
// successful first install, for example, leaves the error number at "untouched" and the reserved
// buffer at "reserved".
Call install(const std::string &source, const std::string &installed, const std::string &key) {
    char messageKey[64] = "untouched", argument[512] = "untouched", reserved[16] = "reserved",
         error[32] = "untouched";
    Call c;
    c.code = QEL_REGISTER_COMOBJECT(source.data(), static_cast<int32_t>(source.size()), installed.data(),
                                    static_cast<int32_t>(installed.size()), key.data(),
                                    static_cast<int32_t>(key.size()), messageKey, sizeof messageKey, argument,
                                    sizeof argument, reserved, sizeof reserved, error, sizeof error);
    // Each buffer is read back up to its first NUL, so the preset texts only work if their
    // terminators survive in buffers the call does not write.
    c.messageKey = messageKey;
    c.messageArgument = argument;
    c.reserved = reserved;
    c.errorNumber = error;
    return c;
}

// A local time as a file time.
fs::file_time_type localTime(int year, int month, int day, int hour, int minute, int second) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // With -1, mktime decides for itself whether daylight saving applies on that date, so the
    // wall-clock time given here is the one the file gets.
    tm.tm_isdst = -1;
    // mktime reads the fields as local time. The result goes through system_clock to file_clock
    // because fs::file_time_type is measured on file_clock.
    return std::chrono::file_clock::from_sys(std::chrono::system_clock::from_time_t(std::mktime(&tm)));
}

// Each test gets a fresh temporary root holding src and app folders, with XDG_CONFIG_HOME pointed
// at root/config. Per the file's header, the registrations then live under the test's own root and
// go away with it.
class ComponentTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/qel-component-XXXXXX";
        // mkdtemp rewrites the XXXXXX in place, so the pattern must be a writable array, not a
        // string literal.
        root_ = mkdtemp(pattern);
        const char *old = getenv("XDG_CONFIG_HOME");
        // Whether the variable was set at all is kept apart from its value, so TearDown can unset
        // it again instead of leaving it set to an empty string.
        hadConfig_ = old != nullptr;
        if (old) oldConfig_ = old;
        setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
        fs::create_directories(root_ / "src");
        fs::create_directories(root_ / "app");
        source_ = (root_ / "src" / "widget.ocx").string();
        installed_ = (root_ / "app" / "widget.ocx").string();
    }
    void TearDown() override {
        if (hadConfig_) {
            setenv("XDG_CONFIG_HOME", oldConfig_.c_str(), 1);
        } else {
            unsetenv("XDG_CONFIG_HOME");
        }
        std::error_code ec;
        // The read-only test takes write permission away from app. Without giving it back first,
        // remove_all could not delete the files inside. The error_code overloads keep a failed
        // cleanup from throwing out of TearDown.
        fs::permissions(root_ / "app", fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(root_, ec);
    }
    static void write(const std::string &path, const std::string &content, fs::file_time_type time) {
        // The temporary stream is flushed and closed at the end of this statement, before the
        // timestamp is set. A write after setting the stamp would move it to the current time.
        std::ofstream(path, std::ios::binary) << content;
        fs::last_write_time(path, time);
    }
    static std::string read(const std::string &path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    fs::path root_;
    std::string source_, installed_, oldConfig_;
    bool hadConfig_ = false;
    const std::string key_ = "Qel.Widget";
};

TEST_F(ComponentTest, FirstInstallCopiesAndRegisters) {
    write(source_, "version 2", localTime(2026, 3, 10, 12, 0, 0));
    // The trailing blanks on the source path are padding, and the call must ignore them.
    const Call c = install(source_ + "   ", installed_, key_);
    EXPECT_EQ(c.code, QEL_COMPONENT_INSTALLED);
    EXPECT_EQ(c.messageKey, "MSG:OcxEnregistre");
    EXPECT_EQ(c.messageArgument, key_);
    EXPECT_EQ(c.errorNumber, "untouched");
    EXPECT_EQ(c.reserved, "reserved");
    EXPECT_EQ(read(installed_), "version 2");
    // The install copies the source's modification time along with its content. The unchanged
    // check on the next call depends on that.
    EXPECT_EQ(fs::last_write_time(installed_), fs::last_write_time(source_));
    EXPECT_EQ(qel::component::registeredValue(key_), installed_);
    // The temporary ".qel-new" copy must be gone once the install has finished.
    EXPECT_FALSE(fs::exists(installed_ + ".qel-new"));
    // Installed once, the same call has nothing more to do.
    EXPECT_EQ(install(source_, installed_, key_).code, QEL_COMPONENT_UNCHANGED);
}

TEST_F(ComponentTest, SameFileWithinTenSecondsNothingToDo) {
    struct Case {
        const char *name;
        fs::file_time_type source, installed;
    } cases[] = {
        {"nine seconds apart", localTime(2026, 3, 10, 12, 0, 0), localTime(2026, 3, 10, 12, 0, 9)},
        {"ten seconds apart", localTime(2026, 3, 10, 12, 0, 10), localTime(2026, 3, 10, 12, 0, 0)},
        {"across midnight", localTime(2026, 3, 10, 23, 59, 55), localTime(2026, 3, 11, 0, 0, 4)},
    };
    // The registration points somewhere else, yet every case must leave it so: a component judged
    // unchanged is not registered again.
    ASSERT_TRUE(qel::component::setRegisteredValue(key_, "/opt/old/widget.ocx"));
    for (const auto &c : cases) {
        write(source_, "new", c.source);
        write(installed_, "old", c.installed);
        const Call r = install(source_, installed_, key_);
        // "ten seconds apart" still counts as the same file, so the ten-second window includes its
        // end. "across midnight" runs from 23:59:55 to 00:00:04, which is 9 s, so the times are
        // compared as whole instants and not by time of day.
        EXPECT_EQ(r.code, QEL_COMPONENT_UNCHANGED) << c.name;
        EXPECT_EQ(r.messageKey, "untouched") << c.name;
        EXPECT_EQ(read(installed_), "old") << c.name;
        EXPECT_EQ(qel::component::registeredValue(key_), "/opt/old/widget.ocx") << c.name;
    }
}

TEST_F(ComponentTest, ChangedOrUnregisteredComponentIsReplacedAndRegistered) {
    struct Case {
        const char *name;
        int secondsApart;
        bool registered;
    } cases[] = {{"eleven seconds newer", 11, true}, {"a day older", -86400, true}, {"same time, not registered", 0, false}};
    for (const auto &c : cases) {
        // An empty value clears the registration, which is what the "not registered" case needs.
        qel::component::setRegisteredValue(key_, c.registered ? "/opt/old/widget.ocx" : "");
        write(installed_, "old", localTime(2026, 3, 10, 12, 0, 0));
        write(source_, "new", localTime(2026, 3, 10, 12, 0, 0) + std::chrono::seconds(c.secondsApart));
        const Call r = install(source_, installed_, key_);
        EXPECT_EQ(r.code, QEL_COMPONENT_INSTALLED) << c.name;
        EXPECT_EQ(r.messageKey, "MSG:OcxEnregistre") << c.name;
        EXPECT_EQ(read(installed_), "new") << c.name;
        EXPECT_EQ(qel::component::registeredValue(key_), installed_) << c.name;
    }
}

TEST_F(ComponentTest, FailuresLeaveTheInstalledComponentRegisteredAndInPlace) {
    write(installed_, "old", localTime(2026, 3, 10, 12, 0, 0));
    ASSERT_TRUE(qel::component::setRegisteredValue(key_, installed_));
    // Neither this file nor its folder "nowhere" exists, which is what makes the folder failure
    // differ from the missing-file one.
    const std::string missingFolder = (root_ / "nowhere" / "widget.ocx").string();
    struct Case {
        const char *name;
        std::string source, installed;
        int32_t code;
        const char *messageKey;
        std::string argument;
    } cases[] = {
        {"missing source", source_, installed_, QEL_COMPONENT_SOURCE_MISSING, "MSG:FileNotFoundX", source_},
        {"missing source folder", missingFolder, installed_, QEL_COMPONENT_FOLDER_MISSING,
         "MSG:RepertoireSourceInvalide", missingFolder},
    };
    for (const auto &c : cases) {
        const Call r = install(c.source, c.installed, key_);
        EXPECT_EQ(r.code, c.code) << c.name;
        EXPECT_EQ(r.messageKey, c.messageKey) << c.name;
        EXPECT_EQ(r.messageArgument, c.argument) << c.name;
        EXPECT_EQ(read(installed_), "old") << c.name;
        EXPECT_EQ(qel::component::registeredValue(key_), installed_) << c.name;
    }
}

TEST_F(ComponentTest, ReadOnlyDestinationIsAccessDeniedAndChangesNothing) {
    write(source_, "new", localTime(2026, 3, 10, 12, 0, 0));
    std::string destination = installed_;
    // geteuid() == 0 means the test runs as root, where folder permissions would not block the
    // write.
    if (geteuid() == 0) {
        // Permissions do not stop the superuser; /sys is read-only to everyone.
        destination = "/sys/qel-widget.ocx";
    } else {
        write(installed_, "old", localTime(2026, 3, 9, 12, 0, 0));
        // Removing owner write permission from app stops any file in it from being created or
        // replaced. The installed copy is a day older than the source, so the install does try to
        // replace it.
        fs::permissions(root_ / "app", fs::perms::owner_read | fs::perms::owner_exec);
    }
    ASSERT_TRUE(qel::component::setRegisteredValue(key_, destination));
    const Call r = install(source_, destination, key_);
    EXPECT_EQ(r.code, QEL_COMPONENT_ACCESS_DENIED);
    EXPECT_EQ(r.messageKey, "MSG:FileAccessDenied");
    EXPECT_EQ(r.messageArgument, destination);
    // The failed install must leave the existing registration exactly as it was.
    EXPECT_EQ(qel::component::registeredValue(key_), destination);
    if (geteuid() != 0) {
        EXPECT_EQ(read(installed_), "old");
    }
}

}  // namespace

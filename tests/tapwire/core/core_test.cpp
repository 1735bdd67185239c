// The core end to end: a settings file with two simulated scanners and a missing device, reading
// started, readings typed through a recording keyboard, logged, and reading stopped.
#include "tapwire/core/core.h"

#include <gtest/gtest.h>

#include <chrono>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/app_folder.h"
#include "tests/support/core_driver.h"
#include "tests/support/devsim_fixture.h"
#include "tests/support/recording_key_backend.h"

namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;

std::string readFile(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const fs::path &p, const std::string &bytes) { std::ofstream(p, std::ios::binary) << bytes; }

size_t occurrences(const std::string &text, const std::string &what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

constexpr const char *kOneScanner =
    "[KeyBoard]\r\nStart_With=\r\nEnd_With=<9>\r\n[Log]\r\nEnable_logging=1\r\n"
    "[Equipment 1]\r\nCom=COM1\r\nModel=Standard\r\nSpead=9600\r\nTerminator=13&10\r\n"
    "FlowControl=NONE\r\nParity=None\r\nDataBits=8\r\nStopBits=1\r\n";

class CoreTest : public DevsimTest {
protected:
    void SetUp() override {
        DevsimTest::SetUp();
        folder_ = tapwire::test::makeAppFolder(
            portsDir(), {.startWith = "<13>", .endWith = "<9>", .autoStart = 0, .duplicateDelay = 2,
                         .equipment = {{"COM3", "13&10"}, {"COM1", "13"}, {"COM7", "13"}}});
    }
    // Drives the core (bounded) until the keyboard has received `count` Tab presses: one per
    // reading.
    void tickUntilReadings(tapwire::Core &core, size_t count) {
        tapwire::test::driveUntil(core, [&] { return keyboard_.count("Tab-") >= count; });
    }
    fs::path folder_;
    tapwire::test::RecordingKeyBackend keyboard_;
};

TEST_F(CoreTest, ReadingsFromTwoScannersAreTypedAndLogged) {
    devsim::Device &com3 = device(2);
    devsim::Device &com1 = device(0);
    tapwire::Core core(folder_.string(), keyboard_);
    core.open();
    ASSERT_EQ(core.settings().qparaPc.size(), 5u);
    EXPECT_TRUE(fs::is_directory(folder_ / "LOG"));

    core.modes().startReading();
    EXPECT_NE(core.log().display().find(" OPEN: COM7 9600  None-8-1    Initialization error: "
                                      "COM initialization error: 4|Invalid port"),
              std::string::npos);
    // One after the other: readings are read as they arrive (table order only decides between
    // readings that complete together, reading_thread_test.cpp).
    com3.send("123\r\n123\r\n");  // the repeat is dropped by the reader
    ASSERT_TRUE(com3.waitSent(2s));
    tickUntilReadings(core, 1);
    com1.send("456\r");
    tickUntilReadings(core, 2);
    EXPECT_EQ(keyboard_.transitions(),
              "Enter+ Enter- 1+ 1- 2+ 2- 3+ 3- Tab+ Tab- Enter+ Enter- 4+ 4- 5+ 5- 6+ 6- Tab+ Tab-");

    core.modes().stopReading();
    EXPECT_EQ(core.engine().statusMessage(), "Close Com: COM3, COM1");
    core.close();

    const std::string file = readFile(core.log().fileFor(rt::dateOfDay(rt::today())));
    const size_t start = file.find(",Start application\r\n"), read3 = file.find(",Read: 123\r\n"),
                 read1 = file.find(",Read: 456\r\n"), close = file.find(",Close application\r\n");
    EXPECT_LT(start, read3);
    EXPECT_LT(read3, read1);
    EXPECT_LT(read1, close);
    EXPECT_NE(close, std::string::npos) << file;
}

// Keys never reach Tapwire's own windows: readings that come while one of them has the focus are
// logged as read, wait in order, and are typed once another program has the focus; the log says
// so once per episode. Whose window has the focus comes from the keyboard backend, or, when it
// cannot tell (uinput), from whether one of the program's windows is active.
TEST_F(CoreTest, ReadingsWaitWhileTapwiresOwnWindowHasTheFocus) {
    struct Row {
        const char *name;
        tapwire::FocusOwner backendSays;
        bool useWindowState;
    };
    const Row rows[] = {
        {"the backend knows", tapwire::FocusOwner::ThisProcess, false},
        {"the window's state decides", tapwire::FocusOwner::Unknown, true},
    };
    devsim::Device &com1 = device(0);
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        keyboard_.clear();
        fs::remove_all(folder_ / "LOG");
        tapwire::Core core(folder_.string(), keyboard_);
        bool ownWindowActive = true;
        keyboard_.focus = r.backendSays;
        if (r.useWindowState) core.setOwnWindowActive([&] { return ownWindowActive; });
        core.open();
        core.modes().startReading();
        com1.send("X Y\r");
        ASSERT_TRUE(tapwire::test::driveUntil(core, [&] { return core.log().display().find("Read: X Y") != std::string::npos; }));
        com1.send("Z\r");
        ASSERT_TRUE(tapwire::test::driveUntil(core, [&] { return core.log().display().find("Read: Z") != std::string::npos; }));
        core.keys().pump();
        EXPECT_EQ(keyboard_.transitions(), "");
        EXPECT_EQ(core.typingHold(), tapwire::TypingHold::OwnWindowFocused);

        if (r.useWindowState)
            ownWindowActive = false;
        else
            keyboard_.focus = tapwire::FocusOwner::Other;
        core.keys().pump();
        EXPECT_EQ(keyboard_.transitions(),
                  "Enter+ Enter- LShift+ X+ X- LShift- Space+ Space- LShift+ Y+ Y- LShift- Tab+ Tab- "
                  "Enter+ Enter- LShift+ Z+ Z- LShift- Tab+ Tab-");
        EXPECT_EQ(core.typingHold(), tapwire::TypingHold::None);
        core.close();
        const std::string log = core.log().display();
        EXPECT_EQ(occurrences(log, "Typing paused: Tapwire's window has the focus"), 1u) << log;
        EXPECT_EQ(occurrences(log, "Typing resumed: another application has the focus"), 1u) << log;
    }
}

TEST_F(CoreTest, SaveKeepsTheFileAndWritesChanges) {
    tapwire::Core core(folder_.string(), keyboard_);
    core.open();
    core.globals().duplicateDelais = 7;
    ASSERT_TRUE(core.save());
    const std::string file = readFile(folder_ / "RS232.ini");
    EXPECT_NE(file.find("DuplicateDelais=7\r\n"), std::string::npos);
    EXPECT_NE(file.find("[Equipment 3]\r\nCom=COM7\r\n"), std::string::npos);
    tapwire::Core again(folder_.string(), keyboard_);
    again.open();
    EXPECT_EQ(again.settings().glo.duplicateDelais, 7);
    EXPECT_EQ(again.settings().qparaPc, core.settings().qparaPc);
}

// Unsaved changes are what a save would change: the settings in memory against those last loaded
// or saved. Passing through the port editor (its rows sorted by port, padded with blank rows) is
// no change, an edit of its working copy is one before its tab is left, and an edit undone is none.
// A save during the port test writes the rows as edited there, says where it wrote, and the port
// under test stays open.
TEST_F(CoreTest, UnsavedChangesAreWhatASaveWouldChange) {
    device(0);
    tapwire::Core core(folder_.string(), keyboard_);
    core.open();
    EXPECT_FALSE(core.unsavedChanges());
    core.globals().duplicateDelais = 9;
    EXPECT_TRUE(core.unsavedChanges());
    core.globals().duplicateDelais = 2;
    EXPECT_FALSE(core.unsavedChanges());

    ASSERT_TRUE(core.modes().enterPortTest([](const std::string &) {}));
    tapwire::PortTable &rows = core.modes().workingCopy();
    rows.resize(5);
    ASSERT_EQ(rows[0].portCom, "COM1");
    EXPECT_FALSE(core.unsavedChanges());
    rows[0].portSpd = 19200;
    EXPECT_TRUE(core.unsavedChanges());
    rows[0].portSpd = 9600;
    EXPECT_FALSE(core.unsavedChanges());
    rows[3] = rows[0];  // new equipment on COM5, set up like the first
    rows[3].portCom = "COM5";
    rows[3].portAdr = 4;
    EXPECT_TRUE(core.unsavedChanges());

    core.modes().useTestRow(&rows[0]);
    ASSERT_TRUE(core.portOpen(0));
    ASSERT_TRUE(core.save());
    EXPECT_FALSE(core.unsavedChanges());
    EXPECT_EQ(occurrences(core.log().display(), ", Saved: " + core.settingsPath() + "\r\n"), 1u)
        << core.log().display();
    EXPECT_EQ(core.modes().mode(), tapwire::Mode::PortTest);
    EXPECT_TRUE(core.portOpen(0));
    EXPECT_EQ(tapwire::loadSettings(core.settingsPath()).qparaPc, rows);

    core.modes().leavePortTest();
    EXPECT_EQ(core.settings().qparaPc, tapwire::loadSettings(core.settingsPath()).qparaPc);
    EXPECT_FALSE(core.unsavedChanges());
}

// ---- A settings file that cannot be read ------------------------------------------------------

struct UnreadSettings {
    const char *name;
    void (*make)(const fs::path &file);
    const char *why;
};
void PrintTo(const UnreadSettings &row, std::ostream *os) { *os << row.name; }

// What stands at a path: the file's bytes, or a mark for a folder.
std::string snapshot(const fs::path &p) { return fs::is_directory(p) ? "<folder>" : readFile(p); }

class CoreUnreadSettings : public CoreTest, public ::testing::WithParamInterface<UnreadSettings> {};

// The file is named with the reason on the display (and so in the log), nothing is loaded from it,
// and no Save replaces it, not even once it could be read: the settings in memory were never read
// from it. Once it is gone, Save writes a new one.
TEST_P(CoreUnreadSettings, IsReportedAndNeverOverwritten) {
    const fs::path file = folder_ / "RS232.ini";
    fs::remove(file);
    GetParam().make(file);
    const std::string before = snapshot(file);
    tapwire::Core core(folder_.string(), keyboard_);
    core.open();
    for (const tapwire::PortRow &row : core.settings().qparaPc) EXPECT_EQ(row.actif, 0);
    EXPECT_EQ(occurrences(core.log().display(), std::string(", Cannot read the settings file RS232.ini: ") +
                                                  GetParam().why + "."),
              1u)
        << core.log().display();

    core.globals().duplicateDelais = 7;
    EXPECT_FALSE(core.save());
    EXPECT_EQ(snapshot(file), before);

    fs::remove_all(file);
    writeFile(file, kOneScanner);
    EXPECT_FALSE(core.save());
    EXPECT_EQ(readFile(file), kOneScanner);

    fs::remove(file);
    ASSERT_TRUE(core.save());
    EXPECT_EQ(tapwire::loadSettings(file.string()).glo.duplicateDelais, 7);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, CoreUnreadSettings,
    ::testing::Values(
        UnreadSettings{"OverTheSizeLimit",
                       [](const fs::path &f) {
                           writeFile(f, kOneScanner);
                           fs::resize_file(f, (16u << 20) + 1);  // sparse: costs no disk
                       },
                       "it is larger than 16 MiB"},
        UnreadSettings{"NotText",
                       [](const fs::path &f) {
                           std::string bytes = kOneScanner;
                           for (int i = 0; i < 512; ++i) bytes += static_cast<char>(i * 37 % 256);
                           writeFile(f, bytes);
                       },
                       "it is not a text file"},
        UnreadSettings{"Utf16",
                       [](const fs::path &f) {
                           std::string bytes = "\xFF\xFE";
                           for (const char c : std::string(kOneScanner)) bytes += std::string{c, '\0'};
                           writeFile(f, bytes);
                       },
                       "it is not a text file"},
        UnreadSettings{"Folder", [](const fs::path &f) { fs::create_directories(f / "inside"); },
                       "it is a folder, not a file"}),
    [](const auto &row) { return std::string(row.param.name); });

// ---- A log that cannot be written ---------------------------------------------------------------

// A folder whose full path is exactly `length` characters, made of nested levels (one name holds
// at most 255 bytes, a whole path less than 4096).
fs::path folderOfLength(const fs::path &base, size_t length) {
    std::string p = base.string();
    while (length - p.size() > 201) p += "/" + std::string(200, 'd');
    p += "/" + std::string(length - p.size() - 1, 'e');
    fs::create_directories(p);
    return p;
}

struct LogFolderCase {
    const char *name;
    size_t length;                      // of the program's folder
    void (*prepare)(const fs::path &);  // the folder before the start
    enum { Written, FileFails, FolderFails } outcome;
    const char *reason;                 // the system's reason for a failure
};
void PrintTo(const LogFolderCase &row, std::ostream *os) { *os << row.name; }

class CoreLogFolder : public CoreTest, public ::testing::WithParamInterface<LogFolderCase> {};

// Readings are typed and shown whatever becomes of the log file. When the file cannot be written,
// the display and standard error say so once, with the reason, not at every record.
TEST_P(CoreLogFolder, LogsOrSaysOnceWhyNotAndKeepsReading) {
    const LogFolderCase &c = GetParam();
    const fs::path folder = folderOfLength(folder_, c.length);
    ASSERT_EQ(folder.string().size(), c.length);
    writeFile(folder / "RS232.ini", kOneScanner);
    c.prepare(folder);
    devsim::Device &com1 = device(0);

    testing::internal::CaptureStderr();
    tapwire::Core core(folder.string(), keyboard_);
    core.open();
    core.modes().startReading();
    const char *const readings[] = {"4711", "4712"};
    for (size_t i = 0; i < 2; ++i) {
        com1.sendLine(readings[i]);
        ASSERT_TRUE(com1.waitSent(2s));
        tickUntilReadings(core, i + 1);
    }
    core.modes().stopReading();
    core.close();
    const std::string errors = testing::internal::GetCapturedStderr();

    EXPECT_EQ(keyboard_.count("Tab-"), 2u) << "both readings typed";
    const std::string &display = core.log().display();
    EXPECT_EQ(occurrences(display, ", Read: 471"), 2u);
    // No level of the folder's path is cut short and created on its own.
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"LOG", "RS232.ini"}));

    const fs::path file = core.log().fileFor(rt::dateOfDay(rt::today()));
    if (c.outcome == LogFolderCase::Written) {
        const std::string written = readFile(file);
        EXPECT_NE(written.find(",Start application\r\n"), std::string::npos) << written;
        EXPECT_NE(written.find(",Read: 4712\r\n"), std::string::npos) << written;
        EXPECT_EQ(occurrences(display, "Cannot "), 0u) << display;
        EXPECT_EQ(errors, "");
        return;
    }
    // The display names the file in the program's folder, standard error by its whole path.
    const bool fileFails = c.outcome == LogFolderCase::FileFails;
    const std::string what = fileFails ? "Cannot write the log file " : "Cannot create the log folder ";
    const std::string shown = fileFails ? "LOG/" + file.filename().string() : "LOG";
    const std::string full = fileFails ? file.string() : (folder / "LOG").string();
    std::error_code error;
    EXPECT_FALSE(fs::exists(file, error));
    EXPECT_EQ(occurrences(display, ", " + what + shown + ": " + c.reason + "\r\n"), 1u) << display;
    EXPECT_EQ(occurrences(display, "Cannot "), 1u) << display;
    EXPECT_EQ(errors, "tapwire: " + what + full + ": " + c.reason + "\n");
}

void nothing(const fs::path &) {}

INSTANTIATE_TEST_SUITE_P(
    Rows, CoreLogFolder,
    ::testing::Values(
        // "<folder>/LOG/" cut at 255 characters would end in "/L".
        LogFolderCase{"LongerThan255", 253, nothing, LogFolderCase::Written, ""},
        // The folder and LOG in it fit below the system's limit, a file in LOG does not.
        LogFolderCase{"FileNameTooLong", 4085, nothing, LogFolderCase::FileFails, "File name too long"},
        LogFolderCase{"FileInTheWay", 120, [](const fs::path &f) { writeFile(f / "LOG", "x"); },
                      LogFolderCase::FolderFails, "File exists"}),
    [](const auto &row) { return std::string(row.param.name); });

}  // namespace

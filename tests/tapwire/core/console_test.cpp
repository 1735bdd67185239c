// The reader console without a window, against the simulated MC V3 reader: the exact bytes of
// every button, the answer waits, the boxes and log lines, and the configuration download.
#include "tapwire/core/console.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "qel/serial.h"
#include "runtime/clock.h"
#include "runtime/message.h"
#include "runtime/texts.h"
#include "tapwire/core/core.h"
#include "tests/support/devsim_fixture.h"
#include "tests/support/message_recorder.h"
#include "tests/support/recording_key_backend.h"
#include "tests/tapwire/core/core_test_rows.h"
#include "tools/devsim/mcv3_personality.h"

namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

// Bounds the waits on the simulated device (waitReceived, waitSent, waitCommands), so a broken
// exchange fails the test instead of hanging it.
constexpr auto kBound = 5s;  // only reached when something is broken

// Reads in binary so that the NUL and 0xFF bytes of a downloaded configuration compare exactly
// with what the reader sent.
std::string readFile(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Each test gets a Core rooted in an app folder inside the simulated ports directory, a Console
// built on that Core, and a recorder that catches every message box the console raises.
class ConsoleTest : public DevsimTest {
protected:
    void SetUp() override {
        DevsimTest::SetUp();
        folder_ = fs::path(portsDir()) / "app";
        // The config subfolder is where saveConfig writes its files; one test removes it to see
        // the error.
        fs::create_directories(folder_ / "config");
        core_ = std::make_unique<tapwire::Core>(folder_.string(), keyboard_);
        console_ = std::make_unique<tapwire::Console>(*core_);
    }
    // Teardown runs in the reverse order of setup: the simulated reader stops answering, the
    // console built on *core_ is dropped, and the core is closed and freed before the base fixture
    // tears down the devices.
    void TearDown() override {
        reader_.stop();
        console_.reset();
        core_->close();
        core_.reset();
        DevsimTest::TearDown();
    }
    // The reader on COM3, and the console on it.
    devsim::Device &startReader(devsim::Mcv3Config config = {}) {
        // Device n backs COM n+1, so index 2 is COM3; the COM10 test below checks portOpen(9) the
        // same way.
        devsim::Device &dev = device(2);
        reader_.configure(std::move(config));
        reader_.start(dev);
        // The blank second row is never listed, because enter drops blank rows; enter then opens
        // the first listed row's port.
        EXPECT_TRUE(core_->modes().useLiveTable({activeRow("COM3", "MC V3 Reader Driver"), tapwire::PortRow{}}));
        console_->enter();
        return dev;
    }
    // Display lines read "date, time, message\r\n", so matching ", " + line + "\r\n" requires the
    // whole message; logged("COM3 Time out") matches "03/07/2026, 14:05:09, COM3 Time out\r\n" but
    // not a longer message ending the same way.
    bool logged(const std::string &line) const {
        return core_->log().display().find(", " + line + "\r\n") != std::string::npos;
    }
    // Lists whatever is in the config folder, so a failed download can be shown to leave no file
    // behind.
    std::vector<fs::path> configFiles() const {
        std::vector<fs::path> out;
        for (const auto &e : fs::directory_iterator(folder_ / "config")) out.push_back(e.path());
        return out;
    }

    tapwire::test::RecordingKeyBackend keyboard_;
    fs::path folder_;
    std::unique_ptr<tapwire::Core> core_;
    std::unique_ptr<tapwire::Console> console_;
    // Starts with default settings; startReader replaces them before the reader starts.
    devsim::Mcv3Reader reader_{{}};
    rt::test::MessageRecorder recorder_;
    // This refers into recorder_, which is declared above it and so is constructed first.
    std::vector<rt::Message> &boxes_ = recorder_.messages;
};

// Each ready-made question: what goes out before and after the pause, and how the answer shows.
struct ButtonRow {
    const char *name;
    tapwire::ConsoleCommand command;
    std::string beforePause;  // empty: the button has no pause
    std::string question;
    // status is logged when the button is pressed, box and caption form the information box, and
    // answerLine is the logged answer; each log line starts with the port name.
    std::string status, box, caption, answerLine;
};

// gtest prints a parameter with this, so a failing row is named rather than dumped byte by byte.
void PrintTo(const ButtonRow &r, std::ostream *os) { *os << r.name; }

class ConsoleButtons : public ConsoleTest, public ::testing::WithParamInterface<ButtonRow> {};

TEST_P(ConsoleButtons, SendExactlyTheirCommandsAndShowTheAnswer) {
    const ButtonRow &r = GetParam();
    devsim::Mcv3Config config;
    // Both settings start at a value no button sets, so a read-back of 1 or 0 proves the set
    // command reached the reader.
    config.triggerType = "7";  // neither setting yet: a read-back shows what was set
    config.aimer = "7";
    devsim::Device &dev = startReader(config);
    bool paused = false;
    // The pause callback runs between the set command and the question; an ASSERT inside it leaves
    // only the lambda, and the checks after run still apply.
    console_->run(r.command, [&] {
        paused = true;
        ASSERT_TRUE(dev.waitReceived(r.beforePause.size(), kBound));
        EXPECT_EQ(dev.received(), r.beforePause);  // the question waits for the pause to end
    });
    // Only the set buttons pause; serial number and firmware version send their question at once.
    EXPECT_EQ(paused, !r.beforePause.empty());
    EXPECT_EQ(dev.received(), r.beforePause + r.question);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text, r.box);
    EXPECT_EQ(boxes_[0].caption, r.caption);
    EXPECT_EQ(boxes_[0].icon, rt::Icon::Information);
    EXPECT_TRUE(logged(r.status)) << core_->log().display();
    EXPECT_TRUE(logged(r.answerLine)) << core_->log().display();
    EXPECT_EQ(console_->commandField, "");
    // keyboard_ is the key backend given to the Core, so an empty record shows the console never
    // turns an answer into keystrokes.
    EXPECT_TRUE(keyboard_.transitions().empty());  // answers are shown, never typed
}

// Each row spells the bytes exactly as the button sends them, including the lower-case and
// upper-case get of the two trigger buttons and the space before CR LF in the aimer read-back; the
// last lambda names each instance after its row.
INSTANTIATE_TEST_SUITE_P(
    Rows, ConsoleButtons,
    ::testing::Values(
        ButtonRow{"SerialNumber", tapwire::ConsoleCommand::SerialNumber, "",
                  "||>GET DEVICE.SERIAL-NUMBER\r\n",
                  "COM3 Request Serial number for MC V3 Reader Driver",
                  "Serial number = MC3-0012345", "Serial number", "COM3 Serial number = MC3-0012345"},
        ButtonRow{"FirmwareVersion", tapwire::ConsoleCommand::FirmwareVersion, "",
                  "||>GET DEVICE.FIRMWARE-VER\r\n",
                  "COM3 Request Firmware version for MC V3 Reader Driver",
                  "Firmware version = 3.4.1", "Firmware version", "COM3 Firmware version = 3.4.1"},
        ButtonRow{"TriggerOn", tapwire::ConsoleCommand::TriggerOn, "||>set trigger.type 1\r\n",
                  "||>get trigger.type\r\n", "COM3 Set Trigger type to On", "Trigger = 1", "Trigger",
                  "COM3 Trigger = 1"},
        ButtonRow{"TriggerOff", tapwire::ConsoleCommand::TriggerOff, "||>set trigger.type 0\r\n",
                  "||>GET trigger.type\r\n", "COM3 Set Trigger type to Off", "Trigger = 0", "Trigger",
                  "COM3 Trigger = 0"},
        ButtonRow{"LaserOn", tapwire::ConsoleCommand::LaserOn, "||>SET LIGHT.AIMER 1\r\n",
                  "||>GET LIGHT.AIMER \r\n", "COM3 Set laser to On", "Laser = 1", "Laser",
                  "COM3 Laser = 1"},
        ButtonRow{"LaserOff", tapwire::ConsoleCommand::LaserOff, "||>SET LIGHT.AIMER 0\r\n",
                  "||>GET LIGHT.AIMER \r\n", "COM3 Set laser to Off", "Laser = 0", "Laser",
                  "COM3 Laser = 0"}),
    [](const auto &row) { return row.param.name; });

TEST_F(ConsoleTest, SilentReaderTimesOutAfterFiveSeconds) {
    devsim::Mcv3Config config;
    config.silent = true;
    devsim::Device &dev = startReader(config);
    rt::ManualClock clock;
    rt::ScopedClock use(clock);
    // With the manual clock in scope, the console's wait is measured on that clock: it must pass
    // 5000 ms and overshoot by no more than 20.
    const int64_t start = clock.steadyMillis();
    console_->run(tapwire::ConsoleCommand::SerialNumber, {});
    const int64_t waited = clock.steadyMillis() - start;
    EXPECT_GT(waited, 5000);
    EXPECT_LE(waited, 5020);
    // 29 bytes is the length of "||>GET DEVICE.SERIAL-NUMBER\r\n": 3 + 4 + 7 + 13 + 2.
    ASSERT_TRUE(dev.waitReceived(29, kBound));
    EXPECT_EQ(dev.received(), "||>GET DEVICE.SERIAL-NUMBER\r\n");
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text, "Time out");
    EXPECT_EQ(boxes_[0].caption, "Error");
    EXPECT_TRUE(logged("COM3 Time out"));
    EXPECT_EQ(console_->commandField, "");
}

TEST_F(ConsoleTest, ButtonsOnAPortThatDidNotOpenEndInTimeOut) {
    // No device backs COM5, so enter fails to open the port and raises a Communication error box,
    // yet the tab stays because the row's driver is MC V3.
    ASSERT_TRUE(core_->modes().useLiveTable({activeRow("COM5", "MC V3 Reader Driver")}));  // nothing there
    console_->enter();
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].caption, "Communication error");
    EXPECT_TRUE(console_->readerTabVisible());
    rt::ManualClock clock;
    rt::ScopedClock use(clock);
    // The callback moves the clock past the pause so the command goes on, and its answer wait then
    // runs out on the port that never opened.
    console_->run(tapwire::ConsoleCommand::LaserOn, [&] { clock.advance(tapwire::kPauseHundredths); });
    ASSERT_EQ(boxes_.size(), 2u);
    EXPECT_EQ(boxes_[1].text, "Time out");
    EXPECT_TRUE(logged("COM5 Set laser to On"));
    EXPECT_TRUE(logged("COM5 Time out"));
}

// The field holds 29 characters, three of them trailing spaces; 26 go out, followed by CR LF,
// which makes 28 bytes.
TEST_F(ConsoleTest, FreeCommandGoesOutTrimmedWithCrLf) {
    devsim::Device &dev = startReader();
    console_->commandField = "||>get device.firmware-ver   ";
    console_->send();
    EXPECT_EQ(dev.received(), "||>get device.firmware-ver\r\n");
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text, "Answer = 3.4.1");
    EXPECT_EQ(boxes_[0].caption, "Answer");
    // The log shows the whole 500-character field.
    EXPECT_TRUE(logged("COM3 Send :" + rt::padTo("||>get device.firmware-ver", 500)));
    EXPECT_TRUE(logged("COM3 Answer = 3.4.1"));
    EXPECT_EQ(console_->commandField, "||>get device.firmware-ver   ");  // kept for the next try
}

// Free commands report silence as "No answer", where the buttons report "Time out".
TEST_F(ConsoleTest, AnswerAfterTheWaitIsTheNextCommandsAnswer) {
    devsim::Mcv3Config config;
    config.silent = true;
    devsim::Device &dev = startReader(config);
    rt::ManualClock clock;
    rt::ScopedClock use(clock);
    console_->commandField = "||>GET DEVICE.SERIAL-NUMBER";
    console_->send();
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text, "No answer");
    EXPECT_EQ(boxes_[0].caption, "No answer");
    EXPECT_TRUE(logged("COM3 No answer"));

    dev.sendLine("LATE");
    ASSERT_TRUE(dev.waitSent(kBound));
    // Six bytes are "LATE" plus CR LF. They stay on the host side, so the next send's wait reads
    // them as its answer while the still-silent reader adds nothing.
    ASSERT_EQ(dev.unreadByHost(), 6u);  // through to the host's side before the next wait
    console_->send();
    ASSERT_EQ(boxes_.size(), 2u);
    EXPECT_EQ(boxes_[1].text, "Answer = LATE");
    EXPECT_TRUE(logged("COM3 Answer = LATE"));
}

// Reboot waits for no answer, so there is no box; unlike the buttons, it leaves the field holding
// the sent bytes.
TEST_F(ConsoleTest, RebootSendsOnlyAndKeepsTheField) {
    devsim::Device &dev = startReader();
    console_->run(tapwire::ConsoleCommand::Reboot, {});
    // 11 bytes is the length of "||>REBOOT\r\n".
    ASSERT_TRUE(dev.waitReceived(11, kBound));
    EXPECT_EQ(dev.received(), "||>REBOOT\r\n");
    EXPECT_TRUE(boxes_.empty());
    EXPECT_TRUE(logged("COM3 Reboot"));
    EXPECT_EQ(console_->commandField, "||>REBOOT\r\n");
}

TEST_F(ConsoleTest, DownloadWritesTheAnnouncedBytesToADatedFile) {
    devsim::Mcv3Config config;
    config.configuration = devsim::mcv3SampleConfiguration(1500);
    // A NUL and a 0xFF mid-file check that the file holds the bytes as received, not text cut at a
    // NUL.
    config.configuration[700] = '\0';  // bytes, not text
    config.configuration[701] = '\xFF';
    devsim::Device &dev = startReader(config);
    std::vector<tapwire::DownloadProgress> calls;
    const std::string path = console_->saveConfig([&](const tapwire::DownloadProgress &p) { calls.push_back(p); });

    EXPECT_EQ(dev.received(), "||>CONFIG.SEND\r\n");
    EXPECT_TRUE(logged("COM3 Backup config"));
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(fs::path(path).parent_path(), folder_ / "config");
    EXPECT_TRUE(std::regex_match(fs::path(path).filename().string(),
                                 std::regex(R"(Config_\d{4}_\d\d_\d\d_\d{6}\.cfg)")))
        << path;
    EXPECT_EQ(readFile(path), config.configuration);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text, path);
    EXPECT_EQ(boxes_[0].caption, "File save");
    EXPECT_EQ(console_->commandField, "");

    // The progress calls must not go backwards, exactly one of them reports done, and the final
    // one shows the 1500 bytes the header announced.
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls.front().total, 100);  // before the header line
    EXPECT_TRUE(calls.back().done);
    EXPECT_EQ(calls.back().received, 1500u);
    EXPECT_EQ(calls.back().total, 1500);
    for (size_t i = 1; i < calls.size(); ++i) EXPECT_GE(calls[i].received, calls[i - 1].received);
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](const auto &c) { return c.done; }), 1);
}

TEST_F(ConsoleTest, DownloadThatStopsShortWritesNothing) {
    devsim::Mcv3Config config;
    config.configuration = devsim::mcv3SampleConfiguration(1500);
    // The reader announces 1500 bytes but stops one short, so the download never completes and
    // configFiles confirms no file was left.
    config.configStopAfter = 1499;
    startReader(config);
    EXPECT_EQ(console_->saveConfig(), "");  // over after 2 seconds of silence
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text, "Error receving file");
    EXPECT_TRUE(configFiles().empty());
}

TEST_F(ConsoleTest, MissingConfigFolderSaysWhyAndWritesNothing) {
    fs::remove(folder_ / "config");
    devsim::Mcv3Config config;
    config.configuration = "SET A 1\r\n";
    startReader(config);
    EXPECT_EQ(console_->saveConfig(), "");
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].caption, "Error saving file");
    // The reason comes from strerror, so the box matches the platform's wording; after CR LF the
    // box names the file it tried to write.
    const std::string reason = std::string(std::strerror(ENOENT)) + "\r\n";
    ASSERT_EQ(boxes_[0].text.substr(0, reason.size()), reason);
    const fs::path file = boxes_[0].text.substr(reason.size());
    EXPECT_EQ(file.parent_path(), folder_ / "config");
    EXPECT_TRUE(std::regex_match(file.filename().string(), std::regex(R"(Config_\d{4}_\d\d_\d\d_\d{6}\.cfg)")));
    EXPECT_FALSE(fs::exists(folder_ / "config"));  // not created
}

TEST_F(ConsoleTest, ListHoldsTheConfiguredRowsAndTheReaderTabOnlyForMcV3) {
    device(0);
    device(9);
    // Devices exist only at indexes 0 and 9, that is COM1 and COM10; COM2 has none.
    ASSERT_TRUE(core_->modes().useLiveTable({activeRow("COM2", "Standard"), tapwire::PortRow{},
                                             activeRow("COM10", "MC V3 Reader Driver"),
                                             activeRow("COM1", "Standard")}));
    console_->enter();
    // Blank rows are dropped and the rest are ordered as text, so COM10 falls between COM1 and
    // COM2.
    ASSERT_EQ(core_->modes().workingCopy().size(), 3u);  // no blank rows
    EXPECT_EQ(core_->modes().workingCopy()[0].portCom, "COM1");
    EXPECT_EQ(core_->modes().workingCopy()[1].portCom, "COM10");
    EXPECT_EQ(core_->modes().workingCopy()[2].portCom, "COM2");
    EXPECT_EQ(console_->currentRow(), 0);
    EXPECT_FALSE(console_->readerTabVisible());
    EXPECT_TRUE(core_->portOpen(0));

    // Choosing a row closes the previous port, opens the new one, and narrows the test table to
    // that single row.
    console_->choosePort(1);
    EXPECT_TRUE(console_->readerTabVisible());
    EXPECT_FALSE(core_->portOpen(0));
    EXPECT_TRUE(core_->portOpen(9));
    EXPECT_EQ(core_->modes().testTable(), (tapwire::PortTable{core_->modes().workingCopy()[1]}));
    EXPECT_FALSE(core_->modes().polling());  // answers are read only inside the waits

    console_->choosePort(2);  // COM2 has no device
    EXPECT_FALSE(console_->readerTabVisible());
    EXPECT_FALSE(core_->portOpen(9));
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].caption, "Communication error");
}

TEST_F(ConsoleTest, NoConfiguredRowLeavesNothingToDo) {
    // Five blank rows leave nothing to choose, so every action does nothing: no box and no log
    // line.
    ASSERT_TRUE(core_->modes().useLiveTable(std::vector<tapwire::PortRow>(5)));
    console_->enter();
    EXPECT_TRUE(core_->modes().workingCopy().empty());
    EXPECT_EQ(console_->consoleRow(), nullptr);
    EXPECT_FALSE(console_->readerTabVisible());
    EXPECT_FALSE(console_->begin(tapwire::ConsoleCommand::SerialNumber));
    console_->send();
    EXPECT_EQ(console_->saveConfig(), "");
    EXPECT_TRUE(boxes_.empty());
    EXPECT_EQ(core_->log().display(), "");
}

TEST_F(ConsoleTest, LeavingDropsACommandWaitingForItsPause) {
    devsim::Device &dev = startReader();
    // begin returns true and leaves the command pending through its pause, and a second begin is
    // refused while one is pending.
    ASSERT_TRUE(console_->begin(tapwire::ConsoleCommand::TriggerOff));
    EXPECT_TRUE(console_->pending());
    EXPECT_FALSE(console_->begin(tapwire::ConsoleCommand::SerialNumber));  // one at a time
    // Leaving closes the port: the setting must have reached the reader first, as it has by the
    // time a user switches tabs.
    ASSERT_TRUE(dev.waitReceived(1, kBound));
    EXPECT_TRUE(reader_.waitCommands(1, kBound));
    // leave, then finish: the pending question is never sent, so the reader saw only the set
    // command and no box appears.
    console_->leave();
    console_->finish();
    EXPECT_EQ(reader_.commands(), (std::vector<std::string>{"||>set trigger.type 0"}));
    EXPECT_TRUE(boxes_.empty());
}

// ---- The download as it comes from the port ----

struct DownloadRow {
    const char *name;
    // Rows whose bytes hold a NUL use the s suffix; without it the string would end at the NUL.
    std::string bytes;  // what the reader sends
    bool complete;
    // header is the text before the line end as kept by the download, and stored is the bytes kept
    // after it.
    std::string header;
    std::string stored;
};

void PrintTo(const DownloadRow &r, std::ostream *os) { *os << r.name; }

class ConsoleDownloadRows : public DevsimTest, public ::testing::WithParamInterface<DownloadRow> {
protected:
    void TearDown() override {
        // Closes port 0, which the test opened directly through QEL rather than through a Core.
        QEL_CLOSE_COM(0, 0);
        DevsimTest::TearDown();
    }
};

TEST_P(ConsoleDownloadRows, EndsAndJudgesAsTheHeaderSays) {
    const DownloadRow &r = GetParam();
    devsim::Device &dev = device(0);
    char message[200] = "";
    ASSERT_EQ(QEL_INIT_COM(0, 0, 9600, 8, "None", 4, "1", 1, 0, 2, message, sizeof message, nullptr, 0), QEL_COM_OPENED)
        << message;
    dev.send(r.bytes);
    ASSERT_TRUE(dev.waitSent(kBound));
    // Every byte is on the host side before the first step, so the outcome does not depend on
    // delivery timing.
    ASSERT_EQ(dev.unreadByHost(), r.bytes.size());  // all of it on the host's side

    rt::ManualClock clock;
    rt::ScopedClock use(clock);
    tapwire::ConfigDownload download(0);
    int rounds = 0;
    // Each step moves the clock by one unit until step reports the end; the 1000 cap only stops a
    // hang.
    for (; !download.step() && rounds < 1000; ++rounds) clock.advance(1);
    EXPECT_LE(rounds, 201);  // never longer than the silence
    EXPECT_EQ(download.complete(), r.complete);
    EXPECT_EQ(download.header(), r.header);
    EXPECT_EQ(download.bytes(), r.stored);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ConsoleDownloadRows,
    ::testing::Values(
        DownloadRow{"Whole", "14\r\nAB\r\nCD\0FG\xFFIJKL"s, true, "14", "AB\r\nCD\0FG\xFFIJKL"s},
        DownloadRow{"OneShort", "12\r\nABCDEFGHIJK", false, "12", "ABCDEFGHIJK"},
        DownloadRow{"OneTooManyEndsAtOnce", "2\r\nABC", false, "2", "ABC"},
        DownloadRow{"EmptyConfiguration", "0\r\n", true, "0", ""},
        DownloadRow{"LineFeedAloneEndsTheHeader", "3\nABC", true, "3", "ABC"},
        DownloadRow{"HeaderWithoutNumber", "ab\r\nXY", false, "ab", "X"},
        DownloadRow{"HeaderCutAtNineCharacters", "1234567890\r\nABC", false, "123456789", "ABC"},
        DownloadRow{"NoLineEnd", "12", false, "12", ""},
        DownloadRow{"Nothing", "", false, "", ""}),
    [](const auto &row) { return row.param.name; });

TEST(ConsoleFiles, NameFollowsTheMomentOfTheDownload) {
    // The time of day is in hundredths: 14 hours plus 25 × 6000 plus 30 × 100 gives 14:25:30, and
    // the extra hundredth does not appear in the name.
    const rt::Moment m{rt::dayNumber({2024, 3, 7}), 14 * rt::kHundredthsPerHour + 25 * 6000 + 30 * 100 + 1};
    EXPECT_EQ(tapwire::configFileName("/srv/app", m), "/srv/app/config/Config_2024_03_07_142530.cfg");
    // One hundredth after midnight still names 000000.
    const rt::Moment midnight{rt::dayNumber({1999, 12, 31}), 1};
    EXPECT_EQ(tapwire::configFileName("/a", midnight), "/a/config/Config_1999_12_31_000000.cfg");
}

TEST(ConsoleCommands, ReadyMadeBytesAreExact) {
    using tapwire::ConsoleCommand;
    // first is the bytes sent; status is the log text, whose leading space follows the port name,
    // as in "COM3 Reboot".
    EXPECT_EQ(tapwire::readyCommand(ConsoleCommand::Reboot).first, "||>REBOOT\r\n");
    EXPECT_EQ(tapwire::readyCommand(ConsoleCommand::SaveConfig).first, "||>CONFIG.SEND\r\n");
    EXPECT_EQ(tapwire::readyCommand(ConsoleCommand::Reboot).status, " Reboot");
    EXPECT_EQ(tapwire::readyCommand(ConsoleCommand::SaveConfig).status, " Backup config");
}

}  // namespace

// "tapwire --headless" started as a service would start it: in a folder holding RS232.ini, with a
// simulated scanner as COM1. It reads and logs without a window, refuses a second copy in the same
// folder, and ends cleanly on SIGTERM; a program built without Qt Widgets does the same.
#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "runtime/clock.h"
#include "tapwire/app/headless.h"
#include "tests/support/app_folder.h"
#include "tests/support/devsim_fixture.h"
#include "tests/support/log_folder.h"
#include "tests/support/recording_key_backend.h"
#include "tests/support/tapwire_process.h"
#include "tests/tapwire/ui/ui_test_support.h"

namespace fs = std::filesystem;

namespace {

using tapwire::test::waitUntil;

class HeadlessTest : public DevsimTest {
protected:
    void SetUp() override {
        DevsimTest::SetUp();
        folder_ = tapwire::test::makeAppFolder(portsDir(), {.startWith = "", .endWith = "<13>", .autoStart = 0, .duplicateDelay = 0,
                                                            .equipment = {{"COM1", "13&10"}}});
    }
    void TearDown() override {
        for (QProcess *p : {&first_, &second_}) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
        }
        DevsimTest::TearDown();
    }

    // The program in the app folder, with the port map of the fixture, no display (so nothing
    // could be typed into this machine's session even by mistake), and the lock files in a folder
    // of the test's own.
    void start(QProcess &p, const QStringList &args, const QString &program = TAPWIRE_EXE) {
        p.setProcessEnvironment(tapwire::test::tapwireEnvironment(portsDir()));
        p.setWorkingDirectory(QString::fromStdString(folder_.string()));
        p.start(program, args);
        ASSERT_TRUE(p.waitForStarted(5000)) << p.errorString().toStdString();
    }
    // Every log file of the folder, one after the other (a run across midnight writes two).
    std::string logFiles() const { return tapwire::test::logFilesOf(folder_); }
    bool logHas(const std::string &text) const { return logFiles().find(text) != std::string::npos; }

    fs::path folder_;
    QProcess first_, second_;
};

// The program, and the same entry linked without the window (and without Qt Widgets).
class HeadlessProgramTest : public HeadlessTest, public ::testing::WithParamInterface<const char *> {};

TEST_P(HeadlessProgramTest, ReadsLogsAndEndsCleanlyOnSigterm) {
    devsim::Device &scanner = device(0);
    start(first_, {"--headless", "--keyboard=none"}, GetParam());
    ASSERT_TRUE(waitUntil([&] { return logHas(",Start reading serial port\r\n"); }, std::chrono::seconds(20)))
        << logFiles() << first_.readAllStandardError().toStdString();

    scanner.sendLine("4006381333931");
    ASSERT_TRUE(waitUntil([&] { return logHas(",Read: 4006381333931\r\n"); }, std::chrono::seconds(10)))
        << logFiles();

    first_.terminate();  // SIGTERM
    ASSERT_TRUE(first_.waitForFinished(10000));
    EXPECT_EQ(first_.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first_.exitCode(), 0) << first_.readAllStandardError().toStdString();

    const std::string log = logFiles();
    const size_t start = log.find(",Start application\r\n"), none = log.find(",No keyboard output, readings are logged but not typed: "),
                 reading = log.find(",Start reading serial port\r\n"), read = log.find(",Read: 4006381333931\r\n"),
                 stop = log.find(",Stop reading serial port\r\n"), closed = log.find(",Close Com: COM1\r\n"),
                 end = log.find(",Close application\r\n");
    ASSERT_NE(end, std::string::npos) << log;
    EXPECT_LT(start, none);
    EXPECT_LT(none, reading);
    EXPECT_LT(reading, read);
    EXPECT_LT(read, stop);
    EXPECT_LT(stop, closed);
    EXPECT_LT(closed, end);

    // The same lines on standard output, for a service manager's journal.
    const std::string out = first_.readAllStandardOutput().toStdString();
    EXPECT_NE(out.find(", Read: 4006381333931\n"), std::string::npos) << out;
    EXPECT_NE(out.find(", Close application\n"), std::string::npos) << out;
}

INSTANTIATE_TEST_SUITE_P(Programs, HeadlessProgramTest, ::testing::Values(TAPWIRE_EXE, TAPWIRE_HEADLESS_ONLY_EXE),
                         [](const auto &row) { return row.index == 0 ? "Tapwire" : "WithoutWidgets"; });

TEST_F(HeadlessTest, ASecondCopyInTheSameFolderIsRefused) {
    device(0);
    start(first_, {"--headless", "--keyboard=none"});
    ASSERT_TRUE(waitUntil([&] { return logHas(",Start application\r\n"); }, std::chrono::seconds(20)));

    start(second_, {"--headless", "--keyboard=none"});
    ASSERT_TRUE(second_.waitForFinished(10000));
    EXPECT_EQ(second_.exitCode(), 1);
    EXPECT_NE(second_.readAllStandardError().toStdString().find("Error: Application already in use"),
              std::string::npos);
    EXPECT_EQ(first_.state(), QProcess::Running) << "the first copy is left untouched";

    first_.terminate();
    ASSERT_TRUE(first_.waitForFinished(10000));
    EXPECT_EQ(first_.exitCode(), 0);
    const std::string log = logFiles();
    size_t starts = 0;
    for (size_t at = log.find(",Start application"); at != std::string::npos; at = log.find(",Start application", at + 1))
        ++starts;
    EXPECT_EQ(starts, 1u) << "the refused copy logged nothing";
}

// SIGTERM while reading is busy with slow exchanges: an RFID reader that answers every question
// with a stream of bytes that is never a reply (each exchange waits for the end of it, up to its
// bound), and a scanner sending line noise. The program still ends, with its log complete.
TEST_F(HeadlessTest, EndsOnSigtermDuringSlowExchanges) {
    folder_ = tapwire::test::makeAppFolder(
        portsDir(), {.startWith = "", .endWith = "<13>", .autoStart = 0, .duplicateDelay = 0,
                     .equipment = {{"COM1", "13&10", "RFID DL920"}, {"COM2", "13&10", "Standard"}}});
    devsim::Device &reader = device(0);
    devsim::Device &noisy = device(1);
    reader.setResponder([](std::string_view, devsim::Device &self) {
        self.send(std::string(400, '\x55'), {.chunkSize = 4, .delayBefore = {}, .chunkGap = std::chrono::milliseconds(5), .baud = 0});
    });
    noisy.send(std::string(4000, 'x'), {.chunkSize = 2, .delayBefore = {}, .chunkGap = std::chrono::milliseconds(1), .baud = 0});
    start(first_, {"--headless", "--keyboard=none"});
    ASSERT_TRUE(waitUntil([&] { return logHas(",Start reading serial port\r\n"); }, std::chrono::seconds(20)))
        << logFiles();
    ASSERT_TRUE(reader.waitReceived(1, std::chrono::seconds(10))) << "the reader is being asked";

    first_.terminate();
    ASSERT_TRUE(first_.waitForFinished(10000));
    EXPECT_EQ(first_.exitCode(), 0) << first_.readAllStandardError().toStdString();
    const std::string log = logFiles();
    EXPECT_LT(log.find(",Stop reading serial port\r\n"), log.find(",Close Com: COM1, COM2\r\n")) << log;
    EXPECT_NE(log.find(",Close application\r\n"), std::string::npos) << log;
}

// Every log entry reaches standard output as it is made, one equal to the entry before it too (the
// same message in the same second), short or long. The loop runs in this process, on a clock
// that stands still.
TEST_F(HeadlessTest, EveryEntryIsPrintedEvenWhenItRepeatsTheOneBefore) {
    rt::ManualClock clock({rt::dayNumber({2026, 3, 7}), 9 * 360000 + 1});
    rt::ScopedClock useClock(clock);
    tapwire::test::RecordingKeyBackend keyboard;
    tapwire::Core core(folder_.string(), keyboard);
    const std::string shortMessage = "Read: 4711", longMessage = "Read: " + std::string(100, '7');
    testing::internal::CaptureStdout();
    const int status = tapwire::app::runHeadless(core, {false, "nothing types in this test"}, [&](auto &loop) {
        loop.post([&] {
            for (const std::string *m : {&shortMessage, &shortMessage, &shortMessage, &longMessage, &longMessage})
                core.log().showAndLog(*m);
            loop.quit();
        });
    });
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 0);

    const auto lines = [&out](const std::string &message) {
        const std::string line = "03/07/2026, 09:00:00, " + message + "\n";
        size_t n = 0;
        for (size_t at = out.find(line); at != std::string::npos; at = out.find(line, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(lines(shortMessage), 3u) << out;
    EXPECT_EQ(lines(longMessage), 2u) << out;
    EXPECT_EQ(out.find("\n\n"), std::string::npos) << "no blank line\n" << out;
    // The loop's end closes the core down, as a request to quit does.
    const std::string end = "03/07/2026, 09:00:00, " + longMessage + "\n03/07/2026, 09:00:00, " + longMessage +
                            "\n03/07/2026, 09:00:00, Stop reading serial port\n03/07/2026, 09:00:00, Close application\n";
    ASSERT_GE(out.size(), end.size()) << out;
    EXPECT_EQ(out.substr(out.size() - end.size()), end);
}

}  // namespace

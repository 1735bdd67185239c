// Tapwire as a user runs it, end to end: the program with its window on an X server, a simulated
// scanner as COM1, automatic start, and a receiver window with the keyboard focus that gets the
// prefix key, the reading and the suffix key.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/app_folder.h"
#include "tests/support/devsim_fixture.h"
#include "tests/support/log_folder.h"
#include "tests/support/tapwire_process.h"
#include "tests/tapwire/ui/ui_test_support.h"
// Last: Xlib's macros (Status, Bool, ...) would break the Qt headers.
#include "tests/tapwire/keyboard/x_session.h"

namespace fs = std::filesystem;

namespace {

using tapwire::test::Receiver;
using tapwire::test::waitUntil;
using tapwire::test::XServer;

class TapwireEndToEnd : public DevsimTest {
protected:
    static void SetUpTestSuite() { server_ = XServer::start(serverError_); }
    static void TearDownTestSuite() { server_.reset(); }

    void SetUp() override {
        DevsimTest::SetUp();
        ASSERT_TRUE(server_) << serverError_;
        ASSERT_TRUE(server_->setLayout("us"));
        folder_ = tapwire::test::makeAppFolder(portsDir(),
                                               {.startWith = "<9>", .endWith = "<13>", .autoStart = 1, .duplicateDelay = 0,
                                                .equipment = {{"COM1", "13&10"}}});
    }
    void TearDown() override {
        if (tapwire_.state() != QProcess::NotRunning) {
            tapwire_.kill();
            tapwire_.waitForFinished(5000);
        }
        receiver_.reset();
        DevsimTest::TearDown();
    }

    std::string log() const { return tapwire::test::logFilesOf(folder_); }

    static inline std::unique_ptr<XServer> server_;
    static inline std::string serverError_;
    fs::path folder_;
    QProcess tapwire_;
    std::unique_ptr<Receiver> receiver_;
};

TEST_F(TapwireEndToEnd, AScannedCodeIsTypedIntoTheFocusedWindow) {
    devsim::Device &scanner = device(0);
    tapwire_.setProcessEnvironment(
        tapwire::test::tapwireEnvironment(portsDir(), server_->name(), QEL_LSAN_QT_SUPPRESSIONS));
    tapwire_.setWorkingDirectory(QString::fromStdString(folder_.string()));
    tapwire_.start(TAPWIRE_EXE, {"--no-splash", "--keyboard=x11"});
    ASSERT_TRUE(tapwire_.waitForStarted(5000));
    ASSERT_TRUE(waitUntil([&] { return log().find(",Start reading serial port\r\n") != std::string::npos; },
                          std::chrono::seconds(20)))
        << log() << tapwire_.readAllStandardError().toStdString();
    EXPECT_NE(log().find(",Keyboard output: X11 display " + server_->name()), std::string::npos) << log();

    // The user clicks into another program: it has the focus from now on.
    std::string error;
    receiver_ = Receiver::open(server_->name(), error);
    ASSERT_TRUE(receiver_) << error;

    scanner.sendLine("Tw-0042");
    ASSERT_TRUE(receiver_->waitForText([](const std::string &t) { return t.find("Tw-0042") != std::string::npos; }))
        << receiver_->keys();
    ASSERT_TRUE(waitUntil([&] { return receiver_->keys().find("<Return>") != std::string::npos; }))
        << receiver_->keys();
    EXPECT_EQ(receiver_->keys(), "<Tab> Shift_L+ T Shift_L- w - 0 0 4 2 <Return>");
    // The keys go out first, then the reading's log line is written.
    EXPECT_TRUE(waitUntil([&] { return log().find(",Read: Tw-0042\r\n") != std::string::npos; })) << log();

    tapwire_.terminate();
    ASSERT_TRUE(tapwire_.waitForFinished(10000));
    EXPECT_EQ(tapwire_.exitCode(), 0) << tapwire_.readAllStandardError().toStdString();
    EXPECT_NE(log().find(",Close application\r\n"), std::string::npos);
}

}  // namespace

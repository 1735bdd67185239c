// Tapwire with its window loses its X server (the session ends under it): the program may end as
// the toolkit ends it, but the folder and the port go with it, so the next start in the same
// folder, on the next server, is not refused and reads.
#include <gtest/gtest.h>

#include <QProcess>
#include <filesystem>

#include "tests/support/app_folder.h"
#include "tests/support/devsim_fixture.h"
#include "tests/support/log_folder.h"
#include "tests/support/tapwire_process.h"
#include "tests/tapwire/ui/ui_test_support.h"
// Last: Xlib's macros (Status, Bool, ...) would break the Qt headers.
#include "tests/tapwire/keyboard/x_session.h"

namespace {

using tapwire::test::waitUntil;
using tapwire::test::XServer;

class DisplayLost : public DevsimTest {
protected:
    void TearDown() override {
        for (QProcess *p : {&first_, &again_}) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
        }
        DevsimTest::TearDown();
    }
    void start(QProcess &p, const std::string &display) {
        p.setProcessEnvironment(tapwire::test::tapwireEnvironment(portsDir(), display, QEL_LSAN_QT_SUPPRESSIONS));
        p.setWorkingDirectory(QString::fromStdString(folder_.string()));
        p.start(TAPWIRE_EXE, {"--no-splash", "--keyboard=none"});
        ASSERT_TRUE(p.waitForStarted(5000)) << p.errorString().toStdString();
    }
    size_t logCount(const std::string &text) const {
        const std::string all = tapwire::test::logFilesOf(folder_);
        size_t n = 0;
        for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++n;
        return n;
    }

    std::filesystem::path folder_;
    QProcess first_, again_;
};

TEST_F(DisplayLost, TheNextStartInTheSameFolderIsNotRefused) {
    folder_ = tapwire::test::makeAppFolder(portsDir(), {.startWith = "", .endWith = "<13>", .autoStart = 1,
                                                        .duplicateDelay = 0, .equipment = {{"COM1", "13&10"}}});
    device(0);
    std::string error;
    std::unique_ptr<XServer> server = XServer::start(error);
    ASSERT_TRUE(server) << error;
    const int number = server->number();
    start(first_, server->name());
    ASSERT_TRUE(waitUntil([&] { return logCount(", OPEN: COM1 ") == 1; }, std::chrono::seconds(20)))
        << first_.readAllStandardError().toStdString();

    server.reset();
    ASSERT_TRUE(first_.waitForFinished(20000)) << "still running without its display";

    server = XServer::startOn(number);
    ASSERT_TRUE(server);
    start(again_, server->name());
    ASSERT_TRUE(waitUntil([&] { return logCount(", OPEN: COM1 ") == 2 || again_.state() == QProcess::NotRunning; },
                          std::chrono::seconds(20)))
        << again_.readAllStandardError().toStdString();
    EXPECT_EQ(again_.state(), QProcess::Running) << again_.readAllStandardError().toStdString();
    EXPECT_EQ(logCount("    Success"), 2u);
    EXPECT_EQ(logCount("Application already in use"), 0u);
}

}  // namespace

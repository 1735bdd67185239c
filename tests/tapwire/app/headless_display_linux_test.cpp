// "tapwire --headless" typing through X11 outlives its X server: the user logs out and in again,
// the display manager starts a new server on the same display. Reading and logging go on, the
// readings that come meanwhile wait, and once a server is there again (checked once a second)
// they are typed into it, in order.
//
// Each server accepts only the clients that hold its cookie (-auth), as a display manager's
// servers do: Tapwire is given the new server's cookie only once the receiver window there has
// the focus, so nothing it types can go anywhere else, whatever the moment it connects.
#include <gtest/gtest.h>

#include <QProcess>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>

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

// An authority file (the format of ~/.Xauthority) with one MIT-MAGIC-COOKIE-1 for every
// display of any host, written whole through a rename so that a reader never sees half of it.
void writeAuthority(const fs::path &file, const std::string &cookie) {
    const auto field = [](std::string &out, const std::string &bytes) {
        out += static_cast<char>((bytes.size() >> 8) & 0xFF);
        out += static_cast<char>(bytes.size() & 0xFF);
        out += bytes;
    };
    std::string entry = "\xFF\xFF";  // FamilyWild
    field(entry, "");
    field(entry, "");
    field(entry, "MIT-MAGIC-COOKIE-1");
    field(entry, cookie);
    const fs::path temporary = file.string() + ".new";
    std::ofstream(temporary, std::ios::binary) << entry;
    fs::rename(temporary, file);
}

std::string newCookie() {
    static std::mt19937 random{std::random_device{}()};
    std::string cookie(16, '\0');
    for (char &c : cookie) c = static_cast<char>(random() & 0xFF);
    return cookie;
}

class HeadlessDisplayTest : public DevsimTest {
protected:
    void SetUp() override {
        DevsimTest::SetUp();
        folder_ = tapwire::test::makeAppFolder(portsDir(), {.startWith = "", .endWith = "<13>", .autoStart = 0,
                                                            .duplicateDelay = 0, .equipment = {{"COM1", "13&10"}}});
        auth_ = fs::path(portsDir()) / "auth";
        fs::create_directories(auth_);
    }
    void TearDown() override {
        if (tapwire_.state() != QProcess::NotRunning) {
            tapwire_.kill();
            tapwire_.waitForFinished(5000);
        }
        receiver_.reset();  // before its server: a receiver of a server gone would end this process
        server_.reset();
        if (previousAuthority_) setenv("XAUTHORITY", previousAuthority_->c_str(), 1);
        else unsetenv("XAUTHORITY");
        DevsimTest::TearDown();
    }

    // A server whose cookie is in `serverFile`, and a receiver window on it with the focus.
    bool startSession(const std::string &cookie, const fs::path &serverFile, int number = 0) {
        writeAuthority(serverFile, cookie);
        if (!previousAuthority_) {
            const char *was = std::getenv("XAUTHORITY");
            previousAuthority_ = was ? was : "";
        }
        setenv("XAUTHORITY", serverFile.c_str(), 1);  // this process's own clients
        std::string error;
        const std::vector<std::string> args = {"-auth", serverFile.string()};
        server_ = number == 0 ? XServer::start(error, args) : XServer::startOn(number, args);
        if (!server_) return false;
        receiver_ = Receiver::open(server_->name(), error);
        return receiver_ != nullptr;
    }
    std::string log() const { return tapwire::test::logFilesOf(folder_); }
    bool logHas(const std::string &text) const { return log().find(text) != std::string::npos; }

    fs::path folder_, auth_;
    std::optional<std::string> previousAuthority_;
    std::unique_ptr<XServer> server_;
    std::unique_ptr<Receiver> receiver_;
    QProcess tapwire_;
};

TEST_F(HeadlessDisplayTest, OutlivesItsXServerAndTypesWhatItHeldIntoTheNextOne) {
    devsim::Device &scanner = device(0);
    const fs::path tapwireAuthority = auth_ / "tapwire";
    const std::string firstCookie = newCookie();
    ASSERT_TRUE(startSession(firstCookie, auth_ / "server1"));
    writeAuthority(tapwireAuthority, firstCookie);
    const int display = server_->number();

    QProcessEnvironment env = tapwire::test::tapwireEnvironment(portsDir(), server_->name());
    env.insert("XAUTHORITY", QString::fromStdString(tapwireAuthority.string()));
    tapwire_.setProcessEnvironment(env);
    tapwire_.setWorkingDirectory(QString::fromStdString(folder_.string()));
    tapwire_.start(TAPWIRE_HEADLESS_ONLY_EXE, {"--headless", "--keyboard=x11"});
    ASSERT_TRUE(tapwire_.waitForStarted(5000));
    ASSERT_TRUE(waitUntil([&] { return logHas(",Start reading serial port\r\n"); }, std::chrono::seconds(20))) << log();
    ASSERT_TRUE(logHas("Keyboard output: X11 display")) << log();

    scanner.sendLine("ONE");
    ASSERT_TRUE(waitUntil([&] { return receiver_->typed() == "ONE<Return>"; }, std::chrono::seconds(10)))
        << receiver_->keys();

    // The session ends: the server goes, and the readings of the meantime wait.
    receiver_.reset();
    server_.reset();
    scanner.sendLine("TWO");
    scanner.sendLine("THREE");
    ASSERT_TRUE(waitUntil([&] { return logHas(",Read: THREE\r\n") && logHas("keyboard output is lost"); },
                          std::chrono::seconds(10)))
        << log();
    EXPECT_EQ(tapwire_.state(), QProcess::Running) << tapwire_.readAllStandardError().toStdString();

    // A new session on the same display, with a cookie of its own: Tapwire may connect only once
    // the window that is to receive the keys has the focus there.
    const std::string secondCookie = newCookie();
    ASSERT_TRUE(startSession(secondCookie, auth_ / "server2", display));
    ASSERT_TRUE(receiver_->focused());
    writeAuthority(tapwireAuthority, secondCookie);
    ASSERT_TRUE(waitUntil([&] { return receiver_->typed() == "TWO<Return>THREE<Return>"; }, std::chrono::seconds(10)))
        << receiver_->keys() << "\n" << log();
    scanner.sendLine("FOUR");
    ASSERT_TRUE(waitUntil([&] { return receiver_->typed() == "TWO<Return>THREE<Return>FOUR<Return>"; },
                          std::chrono::seconds(10)))
        << receiver_->keys();
    EXPECT_TRUE(logHas("Typing resumed: the keyboard output is back")) << log();
    EXPECT_EQ(tapwire::test::logFilesOf(folder_).find("Typing paused"), log().rfind("Typing paused"))
        << "the loss is logged once";

    tapwire_.terminate();
    ASSERT_TRUE(tapwire_.waitForFinished(10000));
    EXPECT_EQ(tapwire_.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(tapwire_.exitCode(), 0);
}

}  // namespace

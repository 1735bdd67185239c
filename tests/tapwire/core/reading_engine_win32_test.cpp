// The reading engine on Windows: a scanner behind a COM port that is unplugged while it is read
// and plugged in again. Windows lists no file for \\.\COMn, and a port need not be in the system's
// lists (Wine's ports never are): the watch finds the device back by opening the port, and says
// nothing while that fails. The scanner is the pseudo-terminal that scripts/test-windows.sh serves
// as QEL_WINE_UNPLUGGING_SCANNER_PORT (tests/wine/serial_peers.py): it unplugs itself on the byte
// 0x04 and is plugged in again, behind the same COM link, about 0.3 s later.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "qel/serial.h"
#include "runtime/message.h"
#include "tapwire/core/reading_engine.h"
#include "tests/support/wine_serial_ports.h"
#include "tests/tapwire/core/core_test_rows.h"

namespace {

using namespace std::chrono_literals;

class ReadingEngineWin32 : public ::testing::Test {
protected:
    void SetUp() override {
        port_ = qel::test::winePort("QEL_WINE_UNPLUGGING_SCANNER_PORT");
        reading_ = qel::test::winePort("QEL_WINE_SCANNER_READING");
        ASSERT_FALSE(port_.empty() || reading_.empty()) << "run through scripts/test-windows.sh";
        ASSERT_TRUE(peers_.held());
        ASSERT_TRUE(scannerThere()) << port_ << " did not come back from an earlier test";
        // A message box, from Tapwire's side or from the library's (one runtime, one hook), is
        // counted instead of shown.
        previousHook_ = rt::setMessageHook([this](const rt::Message &) {
            ++messages_;
            return rt::Answer::Ok;
        });
        engine_.typeReading = [this](std::string_view r) {
            typed_.emplace_back(r);
            return true;
        };
    }
    void TearDown() override {
        if (engine_.active()) engine_.stopReading(0);
        rt::setMessageHook(previousHook_);
    }
    // Delivers what the reading thread found, as the window's thread would, until `done` (bounded).
    template <class Done>
    bool deliverUntil(Done done, std::chrono::milliseconds bound = 10s) {
        const auto end = std::chrono::steady_clock::now() + bound;
        for (;;) {
            engine_.deliverWaiting();
            if (done()) return true;
            if (std::chrono::steady_clock::now() >= end) return false;
            std::this_thread::sleep_for(10ms);
        }
    }
    // An earlier test may have unplugged the scanner a moment ago: waits (bounded) until the port
    // opens.
    bool scannerThere() const {
        const std::wstring path = L"\\\\.\\" + std::wstring(port_.begin(), port_.end());
        const auto end = std::chrono::steady_clock::now() + 5s;
        for (;;) {
            HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
            if (h != INVALID_HANDLE_VALUE) {
                CloseHandle(h);
                return true;
            }
            if (std::chrono::steady_clock::now() >= end) return false;
            std::this_thread::sleep_for(20ms);
        }
    }
    bool logged(const std::string &text) const { return log_.display().find(text) != std::string::npos; }

    qel::test::SerialPeersLock peers_;  // the scanner is one test's at a time
    std::string port_;
    std::string reading_;
    std::atomic<int> messages_{0};
    rt::MessageHook previousHook_;
    tapwire::Settings settings_;
    tapwire::ActivityLog log_{"unused"};  // logging stays off: nothing is written there
    tapwire::ReadingEngine engine_{settings_, log_};
    std::vector<std::string> typed_;
};

TEST_F(ReadingEngineWin32, AnUnpluggedScannerIsReadAgainOnceBackWithoutAWordMeanwhile) {
    const tapwire::PortRow row = activeRow(port_, "Standard", "13");
    settings_.qparaPc = {row};
    engine_.startReading(0);
    ASSERT_TRUE(engine_.portOpen(row.portAdr)) << log_.display();
    ASSERT_TRUE(deliverUntil([&] { return !typed_.empty(); })) << log_.display();
    EXPECT_EQ(typed_.front(), reading_);

    // The scanner unplugs itself: its pseudo-terminal goes, and a new one takes the COM link.
    ASSERT_NE(SEND_COM_CHAR(row.portAdr, qel::test::kHangupByte), 0);
    const std::string lost = "Port lost: " + port_ + " (unplugged, or the device closed the line)";
    ASSERT_TRUE(deliverUntil([&] { return logged(lost); })) << log_.display();
    const size_t typedBefore = typed_.size();
    const std::string back = "Port back: " + port_ + " (plugged in again); reading it again";
    ASSERT_TRUE(deliverUntil([&] { return logged(back); })) << log_.display();
    ASSERT_TRUE(deliverUntil([&] { return typed_.size() > typedBefore; })) << log_.display();
    EXPECT_EQ(typed_.back(), reading_);
    EXPECT_TRUE(engine_.active());

    // While the device was away, the opens that failed said nothing: no box, and no line between
    // the loss and the return (the display is newest first).
    EXPECT_EQ(messages_.load(), 0);
    const std::string &d = log_.display();
    const size_t backAt = d.find(back), lostAt = d.find(lost);
    ASSERT_LT(backAt, lostAt);
    const size_t afterBack = d.find("\r\n", backAt) + 2;
    const size_t lostLine = d.rfind("\r\n", lostAt) + 2;
    EXPECT_EQ(afterBack, lostLine) << d;
    EXPECT_EQ(lostAt, d.rfind("Port lost")) << "said once";
    EXPECT_EQ(backAt, d.rfind("Port back")) << "said once";
}


}  // namespace

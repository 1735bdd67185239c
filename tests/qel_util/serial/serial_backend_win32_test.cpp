// The serial layer on the Win32 backend, against pseudo-terminals that Wine shows as COM ports
// (tests/wine/serial_peers.py): opening, the line, exact bytes through a loopback, the bounded
// waits, waitAny with a waker, interrupt, flush, the counts and a device that goes away.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "qel_util/serial/serial_backend.h"
#include "qel_util/serial/serial_layer.h"
#include "qel_util/serial/serial_win32.h"
#include "runtime/port_map.h"
#include "tests/support/wine_serial_ports.h"

namespace {

namespace com = qel::com;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The layer's port number of a COM name ("COM7" -> 6); -1 for no name.
int portOf(const std::string &comName) {
    auto n = rt::ports::portNumberOf(comName);
    return n ? *n : -1;
}

// A port no device stands behind.
constexpr int kMissing = 249;  // COM250

TEST(SerialWin32OpenCodes, WindowsErrorsMapToOpenCodes) {
    struct Case {
        DWORD error;
        int code;
    };
    const Case cases[] = {
        {ERROR_FILE_NOT_FOUND, com::kInvalidPort},   {ERROR_PATH_NOT_FOUND, com::kInvalidPort},
        {ERROR_INVALID_NAME, com::kInvalidPort},     {ERROR_BAD_PATHNAME, com::kInvalidPort},
        {ERROR_DEVICE_NOT_CONNECTED, com::kInvalidPort},
        {ERROR_GEN_FAILURE, com::kNoUart},           {ERROR_NOT_READY, com::kNoUart},
        {ERROR_ACCESS_DENIED, com::kInUseElsewhere}, {ERROR_SHARING_VIOLATION, com::kInUseElsewhere},
        {ERROR_BUSY, com::kInUseElsewhere},          {ERROR_NOT_ENOUGH_MEMORY, com::kOutOfMemory},
        {ERROR_OUTOFMEMORY, com::kOutOfMemory},      {ERROR_WRITE_PROTECT, com::kCannotOpen},
        {ERROR_TOO_MANY_OPEN_FILES, com::kCannotOpen},
    };
    for (const Case &c : cases)
        EXPECT_EQ(com::win32::openCodeForError(c.error), c.code) << "error " << c.error;
}

class SerialWin32 : public ::testing::Test {
protected:
    void SetUp() override {
        echo_ = qel::test::winePort("QEL_WINE_ECHO_PORT");
        echo2_ = qel::test::winePort("QEL_WINE_ECHO_PORT2");
        hangup_ = qel::test::winePort("QEL_WINE_HANGUP_PORT");
        silent_ = qel::test::winePort("QEL_WINE_SILENT_PORT");
        ASSERT_FALSE(echo_.empty() || echo2_.empty() || hangup_.empty() || silent_.empty())
            << "the serial peers are not running: run the Windows tests with "
               "scripts/test-windows.sh";
        ASSERT_TRUE(lock_.held());
        // The ports are the system's COM names, not a port-map folder's.
        ASSERT_EQ(::_putenv_s("QEL_PORTS_DIR", ""), 0);
        kEcho = portOf(echo_);
        kEcho2 = portOf(echo2_);
        kHangup = portOf(hangup_);
        kSilent = portOf(silent_);
    }

    void TearDown() override {
        for (int port : {kEcho, kEcho2, kHangup, kSilent}) com::close(port, 0);
    }

    void openAt9600(int port) {
        ASSERT_EQ(com::open(port, {}), com::kOpened) << "port " << port;
        ASSERT_EQ(com::setLine(port, 9600, 0, 8, 1), com::kLineSet);
        // The peers keep their side open between tests: what an earlier test left unread goes.
        ASSERT_EQ(com::flush(port), 0);
    }

    // Reads until n bytes have come or 5 s have passed, waiting on the port in between.
    static std::string readBytes(int port, size_t n) {
        std::string got;
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (got.size() < n && std::chrono::steady_clock::now() < deadline) {
            char buffer[512];
            const int r = com::read(port, buffer, static_cast<int>(std::min(sizeof buffer, n - got.size())));
            if (r > 0) got.append(buffer, static_cast<size_t>(r));
            else if (com::wait(port, 200) == rt::WaitResult::Closed) break;
        }
        return got;
    }

    // Waits until count() reports n bytes (or 5 s pass).
    static int countReaching(int port, int n) {
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (com::count(port) < n && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
        return com::count(port);
    }

    std::string echo_, echo2_, hangup_, silent_;
    int kEcho = -1, kEcho2 = -1, kHangup = -1, kSilent = -1;  // the layer's port numbers
    qel::test::SerialPeersLock lock_;
};

TEST_F(SerialWin32, OpenCodesOfThePorts) {
    EXPECT_EQ(com::open(kMissing, {}), com::kInvalidPort);
    EXPECT_FALSE(com::isOpen(kMissing));
    ASSERT_EQ(com::open(kEcho, {}), com::kOpened);
    EXPECT_EQ(com::open(kEcho, {}), com::kInUseHere);
    com::close(kEcho, 0);
    EXPECT_EQ(com::open(kEcho, {}), com::kOpened);
}

TEST_F(SerialWin32, TheBackendKnowsADeviceUnderEachOfItsNames) {
    namespace backend = qel::com::backend;
    com::LineRequest line;
    line.dataBits = 8;
    line.stopBits = 1;
    line.raw = true;
    auto nobody = [](uint64_t) { return false; };
    backend::Opened first = backend::open(qel::test::devicePath(echo_), line, nobody);
    ASSERT_EQ(first.code, com::kOpened);
    ASSERT_TRUE(first.device);
    std::string lower = echo_;
    for (char &c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Asked before opening: the exclusive open would refuse it as held by another program.
    for (const std::string &name : {qel::test::devicePath(echo_), qel::test::devicePath(lower),
                                    "\\\\?\\" + echo_}) {
        SCOPED_TRACE(name);
        backend::Opened again = backend::open(name, line, [&](uint64_t id) { return id == first.identity; });
        EXPECT_EQ(again.code, com::kInUseHere);
        EXPECT_FALSE(again.device);
    }
    // Another port is another device.
    EXPECT_EQ(backend::open(qel::test::devicePath(echo2_), line,
                            [&](uint64_t id) { return id == first.identity; }).code,
              com::kOpened);

    // An ordinary file opens, but is no serial port; a name without a device is no port.
    char temp[MAX_PATH + 1] = "";
    ASSERT_GT(::GetTempPathA(sizeof temp, temp), 0u);
    const fs::path file = fs::path(temp) / ("qel-not-a-port-" + std::to_string(::GetCurrentProcessId()));
    FILE *f = std::fopen(file.string().c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    EXPECT_EQ(backend::open(file.string(), line, nobody).code, com::kInvalidPort);
    fs::remove(file);
    EXPECT_EQ(backend::open("\\\\.\\COM250", line, nobody).code, com::kInvalidPort);
}

TEST_F(SerialWin32, LineSettingsReadBackFromTheDevice) {
    struct Case {
        int32_t baud, parity, dataBits, stopBits;
        BYTE stopBitsHeld;
    };
    // A pseudo-terminal keeps 8 data bits and no parity whatever it is asked: those are only
    // asked here, not read back.
    const Case cases[] = {
        {9600, 0, 8, 1, ONESTOPBIT},
        {19200, 0, 8, 2, TWOSTOPBITS},
        {115200, 2, 8, 1, ONESTOPBIT},
        {4800, 1, 7, 1, ONESTOPBIT},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.baud);
        ASSERT_EQ(com::open(kEcho, {}), com::kOpened);
        EXPECT_EQ(com::setLine(kEcho, c.baud, c.parity, c.dataBits, c.stopBits), com::kLineSet);
        com::close(kEcho, 0);

        // The line stays with the device: another open reads it back.
        HANDLE h = ::CreateFileA(qel::test::devicePath(echo_).c_str(), GENERIC_READ | GENERIC_WRITE,
                                 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE) << ::GetLastError();
        DCB dcb{};
        dcb.DCBlength = sizeof dcb;
        EXPECT_TRUE(::GetCommState(h, &dcb));
        EXPECT_EQ(dcb.BaudRate, static_cast<DWORD>(c.baud));
        EXPECT_EQ(dcb.StopBits, c.stopBitsHeld);
        EXPECT_EQ(dcb.ByteSize, 8);
        EXPECT_TRUE(dcb.fBinary);
        EXPECT_FALSE(dcb.fOutX);
        EXPECT_FALSE(dcb.fInX);
        EXPECT_FALSE(dcb.fOutxCtsFlow);
        ::CloseHandle(h);
    }
    // Outside what the layer knows, nothing reaches the device.
    ASSERT_EQ(com::open(kEcho, {}), com::kOpened);
    EXPECT_EQ(com::setLine(kEcho, 9600, 3, 8, 1), com::kLineInvalid);
    EXPECT_EQ(com::setLine(kEcho, 9600, 0, 8, 3), com::kLineInvalid);
}

TEST_F(SerialWin32, EveryByteValueComesBackExactly) {
    openAt9600(kEcho);
    std::string all;
    for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
    all += all;  // twice: more than one read's worth, in order
    ASSERT_EQ(com::writeText(kEcho, all), static_cast<int>(all.size()));
    EXPECT_EQ(readBytes(kEcho, all.size()), all);
    // Nothing more than was sent.
    EXPECT_EQ(com::wait(kEcho, 100), rt::WaitResult::TimedOut);
    EXPECT_EQ(com::readByte(kEcho), -1);
}

TEST_F(SerialWin32, AWaitEndsAtItsBoundOrOnTheFirstByte) {
    openAt9600(kSilent);
    openAt9600(kEcho);
    // Nothing sent: the wait takes its time, and not the processor's.
    FILETIME created, exited, kernelBefore, userBefore, kernelAfter, userAfter;
    ASSERT_TRUE(::GetProcessTimes(::GetCurrentProcess(), &created, &exited, &kernelBefore, &userBefore));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(com::wait(kSilent, 600), rt::WaitResult::TimedOut);
    const auto waited = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(::GetProcessTimes(::GetCurrentProcess(), &created, &exited, &kernelAfter, &userAfter));
    EXPECT_GE(waited, 550ms);
    auto ticks = [](const FILETIME &t) {
        return (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    };
    const uint64_t cpu100ns = ticks(kernelAfter) - ticks(kernelBefore) + ticks(userAfter) -
                              ticks(userBefore);
    EXPECT_LT(cpu100ns, 3000000u) << "a 0.6 s wait used " << cpu100ns / 10000 << " ms of CPU";

    // A byte that arrives during the wait ends it, and is there to read.
    std::thread sender([this] {
        std::this_thread::sleep_for(150ms);
        com::writeByte(kEcho, 'k');
    });
    EXPECT_EQ(com::wait(kEcho, 10000), rt::WaitResult::Readable);
    sender.join();
    EXPECT_EQ(com::count(kEcho), 1);
    EXPECT_EQ(com::readByte(kEcho), 'k');
    EXPECT_EQ(com::readByte(kEcho), -1);
}

TEST_F(SerialWin32, BytesCaughtByAWaitComeFirstAndInOrder) {
    openAt9600(kEcho);
    ASSERT_EQ(com::writeText(kEcho, "first"), 5);
    ASSERT_EQ(com::wait(kEcho, 5000), rt::WaitResult::Readable);
    ASSERT_EQ(countReaching(kEcho, 5), 5);
    ASSERT_EQ(com::writeText(kEcho, "-second"), 7);
    ASSERT_EQ(countReaching(kEcho, 12), 12);
    char buffer[3];
    EXPECT_EQ(com::read(kEcho, buffer, 3), 3);
    EXPECT_EQ(std::string(buffer, 3), "fir");
    EXPECT_EQ(readBytes(kEcho, 9), "st-second");
}

TEST_F(SerialWin32, WaitAnyFindsThePortThatCanBeReadAndEndsOnAWake) {
    openAt9600(kEcho);
    openAt9600(kEcho2);
    openAt9600(kSilent);
    const int ports[] = {kSilent, kEcho, kEcho2};
    rt::Waker wake;

    // Woken from another thread: nothing is ready.
    std::thread waker([&] {
        std::this_thread::sleep_for(100ms);
        wake.wake();
    });
    EXPECT_TRUE(com::waitAny(ports, -1, wake).empty());
    waker.join();
    wake.clear();

    ASSERT_TRUE(com::writeByte(kEcho2, 'b'));
    auto ready = com::waitAny(ports, 5000, wake);
    ASSERT_EQ(ready.size(), 1u);
    EXPECT_EQ(ready[0].port, kEcho2);
    EXPECT_FALSE(ready[0].lost);
    EXPECT_EQ(com::readByte(kEcho2), 'b');

    // Nothing: the bound ends it.
    EXPECT_TRUE(com::waitAny(ports, 150, wake).empty());

    // Two ports with bytes: both, in the order given.
    ASSERT_TRUE(com::writeByte(kEcho, 'a'));
    ASSERT_TRUE(com::writeByte(kEcho2, 'c'));
    ASSERT_EQ(countReaching(kEcho, 1), 1);
    ASSERT_EQ(countReaching(kEcho2, 1), 1);
    ready = com::waitAny(ports, 5000, wake);
    ASSERT_EQ(ready.size(), 2u);
    EXPECT_EQ(ready[0].port, kEcho);
    EXPECT_EQ(ready[1].port, kEcho2);
}

TEST_F(SerialWin32, InterruptEndsAWaitAsALostLine) {
    openAt9600(kEcho);
    openAt9600(kSilent);
    std::thread other([this] {
        std::this_thread::sleep_for(100ms);
        com::interrupt(kSilent);
    });
    EXPECT_EQ(com::wait(kSilent, 20000), rt::WaitResult::Closed);
    other.join();
    EXPECT_EQ(com::ready(kSilent), com::kReadyLineLost);
    EXPECT_EQ(com::ready(kEcho), QEL_READY_CTS | QEL_READY_DSR);  // the other port is untouched

    // waitAny on a port interrupted during the wait.
    com::close(kSilent, 0);
    openAt9600(kSilent);
    const int ports[] = {kEcho, kSilent};
    rt::Waker wake;
    std::thread again([this] {
        std::this_thread::sleep_for(100ms);
        com::interrupt(kSilent);
    });
    auto ready = com::waitAny(ports, 20000, wake);
    again.join();
    ASSERT_EQ(ready.size(), 1u);
    EXPECT_EQ(ready[0].port, kSilent);
    EXPECT_TRUE(ready[0].lost);
}

TEST_F(SerialWin32, FlushDiscardsWhatWaitsEvenAByteAWaitCaught) {
    openAt9600(kEcho);
    ASSERT_EQ(com::writeText(kEcho, "abc"), 3);
    ASSERT_EQ(countReaching(kEcho, 3), 3);
    EXPECT_EQ(com::flush(kEcho), 0);
    EXPECT_EQ(com::count(kEcho), 0);
    EXPECT_EQ(com::readByte(kEcho), -1);

    // A wait leaves a read pending that catches the next byte: flushed with the rest.
    ASSERT_TRUE(com::writeByte(kEcho, 'z'));
    ASSERT_EQ(com::wait(kEcho, 5000), rt::WaitResult::Readable);
    EXPECT_EQ(com::count(kEcho), 1);
    EXPECT_EQ(com::flush(kEcho), 0);
    EXPECT_EQ(com::count(kEcho), 0);
    EXPECT_EQ(com::readByte(kEcho), -1);
    // And the port reads on afterwards.
    ASSERT_TRUE(com::writeByte(kEcho, 'y'));
    EXPECT_EQ(readBytes(kEcho, 1), "y");
    EXPECT_EQ(com::flush(kMissing), 1);
}

TEST_F(SerialWin32, StatusCountsAndModemLines) {
    openAt9600(kEcho);
    // A pseudo-terminal has no modem lines (GetCommModemStatus fails): it counts as ready.
    EXPECT_EQ(com::ready(kEcho), QEL_READY_CTS | QEL_READY_DSR);
    ASSERT_EQ(com::writeText(kEcho, "12345"), 5);
    EXPECT_EQ(countReaching(kEcho, 5), 5);
    EXPECT_EQ(readBytes(kEcho, 2).size(), 2u);
    auto c = com::counters(kEcho);
    ASSERT_TRUE(c.has_value());
    EXPECT_EQ(c->bytesOut, 5u);
    EXPECT_EQ(c->bytesIn, 2u);
    EXPECT_EQ(c->readFailures, 0u);
    EXPECT_EQ(c->framingErrors + c->parityErrors + c->overruns + c->breaks, 0u);
    EXPECT_EQ(com::count(kEcho), 3);
    EXPECT_EQ(com::count(kMissing), 0);
}

TEST_F(SerialWin32, AnUnpluggedDeviceIsALostLine) {
    openAt9600(kHangup);
    ASSERT_TRUE(com::writeByte(kHangup, 'a'));
    EXPECT_EQ(readBytes(kHangup, 1), "a");
    EXPECT_EQ(com::ready(kHangup), QEL_READY_CTS | QEL_READY_DSR);

    // The peer unplugs the device on this byte; the wait in progress sees it.
    ASSERT_TRUE(com::writeByte(kHangup, qel::test::kHangupByte));
    EXPECT_EQ(com::wait(kHangup, 10000), rt::WaitResult::Closed);
    EXPECT_EQ(com::ready(kHangup), com::kReadyLineLost);
    char buffer[8];
    EXPECT_EQ(com::read(kHangup, buffer, sizeof buffer), 0);
    const int ports[] = {kHangup};
    rt::Waker wake;
    auto ready = com::waitAny(ports, 10000, wake);
    ASSERT_EQ(ready.size(), 1u);
    EXPECT_TRUE(ready[0].lost);
    com::close(kHangup, 0);

    // Plugged in again: the port opens and carries bytes.
    int code = com::kInvalidPort;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while ((code = com::open(kHangup, {})) != com::kOpened && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(50ms);
    ASSERT_EQ(code, com::kOpened);
    ASSERT_EQ(com::setLine(kHangup, 9600, 0, 8, 1), com::kLineSet);
    ASSERT_TRUE(com::writeByte(kHangup, 'b'));
    EXPECT_EQ(readBytes(kHangup, 1), "b");
}

}  // namespace

// A scanner that keeps sending, as a user holding the trigger does, read through the exported
// calls Tapwire makes: every reading comes whole, and the line is never taken for lost. The
// scanner is a pseudo-terminal served by tests/wine/serial_peers.py (QEL_WINE_SCANNER_PORT).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "qel/serial.h"
#include "tests/support/wine_serial_ports.h"

namespace {

TEST(ScannerStreamWindows, ReadingsArriveWholeAndTheLineStaysUp) {
    qel::test::SerialPeersLock peers;  // the scanner is one test's at a time
    const char *name = std::getenv("QEL_WINE_SCANNER_PORT");
    const char *expected = std::getenv("QEL_WINE_SCANNER_READING");
    ASSERT_TRUE(name && expected) << "run through scripts/test-windows.sh";
    const int16_t port = static_cast<int16_t>(std::atoi(name + 3) - 1);
    char message[200] = "";
    ASSERT_EQ(QEL_INIT_COM(port, 0, 9600, 8, "None", 4, "1", 1, 0, 2, message, sizeof message, nullptr, 0), QEL_COM_OPENED)
        << message;
    char pending[1000] = "";
    char result[1001];
    int readings = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < end) {
        ASSERT_NE(THEDEVICEISREADY(port), QEL_READY_LINE_LOST) << "after " << readings << " readings";
        QEL_READ_COM(port, "Standard", 8, "13", 2, 2, pending, sizeof pending, result, sizeof result);
        const std::string reading(result);
        if (!reading.empty()) {
            // The first may be the tail of what waited before the port was opened.
            if (readings > 0) {
                EXPECT_EQ(reading.substr(0, reading.find_last_not_of(' ') + 1), expected);
            }
            ++readings;
        }
        QEL_WAIT_COM(&port, nullptr, 1, 300);
    }
    QEL_CLOSE_COM(port, 0);
    EXPECT_GE(readings, 4);
}

}  // namespace

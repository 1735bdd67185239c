// Opening ports through the C ABI against simulated devices.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "qel/serial.h"
#include "qel_util/serial/serial_layer.h"
#include "tests/support/devsim_fixture.h"

namespace {

using qel::com::lastLineRequest;

// Fixture for opening ports. device(n) creates a simulated device, and init wraps QEL_INIT_COM
// with defaults, writing into message_.
class PortOpen : public DevsimTest {
protected:
    // Lengths come from strlen, so every string passed must be non-null. The defaults are no
    // parity, one stop bit, 8 data bits, 9600 baud, flow 0, language 2 (English messages) and no
    // debug file.
    int16_t init(int16_t port, const char *parity = "None", const char *stopBits = "1",
                 int32_t dataBits = 8, int32_t baud = 9600, int32_t flow = 0, int32_t language = 2,
                 const char *debugFile = "") {
        return QEL_INIT_COM(port, 0, baud, dataBits, parity, static_cast<int32_t>(strlen(parity)),
                            stopBits, static_cast<int32_t>(strlen(stopBits)), flow, language,
                            message_, sizeof message_, debugFile,
                            static_cast<int32_t>(strlen(debugFile)));
    }
    void TearDown() override {
        // Ports 0 to 7 are closed before the base teardown, so a test that stops midway leaves no
        // port open for the next one.
        for (int16_t p = 0; p < 8; ++p) QEL_CLOSE_COM(p, 0);
        DevsimTest::TearDown();
    }
    // Starts as "untouched" so a test can tell that a successful open left the message alone.
    char message_[500] = "untouched";
};

TEST_F(PortOpen, SuccessConfiguresTheLineAndLeavesTheMessage) {
    device(2);
    ASSERT_EQ(init(2, "Even", "2", 7, 19200), QEL_COM_OPENED);
    EXPECT_STREQ(message_, "untouched");
    // Returns the line settings last requested for the port, or an empty result when none were,
    // hence the ASSERT_TRUE.
    auto line = lastLineRequest(2);
    ASSERT_TRUE(line);
    EXPECT_EQ(line->speed, 19200u);
    // "Even" maps to driver parity code 2, and the line is always requested raw.
    EXPECT_EQ(line->parity, 2);
    EXPECT_EQ(line->dataBits, 7);
    EXPECT_EQ(line->stopBits, 2);
    EXPECT_TRUE(line->raw);
    EXPECT_FALSE(line->hardwareFlow);
    EXPECT_FALSE(line->xonXoff);
}

// parity and flow are the caller's inputs; expectedParity, hardware and xonXoff are what the line
// request must show.
struct ParityFlowRow {
    const char *parity;
    int32_t flow;
    int expectedParity;
    bool hardware;
    bool xonXoff;
};

class ParityAndFlow : public PortOpen, public ::testing::WithParamInterface<ParityFlowRow> {};

TEST_P(ParityAndFlow, MapToDriverCodesAndFlags) {
    const ParityFlowRow &row = GetParam();
    device(0);
    ASSERT_EQ(init(0, row.parity, "1", 8, 9600, row.flow), QEL_COM_OPENED);
    auto line = lastLineRequest(0);
    ASSERT_TRUE(line);
    EXPECT_EQ(line->parity, row.expectedParity);
    EXPECT_EQ(line->hardwareFlow, row.hardware);
    EXPECT_EQ(line->xonXoff, row.xonXoff);
}

// None, Odd and Even map to 0, 1 and 2, while Mark, Space and wrong case fall back to 0. Flow 1
// turns on XON/XOFF and flow 2 hardware flow; 0, 3 and -1 turn on neither.
INSTANTIATE_TEST_SUITE_P(
    Table, ParityAndFlow,
    ::testing::Values(ParityFlowRow{"None", 0, 0, false, false},
                      ParityFlowRow{"Odd", 1, 1, false, true},
                      ParityFlowRow{"Even  ", 2, 2, true, false},  // trailing blanks ignored
                      ParityFlowRow{"Mark", 3, 0, false, false},
                      ParityFlowRow{"Space", 0, 0, false, false},
                      ParityFlowRow{"EVEN", 0, 0, false, false},   // exact case only
                      ParityFlowRow{"none", -1, 0, false, false}));

TEST_F(PortOpen, MissingDeviceIsAnInvalidPortInBothLanguages) {
    // Port 5 has no simulated device, so the open fails with code 4 after the message prefix.
    EXPECT_EQ(init(5), QEL_COM_INVALID_PORT);
    EXPECT_STREQ(message_, "COM initialization error: 4|Invalid port");
    // Language 1 gives the same code with the French message.
    EXPECT_EQ(init(5, "None", "1", 8, 9600, 0, 1), QEL_COM_INVALID_PORT);
    EXPECT_STREQ(message_, "Probl\xE8me d'initialisation du COM. Erreur : 4|Port invalide");
    // Negative and extreme indices are refused as invalid ports like a missing device.
    for (int16_t bad : {int16_t{-1}, int16_t{-32768}, int16_t{32767}}) {
        EXPECT_EQ(init(bad), QEL_COM_INVALID_PORT) << bad;
    }
}

TEST_F(PortOpen, SecondOpenInThisProcessIsRefusedAndLeavesTheFirstOpen) {
    devsim::Device &dev = device(1);
    ASSERT_EQ(init(1, "None", "1", 8, 19200), QEL_COM_OPENED);
    // The port is already held by this process, so the refusal is code 6 whatever settings the
    // second request carries.
    EXPECT_EQ(init(1, "Odd", "2", 7, 9600, 0, 2), QEL_COM_ALREADY_OPEN);
    EXPECT_STREQ(message_, "COM initialization error: 6|Port already in use by the application");
    // The refused attempt neither closed nor reconfigured the port the first open holds.
    ASSERT_TRUE(qel::com::isOpen(1));
    // The line request still shows the first open's 19200 and no parity.
    EXPECT_EQ(lastLineRequest(1)->speed, 19200u);
    EXPECT_EQ(lastLineRequest(1)->parity, 0);
    dev.send("K");
    ASSERT_EQ(qel::com::wait(1, 2000), rt::WaitResult::Readable);
    EXPECT_EQ(READ_COM_CHAR(1), 'K');
    EXPECT_EQ(init(1, "None", "1", 8, 9600, 0, 1), QEL_COM_ALREADY_OPEN);  // still held
    EXPECT_STREQ(message_,
                 "Probl\xE8me d'initialisation du COM. Erreur : 6|"
                 "Port d\xE9j\xE0 utilis\xE9 par l'application");
    QEL_CLOSE_COM(1, 0);
    // Only an explicit close by the holder frees the port for a new open.
    EXPECT_EQ(init(1), QEL_COM_OPENED);  // closed by its holder, it opens again
}

TEST_F(PortOpen, SameDeviceUnderTwoNamesIsInUse) {
    device(0);
    ASSERT_EQ(init(0), QEL_COM_OPENED);
    // COM4 is a second map entry for COM1's device.
    ASSERT_EQ(symlink(device(0).devicePath().c_str(), (portsDir() + "/COM4").c_str()), 0);
    // The shared device is detected, so this counts as held by the application rather than by
    // another program.
    EXPECT_EQ(init(3), QEL_COM_ALREADY_OPEN);
    EXPECT_TRUE(qel::com::isOpen(0));  // COM4's failure closes COM4 only
}

TEST_F(PortOpen, DeviceHeldByAnotherProgram) {
    device(0);
    // A second descriptor takes an exclusive non-blocking flock on the device, so the open finds
    // it locked outside the port table and reports code 7.
    int other = ::open(device(0).devicePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(other, 0);
    ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(init(0, "None", "1", 8, 9600, 0, 1), QEL_COM_IN_USE);
    EXPECT_STREQ(message_,
                 "Probl\xE8me d'initialisation du COM. Erreur : 7|"
                 "Port d\xE9j\xE0 utilis\xE9 par une application Windows");
    ::close(other);
    // Closing the other descriptor releases its lock, so the same open now succeeds.
    EXPECT_EQ(init(0), QEL_COM_OPENED);
}

TEST_F(PortOpen, NotASerialDeviceIsAnInvalidPort) {
    const std::string file = portsDir() + "/plain-file";
    std::ofstream(file) << "x";
    // COM2 points at a regular file, so port index 1 opens a file that is not a terminal and is
    // refused as an invalid port.
    ASSERT_EQ(symlink(file.c_str(), (portsDir() + "/COM2").c_str()), 0);
    EXPECT_EQ(init(1), QEL_COM_INVALID_PORT);
}

struct BadLineRow {
    int32_t baud;
    int32_t dataBits;
    const char *stopBits;
};

class BadLine : public PortOpen, public ::testing::WithParamInterface<BadLineRow> {};

TEST_P(BadLine, IsAnInvalidParameterAndClosesThePort) {
    device(0);
    const BadLineRow &row = GetParam();
    // The device exists, so only the line settings cause the refusal: data bits 9 or 4, stop bits
    // "3", "0" or "x", and baud 12345, 0 or -9600.
    EXPECT_EQ(init(0, "None", row.stopBits, row.dataBits, row.baud), QEL_COM_INVALID_PARAMETER);
    EXPECT_STREQ(message_, "COM initialization error: 2|Invalid parameter");
    // The failed configuration leaves the port closed.
    EXPECT_FALSE(qel::com::isOpen(0));
}

INSTANTIATE_TEST_SUITE_P(Table, BadLine,
                         ::testing::Values(BadLineRow{9600, 9, "1"}, BadLineRow{9600, 4, "1"},
                                           BadLineRow{9600, 8, "3"}, BadLineRow{9600, 8, "0"},
                                           BadLineRow{9600, 8, "x"}, BadLineRow{12345, 8, "1"},
                                           BadLineRow{0, 8, "1"}, BadLineRow{-9600, 8, "1"}));

// A pseudo-terminal keeps 8 data bits and no parity whatever it is asked. When a request changes
// nothing else (the simulator's line already runs at that speed, or the port was open before with
// the same speed), the C library reports that as EINVAL although the line is usable.
struct KeptLineRow {
    const char *name;
    int32_t earlierBaud;  // 0: no earlier open; the simulator's line runs at 38400
    const char *parity;
    int32_t dataBits;
    const char *stopBits;
    int32_t baud;
    int expectedParity;
};

// Failure output names the row instead of dumping its fields.
void PrintTo(const KeptLineRow &r, std::ostream *os) { *os << r.name; }

class PseudoTerminalLine : public PortOpen, public ::testing::WithParamInterface<KeptLineRow> {};

TEST_P(PseudoTerminalLine, ParityAndDataBitsItCannotKeepAreNotARefusal) {
    const KeptLineRow &row = GetParam();
    devsim::Device &dev = device(0);
    if (row.earlierBaud != 0) {
        // The first open with the same settings and the close after it leave the line at
        // earlierBaud for the second open.
        ASSERT_EQ(init(0, row.parity, row.stopBits, row.dataBits, row.earlierBaud), QEL_COM_OPENED) << message_;
        QEL_CLOSE_COM(0, 0);
    }
    ASSERT_EQ(init(0, row.parity, row.stopBits, row.dataBits, row.baud), QEL_COM_OPENED) << message_;
    EXPECT_STREQ(message_, "untouched");
    auto line = lastLineRequest(0);
    ASSERT_TRUE(line);
    // The request is compared, not what the pseudo-terminal kept, so 7 data bits and parity read
    // back as asked.
    EXPECT_EQ(line->speed, static_cast<uint32_t>(row.baud));
    EXPECT_EQ(line->parity, row.expectedParity);
    EXPECT_EQ(line->dataBits, row.dataBits);
    EXPECT_EQ(line->stopBits, std::atoi(row.stopBits));
    // Reading a byte shows that the line the open accepted does carry data.
    dev.send("P");
    ASSERT_EQ(qel::com::wait(0, 2000), rt::WaitResult::Readable);
    EXPECT_EQ(READ_COM_CHAR(0), 'P');
}

INSTANTIATE_TEST_SUITE_P(
    Rows, PseudoTerminalLine,
    ::testing::Values(KeptLineRow{"EvenAtTheSimulatorsSpeed", 0, "Even", 8, "1", 38400, 2},
                      KeptLineRow{"OddAtTheSimulatorsSpeed", 0, "Odd", 8, "1", 38400, 1},
                      KeptLineRow{"SevenDataBitsAtTheSimulatorsSpeed", 0, "None", 7, "1", 38400, 0},
                      KeptLineRow{"EvenOpenedAgain", 9600, "Even", 8, "1", 9600, 2},
                      KeptLineRow{"SevenEvenTwoOpenedAgain", 9600, "Even", 7, "2", 9600, 2},
                      KeptLineRow{"OddOpenedAgainAtAnotherSpeed", 9600, "Odd", 8, "1", 115200, 1}),
    [](const auto &row) { return row.param.name; });

TEST_F(PortOpen, StopBitsTextUsesItsWholeNumber) {
    device(0);
    // Surrounding blanks and the fraction are ignored, so " 2.0 " asks for 2 stop bits.
    ASSERT_EQ(init(0, "None", " 2.0 "), QEL_COM_OPENED);
    EXPECT_EQ(lastLineRequest(0)->stopBits, 2);
}

TEST_F(PortOpen, MessageIsCutToTheCallersCapacity) {
    char small[10];
    std::memset(small, '#', sizeof small);
    // Capacity 8 inside a 10-char buffer: 7 characters plus a terminator, so the message reads
    // "COM ini".
    EXPECT_EQ(QEL_INIT_COM(6, 0, 9600, 8, "None", 4, "1", 1, 0, 2, small, 8, nullptr, 0), QEL_COM_INVALID_PORT);
    EXPECT_STREQ(small, "COM ini");
    EXPECT_EQ(small[8], '#');  // nothing past the capacity
    // Null strings and a null message buffer, each with zero length, still give the invalid-port
    // code for the missing device.
    EXPECT_EQ(QEL_INIT_COM(6, 0, 9600, 8, nullptr, 0, nullptr, 0, 0, 2, nullptr, 0, nullptr, 0), QEL_COM_INVALID_PORT);
}

TEST_F(PortOpen, DebugFileTracesTheTraffic) {
    devsim::Device &dev = device(0);
    const std::string trace = portsDir() + "/trace.log";
    const std::string name = trace + "   ";  // trailing blanks are not part of the name
    ASSERT_EQ(init(0, "None", "1", 8, 9600, 0, 2, name.c_str()), QEL_COM_OPENED);
    dev.send("AB");
    ASSERT_EQ(qel::com::wait(0, 2000), rt::WaitResult::Readable);
    // Once the simulator reports both bytes sent, the loop still waits for each byte before
    // reading it.
    ASSERT_TRUE(dev.waitSent(std::chrono::milliseconds(2000)));
    std::string got;
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(qel::com::wait(0, 2000), rt::WaitResult::Readable);
        got += static_cast<char>(READ_COM_CHAR(0));
    }
    EXPECT_EQ(got, "AB");
    SEND_COM_CHAR(0, 'Z');
    // The trace is read only after the close, which is what writes its "close" line.
    QEL_CLOSE_COM(0, 0);
    std::ifstream in(trace);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("COM1 open " + dev.devicePath()), std::string::npos) << text.str();
    // Traffic is logged per byte in hex: 'A' is 41 and 'Z' is 5A.
    EXPECT_NE(text.str().find("COM1 RX 41"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("COM1 TX 5A"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("COM1 close"), std::string::npos) << text.str();
}

}  // namespace

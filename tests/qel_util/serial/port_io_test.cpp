// Port-level I/O through the C ABI against simulated devices.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>

#include "qel/serial.h"
#include "qel_util/serial/serial_layer.h"
#include "runtime/message.h"
#include "tests/support/message_recorder.h"
#include "tests/support/serial_port_test.h"

namespace {

using namespace std::chrono_literals;

class PortIo : public SerialPortTest {
protected:
    // Waits up to two seconds for at least count bytes to reach the simulated device, then returns
    // everything it received so far. A timeout is recorded as a failure, but the partial bytes are
    // still returned, so the comparison after it shows what did arrive.
    std::string hostSent(devsim::Device &dev, size_t count) {
        EXPECT_TRUE(dev.waitReceived(count, 2s));
        return dev.received();
    }
};

TEST_F(PortIo, ReadComCharNeverWaitsAndKeepsEveryByteValue) {
    devsim::Device &dev = openDevice();
    // The port is open but empty, so the read answers QEL_NO_CHAR straight away instead of waiting
    // for input.
    EXPECT_EQ(READ_COM_CHAR(0), QEL_NO_CHAR);
    // The explicit length 3 keeps the embedded NUL. Reading back 255, 0 and 0x41 shows that bytes
    // come back unsigned and that a NUL byte is told apart from QEL_NO_CHAR.
    deliver(dev, std::string("\xFF\x00\x41", 3));
    EXPECT_EQ(READ_COM_CHAR(0), 255);
    EXPECT_EQ(READ_COM_CHAR(0), 0);
    EXPECT_EQ(READ_COM_CHAR(0), 0x41);
    EXPECT_EQ(READ_COM_CHAR(0), QEL_NO_CHAR);
}

TEST_F(PortIo, ReadComHexDrainsThePort) {
    devsim::Device &dev = openDevice();
    char hex[200];
    // An empty port yields 0 and still writes a terminated empty string into hex.
    EXPECT_EQ(READ_COM_HEX(0, hex, sizeof hex), 0);
    EXPECT_STREQ(hex, "");

    deliver(dev, std::string("\x06\x00\xFB", 3));
    // The return value counts hex digits, not bytes: three bytes give six uppercase digits.
    EXPECT_EQ(READ_COM_HEX(0, hex, sizeof hex), 6);
    EXPECT_STREQ(hex, "0600FB");

    // 60 bytes: 99 digits are kept (the 50th byte only its first digit), the rest is read and lost.
    std::string bytes;
    // Byte i is 0xA0 + i % 16, so the byte at index 49 is 0xA0 + 1 = 0xA1.
    for (int i = 0; i < 60; ++i) bytes += static_cast<char>(0xA0 + (i % 16));
    deliver(dev, bytes);
    // The 200-char buffer could hold all 120 digits of 60 bytes, so the 99 comes from a cap inside
    // the call. Unlike the small-buffer case below, the count returned here is the capped one, not
    // 120.
    EXPECT_EQ(READ_COM_HEX(0, hex, sizeof hex), 99);
    EXPECT_EQ(std::strlen(hex), 99u);
    EXPECT_EQ(std::string(hex, 4), "A0A1");
    EXPECT_EQ(hex[98], 'A');  // byte 50 is 0xA1
    // The count of zero and the empty read show that the ten and a half bytes beyond the kept
    // digits were taken off the port too.
    EXPECT_EQ(qel::com::count(0), 0);
    EXPECT_EQ(READ_COM_CHAR(0), QEL_NO_CHAR);
}

TEST_F(PortIo, ReadComHexCutToSmallBuffers) {
    devsim::Device &dev = openDevice();
    deliver(dev, "\x12\x34");
    char hex[4];
    // Filling with '#' makes any write past the given capacity visible.
    std::memset(hex, '#', sizeof hex);
    // A capacity of 3 holds two digits plus the terminator; hex[3] stays '#' because the caller
    // said only 3 chars are usable.
    EXPECT_EQ(READ_COM_HEX(0, hex, 3), 4);  // full length returned, two digits kept
    EXPECT_STREQ(hex, "12");
    EXPECT_EQ(hex[3], '#');
    deliver(dev, "\x56");
    // A null buffer with zero capacity still consumes the waiting 0x56 and reports its two digits.
    EXPECT_EQ(READ_COM_HEX(0, nullptr, 0), 2);  // drained even with nowhere to put it
    EXPECT_EQ(qel::com::count(0), 0);
}

// One case for SEND_LS4000: name labels a failure, text is what the caller passes, and wire is the
// exact byte string the device must get.
struct SendRow {
    const char *name;
    std::string text;
    std::string wire;
};

TEST_F(PortIo, SendLs4000SendsTheTextWithoutTrailingBlanks) {
    devsim::Device &dev = openDevice();
    // The length, not a terminator, bounds the text, so an inner NUL survives. Only trailing
    // blanks go, and text that ends up empty is still sent as one NUL byte.
    const SendRow rows[] = {
        {"plain", "ABC  ", "ABC"},
        {"blanks send a NUL", "   ", std::string(1, '\0')},
        {"empty sends a NUL", "", std::string(1, '\0')},
        {"leading blanks kept", "  P1\r", "  P1\r"},
        {"inner NUL kept", std::string("A\0B", 3), std::string("A\0B", 3)},
    };
    for (const SendRow &row : rows) {
        // Cleared before each row so each comparison sees only that row's bytes.
        dev.clearReceived();
        EXPECT_EQ(SEND_LS4000(0, row.text.data(), static_cast<int32_t>(row.text.size())), 0);
        EXPECT_EQ(hostSent(dev, row.wire.size()), row.wire) << row.name;
    }
    dev.clearReceived();
    // A null pointer with length 0 behaves like the empty row and sends one NUL.
    EXPECT_EQ(SEND_LS4000(0, nullptr, 0), 0);
    EXPECT_EQ(hostSent(dev, 1), std::string(1, '\0'));

    std::string longText(1200, 'x');  // at most 999 bytes are sent
    dev.clearReceived();
    SEND_LS4000(0, longText.data(), static_cast<int32_t>(longText.size()));
    // Only the length is compared: 1200 bytes in, 999 on the wire.
    EXPECT_EQ(hostSent(dev, 999).size(), 999u);
}

TEST_F(PortIo, SendComCharSendsTheLowByte) {
    devsim::Device &dev = openDevice();
    // 321 is 0x141, whose low byte is 0x41 'A', and -1 has low byte 0xFF. The device therefore
    // sees "A\xFF", and both calls report nonzero.
    EXPECT_NE(SEND_COM_CHAR(0, 321), 0);
    EXPECT_NE(SEND_COM_CHAR(0, -1), 0);
    EXPECT_EQ(hostSent(dev, 2), "A\xFF");
    EXPECT_EQ(SEND_COM_CHAR(3, 'A'), 0);  // not open
}

TEST_F(PortIo, ConfirmeLecteurAcknowledgesOnlyTwoModels) {
    devsim::Device &dev = openDevice();
    // The results are not checked here; these names only have to send nothing.
    for (const char *model : {"HHP", "Standard", "SYMBOLS", "METROLOGIC X"})
        QEL_CONFIRME_LECTEUR(0, model, static_cast<int32_t>(std::strlen(model)));
    // Lower case, trailing blanks and mixed case still match, while names with extra characters
    // ("SYMBOLS", "METROLOGIC X") above did not. So exactly these three calls each send one 0x06.
    for (const char *model : {"metrologic", "SYMBOL   ", "Symbol"})
        EXPECT_EQ(QEL_CONFIRME_LECTEUR(0, model, static_cast<int32_t>(std::strlen(model))), 0);
    ASSERT_TRUE(dev.waitReceived(3, 2s));
    // Anything wrongly sent for the other models would have arrived before these.
    EXPECT_EQ(dev.received(), "\x06\x06\x06");
}

TEST_F(PortIo, CloseDiscardsInputAndThePortCanBeReopened) {
    devsim::Device &dev = openDevice();
    deliver(dev, "stale");
    QEL_CLOSE_COM(0, 0);
    EXPECT_FALSE(qel::com::isOpen(0));
    // After close, reading answers QEL_NO_CHAR rather than failing.
    EXPECT_EQ(READ_COM_CHAR(0), QEL_NO_CHAR);
    QEL_CLOSE_COM(0, 0);  // closing twice is harmless
    // The same simulated device is reopened; the five stale bytes delivered before the close must
    // not reappear.
    openDevice();
    EXPECT_EQ(READ_COM_CHAR(0), QEL_NO_CHAR);  // the old bytes did not survive
    deliver(dev, "new");
    EXPECT_EQ(READ_COM_CHAR(0), 'n');
}

TEST_F(PortIo, VideComDiscardsWaitingInput) {
    devsim::Device &dev = openDevice();
    deliver(dev, "junk");
    EXPECT_EQ(QEL_VIDE_COM(0), QEL_VIDE_DONE);
    EXPECT_EQ(READ_COM_CHAR(0), QEL_NO_CHAR);
    // Port 2 was never opened, so the call reports QEL_VIDE_NOT_OPEN rather than QEL_VIDE_DONE.
    EXPECT_EQ(QEL_VIDE_COM(2), QEL_VIDE_NOT_OPEN);  // not open
}

TEST_F(PortIo, DeviceWithoutModemLinesIsReady) {
    openDevice();
    // Only the CTS bit is tested. Port 1 is not open and reports 0 outright.
    EXPECT_EQ(THEDEVICEISREADY(0) & QEL_READY_CTS, QEL_READY_CTS);
    EXPECT_EQ(THEDEVICEISREADY(1), 0);
}

TEST_F(PortIo, IdleLineThatIsUnpluggedReportsLostUntilReopened) {
    devsim::Device &dev = openDevice();
    EXPECT_NE(THEDEVICEISREADY(0), QEL_READY_LINE_LOST);
    dev.unplug();
    // Nothing was read or waited for since: the status alone notices the hang-up.
    EXPECT_EQ(THEDEVICEISREADY(0), QEL_READY_LINE_LOST);
    EXPECT_EQ(THEDEVICEISREADY(0), QEL_READY_LINE_LOST);
    QEL_CLOSE_COM(0, 0);
    // After close the status falls back to 0, the same as a port that was never opened.
    EXPECT_EQ(THEDEVICEISREADY(0), 0);
    // replug gives port index 0 a fresh device. The port is then reopened through QEL_INIT_COM at
    // 9600 baud, 8 data bits, no parity, one stop bit, no flow and language 2.
    devsim::Device &back = replug(0);
    char message[200] = "";
    ASSERT_EQ(QEL_INIT_COM(0, 0, 9600, 8, "None", 4, "1", 1, 0, 2, message, sizeof message, nullptr, 0), QEL_COM_OPENED)
        << message;
    EXPECT_EQ(THEDEVICEISREADY(0) & 0x1F0, QEL_READY_CTS | QEL_READY_DSR);
    deliver(back, "x");
    EXPECT_EQ(READ_COM_CHAR(0), 'x');
}

TEST_F(PortIo, UnpluggedDeviceFailsEveryCallWithoutHanging) {
    devsim::Device &dev = openDevice();
    dev.unplug();
    // On an unplugged device the wait ends with Closed rather than TimedOut or Readable.
    EXPECT_EQ(qel::com::wait(0, 2000), rt::WaitResult::Closed);
    EXPECT_EQ(READ_COM_CHAR(0), QEL_NO_CHAR);
    char hex[10];
    EXPECT_EQ(READ_COM_HEX(0, hex, sizeof hex), 0);
    EXPECT_EQ(SEND_COM_CHAR(0, 'A'), 0);
    EXPECT_EQ(SEND_LS4000(0, "ABC", 3), 0);
    std::string chunk;
    EXPECT_EQ(qel::com::readAll(0, chunk), 0);
    // The sum is checked because the test does not fix whether the read or the write side records
    // the failure.
    EXPECT_GE(qel::com::counters(0)->readFailures + qel::com::counters(0)->writeFailures, 1u);
    QEL_CLOSE_COM(0, 0);
    EXPECT_FALSE(qel::com::isOpen(0));
}

TEST_F(PortIo, WaitReturnsWhenDataArrivesOrTheBoundPasses) {
    devsim::Device &dev = openDevice();
    // No data within 20 ms gives TimedOut. The byte sent next arrives after a 30 ms delay, inside
    // the 5000 ms bound.
    EXPECT_EQ(qel::com::wait(0, 20), rt::WaitResult::TimedOut);
    dev.send("x", {.delayBefore = 30ms});
    EXPECT_EQ(qel::com::wait(0, 5000), rt::WaitResult::Readable);
    EXPECT_EQ(qel::com::wait(3, 1000), rt::WaitResult::Closed);  // not open: no wait at all
}

TEST_F(PortIo, ErrorDisplayGoesThroughTheMessageHook) {
    devsim::Device &dev = openDevice();
    // The messages are copied out before the recorder leaves its scope.
    std::vector<rt::Message> shown;
    {
        rt::test::MessageRecorder recorder;
        deliver(dev, "abc");
        char hex[10];
        // Reading 3 bytes and sending 1 set up the counts the first message must report.
        READ_COM_HEX(0, hex, sizeof hex);
        SEND_COM_CHAR(0, 'z');
        // Port index 0 is captioned COM1, so ports are numbered from 1 in text.
        DEBUGDISPLAYCOMMERRORS(0, 0x0001);
        DEBUGDISPLAYCOMMERRORS(0, 0);
        // Port 2 is not open, so its message is just "Port not open".
        DEBUGDISPLAYCOMMERRORS(2, 0);
        shown = recorder.messages;
    }
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].caption, "COM1 errors");
    EXPECT_NE(shown[0].text.find("Received: 3 bytes"), std::string::npos) << shown[0].text;
    EXPECT_NE(shown[0].text.find("Sent: 1 bytes"), std::string::npos) << shown[0].text;
    EXPECT_NE(shown[1].text.find("Received: 0 bytes"), std::string::npos);  // reset by 0x0001
    EXPECT_EQ(shown[2].text, "Port not open");
}

TEST_F(PortIo, DownloadReceivesATransferIntoAFile) {
    devsim::Device &dev = openDevice();
    std::string image;
    // 7 is coprime with 256, so the char values i * 7 wrap through every byte value, NUL included,
    // within the first 256 bytes.
    for (int i = 0; i < 5000; ++i) image += static_cast<char>(i * 7);
    const std::string file = dev.portsDir() + "/image.bin";
    // Setup comes before each download; the second setup differs only in its last argument.
    qel::com::downloadSetup(0, 0, 0, 0, 1, 60);
    // The device sends in 512-byte chunks 5 ms apart, so the download must keep receiving across
    // the gaps. The text "5000" given to download matches the image length.
    dev.send(image, {.chunkSize = 512, .chunkGap = 5ms});
    EXPECT_EQ(qel::com::download(0, 0, 1, file, "5000"), qel::com::kDownloadDone);
    std::ifstream in(file, std::ios::binary);
    std::stringstream got;
    got << in.rdbuf();
    EXPECT_EQ(got.str(), image);

    qel::com::downloadSetup(0, 0, 0, 0, 1, 1);
    // Nothing was sent after the second setup, so there is no data to receive. An all-blank file
    // name is refused as a bad file, and port 3 is not open.
    EXPECT_EQ(qel::com::download(0, 0, 1, file, ""), qel::com::kDownloadNoData);
    EXPECT_EQ(qel::com::download(0, 0, 1, "   ", ""), qel::com::kDownloadBadFile);
    EXPECT_EQ(qel::com::download(3, 0, 1, file, ""), qel::com::kDownloadNotOpen);
}

}  // namespace

// HHP base stations: result codes, the marked bilingual messages and the joined-scanner list as
// pure functions, then the scanner reads, data acknowledgements and the consultation against a
// simulated base station.
#include "qel_util/readers/hhp.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <string_view>

#include "qel/readers.h"
#include "qel/serial.h"
#include "runtime/clock.h"
#include "tests/support/serial_port_test.h"
#include "tools/devsim/hhp_personalities.h"

namespace {

using namespace std::chrono_literals;
namespace hhp = qel::hhp;

// Leads every command the tests send and expect to see on the wire.
const std::string kSyn = "\x16";

// The integer after the chosen comma is read with leading blanks skipped and trailing junk
// ignored. A non-numeric field or a missing comma gives 0. Too many digits saturates at INT64_MAX.
TEST(HhpCodes, ReadAfterTheFirstOrTheLastComma) {
    EXPECT_EQ(hhp::codeAfterFirstComma("S0001,4"), 4);
    EXPECT_EQ(hhp::codeAfterFirstComma("S0001,-8,5"), -8);
    EXPECT_EQ(hhp::codeAfterLastComma("S0001,-8,5"), 5);
    EXPECT_EQ(hhp::codeAfterFirstComma("S0001, 12x"), 12);
    EXPECT_EQ(hhp::codeAfterFirstComma("S0001,abc"), 0);
    EXPECT_EQ(hhp::codeAfterFirstComma("S0001"), 0);
    EXPECT_EQ(hhp::codeAfterFirstComma("S0001,99999999999999999999999"), INT64_MAX);
}

struct MarkerRow {
    const char *name;
    int64_t code;
    int32_t language;
    std::string text;
};

class HhpMarker : public ::testing::TestWithParam<MarkerRow> {};

// The result is "HHP_ERROR[code]" followed by the message. Language 2 gives English, while 1 and 5
// give French. A code outside the table, including 0, gets "ERREUR" whatever the language.
TEST_P(HhpMarker, HostCommandCode) {
    EXPECT_EQ(hhp::hostCommandError(GetParam().code, "S0001,x", GetParam().language),
              GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, HhpMarker,
    ::testing::Values(
        MarkerRow{"CommaEnglish", -8, 2, "HHP_ERROR[-8]the command is missing a comma"},
        MarkerRow{"CommaFrench", -8, 1, "HHP_ERROR[-8]il manque une virgule dans la commande"},
        MarkerRow{"CommaLanguage5IsFrench", -8, 5,
                  "HHP_ERROR[-8]il manque une virgule dans la commande"},
        MarkerRow{"UnknownCode", -99, 2, "HHP_ERROR[-99]ERREUR"},
        MarkerRow{"ZeroCode", 0, 1, "HHP_ERROR[0]ERREUR"},
        MarkerRow{"OutOfRange", -200, 2,
                  "HHP_ERROR[-200]scanner ID is valid, but possibly out of range."},
        MarkerRow{"HostCommandFrench", -1, 1, "HHP_ERROR[-1]Commande h\xF4te non reconnue"},
        MarkerRow{"RoutineEnglish", -10, 2,
                  "HHP_ERROR[-10]the host routine name is not recognized"}),
    [](const auto &row) { return std::string(row.param.name); });

// Acknowledgement codes have their own table, separate from host-command codes. The timeout
// message always carries code 0.
TEST(HhpMarker, AcknowledgementCodesAndTimeout) {
    EXPECT_EQ(hhp::acknowledgementError(-2, "S0001,-2", 2),
              "HHP_ERROR[-2]Amount of data is too large");
    EXPECT_EQ(hhp::acknowledgementError(-1, "S0001,-1", 2),
              "HHP_ERROR[-1]Successful receipt, but unread data was overwritten to make room for "
              "new data");
    // -8 is a host-command code, not an acknowledgement code.
    EXPECT_EQ(hhp::acknowledgementError(-8, "S0001,-8", 2), "HHP_ERROR[-8]ERREUR");
    EXPECT_EQ(hhp::timeoutMessage(2), "HHP_ERROR[0]Timeout");
    EXPECT_EQ(hhp::timeoutMessage(1), "HHP_ERROR[0]D\xE9lai d'inactivit\xE9 exc\xE9" "d\xE9");
}

// The count follows "Joined", then each identifier comes as a length and text pair. For example,
// "Joined2,4,0001,4,0002" gives n 2 and ids 0001 and 0002. An empty list's report has no trailing
// CR LF. An identifier shorter than its stated length ends the list, and text too short to hold a
// count gives n 0.
TEST(HhpJoinedScanners, ParseAndReport) {
    const hhp::JoinedScanners two = hhp::parseJoinedScanners("Joined2,4,0001,4,0002");
    EXPECT_EQ(two.n, 2);
    EXPECT_EQ(two.ids, (std::vector<std::string>{"0001", "0002"}));
    EXPECT_EQ(hhp::scannerReport(two),
              "Scanner = 2\r\nScanner # 1 = ID 0001\r\nScanner # 2 = ID 0002\r\n");
    const hhp::JoinedScanners none = hhp::parseJoinedScanners("Joined0,4,0001");
    EXPECT_EQ(none.n, 0);
    EXPECT_TRUE(none.ids.empty());
    EXPECT_EQ(hhp::scannerReport(none), "Scanner = 0");
    // A short identifier ends the list.
    EXPECT_EQ(hhp::parseJoinedScanners("Joined2,4,0001,4,2").ids,
              (std::vector<std::string>{"0001"}));
    EXPECT_EQ(hhp::parseJoinedScanners("Join").n, 0);
}

// ---- Against a simulated base station -----------------------------------------------------------

std::string unpadded(const std::string &s) {
    // Drops trailing blanks only. An all-blank or empty string gives an empty result.
    const size_t end = s.find_last_not_of(' ');
    return end == std::string::npos ? std::string() : s.substr(0, end + 1);
}

class Hhp : public SerialPortTest {
protected:
    struct Outcome {
        int16_t status;
        std::string result;
    };
    // The result starts as "#" so each check proves the read overwrote it. The pending text
    // carries unfinished input from one read to the next.
    Outcome readLine(int mode, int32_t language, qel::PendingText &pending, int32_t limit = 10) {
        std::string result = "#";
        const int16_t status = qel::readHhp(0, "0001", "13&10", limit, mode, language, result,
                                            pending);
        return {status, result};
    }
    // Mimics a C caller. Pending is copied into a 1000-byte zero-filled buffer, and the result is
    // a 300-byte '#' field. Afterwards pending is read back up to the first zero byte. The 9-byte
    // argument joins scanner 0001 with the terminator spec.
    Outcome sendRead(std::string_view command, int16_t limit, std::string &pending) {
        std::string buffer = pending;
        buffer.resize(1000, '\0');
        std::string result(300, '#');
        const int16_t status = SEND_READ_HHP3875(0, command.data(), static_cast<int32_t>(command.size()),
                                                 "000113&10", 9, limit, 2, buffer.data(), 1000,
                                                 result.data(), 300);
        pending = buffer.c_str();
        return {status, unpadded(result)};
    }
};

struct ModeRow {
    const char *name;
    int mode;
    std::string result;
};

class HhpModes : public Hhp, public ::testing::WithParamInterface<ModeRow> {};

// Modes apply to this scanner's own successful line. Mode 0 empties it, mode 1 drops 11 characters
// ("S0001,4,012" leaves "3456789"), and mode 2 or any other mode keeps it. The unterminated "NEXT"
// stays pending for the next read.
TEST_P(HhpModes, SuccessfulScannerLine) {
    // A manual clock is installed for this scope, so time moves only when the code under test
    // advances it.
    rt::ManualClock clock;
    rt::ScopedClock use(clock);
    devsim::Device &dev = openDevice();
    deliver(dev, "S0001,4,0123456789\r\nNEXT");
    qel::PendingText pending(1000);
    const Outcome o = readLine(GetParam().mode, 2, pending);
    EXPECT_EQ(o.status, QEL_READER_OK);
    EXPECT_EQ(o.result, GetParam().result);
    EXPECT_EQ(pending.text(), "NEXT");
}

INSTANTIATE_TEST_SUITE_P(Modes, HhpModes,
                         ::testing::Values(ModeRow{"Emptied", 0, ""},
                                           ModeRow{"First11Removed", 1, "3456789"},
                                           ModeRow{"Kept", 2, "S0001,4,0123456789"},
                                           ModeRow{"OtherModeKeeps", 7, "S0001,4,0123456789"}),
                         [](const auto &row) { return std::string(row.param.name); });

// A negative code fails the read with the marked message in the caller's language. It also
// discards the pending text, including the complete "S0001,4" line that followed.
TEST_F(Hhp, ErrorCodeIsMarkedInTheCallersLanguageAndEmptiesThePendingText) {
    rt::ManualClock clock;
    rt::ScopedClock use(clock);
    devsim::Device &dev = openDevice();
    qel::PendingText pending(1000);
    deliver(dev, "S0001,-8\r\nS0001,4\r\n");
    Outcome o = readLine(2, 2, pending);
    EXPECT_EQ(o.status, QEL_READER_FAILED);
    EXPECT_EQ(o.result, "HHP_ERROR[-8]the command is missing a comma");
    EXPECT_EQ(pending.text(), "");
    deliver(dev, "S0001,-8\r\n");
    o = readLine(2, 1, pending);
    EXPECT_EQ(o.result, "HHP_ERROR[-8]il manque une virgule dans la commande");
    deliver(dev, "S0001,-99\r\n");
    o = readLine(2, 2, pending);
    EXPECT_EQ(o.status, QEL_READER_FAILED);
    EXPECT_EQ(o.result, "HHP_ERROR[-99]ERREUR");
}

// With nothing to read, the call returns OK and empty without advancing the clock. Lines from
// other scanners, or plain lines, come back unchanged even in mode 0. An unterminated "S0001,"
// times out and stays pending.
TEST_F(Hhp, OtherLinesIdleAndTimeLimit) {
    rt::ManualClock clock;
    rt::ScopedClock use(clock);
    devsim::Device &dev = openDevice();
    qel::PendingText pending(1000);
    const int64_t start = clock.steadyMillis();
    Outcome o = readLine(2, 2, pending);
    EXPECT_EQ(o.status, QEL_READER_OK);
    EXPECT_EQ(o.result, "");
    EXPECT_EQ(clock.steadyMillis(), start);
    deliver(dev, "S0002,-8\r\n4006381333931\r\n");
    EXPECT_EQ(readLine(2, 2, pending).result, "S0002,-8");  // another scanner: unchanged
    EXPECT_EQ(readLine(0, 2, pending).result, "4006381333931");
    deliver(dev, "S0001,");
    o = readLine(2, 2, pending);
    EXPECT_EQ(o.status, QEL_READER_FAILED);
    EXPECT_EQ(o.result, "HHP_ERROR[0]Timeout");
    EXPECT_EQ(pending.text(), "S0001,");
}

// 2000 bytes with no line end overflow the 1000-byte pending text. Both read paths must fail once,
// clear the pending text, and then read normally again.
TEST_F(Hhp, LineNoiseThatFillsThePendingTextDoesNotJamTheReads) {
    rt::ManualClock clock;
    rt::ScopedClock use(clock);
    devsim::Device &dev = openDevice();
    const std::string noise(2000, '~');
    qel::PendingText pending(1000);
    deliver(dev, noise);
    EXPECT_EQ(readLine(2, 2, pending).status, QEL_READER_FAILED);  // timed out; the noise could never end a line
    EXPECT_EQ(pending.text(), "");
    deliver(dev, "S0001,4,0123456789\r\n");
    EXPECT_EQ(readLine(2, 2, pending).result, "S0001,4,0123456789");

    std::string text;
    deliver(dev, noise);
    EXPECT_NE(sendRead("DATA", 10, text).status, QEL_HHP_ACKNOWLEDGED);
    EXPECT_EQ(text, "");
    deliver(dev, "S0001,4\r\n");
    EXPECT_EQ(sendRead("DATA", 10, text).status, QEL_HHP_ACKNOWLEDGED);
}

// The first four characters of the spec are taken as the scanner identifier and the rest, minus
// its trailing blank, as the terminator.
TEST_F(Hhp, DispatcherRowSplitsIdentifierAndTerminator) {
    rt::ManualClock clock;
    rt::ScopedClock use(clock);
    devsim::Device &dev = openDevice();
    deliver(dev, "S0001,-201\r\n");
    char pending[1000] = "";
    char result[1001];
    QEL_READ_COM(0, "hhp", 3, "000113&10 ", 10, 2, pending, 1000, result, sizeof result);
    EXPECT_EQ(unpadded(result), "HHP_ERROR[-201]scanner ID is not valid");
}

// Every \x0B in the command is replaced by the scanner identifier before sending. A positive
// acknowledgement such as 5 counts as success with an empty result.
TEST_F(Hhp, SendReadReplacesBothVtsAndMapsTheAcknowledgement) {
    devsim::Device &dev = openDevice();
    devsim::HhpBase base({.scanners = {{.id = "0001", .dataAck = 5}}});
    base.start(dev);
    std::string pending;
    const Outcome ok = sendRead(kSyn + "NS\x0B,HDATHHP_EXIT\x0B\r", 100, pending);
    EXPECT_EQ(ok.status, QEL_HHP_ACKNOWLEDGED);
    EXPECT_EQ(ok.result, "");
    EXPECT_EQ(dev.received(), kSyn + "NS0001,HDATHHP_EXIT0001\r");
    base.stop();
}

struct AckRow {
    const char *name;
    int code;
    int16_t status;
    std::string result;
};

class HhpAcknowledgements : public Hhp, public ::testing::WithParamInterface<AckRow> {};

// Each acknowledgement code maps to its own status. Any code not in the table, including 0, maps
// to QEL_HHP_OTHER_ERROR with the marked "ERREUR" text.
TEST_P(HhpAcknowledgements, Status) {
    devsim::Device &dev = openDevice();
    devsim::HhpBase base({.scanners = {{.id = "0001", .dataAck = GetParam().code}}});
    base.start(dev);
    std::string pending;
    const Outcome o = sendRead(kSyn + "NS\x0B,HDATHHP_EXIT2\r", 100, pending);
    EXPECT_EQ(o.status, GetParam().status);
    EXPECT_EQ(o.result, GetParam().result);
    base.stop();
}

INSTANTIATE_TEST_SUITE_P(
    Codes, HhpAcknowledgements,
    ::testing::Values(AckRow{"Success", 1, QEL_HHP_ACKNOWLEDGED, ""},
                      AckRow{"TooMuchData", -2, QEL_HHP_TOO_MUCH_DATA, "HHP_ERROR[-2]Amount of data is too large"},
                      AckRow{"Invalid", -201, QEL_HHP_ID_INVALID, "HHP_ERROR[-201]scanner ID is not valid"},
                      AckRow{"UnknownIsAFailure", -99, QEL_HHP_OTHER_ERROR, "HHP_ERROR[-99]ERREUR"},
                      AckRow{"ZeroIsAFailure", 0, QEL_HHP_OTHER_ERROR, "HHP_ERROR[0]ERREUR"}),
    [](const auto &row) { return std::string(row.param.name); });

// Only a line from scanner 0001 can acknowledge. Another scanner's success is skipped, so the call
// times out.
TEST_F(Hhp, SendReadWithoutAnswerTimesOut) {
    rt::ManualClock clock;
    rt::ScopedClock use(clock);
    devsim::Device &dev = openDevice();
    deliver(dev, "S0002,1\r\n");  // another scanner's line is not the acknowledgement
    std::string pending;
    const Outcome o = sendRead(kSyn + "NS\x0B,HDATHHP_EXIT2\r", 10, pending);
    EXPECT_EQ(o.status, QEL_HHP_NO_ACK);
    EXPECT_EQ(o.result, "HHP_ERROR[0]Timeout");
}

// The result joins the base answer, the joined-scanner report, a blank line, and then one block
// per scanner that accepted the data. Each block is the text after the second comma, split at each
// comma onto its own line.
TEST_F(Hhp, ConsultationReportsBaseScannersAndAnswers) {
    devsim::Device &dev = openDevice();
    devsim::HhpBase base({.scanners = {{"0001", 1, "S0001,00001,Battery=80,Fw=3.1"},
                                       {"0002", -201, "S0002,00001,never asked"},
                                       {"0003", 1, "S0003,00001,Battery=15"}}});
    base.start(dev);
    qel::PendingText pending(1000);
    std::string result;
    const int16_t status = qel::consultHhp(0, "13&10", 50, 2, pending, result);
    EXPECT_EQ(status, QEL_READER_OK);
    EXPECT_EQ(result,
              "BASE0042\r\n"
              "Scanner = 3\r\nScanner # 1 = ID 0001\r\nScanner # 2 = ID 0002\r\n"
              "Scanner # 3 = ID 0003\r\n\r\n"
              "\r\nBattery=80\r\nFw=3.1\r\n"
              "\r\nBattery=15\r\n");
    // The scanner that refused the data is not asked for its consult routine.
    const std::vector<std::string> commands = base.commands();
    // Seven commands with these two indices show that scanner 0002, which answered -201, gets no
    // consult command before scanner 0003's data.
    ASSERT_EQ(commands.size(), 7u);
    EXPECT_EQ(commands[3], kSyn + "NS0001,HCMDExecute(ConsulteHHP)");
    EXPECT_EQ(commands[5], kSyn + "NS0003,HDATHHP_EXIT2");
    base.stop();
}

// Only two commands are sent when no scanner is joined. The report then ends with CR LF, unlike
// the bare scannerReport output.
TEST_F(Hhp, ConsultationWithNoJoinedScanner) {
    devsim::Device &dev = openDevice();
    devsim::HhpBase base({});
    base.start(dev);
    qel::PendingText pending(1000);
    std::string result;
    EXPECT_EQ(qel::consultHhp(0, "13&10", 50, 2, pending, result), QEL_READER_OK);
    EXPECT_EQ(result, "BASE0042\r\nScanner = 0\r\n");
    EXPECT_EQ(base.commands().size(), 2u);
    base.stop();
}

// A base that never answers still yields OK, but the result is emptied and no command follows the
// first. Waiting for that command avoids reading the log before the simulator records it.
TEST_F(Hhp, ConsultationOfASilentBaseEndsAfterTheFirstQuery) {
    rt::ManualClock clock;
    rt::ScopedClock use(clock);
    devsim::Device &dev = openDevice();
    devsim::HhpBase base({.silent = true});
    base.start(dev);
    qel::PendingText pending(1000);
    std::string result = "x";
    EXPECT_EQ(qel::consultHhp(0, "13&10", 50, 2, pending, result), QEL_READER_OK);
    EXPECT_EQ(result, "");
    ASSERT_TRUE(base.waitCommands(1, 2s));
    EXPECT_EQ(base.commands().size(), 1u);
    base.stop();
}

}  // namespace

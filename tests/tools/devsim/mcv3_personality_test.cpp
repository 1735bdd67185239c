// The MC V3 reader model on its own, through the library as a host opens it: which commands get
// which answers, the configuration download and its knobs, and the qel-devsim subcommand.
#include "tools/devsim/mcv3_personality.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "qel_util/serial/serial_layer.h"
#include "tests/support/devsim_cli.h"
#include "tests/support/serial_port_test.h"

namespace {

using namespace std::chrono_literals;

constexpr auto kBound = 5s;  // only reached when something is broken

class Mcv3ReaderTest : public SerialPortTest {
protected:
    void TearDown() override {
        // The reader is stopped before the base fixture's teardown runs.
        reader_.stop();
        SerialPortTest::TearDown();
    }
    // Writes on port 0 through the library and requires a 0 return.
    void send(const std::string &text) { ASSERT_EQ(SEND_LS4000(0, text.data(), static_cast<int32_t>(text.size())), 0); }
    // What the host has received once it holds `size` bytes (or the bound passed).
    std::string receive(size_t size) {
        const auto end = std::chrono::steady_clock::now() + kBound;
        while (got_.size() < size && std::chrono::steady_clock::now() < end) {
            // Waits up to 50 ms per round for port 0, then takes everything it has.
            qel::com::wait(0, 50);
            std::string piece;
            qel::com::readAll(0, piece);
            got_ += piece;
        }
        // Extra bytes stay in got_ for the next call. If the bound passes first, fewer than `size`
        // bytes come back.
        std::string out = got_.substr(0, size);
        got_.erase(0, out.size());
        return out;
    }

    // Built with an empty config; each test may configure before start.
    devsim::Mcv3Reader reader_{{}};
    std::string got_;
};

// Each command and the reader's answer. A command without an answer is followed by a question,
// so that "nothing came" is seen as the question's answer coming first.
struct AnswerRow {
    const char *name;
    std::vector<std::string> commands;
    std::string answers;
};

void PrintTo(const AnswerRow &r, std::ostream *os) { *os << r.name; }

class Mcv3Answers : public Mcv3ReaderTest, public ::testing::WithParamInterface<AnswerRow> {};

TEST_P(Mcv3Answers, AnswerLikeTheReader) {
    const AnswerRow &r = GetParam();
    devsim::Device &dev = openDevice(0);
    devsim::Mcv3Config config;
    config.serialNumber = "SN-77";
    config.firmwareVersion = "9.1";
    // Configure comes before start, so answers use these values.
    reader_.configure(config);
    reader_.start(dev);
    for (const std::string &c : r.commands) send(c);
    EXPECT_EQ(receive(r.answers.size()), r.answers);
}

// Unanswered commands are followed by a known question: if they produced any answer, it would
// arrive first and the comparison would fail. The rows show matching ignores case, tolerates a
// blank before the line end, survives REBOOT, joins pieces and answers two commands in one write
// in order.
INSTANTIATE_TEST_SUITE_P(
    Rows, Mcv3Answers,
    ::testing::Values(
        AnswerRow{"SerialNumber", {"||>GET DEVICE.SERIAL-NUMBER\r\n"}, "SN-77\r\n"},
        AnswerRow{"FirmwareInLowerCase", {"||>get device.firmware-ver\r\n"}, "9.1\r\n"},
        AnswerRow{"TriggerSetThenRead",
                  {"||>set trigger.type 1\r\n", "||>GET trigger.type\r\n"}, "1\r\n"},
        AnswerRow{"AimerWithBlankBeforeLineEnd",
                  {"||>SET LIGHT.AIMER 0\r\n", "||>GET LIGHT.AIMER \r\n"}, "0\r\n"},
        AnswerRow{"RebootKeepsTheSettings",
                  {"||>SET LIGHT.AIMER 0\r\n", "||>REBOOT\r\n", "||>GET LIGHT.AIMER\r\n"}, "0\r\n"},
        AnswerRow{"UnknownCommandUnanswered",
                  {"||>GET DEVICE.COLOUR\r\n", "||>GET DEVICE.SERIAL-NUMBER\r\n"}, "SN-77\r\n"},
        AnswerRow{"NoPrefixUnanswered",
                  {"GET DEVICE.SERIAL-NUMBER\r\n", "||>GET DEVICE.FIRMWARE-VER\r\n"}, "9.1\r\n"},
        AnswerRow{"CommandInPieces", {"||>GET DEV", "ICE.SERIAL", "-NUMBER\r", "\n"}, "SN-77\r\n"},
        AnswerRow{"TwoCommandsInOneWrite",
                  {"||>GET DEVICE.FIRMWARE-VER\r\n||>GET DEVICE.SERIAL-NUMBER\r\n"},
                  "9.1\r\nSN-77\r\n"}),
    [](const auto &row) { return row.param.name; });

TEST_F(Mcv3ReaderTest, RecordsEveryCommandLine) {
    devsim::Device &dev = openDevice(0);
    reader_.start(dev);
    send("||>REBOOT\r\n");
    // An empty line is not recorded, so only "hello" is added.
    send("hello\r\n\r\n");
    ASSERT_TRUE(reader_.waitCommands(2, kBound));
    EXPECT_EQ(reader_.commands(), (std::vector<std::string>{"||>REBOOT", "hello"}));
}

struct DownloadKnobRow {
    const char *name;
    // When set, only this many configuration bytes are sent.
    std::optional<size_t> stopAfter;
    // When set, announced in place of the real size.
    std::optional<std::string> header;
    std::string expected;
};

void PrintTo(const DownloadKnobRow &r, std::ostream *os) { *os << r.name; }

class Mcv3Download : public Mcv3ReaderTest, public ::testing::WithParamInterface<DownloadKnobRow> {};

TEST_P(Mcv3Download, HeaderLineThenTheBytes) {
    const DownloadKnobRow &r = GetParam();
    devsim::Device &dev = openDevice(0);
    devsim::Mcv3Config config;
    config.configuration = "SET A 1\r\nSET B 2\r\n";
    config.configStopAfter = r.stopAfter;
    config.configHeader = r.header;
    reader_.configure(config);
    reader_.start(dev);
    send("||>CONFIG.SEND\r\n");
    // Followed by a question, so that the end of the download is seen without waiting for it.
    send("||>GET TRIGGER.TYPE\r\n");
    // The extra 3 bytes are "0\r\n", the trigger-type answer, which shows where the download
    // ended.
    EXPECT_EQ(receive(r.expected.size() + 3), r.expected + "0\r\n");
}

// 18 is the configuration's length (9 + 9). StopsShort still announces 18 but sends 17 bytes.
// AnnouncesAnotherSize sends all bytes under a header of "20".
INSTANTIATE_TEST_SUITE_P(
    Rows, Mcv3Download,
    ::testing::Values(DownloadKnobRow{"Whole", {}, {}, "18\r\nSET A 1\r\nSET B 2\r\n"},
                      DownloadKnobRow{"StopsShort", 17, {}, "18\r\nSET A 1\r\nSET B 2\r"},
                      DownloadKnobRow{"AnnouncesAnotherSize", {}, "20", "20\r\nSET A 1\r\nSET B 2\r\n"}),
    [](const auto &row) { return row.param.name; });

TEST(Mcv3Sample, HasTheSizeAskedFor) {
    EXPECT_EQ(devsim::mcv3SampleConfiguration(0), "");
    // The sample has exactly the length asked for, and zero gives an empty string.
    EXPECT_EQ(devsim::mcv3SampleConfiguration(1500).size(), 1500u);
    EXPECT_EQ(devsim::mcv3SampleConfiguration(1500).substr(0, 16), "SET SETTING.1 7\r");
}

// qel-devsim mcv3 as a user starts it: announced, registered, answering, gone on SIGTERM.
class Mcv3Cli : public SerialPortTest {};

TEST_F(Mcv3Cli, SubcommandAnswersAndSendsItsConfiguration) {
    devsim_test::Cli cli({"mcv3", "--com", "COM1", "--ports-dir", portsDir(), "--serial", "CLI-1", "--config-size",
                          "40", "--stop-after", "10"});
    ASSERT_TRUE(cli.started());
    // Registered once it says so.
    ASSERT_TRUE(cli.waitOutput(
        [](const std::string &out) { return out.find("registered as COM1") != std::string::npos; }));
    ASSERT_NE(cli.output().find("qel-devsim: MC V3 reader on "), std::string::npos) << cli.output();

    char message[200] = "";
    ASSERT_EQ(QEL_INIT_COM(0, 0, 9600, 8, "None", 4, "1", 1, 0, 2, message, sizeof message, nullptr, 0), QEL_COM_OPENED)
        << message;
    const std::string question = "||>GET DEVICE.SERIAL-NUMBER\r\n||>CONFIG.SEND\r\n||>GET LIGHT.AIMER\r\n";
    SEND_LS4000(0, question.data(), static_cast<int32_t>(question.size()));
    // --config-size 40 sets the header to "40", and --stop-after 10 cuts the download to the
    // sample's first 10 bytes. The aimer then answers "1".
    const std::string expected = "CLI-1\r\n40\r\n" + devsim::mcv3SampleConfiguration(10) + "1\r\n";
    std::string got;
    const auto end = std::chrono::steady_clock::now() + kBound;
    // Same polling as Mcv3ReaderTest::receive, done inline because this fixture lacks it.
    while (got.size() < expected.size() && std::chrono::steady_clock::now() < end) {
        qel::com::wait(0, 50);
        std::string piece;
        qel::com::readAll(0, piece);
        got += piece;
    }
    EXPECT_EQ(got, expected);
    // The port is closed before the simulator is signalled.
    QEL_CLOSE_COM(0, 0);

    ::kill(cli.pid(), SIGTERM);
    // SIGTERM must end the CLI with status 0; its error output is shown on failure.
    EXPECT_EQ(cli.exitStatus(), std::optional<int>(0)) << cli.errors();
}

}  // namespace

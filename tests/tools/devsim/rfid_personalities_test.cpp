// The RFID reader models on their own: frame parsing and recording, which frames get an answer,
// the tag syntax of the command line, and the qel-devsim subcommands end to end.
#include "tools/devsim/rfid_personalities.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qel/readers.h"
#include "qel_util/serial/serial_layer.h"
#include "tests/support/devsim_cli.h"
#include "tests/support/serial_port_test.h"

namespace {

using namespace std::chrono_literals;
using namespace std::string_view_literals;

constexpr auto kBound = 5s;  // only reached when something is broken

TEST(devsim_Rfid, CrcAndFrameMatchTheCatalogue) {
    // "123456789" is the usual check input in CRC catalogues, so 0x6F91 pins down the exact
    // variant rfidCrc implements.
    EXPECT_EQ(devsim::rfidCrc("123456789"), 0x6F91);
    // The expected frame shows the layout. It has a length byte of 6 (four body bytes plus two CRC
    // bytes), then the body unchanged, then the two CRC bytes.
    EXPECT_EQ(devsim::rfidFrame("\x00\x01\x00\x06"sv), "\x06\x00\x01\x00\x06\xFA\x34"sv);
    // A 254-byte body would need a length of 256, which one byte cannot hold, so rfidFrame returns
    // an empty string instead.
    EXPECT_EQ(devsim::rfidFrame(std::string(254, 'x')), "");
}

TEST(devsim_Rfid, TagsAsTheCommandLineWritesThem) {
    struct Row {
        std::string_view text;
        std::optional<devsim::RfidTag> tag;
    };
    // Accepted rows: no '=' means status 0xFB, and an empty answer means status 0x00 with no TID.
    // fa and fb in either case set that status, err:XX sets a nonzero one-byte status, and none
    // means no reply. The rejected rows are an empty text, an empty EPC, an odd digit count, a
    // non-hex digit, and answers that are neither hex nor a keyword.
    const Row rows[] = {
        {"A0b1", devsim::RfidTag{.epc = "\xA0\xB1", .tidStatus = 0xFB}},
        {"A0B1=E2800102", devsim::RfidTag{.epc = "\xA0\xB1", .tid = "\xE2\x80\x01\x02"}},
        {"A0B1=", devsim::RfidTag{.epc = "\xA0\xB1"}},  // status 0x00 with no data
        {"A0B1=fa", devsim::RfidTag{.epc = "\xA0\xB1", .tidStatus = 0xFA}},
        {"A0B1=FB", devsim::RfidTag{.epc = "\xA0\xB1", .tidStatus = 0xFB}},
        {"A0B1=err:0f", devsim::RfidTag{.epc = "\xA0\xB1", .tidStatus = 0x0F}},
        {"A0B1=none", devsim::RfidTag{.epc = "\xA0\xB1", .tidSilent = true}},
        {"", std::nullopt},
        {"=A0", std::nullopt},
        {"A0B", std::nullopt},
        {"A0G1", std::nullopt},
        {"A0=xyz", std::nullopt},
        {"A0=err:00", std::nullopt},  // 0x00 is success, not an error
        {"A0=err:123", std::nullopt},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.text);
        const std::optional<devsim::RfidTag> got = devsim::parseRfidTag(r.text);
        // Presence is asserted first, so the field checks below run only when both sides hold a
        // tag. A mismatch ends the whole test here.
        ASSERT_EQ(got.has_value(), r.tag.has_value());
        if (!got) continue;
        EXPECT_EQ(got->epc, r.tag->epc);
        EXPECT_EQ(got->tid, r.tag->tid);
        EXPECT_EQ(got->tidStatus, r.tag->tidStatus);
        EXPECT_EQ(got->tidSilent, r.tag->tidSilent);
    }
}

class devsim_RfidReader : public SerialPortTest {
protected:
    // Writes raw bytes as the host, then collects `count` reply bytes (bounded).
    std::string exchange(std::string_view out, size_t count) {
        EXPECT_EQ(qel::com::writeText(0, out), static_cast<int>(out.size()));
        std::string in;
        const auto deadline = std::chrono::steady_clock::now() + kBound;
        // Collects until `count` bytes are in or kBound passes. A short or missing reply comes
        // back short, so the caller's comparison fails instead of the test hanging.
        while (in.size() < count && std::chrono::steady_clock::now() < deadline) {
            std::string chunk;
            qel::com::wait(0, 50);
            qel::com::readAll(0, chunk);
            in += chunk;
        }
        return in;
    }
};

TEST_F(devsim_RfidReader, RecordsEveryFrameAndAnswersOnlyGoodOnes) {
    devsim::Device &dev = openDevice();
    devsim::Dl920Reader reader({.tags = {devsim::RfidTag{.epc = "\x12\x34"}}});
    reader.start(dev);
    const std::string inventory = devsim::rfidFrame("\x00\x01\x00\x06"sv);
    std::string badCrc = inventory;
    // Flipping the low bit of the last byte keeps the length and body but leaves the CRC wrong.
    badCrc.back() ^= 0x01;
    const std::string otherCommand = devsim::rfidFrame("\x00\x21"sv);
    // Three frames in one write, answered in order: only the last gets a reply, so the first
    // bytes to come back are that reply.
    const std::string reply = devsim::rfidFrame("\x00\x01\x01\x01\x02\x12\x34"sv);
    EXPECT_EQ(exchange(badCrc + otherCommand + inventory, reply.size()), reply);
    // The reply alone does not show that all three frames were recorded, so this waits for the
    // record and fails after kBound.
    ASSERT_TRUE(reader.waitCommands(3, kBound));
    const std::vector<devsim::RfidCommand> commands = reader.commands();
    ASSERT_EQ(commands.size(), 3u);
    EXPECT_EQ(commands[0].frame, badCrc);
    EXPECT_FALSE(commands[0].crcOk);
    // body() returns exactly what was passed to rfidFrame, without the length byte and CRC.
    EXPECT_EQ(commands[1].body(), "\x00\x21"sv);
    EXPECT_TRUE(commands[1].crcOk);
    EXPECT_TRUE(commands[2].crcOk);
    reader.stop();
}

TEST_F(devsim_RfidReader, KnobsShapeTheReply) {
    devsim::Device &dev = openDevice();
    const std::string inventory = devsim::rfidFrame("\x00\x01\x01\x00\x00\x80\x0A"sv);
    devsim::Rru9816Reader reader({.tags = {devsim::RfidTag{.epc = "\xAB"}}, .before = "\x7E",
                                  .after = "\x7F", .badCrc = true});
    reader.start(dev);
    std::string good = devsim::rfidFrame("\x00\x01\x01\x01\x01\x01\xAB\xC8"sv);
    std::string got = exchange(inventory, good.size() + 2);
    ASSERT_EQ(got.size(), good.size() + 2);
    EXPECT_EQ(got.front(), '\x7E');
    EXPECT_EQ(got.back(), '\x7F');
    // After the leading stray byte, everything up to the CRC must match the clean frame. With an
    // 11-byte frame that means got[1..9] against good[0..8].
    EXPECT_EQ(got.substr(1, good.size() - 2), good.substr(0, good.size() - 2));
    // In `got` the CRC sits one place later, at indices 10 and 11 here, and it must differ from
    // the clean frame's last two bytes.
    EXPECT_NE(got.substr(good.size() - 1, 2), good.substr(good.size() - 2));  // wrong CRC

    // configure() replaces the whole configuration. The check below expects no stray bytes and a
    // correct CRC, so before, after and badCrc are back at their defaults.
    reader.configure({.inventoryError = 0xFE});
    // A three-byte body gives a 6-byte frame (1 length + 3 body + 2 CRC), which is why 6 bytes are
    // read.
    EXPECT_EQ(exchange(inventory, 6), devsim::rfidFrame("\x00\x01\xFE"sv));
    reader.stop();
}

// qel-devsim rru9816 as a user starts it, read through the library.
TEST_F(devsim_RfidReader, CommandLineReaderAnswersTheLibrary) {
    devsim_test::Cli cli({"rru9816", "--com", "COM1", "--tag", "A1A2=E28011", "--tag", "B1B2=fb", "--tag",
                          "C1C2=5566", "--chunk", "3"});
    ASSERT_TRUE(cli.started());
    // The first line says it is registered (in the fixture's QEL_PORTS_DIR).
    ASSERT_TRUE(cli.waitOutput([](const std::string &out) { return out.find('\n') != std::string::npos; }));
    EXPECT_NE(cli.output().find("RRU9816 RFID reader on /dev/pts/"), std::string::npos) << cli.output();

    char message[200] = "";
    EXPECT_EQ(QEL_INIT_COM(0, 0, 57600, 8, "None", 4, "1", 1, 0, 2, message, sizeof message, nullptr, 0), QEL_COM_OPENED)
        << message;
    char result[20];
    EXPECT_EQ(GET_TID_RRU9816(0, 100, result, sizeof result), 0);
    // The whole buffer is compared. It holds the TIDs in tag order joined by '|', with the fb tag
    // leaving an empty field, then 8 blanks after the 12 characters to fill all 20 bytes.
    EXPECT_EQ(std::string(result, sizeof result), "E28011||5566" + std::string(8, ' '));
    QEL_CLOSE_COM(0, 0);

    ::kill(cli.pid(), SIGTERM);
    EXPECT_EQ(cli.exitStatus(), std::optional<int>(0)) << cli.errors();
}

}  // namespace

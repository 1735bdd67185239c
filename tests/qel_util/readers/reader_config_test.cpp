// Configuration entry points: the exchange chosen by reader type, command lists line by line.
#include "qel_util/readers/reader_config.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "qel/readers.h"
#include "qel/serial.h"
#include "runtime/clock.h"
#include "tests/support/serial_port_test.h"
#include "tools/devsim/animal_id_personalities.h"
#include "tools/devsim/rvsi_personalities.h"

namespace {

using namespace std::chrono_literals;

// Removes the blank padding that fixed-length results carry. An empty or all-blank string has no
// non-blank character, so it gives an empty string rather than relying on npos arithmetic.
std::string unpadded(const std::string &s) {
    const size_t end = s.find_last_not_of(' ');
    return end == std::string::npos ? std::string() : s.substr(0, end + 1);
}

// Every call uses the same setup: the terminator field "13&10" with its length 5, a pending text
// of capacity 1000, and a 500-character result. The result is filled with '#' first, so any byte
// the export leaves unwritten shows up in the unpadded result.
class InitBase : public SerialPortTest {
protected:
    struct Outcome {
        int16_t status;
        std::string result;
    };
    // The command list goes in as raw bytes with an explicit length, so it needs no terminating
    // NUL and may end in blanks. A fresh, empty pending text per call means nothing carries over
    // from an earlier test step.
    Outcome init(const char *type, std::string commands) {
        char pending[1000] = "";
        std::string result(500, '#');
        const int16_t status = INIT_BASE(0, type, static_cast<int32_t>(strlen(type)), "13&10", 5,
                                         commands.data(), static_cast<int32_t>(commands.size()),
                                         pending, 1000, result.data(), 500);
        return {status, unpadded(result)};
    }
    Outcome consult(const char *type, std::string_view command) {
        char pending[1000] = "";
        std::string result(500, '#');
        const int16_t status = CONSULT_BASE(0, type, static_cast<int32_t>(strlen(type)), "13&10",
                                            5, command.data(),
                                            static_cast<int32_t>(command.size()), 2, pending,
                                            1000, result.data(), 500);
        return {status, unpadded(result)};
    }
};

// "A   \n\nB" goes out as "A\rB\r": A's trailing blanks are dropped, the empty line is skipped,
// and each command is sent with a CR. The status is the last command's, so the order B then A ends
// FAILED. The type matches in any letter case.
TEST_F(InitBase, DataMarsListSkipsTheEmptyLineAndReturnsTheLastStatus) {
    devsim::Device &dev = openDevice();
    devsim::AnimalIdReader reader({.answers = {{"B", {"Done"}}}});
    reader.start(dev);
    const Outcome o = init("datamars", "A   \n\nB");
    EXPECT_EQ(dev.received(), "A\rB\r");
    EXPECT_EQ(o.status, QEL_READER_OK);  // B answered; A's refusal does not stop it
    EXPECT_EQ(o.result, "Done\r\n");
    EXPECT_EQ(init("DATAMARS", "B\nA").status, QEL_READER_FAILED);
    reader.stop();
}

// The blank-only last line sends nothing and leaves the status OK, even though A was sent before
// it.
TEST_F(InitBase, EmptyLastLineSetsTheStatusToZero) {
    devsim::Device &dev = openDevice();
    devsim::AnimalIdReader reader({});
    reader.start(dev);
    EXPECT_EQ(init("DataMars", "A\n   \n").status, QEL_READER_OK);
    EXPECT_EQ(dev.received(), "A\r");
    reader.stop();
}

TEST_F(InitBase, BlanksAfterTheLastLineFeedAreNoLine) {
    devsim::Device &dev = openDevice();
    devsim::AnimalIdReader reader({.answers = {{"B", {"Done"}}}});
    reader.start(dev);
    // A fixed-length list is blank-padded: what follows the last line feed is no empty line.
    for (std::string list : {std::string("B\nA\n"), std::string("B\nA\n") + std::string(40, ' '),
                             std::string("B\nA") + std::string(40, ' ')}) {
        // The three lists are 4, 44 and 43 bytes long, so the trace tells the rows apart.
        SCOPED_TRACE(list.size());
        // Each row checks only the bytes sent during that row.
        dev.clearReceived();
        const Outcome o = init("DATAMARS", list);
        EXPECT_EQ(o.status, QEL_READER_FAILED);  // A's refusal
        EXPECT_EQ(o.result, "Unknown command!");
        EXPECT_EQ(dev.received(), "B\rA\r");
    }
    reader.stop();
}

// HHP and unrecognised types answer OK to both entry points without writing a single byte to the
// port.
TEST_F(InitBase, HhpAndOtherTypesSendNothing) {
    rt::ManualClock clock;
    rt::ScopedClock use(clock);
    devsim::Device &dev = openDevice();
    EXPECT_EQ(init("HHP", "A\nB").status, QEL_READER_OK);
    EXPECT_EQ(init("XYZ", "A\nB").status, QEL_READER_OK);
    EXPECT_EQ(consult("XYZ", "A").status, QEL_READER_OK);
    EXPECT_FALSE(dev.waitReceived(1, 50ms));
}

TEST_F(InitBase, IndalaAndMicrocodeExchanges) {
    devsim::Device &dev = openDevice();
    {
        devsim::AnimalIdReader reader({.flavour = devsim::AnimalIdFlavour::Indala,
                                       .answers = {{"RV", {"OK"}}}});
        reader.start(dev);
        const Outcome o = init("indala", "RV\r\nZZ\r");
        EXPECT_EQ(o.status, QEL_READER_FAILED);
        EXPECT_EQ(o.result, "ERROR!");
        reader.stop();
    }
    // The microcode check below must see only the consult's "VER\r", not the Indala commands.
    dev.clearReceived();
    {
        devsim::RvsiReader reader({.answers = {{"VER", {"HawkEye", "OK"}}}});
        reader.start(dev);
        // The answer's two lines come back each ended by CR LF, in the order the reader sent them.
        const Outcome o = consult("Microcode", "VER");
        EXPECT_EQ(o.status, QEL_READER_OK);
        EXPECT_EQ(o.result, "HawkEye\r\nOK\r\n");
        EXPECT_EQ(dev.received(), "VER\r");
        reader.stop();
    }
}

// The manual clock lets the limit pass without a real wait. "00000" never gets its terminator, so
// the consult gives up with FAILED and the text "Timed Out".
TEST_F(InitBase, ConsultReportsTheTimeOut) {
    rt::ManualClock clock;
    rt::ScopedClock use(clock);
    devsim::Device &dev = openDevice();
    deliver(dev, "00000");  // an answer that never completes
    const Outcome o = consult("DATAMARS", "V");
    EXPECT_EQ(o.status, QEL_READER_FAILED);
    EXPECT_EQ(o.result, "Timed Out");
}

}  // namespace

// DataMars and Indala readers: the line grammars and the shared line mechanism as pure functions,
// then the exports against a simulated reader on a pseudo-terminal.
#include "qel_util/readers/animal_id.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "qel/readers.h"
#include "qel/serial.h"
#include "qel_util/readers/animal_id_lines.h"
#include "runtime/clock.h"
#include "tests/support/serial_port_test.h"
#include "tools/devsim/animal_id_personalities.h"
#include "tools/devsim/personalities.h"

namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
namespace animal = qel::animal;

// ---- Check digits -------------------------------------------------------------------------------

struct CheckRow {
    const char *name;
    std::string line;
    bool valid;
};

class DataMarsCheckDigits : public ::testing::TestWithParam<CheckRow> {};

// Each row is one 15-character line: a 13-digit number followed by a two-character check field.
TEST_P(DataMarsCheckDigits, Validate) {
    EXPECT_EQ(animal::checkDigitsValid(GetParam().line), GetParam().valid) << GetParam().line;
}

// Where the digit sum is at most 99, the field is 99 minus the sum: zeros sum to 0 for 99,
// thirteen ones to 13 for 86, and 9999999999200 to 92 for 07. Trailing blanks are ignored, but any
// other length, or a letter or blank in the number, fails.
INSTANTIATE_TEST_SUITE_P(
    Lines, DataMarsCheckDigits,
    ::testing::Values(CheckRow{"ZerosWith99", "000000000000099", true},
                      CheckRow{"ZerosWith98", "000000000000098", false},
                      CheckRow{"OnesWith86", "111111111111186", true},
                      CheckRow{"NinesWith18", "999999999999918", true},
                      CheckRow{"LeadingZeroOfTheField", "999999999920007", true},  // sum 92
                      CheckRow{"TrailingBlanksIgnored", "000000000000099   ", true},
                      CheckRow{"LetterInTheNumber", "00000000000A099", false},
                      CheckRow{"BlankInTheNumber", " 00000000000099", false},
                      CheckRow{"BlankInTheField", "99999999992000 7", false},
                      // Read as a number, the check field may have a leading blank.
                      CheckRow{"LeadingBlankOfTheField", "9999999999200 7", true},
                      CheckRow{"LeadingBlankWrongNumber", "9999999999200 8", false},
                      CheckRow{"SignInTheField", "9999999999200+7", false},
                      CheckRow{"FourteenCharacters", "00000000000099", false},
                      CheckRow{"SixteenCharacters", "0000000000000099", false}),
    [](const auto &row) { return std::string(row.param.name); });

// ---- Grammars -----------------------------------------------------------------------------------

struct GrammarRow {
    const char *name;
    std::string line;
    // Only dataMarsLine reads collectedAny: whether earlier lines of this read were already
    // collected.
    bool collectedAny;
    bool ends;
    int16_t status;
    std::string text;
};

class DataMarsGrammar : public ::testing::TestWithParam<GrammarRow> {};
class IndalaGrammar : public ::testing::TestWithParam<GrammarRow> {};

TEST_P(DataMarsGrammar, Line) {
    const GrammarRow &r = GetParam();
    const animal::LineVerdict v = animal::dataMarsLine(r.line, r.collectedAny);
    EXPECT_EQ(v.ends, r.ends);
    // When a line does not end the read, its status and text are not checked.
    if (r.ends) {
        EXPECT_EQ(v.status, r.status);
        EXPECT_EQ(v.text, r.text);
    }
}

TEST_P(IndalaGrammar, Line) {
    const GrammarRow &r = GetParam();
    const animal::LineVerdict v = animal::indalaLine(r.line);
    EXPECT_EQ(v.ends, r.ends);
    if (r.ends) {
        EXPECT_EQ(v.status, r.status);
        EXPECT_EQ(v.text, r.text);
    }
}

// For DataMars, the unknown-command echo and a bad tag end the read with FAILED. A good tag ends
// it with its 13-digit number, unless lines were already collected. A line whose third character
// is D is cut to 12 characters. Any other line, and an empty one, only adds to the collection.
INSTANTIATE_TEST_SUITE_P(
    Lines, DataMarsGrammar,
    ::testing::Values(
        GrammarRow{"UnknownCommand", "Unknown command!", false, true, QEL_READER_FAILED, "Unknown command!"},
        GrammarRow{"ValidTag", "000000000000099", false, true, QEL_READER_OK, "0000000000000"},
        GrammarRow{"InvalidTag", "000000000000098", false, true, QEL_READER_FAILED, "Invalid Number"},
        GrammarRow{"TagAfterCollectedLinesIsCollected", "000000000000099", true, false, QEL_READER_OK, ""},
        GrammarRow{"ThirdCharacterDCutTo12", "12D4567890123456789", false, true, QEL_READER_OK, "12D456789012"},
        GrammarRow{"ShortDLine", "12D", false, true, QEL_READER_OK, "12D"},
        GrammarRow{"LetterFirstIsNoTag", "A00000000000099", false, false, QEL_READER_OK, ""},
        GrammarRow{"OtherLine", "V1.02", false, false, QEL_READER_OK, ""},
        GrammarRow{"EmptyLine", "", false, false, QEL_READER_OK, ""}),
    [](const auto &row) { return std::string(row.param.name); });

// Indala has OK and ERROR! answers and the same tag check as DataMars, but neither the
// unknown-command rule nor the D rule.
INSTANTIATE_TEST_SUITE_P(
    Lines, IndalaGrammar,
    ::testing::Values(GrammarRow{"Ok", "OK", false, true, QEL_READER_OK, "OK"},
                      GrammarRow{"Error", "ERROR!", false, true, QEL_READER_FAILED, "ERROR!"},
                      GrammarRow{"ValidTag", "111111111111186", false, true, QEL_READER_OK, "1111111111111"},
                      GrammarRow{"InvalidTag", "111111111111187", false, true, QEL_READER_FAILED, "Invalid Number"},
                      GrammarRow{"NoUnknownCommandRule", "Unknown command!", false, false, QEL_READER_OK, ""},
                      GrammarRow{"NoDRule", "12D4567890123456789", false, false, QEL_READER_OK, ""}),
    [](const auto &row) { return std::string(row.param.name); });

// ---- Line mechanism -----------------------------------------------------------------------------

TEST(DataMarsLines, RepeatsOfTheLineAreDroppedEverywhereButOnlyAsWholeLines) {
    qel::PendingText pending(1000, "12\r\n512\r\n12\r\nAB\r\n12\r\n1");
    std::string line;
    // With repeats dropped, taking "12" also removes every other whole "12" line, while lines that
    // merely end in 12 and the unfinished tail stay.
    ASSERT_TRUE(animal::takeLine(pending, "\r\n", line, true));
    EXPECT_EQ(line, "12");
    // "512" only ends like the line; the partial "1" is not a repeat either.
    EXPECT_EQ(pending.text(), "512\r\nAB\r\n1");
}

TEST(DataMarsLines, AnEmptyLineDoesNotSwallowTheLineEndsAfterIt) {
    qel::PendingText pending(1000, "\r\nA\r\nB\r\n");
    std::string line = "x";
    // line is set to "x" first to show an empty line truly overwrites it. Only one line end is
    // consumed.
    ASSERT_TRUE(animal::takeLine(pending, "\r\n", line, true));
    EXPECT_EQ(line, "");
    EXPECT_EQ(pending.text(), "A\r\nB\r\n");
}

TEST(DataMarsLines, EmptyTerminatorTakesWhateverIsPendingButNeverAnEmptyLine) {
    qel::PendingText pending(1000, "ABC");
    std::string line;
    // With no terminator, everything pending is one line. Once nothing is left, the call returns
    // false rather than giving an empty line.
    ASSERT_TRUE(animal::takeLine(pending, "", line, true));
    EXPECT_EQ(line, "ABC");
    EXPECT_FALSE(animal::takeLine(pending, "", line, true));
}

TEST(DataMarsLines, CollectionIsBoundedAndLineEndsNormalised) {
    std::string collected;
    // A hundred pieces of 10 characters would be 1000, but the collection stops one short of
    // kDataMarsCollected.
    for (int i = 0; i < 100; ++i) animal::collect(collected, "0123456789", animal::kDataMarsCollected);
    EXPECT_EQ(collected.size(), animal::kDataMarsCollected - 1);
    // A lone LF is deleted and CR LF pairs stay: "A\r\nB\nC\r\n" becomes "A\r\nBC\r\n".
    EXPECT_EQ(animal::normaliseLineEnds("A\r\nB\nC\r\n"), "A\r\nBC\r\n");
}

// ---- Against a simulated reader -----------------------------------------------------------------

struct Outcome {
    int16_t status;
    std::string result;   // blank padding removed
    std::string pending;
};

std::string unpadded(const std::string &s) {
    const size_t end = s.find_last_not_of(' ');
    // An all-blank or empty result gives an empty string.
    return end == std::string::npos ? std::string() : s.substr(0, end + 1);
}

using ReadExport = int16_t (*)(int16_t, const char *, int32_t, int16_t, uint8_t, char *, int32_t,
                               char *, int32_t);
using TalkExport = int16_t (*)(int16_t, const char *, int32_t, const char *, int32_t, int16_t,
                               uint8_t, char *, int32_t, char *, int32_t);

class AnimalIdTest : public SerialPortTest {
protected:
    // The result buffer's capacity, as passed to every export call.
    static constexpr int32_t kResultLength = 1000;

    // True once n bytes wait on port 0, within two seconds.
    bool awaitBytes(int n) {
        const auto deadline = std::chrono::steady_clock::now() + 2s;
        // Polls port 0 in 50 ms waits for at most two seconds. It is true only for exactly n
        // bytes, so surplus bytes fail too.
        while (qel::com::count(0) < n && std::chrono::steady_clock::now() < deadline)
            qel::com::wait(0, 50);
        return qel::com::count(0) == n;
    }

    Outcome read(ReadExport fn, std::string &pending, int16_t limit = 10, uint8_t report = 0,
                 std::string_view terminator = "13&10") {
        // The export reads and rewrites the pending text in place as a zero-terminated string in a
        // 1000-byte buffer.
        std::string buffer = pending;
        buffer.resize(1000, '\0');
        // '#' is not trimmed by unpadded, so any part of the result the export leaves unwritten
        // would show in the comparison.
        std::string result(kResultLength, '#');
        const int16_t status = fn(0, terminator.data(), static_cast<int32_t>(terminator.size()),
                                  limit, report, buffer.data(), 1000, result.data(), kResultLength);
        // What the export left before the first zero is carried into the next call, as a caller
        // would do.
        pending = buffer.c_str();
        return {status, unpadded(result), pending};
    }
    Outcome talk(TalkExport fn, std::string_view command, std::string &pending,
                 int16_t limit = 10, uint8_t report = 0) {
        std::string buffer = pending;
        buffer.resize(1000, '\0');
        std::string result(kResultLength, '#');
        const int16_t status =
            fn(0, "13&10", 5, command.data(), static_cast<int32_t>(command.size()), limit, report,
               buffer.data(), 1000, result.data(), kResultLength);
        pending = buffer.c_str();
        return {status, unpadded(result), pending};
    }
};

class DataMars : public AnimalIdTest {};
class Indala : public AnimalIdTest {};

TEST_F(DataMars, NothingWaitingNothingPendingReturnsAtOnce) {
    rt::ManualClock clock;
    rt::ScopedClock use(clock);
    openDevice();
    std::string pending;
    const int64_t before = clock.steadyMillis();
    // Even with report set to 1, an empty port and empty pending text return OK without the manual
    // clock moving.
    const Outcome o = read(READ_DATAMARS, pending, 10, 1);
    EXPECT_EQ(o.status, QEL_READER_OK);
    EXPECT_EQ(o.result, "");
    EXPECT_EQ(clock.steadyMillis(), before);  // no wait at all
}

TEST_F(DataMars, TagReadThreeTimesIsReturnedOnce) {
    rt::ManualClock clock;
    rt::ScopedClock use(clock);
    devsim::Device &dev = openDevice();
    devsim::AnimalIdReader reader({});
    reader.start(dev);
    reader.presentTag("9820000123456", 3);
    ASSERT_TRUE(dev.waitSent(2s));
    // Each presentation is the 15-character line plus CR LF, 17 bytes. All three must be waiting
    // before the read, so the repeats fall in one call and are dropped.
    ASSERT_TRUE(awaitBytes(3 * 17));
    std::string pending;
    const Outcome o = read(READ_DATAMARS, pending);
    EXPECT_EQ(o.status, QEL_READER_OK);
    EXPECT_EQ(o.result, "9820000123456");
    EXPECT_EQ(o.pending, "");
    reader.stop();
}

struct DeliveredRow {
    const char *name;
    std::string bytes;
    int16_t status;
    std::string result;
    std::string pendingAfter;
};

class DataMarsDelivered : public AnimalIdTest,
                          public ::testing::WithParamInterface<DeliveredRow> {};

TEST_P(DataMarsDelivered, OneCall) {
    rt::ManualClock clock;
    rt::ScopedClock use(clock);
    devsim::Device &dev = openDevice();
    deliver(dev, GetParam().bytes);
    std::string pending;
    const Outcome o = read(READ_DATAMARS, pending);
    EXPECT_EQ(o.status, GetParam().status);
    EXPECT_EQ(o.result, GetParam().result);
    EXPECT_EQ(o.pending, GetParam().pendingAfter);
}

// Notable rows: a lone collected line comes back with its CR LF; once a line is collected, a later
// tag is collected too; NUL bytes vanish; bytes after an ended line stay pending; half a line with
// report 0 gives SILENT and stays pending.
INSTANTIATE_TEST_SUITE_P(
    Lines, DataMarsDelivered,
    ::testing::Values(
        DeliveredRow{"ValidZeros", "000000000000099\r\n", QEL_READER_OK, "0000000000000", ""},
        DeliveredRow{"WrongCheckDigits", "000000000000098\r\nNEXT", QEL_READER_FAILED, "Invalid Number", "NEXT"},
        DeliveredRow{"LeadingBlankOfTheCheckField", "9999999999200 7\r\n", QEL_READER_OK, "9999999999200", ""},
        DeliveredRow{"UnknownCommand", "Unknown command!\r\n", QEL_READER_FAILED, "Unknown command!", ""},
        DeliveredRow{"DLineCutTo12", "0AD1234567890123456\r\n", QEL_READER_OK, "0AD123456789", ""},
        DeliveredRow{"LineThenSilence", "V1.02\r\n", QEL_READER_OK, "V1.02\r\n", ""},
        DeliveredRow{"CollectedLineThenTagIsCollectedToo",
                     "V1.02\r\n000000000000099\r\n", QEL_READER_OK, "V1.02\r\n000000000000099\r\n", ""},
        DeliveredRow{"EmptyLineIsALoneLineEnd", "\r\n", QEL_READER_OK, "\r\n", ""},
        DeliveredRow{"LoneLineFeedInsideALineIsDeleted", "A\nB\r\n", QEL_READER_OK, "AB\r\n", ""},
        DeliveredRow{"NulBytesAreDropped", "0000000\0"s "00000099\r\n", QEL_READER_OK, "0000000000000", ""},
        DeliveredRow{"HalfALineStaysPending", "0000000", QEL_READER_SILENT, "", "0000000"}),
    [](const auto &row) { return std::string(row.param.name); });

TEST_F(DataMars, HalfALineTimesOutThenCompletes) {
    rt::ManualClock clock;
    rt::ScopedClock use(clock);
    devsim::Device &dev = openDevice();
    deliver(dev, "00000000");
    std::string pending;
    const int64_t before = clock.steadyMillis();
    // Here report is 1: half a line that outlasts the limit gives FAILED "Timed Out" instead of
    // the SILENT status seen with report 0, and the manual clock moves past 100 ms.
    const Outcome timedOut = read(READ_DATAMARS, pending, 10, 1);
    EXPECT_EQ(timedOut.status, QEL_READER_FAILED);
    EXPECT_EQ(timedOut.result, "Timed Out");
    EXPECT_GT(clock.steadyMillis() - before, 100);
    EXPECT_EQ(pending, "00000000");
    // The kept "00000000" and the new "0000099" join into one valid 15-character tag.
    deliver(dev, "0000099\r\n");
    const Outcome done = read(READ_DATAMARS, pending);
    EXPECT_EQ(done.status, QEL_READER_OK);
    EXPECT_EQ(done.result, "0000000000000");
}

TEST_F(DataMars, AnOverlongLineIsDroppedOnceItFillsThePendingText) {
    rt::ManualClock clock;
    rt::ScopedClock use(clock);
    devsim::Device &dev = openDevice();
    deliver(dev, std::string(1500, '7'));
    std::string pending;
    const Outcome o = read(READ_DATAMARS, pending);
    EXPECT_EQ(o.status, QEL_READER_SILENT);
    // 999 characters could never become a line: keeping them would stop the port for good.
    EXPECT_EQ(o.pending, "");
    // After the drop the port reads normally again.
    deliver(dev, "000000000000099\r\n");
    EXPECT_EQ(read(READ_DATAMARS, pending).result, "0000000000000");
}

TEST_F(DataMars, AReaderThatNeverFallsSilentIsCutOff) {
    devsim::Device &dev = openDevice();
    // On the real clock, the scanner sends NOISE every 5 ms without end. The read must still
    // return, with the collection bounded.
    devsim::LineScanner chatter({.readings = {"NOISE"}, .interval = 5ms, .loop = true});
    chatter.start(dev);
    ASSERT_EQ(qel::com::wait(0, 2000), rt::WaitResult::Readable);  // it has started talking
    std::string pending;
    const Outcome o = read(READ_DATAMARS, pending, 10);
    chatter.stop();
    EXPECT_EQ(o.status, QEL_READER_OK);
    EXPECT_EQ(o.result.substr(0, 7), "NOISE\r\n");
    EXPECT_LE(o.result.size(), animal::kDataMarsCollected - 1);
}

TEST_F(DataMars, TalkSendsTheCommandWithCrAndReadsTheAnswer) {
    devsim::Device &dev = openDevice();
    devsim::AnimalIdReader reader({.answers = {{"V", {"DataMars V2.1"}}}});
    reader.start(dev);
    std::string pending;
    // The command is trimmed on both sides and sent with a CR only. The received bytes checked
    // below show "V\r".
    const Outcome answered = talk(TALK_DATAMARS, "  V  ", pending, 20);
    EXPECT_EQ(answered.status, QEL_READER_OK);
    EXPECT_EQ(answered.result, "DataMars V2.1\r\n");
    const Outcome refused = talk(TALK_DATAMARS, "XYZ", pending, 20);
    EXPECT_EQ(refused.status, QEL_READER_FAILED);
    EXPECT_EQ(refused.result, "Unknown command!");
    EXPECT_EQ(dev.received(), "V\rXYZ\r");
    reader.stop();
}

TEST_F(DataMars, TalkWithABlankCommandSendsNothing) {
    rt::ManualClock clock;
    rt::ScopedClock use(clock);
    devsim::Device &dev = openDevice();
    std::string pending;
    // An all-blank command is not sent: the device receives nothing within 50 ms.
    const Outcome o = talk(TALK_DATAMARS, "     ", pending);
    EXPECT_EQ(o.status, QEL_READER_OK);
    EXPECT_EQ(o.result, "");
    EXPECT_FALSE(dev.waitReceived(1, 50ms));
}

TEST_F(DataMars, TalkTurns99IntoZero) {
    rt::ManualClock clock;
    rt::ScopedClock use(clock);
    devsim::Device &dev = openDevice();
    deliver(dev, "0000");  // a partial line: the read runs to its limit
    std::string pending;
    // Where a read of this partial line would give SILENT, talk gives OK, and the partial line
    // stays pending.
    EXPECT_EQ(talk(TALK_DATAMARS, "R", pending).status, QEL_READER_OK);
    EXPECT_EQ(pending, "0000");
}

TEST_F(DataMars, DispatcherRow) {
    rt::ManualClock clock;
    rt::ScopedClock use(clock);
    devsim::Device &dev = openDevice();
    deliver(dev, "999999999999918\r\n");
    char pending[1000] = "";
    char result[1001];
    // The reader is chosen by name, here with a limit of 2. The 1001-byte result leaves room for a
    // terminating zero.
    QEL_READ_COM(0, "datamars", 8, "13&10", 5, 2, pending, 1000, result, sizeof result);
    EXPECT_EQ(unpadded(result), "9999999999999");
}

TEST_F(Indala, Answers) {
    rt::ManualClock clock;
    rt::ScopedClock use(clock);
    devsim::Device &dev = openDevice();
    std::string pending;
    deliver(dev, "OK\r\n");
    EXPECT_EQ(read(READ_INDALA, pending).status, QEL_READER_OK);
    deliver(dev, "ERROR!\r\n");
    const Outcome error = read(READ_INDALA, pending);
    EXPECT_EQ(error.status, QEL_READER_FAILED);
    EXPECT_EQ(error.result, "ERROR!");
    // Unlike DataMars, a collected line before a tag does not stop the tag from ending the read.
    deliver(dev, "V1\r\n111111111111186\r\n");
    const Outcome tag = read(READ_INDALA, pending);
    EXPECT_EQ(tag.status, QEL_READER_OK);
    EXPECT_EQ(tag.result, "1111111111111");  // the collected line is dropped
}

TEST_F(Indala, SilenceIsNeverStatus99AndTheCollectionComesBackAsGathered) {
    rt::ManualClock clock;
    rt::ScopedClock use(clock);
    devsim::Device &dev = openDevice();
    std::string pending;
    deliver(dev, "1111");
    // Half a line with report 0 gives OK with an empty result, where DataMars gives SILENT.
    const Outcome half = read(READ_INDALA, pending);
    EXPECT_EQ(half.status, QEL_READER_OK);
    EXPECT_EQ(half.result, "");
    EXPECT_EQ(read(READ_INDALA, pending, 10, 1).result, "Timed Out");
    pending.clear();
    deliver(dev, "A\nB\r\n");
    // Indala returns the collection without removing the lone LF.
    EXPECT_EQ(read(READ_INDALA, pending).result, "A\nB\r\n");
}

TEST_F(Indala, SendAddsNoLineEndAndTalkSendsEvenABlankCommand) {
    devsim::Device &dev = openDevice();
    // Trailing blanks are trimmed and no line end is added.
    EXPECT_EQ(SEND_INDALA(0, "X  ", 3), 0);
    ASSERT_TRUE(dev.waitReceived(1, 2s));
    EXPECT_EQ(dev.received(), "X");
    devsim::AnimalIdReader reader({.flavour = devsim::AnimalIdFlavour::Indala,
                                   .answers = {{"RV", {"OK"}}}});
    reader.start(dev);
    std::string pending;
    // The leading blank is trimmed, and the reader still answers RV with OK.
    const Outcome ok = talk(TALK_INDALA, " RV\r", pending, 20);
    EXPECT_EQ(ok.status, QEL_READER_OK);
    EXPECT_EQ(ok.result, "OK");
    const Outcome refused = talk(TALK_INDALA, "ZZ\r", pending, 20);
    EXPECT_EQ(refused.status, QEL_READER_FAILED);
    EXPECT_EQ(refused.result, "ERROR!");
    reader.stop();
    // A blank command still reads: what the reader said before is the answer.
    deliver(dev, "OK\r\n");
    EXPECT_EQ(talk(TALK_INDALA, "   ", pending).result, "OK");
}

TEST_F(Indala, DispatcherRow) {
    rt::ManualClock clock;
    rt::ScopedClock use(clock);
    devsim::Device &dev = openDevice();
    // The second identical tag is a repeat, so one number comes back and nothing stays pending.
    deliver(dev, "111111111111186\r\n111111111111186\r\n");
    char pending[1000] = "";
    char result[1001];
    QEL_READ_COM(0, "Indala", 6, "13&10", 5, 2, pending, 1000, result, sizeof result);
    EXPECT_EQ(unpadded(result), "1111111111111");
    EXPECT_STREQ(pending, "");
}

}  // namespace

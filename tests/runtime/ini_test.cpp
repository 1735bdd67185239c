/*
 * Checks rt::IniFile against tables of raw input bytes: reading through get, hasKey and read,
 * writing through write and serialize, refused writes, arbitrary binary input, and memory bounds
 * through storageBytes. Every document is built by doc from bytes alone, so each row states the
 * exact input and, for writes, the exact bytes serialize must return. Write rows also round-trip:
 * the serialized output is parsed again and must serialize to the same bytes and read back every
 * written value. The storage tests bound memory after thousands of rewrites and after megabytes of
 * blank lines, and check that the document's order survives.
 */
#include "runtime/ini.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

// Parses in memory with no file involved, so every case can hold bytes a file on disk would make
// awkward, such as NUL or a lone CR.
rt::IniFile doc(const std::string &bytes) { return rt::IniFile::fromBytes(bytes); }

// ---- Reading ------------------------------------------------------------------------------------

struct ReadCase {
    const char *name;
    std::string file;
    std::string section, key;
    std::optional<std::string> expected;  // nothing: the key is not found
};
// gtest prints this name on failure instead of dumping the row's raw bytes.
void PrintTo(const ReadCase &row, std::ostream *os) { *os << row.name; }

class IniRead : public ::testing::TestWithParam<ReadCase> {};

// Both calls are checked so a key that is present with an empty value (EmptyValueIsFound) is told
// apart from a missing one (hasKey true, get returning an empty string rather than nullopt).
TEST_P(IniRead, FindsTheValueAWindowsReadFinds) {
    const ReadCase &c = GetParam();
    EXPECT_EQ(doc(c.file).get(c.section, c.key), c.expected);
    EXPECT_EQ(doc(c.file).hasKey(c.section, c.key), c.expected.has_value());
}

// The last argument names each generated test after its row, so row names must be unique and
// usable as test names.
INSTANTIATE_TEST_SUITE_P(
    Rows, IniRead,
    ::testing::Values(
        ReadCase{"Plain", "[A]\r\nk=v\r\n", "A", "k", "v"},
        ReadCase{"NamesIgnoreLetterCase", "[KeyBoard]\r\nStart_With=x\r\n", "keyboard", "START_WITH", "x"},
        ReadCase{"QueryNamesAreTrimmed", "[A]\r\nk=v\r\n", " A\t", "\tk ", "v"},
        ReadCase{"BlanksAndTabsTrimmed", "  [ A ]\t\r\n\t k \t=  v w \t\r\n", "A", "k", "v w"},
        ReadCase{"LfLineEnds", "[A]\nk=1\n[B]\nk=2\n", "B", "k", "2"},
        ReadCase{"LoneCrLineEnds", "[A]\rk=1\r[B]\rk=2", "B", "k", "2"},
        ReadCase{"FirstEqualsSignSplits", "[A]\r\nk=a=b\r\n", "A", "k", "a=b"},
        ReadCase{"EmptyValueIsFound", "[A]\r\nk=\r\n", "A", "k", ""},
        ReadCase{"DoubleQuotesDropped", "[A]\r\nk=\"  x \"\r\n", "A", "k", "  x "},
        ReadCase{"SingleQuotesDropped", "[A]\r\nk='x'\r\n", "A", "k", "x"},
        ReadCase{"OnlyOnePairOfQuotesDropped", "[A]\r\nk=\"\"x\"\"\r\n", "A", "k", "\"x\""},
        ReadCase{"UnmatchedQuotesKept", "[A]\r\nk=\"x'\r\n", "A", "k", "\"x'"},
        ReadCase{"LoneQuoteKept", "[A]\r\nk=\"\r\n", "A", "k", "\""},
        ReadCase{"NulEndsTheValue", "[A]\r\nk=ab\0cd\r\n"s, "A", "k", "ab"},
        ReadCase{"Windows1252BytesUnchanged", "[A]\r\nModel=Balance pes\xE9\x65\r\n", "A", "Model",
                 "Balance pes\xE9\x65"},
        ReadCase{"OnlyAsciiLettersFolded", "[\xC9t\xE9]\r\nk=1\r\n", "\xE9T\xE9", "k", std::nullopt},
        ReadCase{"ByteOrderMarkSkipped", "\xEF\xBB\xBF[A]\r\nk=1\r\n", "A", "k", "1"},
        ReadCase{"TextAfterHeaderIgnored", "[A] ; note\r\nk=1\r\n", "A", "k", "1"},
        ReadCase{"BracketWithoutCloseIsNoHeader", "[A]\r\n[B\r\nk=1\r\n", "A", "k", "1"},
        ReadCase{"CommentIsNoKey", "[A]\r\n;k=1\r\n", "A", "k", std::nullopt},
        ReadCase{"IndentedCommentIsNoKey", "[A]\r\n \t;k=1\r\n", "A", "k", std::nullopt},
        ReadCase{"HashIsNoComment", "[A]\r\n#k=1\r\n", "A", "#k", "1"},
        ReadCase{"KeyAboveFirstSectionBelongsToNone", "k=1\r\n[A]\r\n", "A", "k", std::nullopt},
        ReadCase{"KeyOfAnotherSectionNotSeen", "[A]\r\n[B]\r\nk=1\r\n", "A", "k", std::nullopt},
        ReadCase{"FirstKeyWins", "[A]\r\nk=1\r\nK=2\r\n", "A", "k", "1"},
        ReadCase{"FirstSectionWins", "[A]\r\nk=1\r\n[a]\r\nk=2\r\n", "A", "k", "1"},
        ReadCase{"RepeatedSectionNotSeen", "[A]\r\nk=1\r\n[A]\r\nj=2\r\n", "A", "j", std::nullopt},
        ReadCase{"EmptyKeyNameNeverFound", "[A]\r\n=1\r\n", "A", "", std::nullopt},
        ReadCase{"EmptySectionNameNeverFound", "[]\r\nk=1\r\n", "", "k", std::nullopt},
        ReadCase{"LineWithoutEqualsIsNoKey", "[A]\r\nk\r\n", "A", "k", std::nullopt},
        ReadCase{"EmptyDocument", "", "A", "k", std::nullopt}),
    [](const auto &row) { return std::string(row.param.name); });

// With 3000 'x' characters, the plain value comes back as its first kIniValueLimit characters.
TEST(IniReadValue, CutToTheProgramsBufferAfterQuotesAreDropped) {
    const std::string longValue(3000, 'x');
    const rt::IniFile plain = doc("[A]\r\nk=" + longValue + "\r\n");
    EXPECT_EQ(plain.get("A", "k"), longValue.substr(0, rt::kIniValueLimit));
    // The quotes go first: the cut keeps the first 1023 characters inside them.
    const rt::IniFile quoted = doc("[A]\r\nk=\"y" + longValue + "\"\r\n");
    // Quotes are stripped first and the cut comes after: the inner text "y" plus 3000 'x' is cut
    // to kIniValueLimit characters, so the result is "y" followed by kIniValueLimit - 1 'x'.
    EXPECT_EQ(quoted.get("A", "k"), "y" + longValue.substr(0, rt::kIniValueLimit - 1));
}

// read falls back to its default only when the key is missing; a present empty value wins over it.
// Trailing blanks are trimmed from the default ("dflt  " becomes "dflt"), but leading ones stay ("
// 0").
TEST(IniReadValue, DefaultOnlyWhenMissingAndWithoutTrailingBlanks) {
    const rt::IniFile f = doc("[A]\r\nempty=\r\n");
    EXPECT_EQ(f.read("A", "empty", "dflt"), "");
    EXPECT_EQ(f.read("A", "missing", "dflt  "), "dflt");
    EXPECT_EQ(f.read("B", "missing", " 0"), " 0");
}

// ---- Writing ------------------------------------------------------------------------------------

struct Write {
    // One call of IniFile::write, applied in table order.
    std::string section, key, value;
};

// The bytes before the writes, the writes themselves, and the exact bytes serialize must produce
// afterwards.
struct WriteCase {
    const char *name;
    std::string before;
    std::vector<Write> writes;
    std::string after;
};
void PrintTo(const WriteCase &row, std::ostream *os) { *os << row.name; }

class IniWrite : public ::testing::TestWithParam<WriteCase> {};

TEST_P(IniWrite, ChangesOnlyWhatAWriteMustChange) {
    const WriteCase &c = GetParam();
    rt::IniFile f = doc(c.before);
    for (const Write &w : c.writes) {
        // ASSERT stops the row at the first refused write, since every later expectation assumes
        // the earlier writes landed.
        ASSERT_TRUE(f.write(w.section, w.key, w.value)) << w.section << "/" << w.key;
        // Each write reads back at once, whatever came before it.
        EXPECT_EQ(f.get(w.section, w.key), w.value) << w.section << "/" << w.key;
    }
    // Compared byte for byte, so line ends, spacing, comments and name spelling must all come out
    // exactly as the row expects.
    EXPECT_EQ(f.serialize(), c.after);
    // What was written parses back to the same document.
    EXPECT_EQ(doc(f.serialize()).serialize(), c.after);
    // Each value must read back from a fresh parse of the expected bytes, not only from the object
    // that was written to.
    for (const Write &w : c.writes) EXPECT_EQ(doc(c.after).get(w.section, w.key), w.value);
}

// In LfFileKeepsItsLinesAddsCrLf, the updated x=2 keeps its own LF while the appended y=3 gets
// CRLF; in LastLineWithoutLineEndUpdate, the final line stays without a line end after an in-place
// update.
INSTANTIATE_TEST_SUITE_P(
    Rows, IniWrite,
    ::testing::Values(
        WriteCase{"UpdateKeepsNameSpellingAndLineEnd", "[a]\r\n  KEY = old\r\n;c\r\n",
                  {{"A", "key", "new"}}, "[a]\r\nKEY=new\r\n;c\r\n"},
        WriteCase{"UnchangedValueLeavesTheLine", "[A]\r\nk =  v  \r\n", {{"A", "k", "v"}},
                  "[A]\r\nk =  v  \r\n"},
        WriteCase{"QuotedSameValueLeavesTheLine", "[A]\r\nk=\"v\"\r\n", {{"A", "k", "v"}},
                  "[A]\r\nk=\"v\"\r\n"},
        WriteCase{"AppendAfterLastKeyBeforeBlankAndComment",
                  "[A]\r\nx=1\r\n\r\n; about B\r\n[B]\r\ny=2\r\n", {{"A", "z", "3"}},
                  "[A]\r\nx=1\r\nz=3\r\n\r\n; about B\r\n[B]\r\ny=2\r\n"},
        WriteCase{"AppendAfterLastKeyEvenPastOtherLines", "[A]\r\nx=1\r\njunk\r\ny=2\r\n\r\n",
                  {{"A", "z", "3"}}, "[A]\r\nx=1\r\njunk\r\ny=2\r\nz=3\r\n\r\n"},
        WriteCase{"SectionWithoutKeys", "[A]\r\n\r\n[B]\r\n", {{"A", "k", "v"}},
                  "[A]\r\nk=v\r\n\r\n[B]\r\n"},
        WriteCase{"NewSectionAtTheEnd", "[A]\r\nx=1\r\n\r\n", {{"B", "k", "v"}, {"B", "j", "w"}},
                  "[A]\r\nx=1\r\n\r\n[B]\r\nk=v\r\nj=w\r\n"},
        WriteCase{"EmptyDocument", "", {{"A", "k", "v"}}, "[A]\r\nk=v\r\n"},
        WriteCase{"ByteOrderMarkKept", "\xEF\xBB\xBF", {{"A", "k", "v"}}, "\xEF\xBB\xBF[A]\r\nk=v\r\n"},
        WriteCase{"LastLineWithoutLineEndAppend", "[A]\r\nx=1", {{"A", "y", "2"}},
                  "[A]\r\nx=1\r\ny=2\r\n"},
        WriteCase{"LastLineWithoutLineEndNewSection", "[A]\r\n;end", {{"B", "k", "v"}},
                  "[A]\r\n;end\r\n[B]\r\nk=v\r\n"},
        WriteCase{"LastLineWithoutLineEndUpdate", "[A]\r\nx=1", {{"A", "x", "5"}}, "[A]\r\nx=5"},
        WriteCase{"LfFileKeepsItsLinesAddsCrLf", "[A]\nx=1\n", {{"A", "x", "2"}, {"A", "y", "3"}},
                  "[A]\nx=2\ny=3\r\n"},
        WriteCase{"LoneCrLineEndKept", "[A]\rx=1\r[B]\r", {{"A", "x", "2"}}, "[A]\rx=2\r[B]\r"},
        WriteCase{"RepeatedSectionWritesGoToTheFirst", "[A]\r\nk=1\r\n[A]\r\nk=2\r\n",
                  {{"A", "k", "9"}, {"A", "j", "8"}}, "[A]\r\nk=9\r\nj=8\r\n[A]\r\nk=2\r\n"},
        WriteCase{"RepeatedKeyWritesTheFirst", "[A]\r\nk=1\r\nk=2\r\n", {{"A", "k", "9"}},
                  "[A]\r\nk=9\r\nk=2\r\n"},
        WriteCase{"NamesTrimmedAndMatchedWithoutCase", "[A]\r\nx=1\r\n", {{" a ", "\tX ", "2"}},
                  "[A]\r\nx=2\r\n"},
        WriteCase{"UnclosedBracketIsNoSection", "[A\r\n", {{"A", "k", "v"}}, "[A\r\n[A]\r\nk=v\r\n"},
        WriteCase{"KeyAboveFirstSectionUntouched", "k=1\r\n", {{"A", "k", "2"}},
                  "k=1\r\n[A]\r\nk=2\r\n"},
        WriteCase{"Windows1252ValueAsBytes", "[A]\r\n", {{"A", "Model", "Balance pes\xE9\x65"}},
                  "[A]\r\nModel=Balance pes\xE9\x65\r\n"},
        WriteCase{"EmptyValue", "[A]\r\nk=1\r\n", {{"A", "k", ""}}, "[A]\r\nk=\r\n"}),
    [](const auto &row) { return std::string(row.param.name); });

// Each row is a single write against the same small document; only the name, key or value under
// test is malformed.
struct RefusedCase {
    const char *name;
    std::string section, key, value;
};
void PrintTo(const RefusedCase &row, std::ostream *os) { *os << row.name; }

class IniRefusedWrite : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(IniRefusedWrite, LeavesTheDocumentAsItWas) {
    const RefusedCase &c = GetParam();
    const std::string before = "[A]\r\nk=1\r\n";
    rt::IniFile f = doc(before);
    // A refused write returns false and must not alter a single byte of the document.
    EXPECT_FALSE(f.write(c.section, c.key, c.value));
    EXPECT_EQ(f.serialize(), before);
}

// Refused rows fall into three groups: names that are empty after trimming; CR, LF or NUL
// anywhere; and characters that would parse back as a different structure (']' in a section, '='
// in a key, a key starting with ';' or '[').
INSTANTIATE_TEST_SUITE_P(
    Rows, IniRefusedWrite,
    ::testing::Values(RefusedCase{"EmptySection", " ", "k", "v"},
                      RefusedCase{"EmptyKey", "A", "\t", "v"},
                      RefusedCase{"CrInValue", "A", "k", "a\rb"},
                      RefusedCase{"LfInValue", "A", "k", "a\nb"},
                      RefusedCase{"NulInValue", "A", "k", "a\0b"s},
                      RefusedCase{"LfInKey", "A", "k\nj", "v"},
                      RefusedCase{"NulInSection", "A\0B"s, "k", "v"},
                      RefusedCase{"BracketInSection", "A]x", "k", "v"},
                      RefusedCase{"EqualsInKey", "A", "k=j", "v"},
                      RefusedCase{"KeyLooksLikeComment", "A", ";k", "v"},
                      RefusedCase{"KeyLooksLikeHeader", "A", "[k", "v"}),
    [](const auto &row) { return std::string(row.param.name); });

// Bytes that are not an INI file at all come back exactly as they were, and still take writes.
TEST(IniBadInput, AnyBytesSurviveUnchangedAndTakeWrites) {
    std::string binary;
    // Because 131 is odd, each run of 256 values of i yields every byte value exactly once, so the
    // 4096 bytes hold each value 16 times, NUL, CR and LF included.
    for (int i = 0; i < 4096; ++i) binary += static_cast<char>((i * 131 + 7) % 256);
    const std::vector<std::string> inputs = {
        "",
        "\xEF\xBB\xBF",
        "\xEF\xBB\xBF\xEF\xBB\xBF[A]\r\n",  // a second mark is content
        "\r\n\n\r\r\n\n\r",
        "[A]\r\n=\r\n[]\r\n[\r\n]\r\n=x\r\n;\r\n",
        "\0\0[A]\0\r\nk\0=\0\r\n"s,
        binary,
    };
    // For every input, serialize must give back the unchanged bytes, and a write must add to the
    // end without rewriting anything before it.
    for (const std::string &input : inputs) {
        rt::IniFile f = doc(input);
        EXPECT_EQ(f.serialize(), input);
        ASSERT_TRUE(f.write("Fresh", "key", "value"));
        const std::string out = f.serialize();
        // The old bytes must form an exact prefix of the output, even when they end without a line
        // end or hold no valid line at all.
        EXPECT_EQ(out.substr(0, input.size()), input) << "the old bytes stay in front";
        EXPECT_EQ(doc(out).get("Fresh", "key"), "value");
    }
}

// 6u << 20 is 6 MiB of 'j' with no '=' and no bracket, so it is one line that belongs to no
// section.
TEST(IniBadInput, OverlongLineIsOneLine) {
    // A 6 MiB line without a line end, then a section: nothing is lost, nothing is split.
    const std::string junk(6u << 20, 'j');
    const std::string input = junk + "\r\n[A]\r\nk=" + junk + "\r\n";
    rt::IniFile f = doc(input);
    // The value line is just as long, yet get returns only its first kIniValueLimit characters.
    EXPECT_EQ(f.get("A", "k"), junk.substr(0, rt::kIniValueLimit));
    ASSERT_TRUE(f.write("A", "k", "short"));
    // The update replaces the whole 6 MiB value line with "k=short" and keeps the junk line in
    // front intact.
    EXPECT_EQ(f.serialize(), junk + "\r\n[A]\r\nk=short\r\n");
}

TEST(IniBadInput, BlankLinesCostNoMemoryBeyondTheirBytes) {
    // 8u << 20 is 8 MiB of LF, meaning about eight million empty lines; storage may exceed the
    // input by at most 1024 bytes, which rules out any per-line record for blank lines.
    const std::string blank(8u << 20, '\n');
    const rt::IniFile f = doc(blank + "[A]\nk=1\n");
    EXPECT_LT(f.storageBytes(), blank.size() + 1024);
    EXPECT_EQ(f.get("A", "k"), "1");
}

// Rewriting a key again and again leaves dead lines behind; they are dropped before they
// outgrow the document.
TEST(IniStorage, RepeatedWritesStayBounded) {
    // The last line, "x=1", has no line end, so the appends to B must begin by ending it.
    rt::IniFile f = doc("; keep me\r\n[A]\r\nfirst=1\r\nk=0\r\nlast=2\r\n[B]\r\nx=1");
    // The last pass has i = 19999: A/k becomes "19999" plus 100 'v', and since 19999 % 50 is 49,
    // the last write in B sets n49 to "19999".
    for (int i = 0; i < 20000; ++i) {
        ASSERT_TRUE(f.write("A", "k", std::to_string(i) + std::string(100, 'v')));
        ASSERT_TRUE(f.write("B", "n" + std::to_string(i % 50), std::to_string(i)));
    }
    const std::string out = f.serialize();
    // Storage may grow to at most twice the serialized size plus 16384 bytes, however many times k
    // was rewritten.
    EXPECT_LE(f.storageBytes(), 2 * out.size() + 16384);
    EXPECT_EQ(f.get("A", "k"), "19999" + std::string(100, 'v'));
    EXPECT_EQ(f.get("B", "n49"), "19999");
    // The 31 bytes are "; keep me\r\n" (11), "[A]\r\n" (5), "first=1\r\n" (9) and "k=1999" (6):
    // the comment and order are kept, and k is still updated in its original place rather than
    // moved to the end.
    EXPECT_EQ(out.substr(0, 31), "; keep me\r\n[A]\r\nfirst=1\r\nk=1999");
    // The compacted output must still parse back to the same bytes, with the keys after k and in B
    // intact.
    EXPECT_EQ(doc(out).serialize(), out);
    EXPECT_EQ(doc(out).get("A", "last"), "2");
    EXPECT_EQ(doc(out).get("B", "x"), "1");
}

TEST(IniStorage, WriteBeyondTheDocumentLimitIsRefused) {
    rt::IniFile f = doc("[A]\r\nk=1\r\n");
    // The new value alone is kIniDocumentLimit bytes, so the document with it exceeds the limit;
    // the write is refused and the old value stays.
    EXPECT_FALSE(f.write("A", "k", std::string(rt::kIniDocumentLimit, 'x')));
    EXPECT_EQ(f.get("A", "k"), "1");
}

}  // namespace

/*
 * Three text transforms are checked: a list of character codes turned into characters, every
 * occurrence of a target replaced, and only the leading run of a target replaced. Each is run
 * through the qel function and through its QEL_ export on the same rows, so the two must agree on
 * result and length. The export rows write into a caller's buffer with a capacity, and the
 * in-place export is guarded by bytes past that capacity that must survive.
 */
#include "qel_util/text/text_replace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "qel/serial.h"
#include "tests/support/abi_checks.h"

namespace {

using namespace std::string_view_literals;

// The exports take lengths as int32_t; the longest text here is 60000 bytes, well inside that
// range.
int32_t len(std::string_view s) { return static_cast<int32_t>(s.size()); }

// Builds count consecutive characters from first, so ('A', 19) gives "ABCDEFGHIJKLMNOPQRS".
std::string lettersFrom(char first, int count) {
    std::string s;
    for (int i = 0; i < count; ++i) s.push_back(static_cast<char>(first + i));
    return s;
}

TEST(TextReplaceTranslateChr, CodesToCharacters) {
    // Twenty-five codes go in but only the first 19 come out, which is the cap the last row
    // checks.
    std::string longCodes;  // 25 codes, "65&66&...&89"
    for (int code = 65; code < 90; ++code) {
        longCodes += (longCodes.empty() ? "" : "&") + std::to_string(code);
    }
    struct Row {
        std::string codes;
        std::string chars;  // before the blank padding
    };
    // Codes keep their low 8 bits: 321 is 256 + 65 and -191 is -256 + 65, so both give 'A', while
    // 256 keeps 0 and adds nothing.
    const Row rows[] = {
        {"13&10", "\r\n"},
        {"13", "\r"},
        {"9", "\t"},
        {"", ""},
        {"0&13", "\r"},           // code 0 adds nothing
        {"13&&10", "\r\n"},       // empty piece adds nothing
        {"65&x&66", "AB"},        // non-numeric piece adds nothing
        {"321", "A"},             // low 8 bits
        {"256", ""},
        {"-191", "A"},            // low 8 bits of a negative code
        {"200", "\xC8"},
        {" 65 & 66   ", "AB"},
        {"13&10&", "\r\n"},
        {longCodes, lettersFrom('A', 19)},  // at most 19
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.codes);
        // The result is always 20 characters, blank-padded: "13&10" gives "\r\n" and 18 blanks.
        const std::string expected = r.chars + std::string(20 - r.chars.size(), ' ');
        EXPECT_EQ(qel::translateChr(r.codes), expected);
        char buf[32];
        // The export returns 20 and leaves buf terminated, since the next line reads it as a C
        // string.
        EXPECT_EQ(QEL_TRANSLATE_CHR(r.codes.data(), len(r.codes), buf, sizeof buf), 20);
        EXPECT_EQ(std::string_view(buf), expected);
    }
    EXPECT_EQ(qel::translateChr({}), std::string(20, ' '));
    // expectResultAbi is given a call that fills a caller's buffer of a chosen capacity, and the
    // text that call should yield.
    expectResultAbi([](char *out, int32_t cap) { return QEL_TRANSLATE_CHR("13&10", 5, out, cap); },
                    "\r\n" + std::string(18, ' '));
}

TEST(TextReplaceRemplace, EveryOccurrenceLeftToRight) {
    struct Row {
        std::string_view text, target, replacement, expected;
    };
    // "aaa" with "aa": the match at 0 becomes "b", the search resumes at 2 where only "a" remains,
    // giving "ba".
    const Row rows[] = {
        {"banana", "a", "aa", "baanaanaa"},          // inserted text not searched again
        {"abab", "ab", "abab", "abababab"},
        {"banana", "an", "", "ba"},
        {"aaa", "aa", "b", "ba"},                    // left to right, no overlap
        {"banana  ", "x", "y", "banana"},            // absent: trailing blanks still go
        {"banana  ", "", "y", "banana"},             // empty target changes nothing
        {"x  ", " ", "_", "x"},                      // trailing blanks go before the search
        {"a a ", " ", "_", "a_a"},
        {"abc", "c", "  ", "ab"},                    // and from the result
        {"  lead", "l", "L", "  Lead"},              // leading blanks stay
        {"", "a", "b", ""},
        {"caf\xE9", "\xE9", "e", "cafe"},
        {"a\0b"sv, "\0"sv, "-", "a-b"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.text);
        EXPECT_EQ(qel::remplace(r.text, r.target, r.replacement), r.expected);
        char buf[32];
        EXPECT_EQ(QEL_REMPLACE(r.text.data(), len(r.text), r.target.data(), len(r.target),
                               r.replacement.data(), len(r.replacement), buf, sizeof buf),
                  len(r.expected));
        // Only len(expected) bytes are compared, so nothing rests on what buf holds after them.
        EXPECT_EQ(std::string_view(buf, r.expected.size()), r.expected);
    }
    // Null text of length 0 with no output buffer yields length 0.
    EXPECT_EQ(QEL_REMPLACE(nullptr, 0, "a", 1, "b", 1, nullptr, 0), 0);
    expectResultAbi(
        [](char *out, int32_t cap) { return QEL_REMPLACE("banana", 6, "a", 1, "aa", 2, out, cap); },
        "baanaanaa");
}

// 20000 replacements that each grow the text, 60000 bytes in and 80000 out.
TEST(TextReplaceRemplace, LongTextManyOccurrences) {
    std::string text, expected;
    for (int i = 0; i < 20000; ++i) {
        text += "ab;";
        expected += "ab\r\n";
    }
    EXPECT_EQ(qel::remplace(text, ";", "\r\n"), expected);
}

TEST(TextReplaceRemplacePlus, RewritesTheCallersBufferInPlace) {
    struct Row {
        std::string_view content;  // the whole buffer: its size is the capacity
        std::string_view target, replacement, expected;
    };
    // "banana\0" has capacity 7, so "baanaanaa" is cut to 6 characters plus the terminator; "abab"
    // has no terminator, so only "aba" is read and becomes "xbx".
    const Row rows[] = {
        {"banana\0.........."sv, "a", "aa", "baanaanaa"},
        {"banana\0"sv, "a", "aa", "baanaa"},         // cut to capacity - 1
        {"banana   \0"sv, "n", "N", "baNaNa"},
        {"abab"sv, "a", "x", "xbx"},                 // no terminator: read capacity - 1
        {"ok\0"sv, "", "x", "ok"},
        {"\0"sv, "a", "b", ""},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.content);
        std::string buf(r.content);
        // A guard past the capacity: the check at 475 proves nothing was written beyond it.
        buf += "####";
        QEL_REMPLACEPLUS(r.target.data(), len(r.target), r.replacement.data(), len(r.replacement),
                         buf.data(), len(r.content));
        EXPECT_EQ(std::string_view(buf.c_str()), r.expected);
        EXPECT_EQ(buf.substr(r.content.size()), "####");
    }
    // A null buffer and a zero capacity must both be accepted; the zero-capacity call must leave
    // its buffer alone.
    QEL_REMPLACEPLUS("a", 1, "b", 1, nullptr, 0);
    std::string untouched = "aaaa";
    QEL_REMPLACEPLUS("a", 1, "b", 1, untouched.data(), 0);
    EXPECT_EQ(untouched, "aaaa");
}

TEST(TextReplaceConsecutif, OnlyTheLeadingRun) {
    const std::string maxX(9999, 'X');
    struct Row {
        std::string text, target, replacement, expected;
    };
    // Only the leading run is replaced: "XXXbX" loses its three X and keeps "bX".
    const Row rows[] = {
        {"XXXbX", "X", "", "bX"},
        {"bXX", "X", "", "bXX"},
        {"bXX  ", "X", "", "bXX  "},        // untouched: blanks kept
        {"XX  ", "X", "Y", "YY"},           // the rest loses its blanks after each one
        {"X X", "X", "", " X"},             // leading blanks of the rest stay
        {"ababc", "ab", "-", "--c"},
        {"XXX", "X", "XX", "XXXXXX"},       // inserted text not searched again
        {"abc  ", "", "z", "abc  "},
        {"", "X", "Y", ""},
        {maxX + "Z", "X", "", ""},          // text cut to 9999 before the search
        {std::string(10000, 'a'), "b", "", std::string(9999, 'a')},
        {maxX, "X", "YY", std::string(9999, 'Y')},  // result cut to 9999
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.text.substr(0, 20));
        EXPECT_EQ(qel::remplaceConsecutif(r.text, r.target, r.replacement), r.expected);
        // 10000 bytes hold the 9999-character limit plus a terminator.
        std::string buf(10000, '#');
        EXPECT_EQ(QEL_REMPLACE_CONSECUTIF(r.text.data(), len(r.text), r.target.data(),
                                          len(r.target), r.replacement.data(),
                                          len(r.replacement), buf.data(), len(buf)),
                  len(r.expected));
        EXPECT_EQ(std::string_view(buf.c_str()), r.expected);
    }
    expectResultAbi(
        [](char *out, int32_t cap) {
            return QEL_REMPLACE_CONSECUTIF("XXXbX", 5, "X", 1, "", 0, out, cap);
        },
        "bX");
}

}  // namespace

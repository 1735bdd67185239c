#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "runtime/ini.h"
#include "runtime/whole_file.h"
#include "temp_folder_win32.h"

// The INI module against the private-profile functions of the system (Wine's here): the same
// files read the same, and what one writes the other reads.
//
// Wine faults the cases avoid: Wine drops a blank line between sections when it rewrites a file,
// so the byte comparisons use files without one; and its code page follows the Unix locale
// (scripts/test-windows.sh runs with LC_ALL=C.UTF-8), which the A functions' Windows-1252 bytes
// go through, so the files with bytes beyond ASCII are compared on values, not rewritten by Wine.

namespace {

constexpr const char *kNone = "<none>";

std::string systemRead(const std::string &path, const char *section, const char *key) {
    char buf[1024];
    const DWORD n = GetPrivateProfileStringA(section, key, kNone, buf, sizeof buf, path.c_str());
    return std::string(buf, n);
}

void put(const std::string &path, const std::string &bytes) {
    std::ofstream(std::filesystem::path(std::u8string(path.begin(), path.end())), std::ios::binary) << bytes;
}

struct Query {
    const char *section, *key;
};

struct IniCase {
    const char *name;
    std::string bytes;
    std::vector<Query> queries;
    friend std::ostream &operator<<(std::ostream &os, const IniCase &c) { return os << c.name; }
};

std::string nameOf(const ::testing::TestParamInfo<IniCase> &row) { return row.param.name; }

class IniAgainstPrivateProfile : public ::testing::TestWithParam<IniCase> {};

TEST_P(IniAgainstPrivateProfile, SameValuesFromTheSameFile) {
    qel_test::TempFolder dir;
    // A file name of its own per case: Wine keeps recently read files in a cache.
    const std::string path = dir.file(std::string(GetParam().name) + ".ini");
    put(path, GetParam().bytes);
    for (const Query &q : GetParam().queries) {
        const std::string ours = rt::readIni(path, q.section, q.key, kNone);
        EXPECT_EQ(ours, systemRead(path, q.section, q.key)) << "[" << q.section << "] " << q.key;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, IniAgainstPrivateProfile,
    ::testing::Values(
        IniCase{"letter_case",
                "[Ports]\r\nCom=3\r\nSpeed=9600\r\n[Reader]\r\nTYPE=RFID\r\n",
                {{"Ports", "Com"}, {"PORTS", "com"}, {"ports", "SPEED"}, {"reader", "Type"}, {"Reader", "Com"}}},
        IniCase{"blanks_and_tabs",
                "[ Main ]\r\n  Name =  two  words  \r\n\tTab\t=\tx\t\r\nEmpty=\r\nBlank=   \r\n",
                {{"Main", "Name"}, {"Main", "Tab"}, {"Main", "Empty"}, {"Main", "Blank"}, {" Main ", "Name"}}},
        IniCase{"missing_sections_and_keys",
                "[A]\r\nX=1\r\n",
                {{"A", "Y"}, {"B", "X"}, {"a", "x"}}},
        IniCase{"comments",
                ";Key=top\r\n[S]\r\n;Key=hidden\r\nKey=shown\r\n  ; Other=also hidden\r\nOther=seen\r\n",
                // Not asked: a key named by a comment's own text (";Key"), which Wine finds and
                // the module, for which a comment is never a key, does not.
                {{"S", "Key"}, {"S", "Other"}}},
        IniCase{"line_ends",
                "[Lf]\nA=1\nB=2\n[CrLf]\r\nC=3\r\n[Last]\r\nD=no end",
                {{"Lf", "A"}, {"Lf", "B"}, {"CrLf", "C"}, {"Last", "D"}}},
        IniCase{"windows_1252_bytes",
                "[Caf\xE9]\r\nNom=R\xE9ussite \x80 50\r\n[Texts]\r\nErr=\xC9""chec\r\n",
                {{"Caf\xE9", "Nom"}, {"Texts", "Err"}}},
        IniCase{"quotes_and_equals",
                "[Q]\r\nD=\"quoted value\"\r\nS='single'\r\nHalf=\"open\r\nFormula=a=b+c\r\n",
                {{"Q", "D"}, {"Q", "S"}, {"Q", "Half"}, {"Q", "Formula"}}},
        IniCase{"lines_without_meaning",
                "[S]\r\nno equals sign here\r\nK=v\r\n[broken\r\nL=w\r\n",
                {{"S", "K"}, {"S", "L"}, {"broken", "L"}}}),
    nameOf);

TEST(IniAgainstPrivateProfileDefault, DefaultLosesItsTrailingBlanks) {
    qel_test::TempFolder dir;
    const std::string path = dir.file("defaults.ini");
    put(path, "[S]\r\nK=v\r\n");
    char buf[64];
    const DWORD n = GetPrivateProfileStringA("S", "Missing", "fallback  ", buf, sizeof buf, path.c_str());
    EXPECT_EQ(rt::readIni(path, "S", "Missing", "fallback  "), std::string(buf, n));
}

// The same writes, by our module to one copy of a file and by the system to another: the same
// bytes come out, and each side reads what the other wrote.
TEST(IniAgainstPrivateProfileWrites, SameBytesAfterTheSameWrites) {
    qel_test::TempFolder dir;
    const std::string start = "[Ports]\r\nCom=3\r\n; the speed of the reader\r\nSpeed=9600\r\n[Reader]\r\nType=RFID\r\n";
    const std::string ours = dir.file("ours.ini"), theirs = dir.file("theirs.ini");
    put(ours, start);
    put(theirs, start);
    const struct {
        const char *section, *key, *value;
    } writes[] = {
        {"ports", "SPEED", "19200"},   // in place, the name spelled as the file spells it
        {"Ports", "Parity", "N"},      // a new key at the end of its section
        {"Display", "Lines", "2"},     // a new section at the end
        {"Reader", "Type", "RFID"},    // the same value again
        {"Reader", "Type", "Barcode"},
    };
    for (const auto &w : writes) {
        ASSERT_TRUE(rt::writeIni(ours, w.section, w.key, w.value)) << w.key;
        ASSERT_TRUE(WritePrivateProfileStringA(w.section, w.key, w.value, theirs.c_str())) << w.key;
    }
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, theirs.c_str());  // the system's cache to disk
    EXPECT_EQ(rt::readWholeFile(ours, 1 << 16).bytes, rt::readWholeFile(theirs, 1 << 16).bytes);

    for (const auto &w : writes) {
        EXPECT_EQ(systemRead(ours, w.section, w.key), rt::readIni(ours, w.section, w.key, kNone)) << w.key;
        EXPECT_EQ(rt::readIni(theirs, w.section, w.key, kNone), systemRead(theirs, w.section, w.key)) << w.key;
    }
    EXPECT_EQ(systemRead(ours, "Reader", "Type"), "Barcode");
    EXPECT_EQ(rt::readIni(theirs, "Ports", "Speed"), "19200");
}

// Windows-1252 values written by one side are read back byte for byte by the other.
TEST(IniAgainstPrivateProfileWrites, Windows1252ValuesCrossBothWays) {
    qel_test::TempFolder dir;
    const std::string ours = dir.file("ours1252.ini"), theirs = dir.file("theirs1252.ini");
    const std::string value = "R\xE9ussite \x80 \xC9t\xE9";
    ASSERT_TRUE(rt::writeIni(ours, "Texts", "Ok", value));
    EXPECT_EQ(systemRead(ours, "Texts", "Ok"), value);
    ASSERT_TRUE(WritePrivateProfileStringA("Texts", "Ok", value.c_str(), theirs.c_str()));
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, theirs.c_str());
    EXPECT_EQ(rt::readIni(theirs, "Texts", "Ok"), value);
}

}  // namespace

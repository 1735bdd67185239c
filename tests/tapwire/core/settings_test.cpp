/*
 * Loads and saves a settings file of keyboard, log and parameter values plus a table of equipment
 * rows, and converts its values to and from their screen and file forms. The SettingsFile fixture
 * gives each test a fresh temporary folder with an RS232.ini path that does not exist yet; tests
 * copy a golden file there, or write raw bytes, then load, save and compare. expectSame is the
 * common check for loaded values, and bytesOf compares whole files byte for byte. Saving is
 * expected to keep untouched lines as they are and to refuse to replace a file that loaded with a
 * problem.
 */
#include "tapwire/core/settings.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace fs = std::filesystem;
using namespace std::string_literals;
using tapwire::PortRow;
using tapwire::Settings;

namespace {

// The golden files sit in tests/data/settings.
const fs::path kGolden = fs::path(QEL_TEST_DATA_DIR) / "settings";

// Binary mode keeps CRLF line ends and high bytes exactly, so byte-for-byte comparisons see them;
// a file that cannot be opened reads as an empty string.
std::string bytesOf(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The temporary stream is closed at the end of the statement, so the bytes are on disk before the
// next load.
void put(const fs::path &p, const std::string &bytes) { std::ofstream(p, std::ios::binary) << bytes; }

// Loads always give five rows (a one-row or seven-row table loads back as five), so the expected
// table is sized to match before rows are filled in.
Settings defaults() {
    Settings s;
    s.qparaPc.resize(tapwire::kEquipmentRows);
    return s;
}

// Every row built here has actif set to 1, including the ones used as expected blank rows.
PortRow row(std::string com, std::string shown, std::string model, int16_t adr, int32_t speed,
            std::string terminator, uint8_t flow, std::string parity, uint8_t data, uint8_t stop) {
    PortRow r;
    r.portCom = std::move(com);
    r.showModele = std::move(shown);
    r.modele = std::move(model);
    r.portAdr = adr;
    r.portSpd = speed;
    r.caractere = std::move(terminator);
    r.flowControl = flow;
    r.parity = std::move(parity);
    r.dataBits = data;
    r.stopBits = stop;
    r.actif = 1;
    return r;
}

// Fields are compared one by one so a failure names the field; the final operator== check catches
// any field added later and not listed. The size ASSERT stops the loop before it indexes past the
// shorter table.
void expectSame(const Settings &actual, const Settings &expected) {
    EXPECT_EQ(actual.glo.keyboardStartWith, expected.glo.keyboardStartWith);
    EXPECT_EQ(actual.glo.keyboardEndWith, expected.glo.keyboardEndWith);
    EXPECT_EQ(actual.glo.logActive, expected.glo.logActive);
    EXPECT_EQ(actual.glo.autoStart, expected.glo.autoStart);
    EXPECT_EQ(actual.glo.duplicateDelais, expected.glo.duplicateDelais);
    EXPECT_EQ(actual.glo.keyDelay, expected.glo.keyDelay);
    ASSERT_EQ(actual.qparaPc.size(), expected.qparaPc.size());
    for (size_t i = 0; i < expected.qparaPc.size(); ++i) {
        const PortRow &a = actual.qparaPc[i], &e = expected.qparaPc[i];
        SCOPED_TRACE("row " + std::to_string(i + 1));
        EXPECT_EQ(a.portCom, e.portCom);
        EXPECT_EQ(a.showModele, e.showModele);
        EXPECT_EQ(a.modele, e.modele);
        EXPECT_EQ(a.portAdr, e.portAdr);
        EXPECT_EQ(a.portSpd, e.portSpd);
        EXPECT_EQ(a.caractere, e.caractere);
        EXPECT_EQ(a.flowControl, e.flowControl);
        EXPECT_EQ(a.parity, e.parity);
        EXPECT_EQ(a.dataBits, e.dataBits);
        EXPECT_EQ(a.stopBits, e.stopBits);
        EXPECT_EQ(a.actif, e.actif);
        EXPECT_TRUE(a == e) << "fields not compared above differ";
    }
}

class SettingsFile : public ::testing::Test {
protected:
    // mkdtemp replaces the XXXXXX in place, so pattern then holds the created folder; the ini path
    // inside it is not created here, which the missing-file tests rely on.
    void SetUp() override {
        char pattern[] = "/tmp/qel-settings-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        ini_ = (dir_ / "RS232.ini").string();
    }
    // remove_all also clears a folder a test created at the ini path.
    void TearDown() override { fs::remove_all(dir_); }
    // copy_file fails if the target already exists, so each test copies at most one golden file
    // into its fresh folder.
    void copyGolden(const char *name) { fs::copy_file(kGolden / name, ini_); }

    fs::path dir_;
    std::string ini_;
};

// ---- Golden files -------------------------------------------------------------------------------

TEST_F(SettingsFile, WindowsFileLoadsIntoItsValues) {
    // Rows 3 and 4 stay blank. The port address is the COM number minus one: COM12 gives 11, COM1
    // gives 0, COM3 gives 2.
    copyGolden("windows.ini");
    Settings expected = defaults();
    expected.glo = {"<13>", "13", 1, 1, 5, 0};
    expected.qparaPc[0] = row("COM12", "Standard", "SYMBOL", 11, 9600, "13&10", 1, "None", 8, 1);
    // The hex escape is split before the "e" because \xE9e would be read as a single escape.
    expected.qparaPc[1] =
        row("COM1", "Balance pes\xE9\x65", "Balance pes\xE9\x65", 0, 19200, "13", 2, "Even", 7, 2);
    expected.qparaPc[4] =
        row("COM3", "METTLER TOLEDO", "METTLER TOLEDO", 2, 2400, "#", 0, "Odd", 8, 1);
    expectSame(tapwire::loadSettings(ini_), expected);
}

// The terminator "\xA7" is a single high byte and is loaded unchanged.
TEST_F(SettingsFile, HandEditedFileLoadsWhateverTheLetterCaseAndLayout) {
    copyGolden("hand_edited.ini");
    Settings expected = defaults();
    expected.glo = {"<27>", "<13>", 0, 0, 30, 25};
    expected.qparaPc[0] = row("COM3", "MC V3 Reader Driver", "MC V3 Reader Driver", 2, 9600, "11", 0,
                              "None", 8, 1);
    expected.qparaPc[2] =
        row("COM4", "Lecteur caf\xE9", "Lecteur caf\xE9", 3, 4800, "\xA7", 2, "Mark", 8, 2);
    expectSame(tapwire::loadSettings(ini_), expected);
}

TEST_F(SettingsFile, OddValuesLoadByTheRules) {
    copyGolden("odd_values.ini");
    Settings expected = defaults();
    // Cut to 20; "yes" counts 0; the number in front of "1x"; a sign is a number too.
    expected.glo = {"12345678901234567890", "<13>", 0, 1, -5, 0};
    // "COM1234" is cut to five characters before its number is taken; 264 keeps its low 8 bits.
    expected.qparaPc[0] =
        row("COM12", "Standard", "SYMBOL", 11, 9600, "13&10&13&1", 1, "None", 8, 1);
    // "COM" has no number: -1. The repeated [Equipment 2] further down is not seen.
    expected.qparaPc[1] =
        row("COM", "METTLER TOLEDO", "METTLER TOLEDO", -1, 0, "", 2, "", 7, 0);
    // [Equipment 3] has an empty "Com": a blank row, whatever else it holds.
    expected.qparaPc[3] = row("COMX", "", "", -1, 0, "", 0, "", 0, 0);
    expectSame(tapwire::loadSettings(ini_), expected);
}

// A save of what was loaded, unchanged, leaves the file as it was, byte for byte.
class SettingsRoundTrip : public SettingsFile, public ::testing::WithParamInterface<const char *> {};

// Loading and saving to the same path must reproduce the golden file exactly, layout and line ends
// included.
TEST_P(SettingsRoundTrip, SaveOfUnchangedSettingsKeepsEveryByte) {
    copyGolden(GetParam());
    ASSERT_TRUE(tapwire::saveSettings(ini_, tapwire::loadSettings(ini_)));
    EXPECT_EQ(bytesOf(ini_), bytesOf(kGolden / GetParam()));
}

// Test names may hold only letters, digits and underscores, so file names are mapped to plain
// words.
INSTANTIATE_TEST_SUITE_P(Golden, SettingsRoundTrip, ::testing::Values("windows.ini", "hand_edited.ini"),
                         [](const auto &row) {
                             return row.param == "windows.ini"s ? "Windows"s : "HandEdited"s;
                         });

// The rewritten file is checked against its own golden copy, then loaded again to show the rewrite
// lost nothing.
TEST_F(SettingsFile, SaveOfOddValuesRewritesOnlyTheirLinesAndAddsMissingKeys) {
    copyGolden("odd_values.ini");
    const Settings loaded = tapwire::loadSettings(ini_);
    ASSERT_TRUE(tapwire::saveSettings(ini_, loaded));
    EXPECT_EQ(bytesOf(ini_), bytesOf(kGolden / "odd_values.saved.ini"));
    expectSame(tapwire::loadSettings(ini_), loaded);
}

// What a save writes into a missing file is exactly what the Windows program writes: same
// sections, same keys, same order, same line ends.
TEST_F(SettingsFile, SaveToMissingFileWritesTheWindowsLayout) {
    // Loads straight from the golden folder and saves into the still-missing path, so this checks
    // the layout a save writes from nothing.
    const Settings loaded = tapwire::loadSettings((kGolden / "windows.ini").string());
    ASSERT_TRUE(tapwire::saveSettings(ini_, loaded));
    EXPECT_EQ(bytesOf(ini_), bytesOf(kGolden / "windows.ini"));
}

// Three fields in different sections change; the expected bytes are the golden file with just
// those three lines replaced.
TEST_F(SettingsFile, ChangedValueChangesOnlyItsLine) {
    copyGolden("windows.ini");
    Settings s = tapwire::loadSettings(ini_);
    s.qparaPc[1].parity = "Odd";
    s.qparaPc[4].flowControl = 1;
    s.glo.duplicateDelais = 12;
    ASSERT_TRUE(tapwire::saveSettings(ini_, s));

    std::string expected = bytesOf(kGolden / "windows.ini");
    const auto replace = [&](const std::string &from, const std::string &to) {
        const size_t at = expected.find(from);
        // ASSERT inside the lambda only returns from the lambda; the uniqueness check makes sure
        // each replacement hits the intended row and not another with the same text.
        ASSERT_NE(at, std::string::npos) << from;
        ASSERT_EQ(expected.find(from, at + 1), std::string::npos) << from << " is not unique";
        expected.replace(at, from.size(), to);
    };
    replace("Parity=Even\r\n", "Parity=Odd\r\n");
    // The preceding Terminator=# pins row 5, since that terminator occurs once; flow code 1 is
    // written as XON/XOFF.
    replace("Terminator=#\r\nFlowControl=NONE\r\n", "Terminator=#\r\nFlowControl=XON/XOFF\r\n");
    replace("DuplicateDelais=5\r\n", "DuplicateDelais=12\r\n");
    EXPECT_EQ(bytesOf(ini_), expected);
    expectSame(tapwire::loadSettings(ini_), s);
}

// With no file, load returns defaults, every row inactive, and writes nothing.
TEST_F(SettingsFile, MissingFileGivesDefaultsAndSaveCreatesAFileThatLoadsBackEqual) {
    const Settings loaded = tapwire::loadSettings(ini_);
    expectSame(loaded, defaults());
    for (const PortRow &r : loaded.qparaPc) EXPECT_EQ(r.actif, 0);
    EXPECT_FALSE(fs::exists(ini_)) << "loading creates nothing";

    ASSERT_TRUE(tapwire::saveSettings(ini_, loaded));
    expectSame(tapwire::loadSettings(ini_), loaded);
    // Blank rows are written whole, with "0" for numbers and "NONE" for flow control.
    const std::string text = bytesOf(ini_);
    // Everything before the first equipment section: Key_Delay is absent because it is 0 and the
    // file did not have it.
    EXPECT_EQ(text.substr(0, text.find("[Equipment 1]")),
              "[KeyBoard]\r\nStart_With=\r\nEnd_With=\r\n[Log]\r\nEnable_logging=0\r\n"
              "[Parameters]\r\nAutoStart=0\r\nDuplicateDelais=0\r\n");
    EXPECT_NE(text.find("[Equipment 5]\r\nCom=\r\nModel=\r\nSpead=0\r\nTerminator=\r\n"
                        "FlowControl=NONE\r\nParity=\r\nDataBits=0\r\nStopBits=0\r\n"),
              std::string::npos);
}

// A one-row table is padded with blank rows on save; a seven-row table is written as its first
// five rows, with no [Equipment 6] section.
TEST_F(SettingsFile, ShortTableSavesBlankRowsAndLongTableOnlyFive) {
    Settings s = defaults();
    s.qparaPc = {row("COM2", "Standard", "SYMBOL", 1, 9600, "13", 0, "None", 8, 1)};
    ASSERT_TRUE(tapwire::saveSettings(ini_, s));
    Settings expected = defaults();
    expected.qparaPc[0] = s.qparaPc[0];
    expectSame(tapwire::loadSettings(ini_), expected);

    s.qparaPc.assign(7, row("COM9", "X", "X", 8, 1200, "13", 0, "None", 8, 1));
    ASSERT_TRUE(tapwire::saveSettings(ini_, s));
    expected.qparaPc.assign(5, s.qparaPc[0]);
    expectSame(tapwire::loadSettings(ini_), expected);
    EXPECT_EQ(bytesOf(ini_).find("[Equipment 6]"), std::string::npos);
}

// Trailing blanks are dropped on write, texts are cut to 20 characters and terminators to 10:
// "123456789012" is written as "1234567890".
TEST_F(SettingsFile, TextsAreWrittenCutAndWithoutTrailingBlanks) {
    Settings s = defaults();
    s.glo.keyboardStartWith = "<13>   ";
    s.qparaPc[0] = row("COM3  ", "Standard   ", "SYMBOL", 2, 9600, "13&10     ", 0, "None ", 8, 1);
    s.qparaPc[1] = row("COM10", std::string(30, 'm'), "", 9, 9600, "123456789012", 0, "Even", 8, 1);
    ASSERT_TRUE(tapwire::saveSettings(ini_, s));
    const std::string text = bytesOf(ini_);
    for (const char *line : {"Start_With=<13>\r\n", "Com=COM3\r\n", "Model=Standard\r\n", "Terminator=13&10\r\n",
                             "Parity=None\r\n", "Terminator=1234567890\r\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
    // The Model line comes from showModele, the 30-character text, since modele is empty here; it
    // is cut to 20.
    EXPECT_NE(text.find("Model=" + std::string(20, 'm') + "\r\n"), std::string::npos);
}

// ---- The key this project adds ------------------------------------------------------------------

TEST_F(SettingsFile, KeyDelayWrittenOnlyWhenUsedOrAlreadyThere) {
    // windows.ini has no Key_Delay, and a save with the value 0 keeps it out.
    copyGolden("windows.ini");
    Settings s = tapwire::loadSettings(ini_);
    ASSERT_EQ(s.glo.keyDelay, 0);
    ASSERT_TRUE(tapwire::saveSettings(ini_, s));
    EXPECT_EQ(bytesOf(ini_).find("Key_Delay"), std::string::npos);

    s.glo.keyDelay = 40;
    ASSERT_TRUE(tapwire::saveSettings(ini_, s));
    std::string expected = bytesOf(kGolden / "windows.ini");
    // The new key goes just before [Log], that is, at the end of the [KeyBoard] section.
    expected.insert(expected.find("[Log]"), "Key_Delay=40\r\n");
    EXPECT_EQ(bytesOf(ini_), expected);
    EXPECT_EQ(tapwire::loadSettings(ini_).glo.keyDelay, 40);

    // Once the file has the key, setting it back to 0 is written too.
    s.glo.keyDelay = 0;
    ASSERT_TRUE(tapwire::saveSettings(ini_, s));
    // 12 is the length of "Key_Delay=40".
    expected.replace(expected.find("Key_Delay=40"), 12, "Key_Delay=0");
    EXPECT_EQ(bytesOf(ini_), expected);
}

// ---- Bad input ----------------------------------------------------------------------------------

struct BadFile {
    const char *name;
    std::string bytes;
    // Applied to a copy of the defaults to give this row's expected load.
    void (*adjust)(Settings &);  // what differs from the defaults
};
// Makes gtest print the row's name instead of its bytes, which can run to megabytes.
void PrintTo(const BadFile &row, std::ostream *os) { *os << row.name; }

// A linear congruential step with a fixed seed, keeping the top 8 bits of each state, so the same
// noise is produced on every run.
std::string binaryNoise(size_t size) {
    std::string s;
    uint32_t x = 12345;
    for (size_t i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        s += static_cast<char>(x >> 24);
    }
    return s;
}

class SettingsBadFile : public SettingsFile, public ::testing::WithParamInterface<BadFile> {};

// Whatever the file holds, the load must give the defaults changed only as the row says, and a
// save of that must succeed and load back equal.
TEST_P(SettingsBadFile, LoadsDefaultsOrWhatTheRulesSayAndSavesBack) {
    put(ini_, GetParam().bytes);
    Settings expected = defaults();
    GetParam().adjust(expected);
    const Settings loaded = tapwire::loadSettings(ini_);
    expectSame(loaded, expected);
    // Whatever was there, a save keeps it and what it writes loads back.
    ASSERT_TRUE(tapwire::saveSettings(ini_, loaded));
    expectSame(tapwire::loadSettings(ini_), loaded);
}

// SeveralMiBThenSettings stays under the size limit, so the settings after the noise are still
// read. In DuplicateSectionsFirstWins the first, empty [Log] wins, so logging stays 0, and
// [parameters] counts as a repeat of [Parameters] whatever the letter case, so its AutoStart=0 and
// DuplicateDelais=9 are not read.
INSTANTIATE_TEST_SUITE_P(
    Rows, SettingsBadFile,
    ::testing::Values(
        BadFile{"Empty", "", [](Settings &) {}},
        BadFile{"SeveralMiBThenSettings",
                std::string(6u << 20, 'x') + "\r\n[Log]\r\nEnable_logging=1\r\n",
                [](Settings &s) { s.glo.logActive = 1; }},
        BadFile{"OverlongValues",
                "[KeyBoard]\r\nStart_With=" + std::string(5000, 'a') + "\r\n[Equipment 2]\r\nCom=COM7" +
                    std::string(5000, '7') + "\r\nModel=" + std::string(100000, 'b') + "\r\n",
                [](Settings &s) {
                    // Start_With is cut to 20 characters; the Model value, 100000 bytes long, is
                    // cut to 20 as well.
                    s.glo.keyboardStartWith = std::string(20, 'a');
                    // "COM7" followed by 5000 sevens is cut to "COM77", whose number 77 minus one
                    // gives 76.
                    s.qparaPc[1] = row("COM77", std::string(20, 'b'), std::string(20, 'b'), 76, 0, "", 0,
                                       "", 0, 0);
                }},
        BadFile{"ComMissing", "[Equipment 1]\r\nModel=Standard\r\nSpead=9600\r\nDataBits=8\r\n",
                [](Settings &) {}},
        BadFile{"ComBlank", "[Equipment 1]\r\nCom=   \r\nModel=Standard\r\n", [](Settings &) {}},
        BadFile{"DuplicateSectionsFirstWins",
                "[Log]\r\n[Log]\r\nEnable_logging=1\r\n[Parameters]\r\nAutoStart=1\r\n[parameters]\r\n"
                "AutoStart=0\r\nDuplicateDelais=9\r\n",
                [](Settings &s) { s.glo.autoStart = 1; }},
        BadFile{"HugeNumbers", "[Parameters]\r\nDuplicateDelais=99999999999999999999\r\n[Equipment 1]\r\n"
                               "Com=COM999\r\nSpead=-99999999999\r\nDataBits=-1\r\nStopBits=258\r\n",
                [](Settings &s) {
                    // 99999999999999999999 is clamped to INT32_MAX and -99999999999 to INT32_MIN;
                    // DataBits -1 keeps its low 8 bits as 255, and StopBits 258 keeps them as 2.
                    s.glo.duplicateDelais = INT32_MAX;
                    // The port name is cut to five characters before its number is taken.
                    s.qparaPc[0] = row("COM99", "", "", 98, INT32_MIN, "", 0, "", 255, 2);
                }}),
    [](const auto &row) { return std::string(row.param.name); });

// resize_file pads the file with zero bytes up to one byte past 16 MiB.
TEST_F(SettingsFile, OversizedFileLoadsDefaultsAndIsNotReplaced) {
    put(ini_, "[Log]\r\nEnable_logging=1\r\n");
    // One byte over the limit is enough: the load gives defaults, the save is refused, and the
    // size is unchanged.
    fs::resize_file(ini_, (16u << 20) + 1);
    expectSame(tapwire::loadSettings(ini_), defaults());
    EXPECT_FALSE(tapwire::saveSettings(ini_, defaults()));
    EXPECT_EQ(fs::file_size(ini_), (16u << 20) + 1);
}

// A file that is there but is not a settings file loads the defaults, says why, and is never
// replaced by a save (it would be lost). A text file never holds a NUL byte.
struct UnusableFile {
    const char *name;
    void (*make)(const fs::path &file);
    const char *problem;
};
void PrintTo(const UnusableFile &row, std::ostream *os) { *os << row.name; }

class SettingsUnusableFile : public SettingsFile, public ::testing::WithParamInterface<UnusableFile> {};

// The problem text is preset so the check shows the load overwrites it.
TEST_P(SettingsUnusableFile, LoadsDefaultsSaysWhyAndIsNotReplaced) {
    GetParam().make(ini_);
    // A folder has no bytes to read, so it is marked by a fixed text instead.
    const auto snapshot = [this] { return fs::is_directory(ini_) ? "<folder>"s : bytesOf(ini_); };
    const std::string before = snapshot();
    std::string problem = "left from before";
    expectSame(tapwire::loadSettings(ini_, &problem), defaults());
    EXPECT_EQ(problem, GetParam().problem);
    EXPECT_FALSE(tapwire::saveSettings(ini_, defaults()));
    EXPECT_EQ(snapshot(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SettingsUnusableFile,
    ::testing::Values(
        UnusableFile{"Binary", [](const fs::path &f) { put(f, binaryNoise(64 << 10)); }, "it is not a text file"},
        UnusableFile{"Zeros", [](const fs::path &f) { put(f, std::string(4096, '\0')); }, "it is not a text file"},
        UnusableFile{"NulInComValue", [](const fs::path &f) { put(f, "[Equipment 1]\r\nCom=CO\0M3\r\n"s); },
                     "it is not a text file"},
        UnusableFile{"Utf16",
                     [](const fs::path &f) {
                         // A little-endian UTF-16 byte order mark, then each character followed by
                         // a zero byte, so the file holds NUL bytes and counts as not text.
                         std::string bytes = "\xFF\xFE";
                         for (char c : "[Log]\r\nEnable_logging=1\r\n"s) bytes += std::string{c, '\0'};
                         put(f, bytes);
                     },
                     "it is not a text file"},
        UnusableFile{"OverTheSizeLimit",
                     [](const fs::path &f) {
                         put(f, "[Log]\r\nEnable_logging=1\r\n");
                         fs::resize_file(f, (16u << 20) + 1);
                     },
                     "it is larger than 16 MiB"},
        UnusableFile{"Folder", [](const fs::path &f) { fs::create_directory(f); }, "it is a folder, not a file"}),
    [](const auto &row) { return std::string(row.param.name); });

// A missing file and a readable one both clear the preset problem to an empty string.
TEST_F(SettingsFile, ReadOrMissingFileHasNoProblem) {
    std::string problem = "left from before";
    tapwire::loadSettings(ini_, &problem);
    EXPECT_EQ(problem, "");
    copyGolden("windows.ini");
    problem = "left from before";
    EXPECT_EQ(tapwire::loadSettings(ini_, &problem).qparaPc[0].portCom, "COM12");
    EXPECT_EQ(problem, "");
}

// ---- Conversions --------------------------------------------------------------------------------

TEST(SettingsPortNumber, IsTheNumberInCharactersFourToSixMinusOne) {
    // The digits in characters four to six, minus one: "COM1234" gives 123 - 1 = 122, "COM0" gives
    // -1, "COM 7" gives 6, and lowercase "com5" still gives 4; no digits gives -1.
    const std::pair<const char *, int16_t> rows[] = {
        {"COM1", 0}, {"COM3", 2}, {"COM12", 11}, {"COM1234", 122}, {"COM", -1},
        {"", -1},    {"COMX", -1}, {"COM 7", 6}, {"com5", 4},      {"COM0", -1},
    };
    for (const auto &[name, number] : rows) EXPECT_EQ(tapwire::portNumberOf(name), number) << name;
}

// Only "Standard", trailing blanks ignored, maps to SYMBOL; a different letter case, or any other
// model, passes through unchanged.
TEST(SettingsModel, StandardIsHandedToTheReaderAsSymbol) {
    EXPECT_EQ(tapwire::readerModelFor("Standard"), "SYMBOL");
    EXPECT_EQ(tapwire::readerModelFor("Standard   "), "SYMBOL");
    EXPECT_EQ(tapwire::readerModelFor("standard"), "standard");
    EXPECT_EQ(tapwire::readerModelFor("METTLER TOLEDO"), "METTLER TOLEDO");
    EXPECT_EQ(tapwire::readerModelFor(""), "");
}

// Codes 0 to 2 map both ways. Screen text may have trailing blanks; file text is read in any
// letter case. An unknown screen text returns the code passed in, an unknown file text gives 0,
// and code 3 is written as NONE.
TEST(SettingsFlowControl, ScreenFileAndCodes) {
    const struct {
        uint8_t code;
        const char *screen, *file;
    } rows[] = {{0, "None", "NONE"}, {1, "Xon/Xoff", "XON/XOFF"}, {2, "Hardware", "HARDWARE"}};
    for (const auto &r : rows) {
        EXPECT_EQ(tapwire::flowControlToScreen(r.code), r.screen);
        EXPECT_EQ(tapwire::flowControlToFile(r.code), r.file);
        EXPECT_EQ(tapwire::flowControlFromScreen(r.screen, 7), r.code);
        EXPECT_EQ(tapwire::flowControlFromScreen(std::string(r.screen) + "  ", 7), r.code);
        EXPECT_EQ(tapwire::flowControlFromFile(r.file), r.code);
        EXPECT_EQ(tapwire::flowControlFromFile(r.screen), r.code) << "any letter case";
    }
    // Another text on screen leaves the code; in the file it counts as none.
    EXPECT_EQ(tapwire::flowControlFromScreen("RTS/CTS", 2), 2);
    EXPECT_EQ(tapwire::flowControlFromScreen("", 1), 1);
    for (const char *value : {"", "1", "2", "XON", "HARD WARE"}) EXPECT_EQ(tapwire::flowControlFromFile(value), 0) << value;
    EXPECT_EQ(tapwire::flowControlToFile(3), "NONE");
}

// The three fixed choices map to stored codes and back, whether or not the row is active, and
// trailing blanks on the stored value are ignored. "Other" stores its free text cut to 10
// characters.
TEST(SettingsTerminator, ScreenChoicesAndStoredCodes) {
    const struct {
        const char *choice, *stored;
    } rows[] = {{"CR + LF", "13&10"}, {"Enter", "13"}, {"Tab", "9"}};
    for (const auto &r : rows) {
        EXPECT_EQ(tapwire::terminatorFromScreen(r.choice, "ignored"), r.stored);
        for (bool active : {true, false}) {
            const tapwire::TerminatorScreen shown = tapwire::terminatorToScreen(r.stored, active);
            EXPECT_EQ(shown.choice, r.choice);
            EXPECT_EQ(shown.freeText, "");
        }
        EXPECT_EQ(tapwire::terminatorToScreen(std::string(r.stored) + "     ", true).choice, r.choice);
    }
    EXPECT_EQ(tapwire::terminatorFromScreen("Other", "#"), "#");
    EXPECT_EQ(tapwire::terminatorFromScreen("Other", "123456789012"), "1234567890");
    EXPECT_EQ(tapwire::terminatorFromScreen("Other  ", "13&10"), "13&10");

    // An unlisted stored value shows as "Other"; its free text is shown only when the row is
    // active.
    const tapwire::TerminatorScreen active = tapwire::terminatorToScreen("9&13", true);
    EXPECT_EQ(active.choice, "Other");
    EXPECT_EQ(active.freeText, "9&13");
    const tapwire::TerminatorScreen inactive = tapwire::terminatorToScreen("9&13", false);
    EXPECT_EQ(inactive.choice, "Other");
    EXPECT_EQ(inactive.freeText, "");
    // An empty stored terminator also shows as "Other".
    EXPECT_EQ(tapwire::terminatorToScreen("", true).choice, "Other");
    // A stored 11 (vertical tab) is not Tab: it shows as the free terminator it is.
    const tapwire::TerminatorScreen eleven = tapwire::terminatorToScreen("11", true);
    EXPECT_EQ(eleven.choice, "Other");
    EXPECT_EQ(eleven.freeText, "11");
    EXPECT_EQ(tapwire::terminatorFromScreen(eleven.choice, eleven.freeText), "11");
}

}  // namespace

// Private fonts with GDI under Windows or Wine: a copy of a Debian font (fonts-dejavu-core, which
// Wine reaches at Z:\usr\share\fonts\...) given a family name of its own, so that no font of the
// system answers for it, put under <current folder>\FONT, loaded, found by its family name,
// unloaded; a file that is not a font, a missing file, a file never loaded.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "qel/desktop.h"
#include "tests/support/message_recorder.h"

namespace {

// Wine's Z: drive is the Linux root, so this is the same package file the Linux test copies.
const wchar_t kDejaVu[] = L"Z:\\usr\\share\\fonts\\truetype\\dejavu\\DejaVuSans.ttf";
const wchar_t kFamily[] = L"QelTst Sans";  // "DejaVu Sans" with its first word replaced

int32_t load(std::string_view name) { return QEL_LOADFONT(name.data(), static_cast<int32_t>(name.size())); }
int32_t unload(std::string_view name) { return QEL_UNLOADFONT(name.data(), static_cast<int32_t>(name.size())); }

// TrueType stores its integers big-endian. This puts the four bytes at the offset together into
// one value, most significant byte first.
uint32_t be32(const std::string &b, size_t at) {
    return uint32_t{static_cast<unsigned char>(b[at])} << 24 | uint32_t{static_cast<unsigned char>(b[at + 1])} << 16 |
           uint32_t{static_cast<unsigned char>(b[at + 2])} << 8 | uint32_t{static_cast<unsigned char>(b[at + 3])};
}

// The reverse of be32: writes v as four bytes, most significant first.
void putBe32(std::string &b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<char>((v >> (24 - 8 * i)) & 0xFF);
}

// The font with "DejaVu" replaced by "QelTst" in its name table (in both its 8-bit and its
// UTF-16BE records) and the table's checksum made right again; nothing else changes.
std::string renamedFont(const std::string &font) {
    std::string out = font;
    // Bytes 4 and 5 of the font header hold the number of tables. The table records follow from
    // byte 12, each 16 bytes long: tag, checksum, offset and length.
    const size_t tables =
        static_cast<size_t>(static_cast<unsigned char>(font[4]) << 8 | static_cast<unsigned char>(font[5]));
    for (size_t i = 0; i < tables; ++i) {
        const size_t record = 12 + 16 * i;
        if (font.compare(record, 4, "name") != 0) continue;
        const size_t offset = be32(font, record + 8), length = be32(font, record + 12);
        std::string table = out.substr(offset, length);
        const std::string from8 = "DejaVu", to8 = "QelTst";
        std::string from16, to16;
        // Each ASCII letter in UTF-16BE is a zero byte followed by the letter.
        for (size_t k = 0; k < from8.size(); ++k) {
            from16 += std::string(1, '\0') + from8[k];
            to16 += std::string(1, '\0') + to8[k];
        }
        // "QelTst" and "DejaVu" have the same length, so no offset inside the name table or inside
        // the font changes. Each search starts again after the text it just replaced.
        for (const auto &[from, to] : {std::pair{from16, to16}, std::pair{from8, to8}})
            for (size_t at = table.find(from); at != std::string::npos; at = table.find(from, at + to.size()))
                table.replace(at, from.size(), to);
        out.replace(offset, length, table);
        // The checksum is the sum of the table as big-endian 32-bit words, with zero padding up to
        // a multiple of four. A length of 10, for example, is summed as 12 bytes. The padding is
        // added after the table was copied into out, so out itself is not padded.
        table.resize((length + 3) / 4 * 4, '\0');
        uint32_t sum = 0;
        for (size_t k = 0; k < table.size(); k += 4) sum += be32(table, k);
        // The checksum field is the second word of the table's record.
        putBe32(out, record + 4, sum);
        return out;
    }
    // An empty result means no name table was found, and SetUp fails on it.
    return {};
}

// The first family found sets the flag. Returning FALSE stops the enumeration there.
BOOL CALLBACK noteFamily(const LOGFONTW *, const TEXTMETRICW *, DWORD, LPARAM found) {
    *reinterpret_cast<bool *>(found) = true;
    return FALSE;
}

// Whether a font listing of this process finds the family.
bool familyListed(const wchar_t *family) {
    LOGFONTW wanted{};
    wanted.lfCharSet = DEFAULT_CHARSET;
    // At most LF_FACESIZE-1 characters are copied, so the zeroed last character stays as the
    // terminator.
    wcsncpy(wanted.lfFaceName, family, LF_FACESIZE - 1);
    const HDC dc = ::GetDC(nullptr);
    bool found = false;
    ::EnumFontFamiliesExW(dc, &wanted, noteFamily, reinterpret_cast<LPARAM>(&found), 0);
    ::ReleaseDC(nullptr, dc);
    return found;
}

std::string cp1252(const std::wstring &w) {
    // With -1 as the length, the first call returns the size including the terminator. If it fails
    // and returns 0, the buffer still gets one byte, so the resize below cannot underflow.
    const int n = ::WideCharToMultiByte(1252, 0, w.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n > 0 ? n : 1), '\0');
    ::WideCharToMultiByte(1252, 0, w.c_str(), -1, out.data(), n, nullptr, nullptr);
    // Drops the terminator that the conversion wrote.
    out.resize(out.size() - 1);
    return out;
}

class FontsTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::ifstream in(kDejaVu, std::ios::binary);
        ASSERT_TRUE(in) << "the fonts-dejavu-core package is needed";
        const std::string font((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::string renamed = renamedFont(font);
        ASSERT_FALSE(renamed.empty()) << "no name table";
        wchar_t temp[MAX_PATH] = {}, longTemp[MAX_PATH] = {};
        ASSERT_GT(::GetTempPathW(MAX_PATH, temp), 0u);
        // The long form of the temp path is kept, so the expected path in the messages is built
        // from the same spelling as the real one.
        ASSERT_GT(::GetLongPathNameW(temp, longTemp, MAX_PATH), 0u);
        // The process id in the name keeps concurrent runs from sharing a folder. A folder left
        // over from an earlier run is accepted below.
        root_ = std::wstring(longTemp) + L"qel-fonts-" + std::to_wstring(::GetCurrentProcessId());
        ASSERT_TRUE(::CreateDirectoryW(root_.c_str(), nullptr) || ::GetLastError() == ERROR_ALREADY_EXISTS);
        ASSERT_TRUE(::CreateDirectoryW((root_ + L"\\FONT").c_str(), nullptr) ||
                    ::GetLastError() == ERROR_ALREADY_EXISTS);
        std::ofstream((root_ + L"\\FONT\\qel test.ttf").c_str(), std::ios::binary) << renamed;
        std::ofstream((root_ + L"\\FONT\\notafont.ttf").c_str(), std::ios::binary) << "not a font at all";
        ::GetCurrentDirectoryW(MAX_PATH, before_);
        ASSERT_TRUE(::SetCurrentDirectoryW(root_.c_str()));
    }
    void TearDown() override {
        ::SetCurrentDirectoryW(before_);
        for (const wchar_t *f : {L"\\FONT\\qel test.ttf", L"\\FONT\\notafont.ttf"}) ::DeleteFileW((root_ + f).c_str());
        ::RemoveDirectoryW((root_ + L"\\FONT").c_str());
        ::RemoveDirectoryW(root_.c_str());
    }
    // The expected message text gives the root in Windows-1252, the encoding the message texts are
    // compared in.
    std::string shown(const char *name) const { return cp1252(root_) + "\\FONT\\" + name; }

    std::wstring root_;
    wchar_t before_[MAX_PATH] = {};
};

TEST_F(FontsTest, LoadedPrivatelyFoundByItsFamilyAndUnloaded) {
    rt::test::MessageRecorder messages;
    // This check has to pass before loading, or the later "found" checks would prove nothing about
    // the private font.
    ASSERT_FALSE(familyListed(kFamily)) << "the renamed copy must be the only font of that family";
    ASSERT_TRUE(familyListed(L"DejaVu Sans")) << "Wine lists the fonts of the Linux system";
    EXPECT_EQ(load("qel test.ttf   "), 1);  // one face; the name is clipped
    EXPECT_TRUE(familyListed(kFamily));
    EXPECT_EQ(unload("qel test.ttf"), 1);
    EXPECT_FALSE(familyListed(kFamily));
    EXPECT_TRUE(messages.messages.empty());
}

TEST_F(FontsTest, LoadedTwiceStaysUntilTheSecondUnload) {
    rt::test::MessageRecorder messages;
    EXPECT_EQ(load("qel test.ttf"), 1);
    EXPECT_EQ(load("qel test.ttf"), 1);
    EXPECT_EQ(unload("qel test.ttf"), 1);
    // After one of two unloads, the family must still be found.
    EXPECT_TRUE(familyListed(kFamily));
    EXPECT_EQ(unload("qel test.ttf"), 1);
    EXPECT_FALSE(familyListed(kFamily));
    EXPECT_TRUE(messages.messages.empty());
}

TEST_F(FontsTest, FailuresShowTheFullPath) {
    struct Case {
        const char *name;
        bool loading;
        const char *verb;
    } cases[] = {
        {"missing.ttf", true, "load"},
        {"notafont.ttf", true, "load"},
        {"qel test.ttf", false, "unload"},  // never loaded
        {"missing.ttf", false, "unload"},
    };
    for (const Case &c : cases) {
        rt::test::MessageRecorder messages;
        EXPECT_EQ(c.loading ? load(c.name) : unload(c.name), 0) << c.name;
        ASSERT_EQ(messages.messages.size(), 1u) << c.name;
        const rt::Message &m = messages.messages[0];
        EXPECT_EQ(m.text, "Font \"" + shown(c.name) + "\" couldn't be " + c.verb + "!");
        EXPECT_EQ(m.caption, "ERROR");
        EXPECT_EQ(m.icon, rt::Icon::Warning);
    }
    // None of the failures may leave the renamed family loaded.
    EXPECT_FALSE(familyListed(kFamily));
}

}  // namespace

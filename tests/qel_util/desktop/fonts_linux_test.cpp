// Private fonts with fontconfig: files of a Debian font package (fonts-dejavu-core) copied under
// <current folder>/FONT, loaded, counted, seen by fontconfig's own queries, unloaded while others
// stay; a file that is not a font, a missing file, a file never loaded.
#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "qel/desktop.h"
#include "tests/support/message_recorder.h"

namespace fs = std::filesystem;

namespace {

// The files of the fonts-dejavu-core package. SetUp copies two of them under the test's FONT
// folder.
const fs::path kDejaVu = "/usr/share/fonts/truetype/dejavu";

// The name goes in with its length, so the calls never depend on a terminator. Padded and
// non-ASCII names reach the export byte for byte.
int32_t load(std::string_view name) { return QEL_LOADFONT(name.data(), static_cast<int32_t>(name.size())); }
int32_t unload(std::string_view name) { return QEL_UNLOADFONT(name.data(), static_cast<int32_t>(name.size())); }

// The files of the process's application fonts, as fontconfig lists them.
std::multiset<std::string> applicationFontFiles() {
    std::multiset<std::string> out;
    // With a null config, fontconfig uses its current configuration. It owns the returned set, so
    // the set is not destroyed here. A multiset is used so that a file added twice would show up
    // twice.
    FcFontSet *set = FcConfigGetFonts(nullptr, FcSetApplication);
    for (int i = 0; set && i < set->nfont; ++i) {
        FcChar8 *file = nullptr;
        if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) == FcResultMatch)
            out.insert(reinterpret_cast<const char *>(file));
    }
    return out;
}

// The files of every face of a family that a font listing finds (system and application fonts).
std::set<std::string> listedFiles(const char *family) {
    // The family text is parsed as a pattern and the listing asks for the file of each face only.
    // The caller owns the set, the object set and the pattern, so all three are destroyed below.
    FcPattern *pattern = FcNameParse(reinterpret_cast<const FcChar8 *>(family));
    // FcObjectSetBuild takes a variable number of arguments ending in a null pointer. The cast
    // makes that terminator a char pointer rather than a bare integer.
    FcObjectSet *objects = FcObjectSetBuild(FC_FILE, static_cast<char *>(nullptr));
    FcFontSet *set = FcFontList(nullptr, pattern, objects);
    std::set<std::string> out;
    for (int i = 0; set && i < set->nfont; ++i) {
        FcChar8 *file = nullptr;
        if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) == FcResultMatch)
            out.insert(reinterpret_cast<const char *>(file));
    }
    if (set) FcFontSetDestroy(set);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    return out;
}

class FontsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A failed ASSERT in SetUp stops the test before any file or folder is touched.
        ASSERT_TRUE(fs::exists(kDejaVu / "DejaVuSans.ttf")) << "the fonts-dejavu-core package is needed";
        char pattern[] = "/tmp/qel-fonts-XXXXXX";
        root_ = mkdtemp(pattern);
        fs::create_directory(root_ / "FONT");
        fs::copy_file(kDejaVu / "DejaVuSans.ttf", root_ / "FONT" / "Sans.ttf");
        // These are the UTF-8 bytes of the name "Café", which is how the file name is stored on
        // disk.
        fs::copy_file(kDejaVu / "DejaVuSerif.ttf", root_ / "FONT" / "Caf\xC3\xA9.ttf");
        // The name ends in .ttf but the content is not a font, so loading it must fail.
        std::ofstream(root_ / "FONT" / "notes.ttf") << "not a font at all\n";
        previous_ = fs::current_path();
        // The calls look for the name under FONT in the current folder, so the folder is switched
        // to the root here and switched back in TearDown.
        fs::current_path(root_);
    }
    void TearDown() override {
        fs::current_path(previous_);
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    std::string native(const std::string &name) const { return (root_ / "FONT" / name).string(); }

    fs::path root_, previous_;
};

TEST_F(FontsTest, LoadedFacesAreCountedAndVisibleThenUnloadedWhileOthersStay) {
    rt::test::MessageRecorder recorder;
    const std::string sans = native("Sans.ttf"), serif = native("Caf\xC3\xA9.ttf");
    EXPECT_EQ(load("Sans.ttf   "), 1);  // one face; the trailing blanks are padding
    // \xE9 is the single Windows-1252 byte for é. The load must turn it into the two UTF-8 bytes
    // written in SetUp.
    EXPECT_EQ(load("Caf\xE9.ttf"), 1);  // a Windows-1252 name, a UTF-8 file name
    EXPECT_EQ(applicationFontFiles(), (std::multiset<std::string>{sans, serif}));
    EXPECT_EQ(listedFiles("DejaVu Sans").count(sans), 1u);
    EXPECT_EQ(listedFiles("DejaVu Serif").count(serif), 1u);

    EXPECT_EQ(unload("Sans.ttf"), 1);
    EXPECT_EQ(applicationFontFiles(), (std::multiset<std::string>{serif}));
    EXPECT_EQ(listedFiles("DejaVu Sans").count(sans), 0u);
    EXPECT_EQ(listedFiles("DejaVu Serif").count(serif), 1u);

    EXPECT_EQ(unload("Caf\xE9.ttf"), 1);
    EXPECT_TRUE(applicationFontFiles().empty());
    EXPECT_TRUE(recorder.messages.empty());
}

TEST_F(FontsTest, LoadedTwiceListedOnceAndUnloadedByTheSecondUnload) {
    rt::test::MessageRecorder recorder;
    const std::string sans = native("Sans.ttf");
    EXPECT_EQ(load("Sans.ttf"), 1);
    EXPECT_EQ(load("Sans.ttf"), 1);
    EXPECT_EQ(applicationFontFiles().count(sans), 1u);
    EXPECT_EQ(unload("Sans.ttf"), 1);
    // After one unload of a font loaded twice, the file is still an application font, so loads are
    // counted.
    EXPECT_EQ(applicationFontFiles().count(sans), 1u);
    EXPECT_EQ(unload("Sans.ttf"), 1);
    EXPECT_EQ(applicationFontFiles().count(sans), 0u);
    EXPECT_TRUE(recorder.messages.empty());
}

TEST_F(FontsTest, FailuresShowTheMessageWithTheFullPath) {
    struct Case {
        const char *name;
        bool loading;
    } cases[] = {{"notes.ttf", true}, {"missing.ttf", true}, {"", true}, {"Sans.ttf", false}, {"missing.ttf", false}};
    for (const auto &c : cases) {
        rt::test::MessageRecorder recorder;
        EXPECT_EQ(c.loading ? load(c.name) : unload(c.name), 0) << c.name;
        ASSERT_EQ(recorder.messages.size(), 1u) << c.name;
        const auto &m = recorder.messages.front();
        EXPECT_EQ(m.text, "Font \"" + native(c.name) + "\" couldn't be " + (c.loading ? "load!" : "unload!"));
        EXPECT_EQ(m.caption, "ERROR");
        EXPECT_EQ(m.icon, rt::Icon::Warning);
        EXPECT_EQ(m.buttons, rt::Buttons::Ok);
    }
    // No failed load may leave a font behind among the application fonts.
    EXPECT_TRUE(applicationFontFiles().empty());
}

TEST_F(FontsTest, TheCurrentFolderAtTheCallNamesTheFile) {
    rt::test::MessageRecorder recorder;
    EXPECT_EQ(load("Sans.ttf"), 1);
    fs::current_path(root_ / "FONT");
    EXPECT_EQ(unload("Sans.ttf"), 0);  // FONT/FONT/Sans.ttf was never loaded
    fs::current_path(root_);
    EXPECT_EQ(unload("Sans.ttf"), 1);
    // Only the unload under FONT/FONT failed, so that is the one message.
    EXPECT_EQ(recorder.messages.size(), 1u);
}

}  // namespace

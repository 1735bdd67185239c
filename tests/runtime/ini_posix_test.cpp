/*
 * Checks IniFile and the one-key readIni and writeIni helpers on real files, in a fresh temporary
 * folder for each test. A load reports the file as Loaded, Missing or Unreadable with a reason.
 * Saves keep every byte an edit does not touch, keep the replaced file's mode, write through a
 * symlink to its target, and on failure leave neither a stray temporary file nor a changed old
 * file. Files up to kIniFileLimit bytes load; larger ones read as empty and are never written.
 */
#include "runtime/ini.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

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

// ---- Files --------------------------------------------------------------------------------------

class IniFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp fills in the XXXXXX in place, so each test gets its own folder and never sees
        // another test's files.
        char pattern[] = "/tmp/qel-ini-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string path(const std::string &name) const { return (dir_ / name).string(); }
    static void put(const std::string &p, const std::string &bytes) {
        std::ofstream(p, std::ios::binary) << bytes;
    }
    static std::string bytesOf(const std::string &p) {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // Sorted so the listing compares equal whatever order the directory gives; used to prove a
    // save left no temporary file.
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto &e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path dir_;
};

TEST_F(IniFileTest, MissingFileReadsDefaultsAndSaveCreatesIt) {
    rt::IniFile f;
    EXPECT_EQ(f.load(path("RS232.ini")), rt::IniFile::LoadResult::Missing);
    EXPECT_EQ(f.read("A", "k", "d"), "d");
    ASSERT_TRUE(f.write("A", "k", "v"));
    ASSERT_TRUE(f.save(path("RS232.ini")));
    // A file made from scratch gets CRLF line ends.
    EXPECT_EQ(bytesOf(path("RS232.ini")), "[A]\r\nk=v\r\n");
    EXPECT_EQ(entries(), std::vector<std::string>{"RS232.ini"}) << "no temporary file left behind";
}

TEST_F(IniFileTest, LoadEditSaveKeepsOtherBytes) {
    // The BOM, the comment and each line's own ending (LF, CRLF or a lone CR) must survive, and
    // byte E9 comes back unconverted. Only the edited line is rewritten, so "k = 1" becomes "k=2"
    // without its spaces.
    const std::string before = "\xEF\xBB\xBF; top\r\n[A]\nk = 1\r\n\r\n[Other]\rx=\xE9\r";
    put(path("f.ini"), before);
    rt::IniFile f;
    ASSERT_EQ(f.load(path("f.ini")), rt::IniFile::LoadResult::Loaded);
    EXPECT_EQ(f.get("Other", "x"), "\xE9");
    ASSERT_TRUE(f.write("A", "k", "2"));
    ASSERT_TRUE(f.save(path("f.ini")));
    EXPECT_EQ(bytesOf(path("f.ini")), "\xEF\xBB\xBF; top\r\n[A]\nk=2\r\n\r\n[Other]\rx=\xE9\r");
}

TEST_F(IniFileTest, SaveKeepsTheModeOfTheFileItReplaces) {
    put(path("f.ini"), "[A]\r\n");
    ASSERT_EQ(::chmod(path("f.ini").c_str(), 0604), 0);
    ASSERT_TRUE(rt::writeIni(path("f.ini"), "A", "k", "v"));
    struct stat st {};
    ASSERT_EQ(::stat(path("f.ini").c_str(), &st), 0);
    // 07777 masks off the file type bits, keeping the permission bits plus setuid, setgid and
    // sticky.
    EXPECT_EQ(st.st_mode & 07777, 0604u);
}

TEST_F(IniFileTest, SaveThroughALinkReplacesItsTarget) {
    put(path("real.ini"), "[A]\r\nk=1\r\n");
    fs::create_symlink("real.ini", dir_ / "link.ini");
    ASSERT_TRUE(rt::writeIni(path("link.ini"), "A", "k", "2"));
    // The link stays a link; only the file it names gets the new bytes.
    EXPECT_TRUE(fs::is_symlink(dir_ / "link.ini"));
    EXPECT_EQ(bytesOf(path("real.ini")), "[A]\r\nk=2\r\n");
}

TEST_F(IniFileTest, SaveFailsWhereNoFileCanBeWritten) {
    rt::IniFile f;
    ASSERT_TRUE(f.write("A", "k", "v"));
    EXPECT_FALSE(f.save(path("no/such/folder/f.ini")));
    // Each failing path cannot end as a writable regular file: a missing folder, an empty name, a
    // folder already there, and below, a read-only file.
    EXPECT_FALSE(f.save(""));
    fs::create_directory(dir_ / "folder.ini");
    EXPECT_FALSE(f.save(path("folder.ini")));
    EXPECT_EQ(entries(), std::vector<std::string>{"folder.ini"}) << "no temporary file left behind";

    put(path("locked.ini"), "[A]\r\nk=1\r\n");
    fs::permissions(path("locked.ini"), fs::perms::owner_read | fs::perms::group_read);
    EXPECT_FALSE(f.save(path("locked.ini")));
    EXPECT_FALSE(rt::writeIni(path("locked.ini"), "A", "k", "2"));
    EXPECT_EQ(bytesOf(path("locked.ini")), "[A]\r\nk=1\r\n");
    EXPECT_EQ(entries(), (std::vector<std::string>{"folder.ini", "locked.ini"}));
}

TEST_F(IniFileTest, OversizedFileLoadsEmptyAndIsNeverReplaced) {
    const std::string p = path("huge.ini");
    put(p, "[A]\r\nk=1\r\n");
    fs::resize_file(p, rt::kIniFileLimit + 1);  // sparse: costs no disk
    rt::IniFile f;
    // One byte over the limit is enough to refuse the file unread, so its valid k=1 still reads as
    // the default.
    EXPECT_EQ(f.load(p), rt::IniFile::LoadResult::Unreadable);
    EXPECT_EQ(f.loadProblem(), "it is larger than 16 MiB");
    EXPECT_EQ(f.read("A", "k", "d"), "d");
    ASSERT_TRUE(f.write("A", "k", "2"));
    // A file that could not be loaded is never saved over, even after a successful in-memory
    // write.
    EXPECT_FALSE(f.save(p));
    EXPECT_FALSE(rt::writeIni(p, "A", "k", "2"));
    EXPECT_EQ(fs::file_size(p), rt::kIniFileLimit + 1);
    EXPECT_EQ(rt::readIni(p, "A", "k", "d"), "d");
}

TEST_F(IniFileTest, FileAtTheLimitLoads) {
    const std::string p = path("big.ini");
    const std::string tail = "\r\n[A]\r\nk=1\r\n";
    // Filler of ';' makes the file exactly kIniFileLimit bytes, so the limit itself is allowed and
    // a key at the very end is still found.
    put(p, std::string(rt::kIniFileLimit - tail.size(), ';') + tail);
    EXPECT_EQ(rt::readIni(p, "A", "k"), "1");
}

TEST_F(IniFileTest, DirectoryIsUnreadable) {
    rt::IniFile f;
    EXPECT_EQ(f.load(dir_.string()), rt::IniFile::LoadResult::Unreadable);
    EXPECT_EQ(f.loadProblem(), "it is a folder, not a file");
    EXPECT_EQ(rt::readIni(dir_.string(), "A", "k", "d"), "d");
    // /dev/null exists and opens, but as a device it is refused with its own reason.
    EXPECT_EQ(f.load("/dev/null"), rt::IniFile::LoadResult::Unreadable);
    EXPECT_EQ(f.loadProblem(), "it is not a regular file");
    // Only an unreadable file has a problem to tell.
    EXPECT_EQ(f.load(path("missing.ini")), rt::IniFile::LoadResult::Missing);
    EXPECT_EQ(f.loadProblem(), "");
}

TEST_F(IniFileTest, SimpleFunctionsReadAndWriteOneKey) {
    const std::string p = path("f.ini");
    EXPECT_EQ(rt::readIni(p, "A", "k", "d"), "d");
    ASSERT_TRUE(rt::writeIni(p, "A", "k", "1"));
    ASSERT_TRUE(rt::writeIni(p, "B", "k", "2"));
    // Section and key names match regardless of case, so this overwrites [A] k and keeps the
    // spelling already in the file.
    ASSERT_TRUE(rt::writeIni(p, "a", "K", "3"));
    // A value holding a line break would split into two lines, so it is refused and the file stays
    // as it was.
    EXPECT_FALSE(rt::writeIni(p, "A", "k", "bad\r\nvalue"));
    EXPECT_EQ(bytesOf(p), "[A]\r\nk=3\r\n[B]\r\nk=2\r\n");
    EXPECT_EQ(rt::readIni(p, "b", "K"), "2");
}

}  // namespace

// The file functions on Windows, on real temporary trees: copies and the three tree modes (letter
// case ignored as the file system ignores it, times kept), the temporary-file rule when the disk
// fills, refusals of the delete, paths with both separators and past MAX_PATH, Windows-1252 names
// reaching the wide calls, disk and memory figures.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "qel/files.h"
#include "qel_util/files/file_system.h"
#include "qel_util/files/files.h"
#include "runtime/utf16_win32.h"
#include "tests/support/message_recorder.h"

namespace {

// Converts UTF-8 to the wide form the ...W calls take, so every helper below opens paths by their
// characters rather than through the ANSI code page.
std::wstring W(const std::string &s) { return rt::wideFromUtf8(s); }

// Creates or truncates the file (CREATE_ALWAYS, no sharing) and writes all bytes in one call. The
// ASSERT macros return from this void helper only, so a failure marks the test while the caller
// carries on.
void writeFile(const std::string &path, const std::string &bytes) {
    HANDLE h = CreateFileW(W(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << path;
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
    CloseHandle(h);
}

std::string readFile(const std::string &path) {
    // An open failure returns the marker "<missing>" instead of aborting, so a comparison against
    // expected text fails visibly and names the cause.
    HANDLE h = CreateFileW(W(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return "<missing>";
    std::string out;
    char buffer[1 << 16];
    DWORD got = 0;
    while (ReadFile(h, buffer, sizeof buffer, &got, nullptr) && got > 0) out.append(buffer, got);
    CloseHandle(h);
    return out;
}

// The last-write time in 100 ns ticks.
int64_t writeTime(const std::string &path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    // -1 when the attributes cannot be read, a value no kept time in these tests equals.
    if (!GetFileAttributesExW(W(path).c_str(), GetFileExInfoStandard, &data)) return -1;
    // Joins the two 32-bit halves, high word shifted up by 32; high 1 and low 5 give 4294967301
    // ticks.
    return static_cast<int64_t>((static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                                data.ftLastWriteTime.dwLowDateTime);
}

void setWriteTime(const std::string &path, int64_t ticks) {
    // FILE_WRITE_ATTRIBUTES is enough for SetFileTime.
    HANDLE h = CreateFileW(W(path).c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    FILETIME t;
    // Splits the ticks exactly as writeTime joins them, so a value set here reads back unchanged.
    t.dwLowDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks) & 0xFFFFFFFFu);
    t.dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks) >> 32);
    // The null creation and access pointers leave those two times as they are.
    ASSERT_TRUE(SetFileTime(h, nullptr, nullptr, &t));
    CloseHandle(h);
}

// Any attributes at all count as present, whether file or folder.
bool exists(const std::string &path) { return GetFileAttributesW(W(path).c_str()) != INVALID_FILE_ATTRIBUTES; }

// The names in a folder (not recursive).
std::vector<std::string> namesIn(const std::string &folder) {
    std::vector<std::string> names;
    WIN32_FIND_DATAW d;
    // The "\\*" pattern lists every entry; a missing or unlistable folder gives an empty list.
    HANDLE f = FindFirstFileW(W(folder + "\\*").c_str(), &d);
    if (f == INVALID_HANDLE_VALUE) return names;
    do {
        const std::wstring n = d.cFileName;
        // "." and ".." are skipped so that the size counts real entries only.
        if (n != L"." && n != L"..") names.push_back(rt::utf8FromWide(n));
    } while (FindNextFileW(f, &d));
    FindClose(f);
    return names;
}

// Each test works in its own folder under the temporary path, named from the process id and the
// test name, so tests never share a tree.
class FilesWin32 : public ::testing::Test {
protected:
    void SetUp() override {
        wchar_t temp[MAX_PATH];
        ASSERT_NE(GetTempPathW(MAX_PATH, temp), 0u);
        // GetTempPathW returns a path ending in a backslash, so the folder name is appended
        // directly.
        root_ = rt::utf8FromWide(temp) + "qel_files_" + std::to_string(GetCurrentProcessId()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name();
        ASSERT_TRUE(qel::files::createFolderTree(root_));
    }
    void TearDown() override {
        // -1 and the empty path switch the injected failures off before cleanup, so the delete
        // itself is not hit by a failing write or listing.
        qel::fsys::testing::failWritesAfter(-1);
        qel::fsys::testing::failListingOf("");
        // A test that leaves something undeletable fails here.
        EXPECT_EQ(qel::files::deleteFolder(root_), QEL_DELETE_DONE);
    }
    std::string root_;
};

TEST_F(FilesWin32, TreeModesCopyTheRightFilesKeepTimesAndTreatCaseAsOneName) {
    const int64_t old = 130000000000000000;  // 2012
    struct Case {
        uint32_t mode;
        size_t copied, deleted;
        bool extraKept;
    } cases[] = {{qel::files::kPlainCopy, 3, 0, true}, {qel::files::kUpdate, 2, 0, true}, {qel::files::kMirror, 2, 1, false}};
    for (const Case &c : cases) {
        // The destination uses '/' while its children use '\\', so each path mixes both
        // separators.
        const std::string src = root_ + "\\src" + std::to_string(c.mode), dst = root_ + "/dst" + std::to_string(c.mode);
        ASSERT_TRUE(qel::files::createFolderTree(src + "\\sub"));
        // "SUB" here and "sub" in the source are one folder to the file system.
        ASSERT_TRUE(qel::files::createFolderTree(dst + "\\SUB"));
        writeFile(src + "\\same.txt", "same");
        writeFile(src + "\\Changed.TXT", "new text");
        writeFile(src + "\\sub\\deep.bin", std::string(3000, 'x'));
        writeFile(dst + "\\same.txt", "same");
        // Both files are 8 bytes; only the write time, old in the source and current here, tells
        // them apart.
        writeFile(dst + "\\changed.txt", "old text");  // the same file, another case
        writeFile(dst + "\\SUB\\extra.txt", "only here");
        // All source files and the matching destination same.txt get the same old time, so only
        // same.txt is equal in both size and time.
        for (const char *f : {"\\same.txt", "\\Changed.TXT", "\\sub\\deep.bin"}) setWriteTime(src + f, old);
        setWriteTime(dst + "\\same.txt", old);

        const qel::files::TreeResult r = qel::files::copyTree(src, dst, c.mode);
        SCOPED_TRACE("mode " + std::to_string(c.mode));
        EXPECT_TRUE(r.sourceFound);
        EXPECT_EQ(r.copied, c.copied);
        EXPECT_EQ(r.copyFailures, 0u);
        EXPECT_EQ(r.deleted, c.deleted);
        // Read under the lower-case name: the new text shows the source replaced this file instead
        // of adding a second one.
        EXPECT_EQ(readFile(dst + "\\changed.txt"), "new text");
        EXPECT_EQ(readFile(dst + "\\sub\\deep.bin"), std::string(3000, 'x'));
        // The destination carries the source's old time, not the moment of the copy.
        EXPECT_EQ(writeTime(dst + "\\changed.txt"), old);
        EXPECT_EQ(writeTime(dst + "\\sub\\deep.bin"), old);
        EXPECT_EQ(exists(dst + "\\sub\\extra.txt"), c.extraKept);
        // One file under either spelling, and no temporary file left beside it.
        EXPECT_EQ(namesIn(dst).size(), 3u) << "same.txt, changed.txt, SUB";
        // A second run of a synchronising mode finds nothing to do: the times were kept.
        if (c.mode != qel::files::kPlainCopy) {
            // With the times kept, every file now matches its source in size and time.
            EXPECT_EQ(qel::files::copyTree(src, dst, c.mode).copied, 0u);
        }
    }
}

TEST_F(FilesWin32, TimesCompareToTheFileTimesHundredNanoseconds) {
    const int64_t second = 130000000000000000;  // 2012, on a whole second; ticks of 100 ns
    for (const uint32_t mode : {qel::files::kUpdate, qel::files::kMirror}) {
        const std::string src = root_ + "\\src" + std::to_string(mode), dst = root_ + "\\dst" + std::to_string(mode);
        ASSERT_TRUE(qel::files::createFolderTree(src));
        ASSERT_TRUE(qel::files::createFolderTree(dst));
        // Same size, same second, 0.3 s apart: the source changed after the last copy.
        writeFile(src + "\\edited.txt", "same");
        writeFile(dst + "\\edited.txt", "same");
        writeFile(src + "\\new.txt", "new");
        // 7000000 ticks is 0.7 s and 4000000 is 0.4 s, both inside the same whole second. A
        // comparison rounded to seconds would call them equal and copy only new.txt.
        setWriteTime(src + "\\edited.txt", second + 7000000);
        setWriteTime(dst + "\\edited.txt", second + 4000000);
        // 1234567 ticks, 0.1234567 s, checks that the kept time is exact to the tick.
        setWriteTime(src + "\\new.txt", second + 1234567);

        SCOPED_TRACE("mode " + std::to_string(mode));
        EXPECT_EQ(qel::files::copyTree(src, dst, mode).copied, 2u);
        EXPECT_EQ(writeTime(dst + "\\edited.txt"), second + 7000000);
        EXPECT_EQ(writeTime(dst + "\\new.txt"), second + 1234567);
        // After the copy, both times match to the tick, so nothing is left to copy.
        EXPECT_EQ(qel::files::copyTree(src, dst, mode).copied, 0u);
    }
}

TEST_F(FilesWin32, AMirrorDeletesNothingUnderAFolderItCouldNotList) {
    const std::string src = root_ + "\\src", dst = root_ + "\\dst";
    ASSERT_TRUE(qel::files::createFolderTree(src + "\\locked"));
    ASSERT_TRUE(qel::files::createFolderTree(dst + "\\locked"));
    writeFile(dst + "\\locked\\keep.txt", "keep");
    writeFile(dst + "\\gone.txt", "gone");
    // Given with '/' while src uses '\\'; the expected keptUnlisted of 1 relies on either spelling
    // matching.
    qel::fsys::testing::failListingOf(src + "/locked");
    const auto r = qel::files::copyTree(src, dst, qel::files::kMirror);
    // The unlisted source folder keeps its destination counterpart and keep.txt. The root was
    // listed, so gone.txt is still deleted.
    EXPECT_EQ(r.keptUnlisted, 1u);
    EXPECT_EQ(r.deleted, 1u);
    EXPECT_TRUE(exists(dst + "\\locked\\keep.txt"));
    EXPECT_FALSE(exists(dst + "\\gone.txt"));
    // A missing source deletes nothing at all.
    writeFile(dst + "\\stays.txt", "stays");
    // The source folder does not exist, so the mirror has no listing to delete against.
    EXPECT_EQ(qel::files::copyTree(root_ + "\\nothing", dst, qel::files::kMirror).deleted, 0u);
    EXPECT_TRUE(exists(dst + "\\stays.txt"));
}

TEST_F(FilesWin32, ACopyThatFailsHalfWayLeavesTheDestinationAsItWas) {
    const std::string from = root_ + "\\big.bin", to = root_ + "\\target.bin";
    writeFile(from, std::string(100000, 'n'));
    writeFile(to, "previous");
    // Of the 100000-byte copy, writes past the first 4096 bytes fail with ERROR_DISK_FULL.
    qel::fsys::testing::failWritesAfter(4096);  // the disk fills after 4 KiB
    int error = 0;
    EXPECT_FALSE(qel::fsys::copyFile(from, to, error));
    EXPECT_EQ(error, ERROR_DISK_FULL);
    qel::fsys::testing::failWritesAfter(-1);
    EXPECT_EQ(readFile(to), "previous");
    // Only big.bin and target.bin are there.
    EXPECT_EQ(namesIn(root_).size(), 2u) << "no temporary file left behind";
    // A read-only destination is replaced as on other systems, and stays read-only as its source.
    ASSERT_TRUE(SetFileAttributesW(W(from).c_str(), FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(qel::fsys::copyFile(from, to, error)) << error;
    ASSERT_TRUE(qel::fsys::copyFile(from, to, error)) << error;
    EXPECT_EQ(readFile(to).size(), 100000u);
    EXPECT_NE(GetFileAttributesW(W(to).c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
}

TEST_F(FilesWin32, Windows1252NamesReachTheFileSystemAsTheirCharacters) {
    // "é" and "€" are the bytes E9 and 80 in Windows-1252, whatever the machine's ANSI code page.
    const std::string src = root_ + "\\caf\xE9 \x80.txt", dst = root_ + "\\copie \xE9.txt";
    // Creates the file under the UTF-8 bytes of the same two characters. QEL_COPIE, given the
    // Windows-1252 bytes, finds it only if it reads them as those characters.
    writeFile(root_ + "\\caf\xC3\xA9 \xE2\x82\xAC.txt", "euro");
    EXPECT_EQ(QEL_COPIE(src.data(), static_cast<int32_t>(src.size()), dst.data(), static_cast<int32_t>(dst.size())), 1);
    // Checked by its wide name, so the test does not depend on how é was converted back.
    EXPECT_TRUE(GetFileAttributesW((W(root_) + L"\\copie \u00e9.txt").c_str()) != INVALID_FILE_ATTRIBUTES);
    const std::string missing = root_ + "\\none.txt  ";
    // A source that does not exist gives 0.
    EXPECT_EQ(QEL_COPIE(missing.data(), static_cast<int32_t>(missing.size()), dst.data(), static_cast<int32_t>(dst.size())), 0);
}

TEST_F(FilesWin32, PathsPastMaxPathAreCopiedWhole) {
    std::string deep = root_;
    while (deep.size() < 300) deep += "\\a_rather_long_folder_name";
    ASSERT_TRUE(qel::files::createFolderTree(deep));
    writeFile(root_ + "\\f.txt", "far");
    EXPECT_TRUE(qel::files::copyFile(root_ + "\\f.txt", deep + "\\f.txt"));
    // The first segment holds the whole deep chain, with f.txt at its far end as the only file.
    const auto r = qel::files::copyTree(root_ + "\\a_rather_long_folder_name", root_ + "\\copy", qel::files::kUpdate);
    EXPECT_EQ(r.copied, 1u);
    EXPECT_EQ(r.copyFailures, 0u);
    EXPECT_EQ(qel::files::deleteFolder(root_ + "\\copy"), QEL_DELETE_DONE);
}

TEST_F(FilesWin32, LinksToFoldersAreNeitherEnteredNorDeletedThrough) {
    const std::string outside = root_ + "\\outside", tree = root_ + "\\tree";
    ASSERT_TRUE(qel::files::createFolderTree(outside));
    ASSERT_TRUE(qel::files::createFolderTree(tree));
    writeFile(outside + "\\precious.txt", "precious");
    writeFile(tree + "\\own.txt", "own");
    // If the link cannot be made, or what was made is not a reparse point, there is nothing to
    // test.
    if (!CreateSymbolicLinkW(W(tree + "\\link").c_str(), W(outside).c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY |
                                                                             SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) ||
        (GetFileAttributesW(W(tree + "\\link").c_str()) & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        GTEST_SKIP() << "this system makes no folder links here (error " << GetLastError() << ")";
    }
    const auto r = qel::files::copyTree(tree, root_ + "\\copy", qel::files::kUpdate);
    // The link is neither copied nor followed into outside.
    EXPECT_EQ(r.copied, 1u) << "own.txt only: the link is not entered";
    EXPECT_FALSE(exists(root_ + "\\copy\\link"));
    // Deleting the tree removes the link itself without deleting through it, which precious.txt
    // confirms.
    EXPECT_EQ(qel::files::deleteFolder(tree), QEL_DELETE_DONE);
    EXPECT_FALSE(exists(tree));
    EXPECT_EQ(readFile(outside + "\\precious.txt"), "precious");
}

TEST_F(FilesWin32, DeletingAFolderRefusesWhatMustNotGo) {
    char profile[MAX_PATH] = {};
    ASSERT_NE(GetEnvironmentVariableA("USERPROFILE", profile, MAX_PATH), 0u);
    const std::string victim = root_ + "\\victim";
    ASSERT_TRUE(qel::files::createFolderTree(victim + "\\inner"));
    writeFile(victim + "\\inner\\ro.txt", "read-only");
    ASSERT_TRUE(SetFileAttributesW(W(victim + "\\inner\\ro.txt").c_str(), FILE_ATTRIBUTE_READONLY));
    struct Case {
        std::string path;
        int32_t result;
    } cases[] = {
        {"", QEL_DELETE_EMPTY_PATH},
        {"   ", QEL_DELETE_EMPTY_PATH},
        {"C:\\", QEL_DELETE_ACCESS_DENIED},
        {"c:/", QEL_DELETE_ACCESS_DENIED},
        {profile, QEL_DELETE_ACCESS_DENIED},
        {std::string(profile) + "\\", QEL_DELETE_ACCESS_DENIED},
        {root_ + "\\missing", QEL_DELETE_NOT_FOUND},
        {victim + "\\", QEL_DELETE_DONE},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(QEL_SUPPRIMER_REPERTOIRE(c.path.data(), static_cast<int32_t>(c.path.size())), c.result) << c.path;
    }
    EXPECT_FALSE(exists(victim));
    // The system folder survives the denied attempts on the drive root.
    EXPECT_TRUE(exists("C:\\windows"));
}

TEST_F(FilesWin32, FolderTreesNeedAnAbsolutePath) {
    const struct {
        std::string path;
        bool made;
    } cases[] = {{root_ + "\\one\\two/three", true}, {"relative\\path", false}, {"C:drive_relative", false},
                 {"\\rooted_on_the_current_drive", false}, {"", false}};
    for (const auto &c : cases) EXPECT_EQ(qel::files::createFolderTree(c.path), c.made) << c.path;
    EXPECT_TRUE(exists(root_ + "\\one\\two\\three"));
}

TEST_F(FilesWin32, SplittingAndRelativePathsUseBothSeparatorsAndIgnoreCase) {
    const struct {
        std::string path, folder, file;
    } splits[] = {{"C:\\data\\file.txt", "C:\\data\\", "file.txt"},
                  {"C:/data/sub\\x", "C:/data/sub\\", "x"},
                  {"\\\\server\\share\\f", "\\\\server\\share\\", "f"}};
    for (const auto &s : splits) {
        // Preset so that a buffer left untouched shows as "unchanged" in the failure.
        char folder[64] = "unchanged", file[64] = "unchanged";
        QEL_EXTRACT_DIRECTORY_FILE(s.path.data(), static_cast<int32_t>(s.path.size()), folder, 64, file, 64);
        EXPECT_EQ(std::string(folder), s.folder);
        EXPECT_EQ(std::string(file), s.file);
    }

    ASSERT_TRUE(qel::files::createFolderTree(root_ + "\\Here\\Below"));
    writeFile(root_ + "\\Here\\Below\\f.txt", "f");
    wchar_t saved[MAX_PATH];
    // The current directory is restored before any check, so a failure cannot leave later tests in
    // the wrong folder.
    GetCurrentDirectoryW(MAX_PATH, saved);
    ASSERT_TRUE(SetCurrentDirectoryW(W(root_ + "\\Here").c_str()));
    std::string upper = root_ + "\\HERE\\below\\f.txt";
    // The differing case still matches the current folder.
    const std::string relative = qel::files::relativeToCurrent(upper);
    // new.txt does not exist yet; the result is still relative.
    const std::string notYet = qel::files::relativeToCurrent(root_ + "/here/Below/new.txt");
    // A path outside the current folder comes back whole.
    const std::string outside = qel::files::relativeToCurrent(root_ + "\\elsewhere.txt");
    SetCurrentDirectoryW(saved);
    EXPECT_EQ(relative, "Below\\f.txt");
    EXPECT_EQ(notYet, "Below\\new.txt");
    EXPECT_EQ(outside, root_ + "\\elsewhere.txt");
}

TEST_F(FilesWin32, DiskMemoryAndUniversalNames) {
    // The query names are matched ignoring case and trailing spaces, as the third shows.
    for (const char *q : {"FREEBYTESAVAILABLE", "TOTALNUMBEROFBYTES", "totalnumberoffreebytes  "}) {
        EXPECT_GT(QEL_GETDISKFREESPACE(root_.data(), static_cast<int32_t>(root_.size()), q,
                                       static_cast<int32_t>(std::strlen(q))),
                  0)
            << q;
    }
    {
        // Catches the failure message that would otherwise be shown, for the check below.
        rt::test::MessageRecorder recorder;
        const std::string nowhere = root_ + "\\no\\such\\folder";
        EXPECT_EQ(QEL_GETDISKFREESPACE(nowhere.data(), static_cast<int32_t>(nowhere.size()), "TOTALNUMBEROFBYTES", 18), 0);
        ASSERT_EQ(recorder.messages.size(), 1u);
        EXPECT_EQ(recorder.messages[0].text, "GetDiskFreeSpaceEx Failed 3");  // ERROR_PATH_NOT_FOUND
    }
    MEMORYSTATUSEX m;
    m.dwLength = sizeof m;
    ASSERT_TRUE(GlobalMemoryStatusEx(&m));
    const int32_t load = QEL_GLOBALMEMORY("MEMORYLOAD", 10);
    EXPECT_GE(load, 0);
    EXPECT_LE(load, 100);
    // TOTALPHYS is the physical memory in MiB (bytes shifted right by 20), capped at 2147483647 so
    // that it fits an int32.
    EXPECT_EQ(QEL_GLOBALMEMORY("TOTALPHYS", 9), static_cast<int32_t>(std::min<uint64_t>(m.ullTotalPhys >> 20, 2147483647u)));
    EXPECT_GT(QEL_GLOBALMEMORY("TOTALVIRTUAL", 12), 0);
    // A local path has no universal name: it comes back as it is, also in the same buffer.
    char buffer[300];
    std::snprintf(buffer, sizeof buffer, "%s", root_.c_str());
    // Input and output are the same buffer.
    QEL_GET_PATH_UNIVERSAL_CONVENTION_NAME(buffer, sizeof buffer, buffer, sizeof buffer);
    EXPECT_EQ(std::string(buffer), root_);
}

TEST_F(FilesWin32, TheRecycleBinRefusesWhatItCannotTake) {
    // The recorder answers No to the question the call asks.
    rt::test::MessageRecorder recorder(rt::Answer::No);
    const std::string file = root_ + "\\keep.txt";
    writeFile(file, "keep");
    // Asked first, and the answer No leaves the file.
    EXPECT_EQ(QEL_ENVOIECORBEILLE(file.data(), static_cast<int32_t>(file.size()), 1, 0), QEL_TRASH_DECLINED);
    EXPECT_TRUE(exists(file));
    const std::string missing = root_ + "\\missing.txt";
    // A missing file cannot be moved to the bin.
    EXPECT_EQ(QEL_ENVOIECORBEILLE(missing.data(), static_cast<int32_t>(missing.size()), 0, 0), QEL_TRASH_FAILED);
    // A network path: the shell would delete it for good, so it is refused.
    std::string why;
    EXPECT_EQ(qel::fsys::moveToTrash("\\\\server\\share\\file.txt", why), QEL_TRASH_FAILED);
    EXPECT_FALSE(why.empty());
}

}  // namespace

namespace {

TEST(FilesWin32Help, NetworkHelpFilesAreAllowedInTheMachinesSetting) {
    QEL_FIX_CHM_NETWORKFILE();
    DWORD zone = 0, size = sizeof zone;
    ASSERT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\HTMLHelp\\1.x\\ItssRestrictions", L"MaxAllowedZone",
                           RRF_RT_REG_DWORD, nullptr, &zone, &size),
              ERROR_SUCCESS);
    // After the fix, the machine-wide MaxAllowedZone is expected to be 1.
    EXPECT_EQ(zone, 1u);
}

}  // namespace

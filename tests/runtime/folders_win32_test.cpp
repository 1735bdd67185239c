/*
 * Checks the folder helpers against the real Windows file system: the current folder as the system
 * spells it, folder creation with errno results, the private folder rule, and the user folders
 * derived from APPDATA, the temporary folder and USERNAME. Paths go in and come out as UTF-8
 * strings, which is why the checks rebuild them through u8string.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "runtime/folders.h"
#include "temp_folder_win32.h"

namespace {

TEST(FoldersWin32, CurrentFolderIsTheFolderAsTheSystemSpellsIt) {
    qel_test::TempFolder dir;
    std::filesystem::create_directory(dir / "Sub");
    wchar_t before[MAX_PATH];
    ASSERT_GT(GetCurrentDirectoryW(MAX_PATH, before), 0u);
    // Entered through a name in another letter case: the system's spelling comes back.
    const std::wstring entered = (dir / "sub").wstring();
    ASSERT_TRUE(SetCurrentDirectoryW(entered.c_str()));
    const std::string current = rt::currentFolder();
    // Restored before the checks, so a failed expectation does not leave the process inside the
    // temporary folder.
    SetCurrentDirectoryW(before);
    EXPECT_EQ(std::filesystem::path(std::u8string(current.begin(), current.end())).filename(), "Sub");
    EXPECT_EQ(current, qel_test::utf8Of(dir / "Sub"));
}

TEST(FoldersWin32, MakeFolderAndIsFolder) {
    qel_test::TempFolder dir;
    const std::string folder = dir.file("LOG");
    EXPECT_FALSE(rt::isFolder(folder));
    EXPECT_EQ(rt::makeFolder(folder), 0);
    EXPECT_TRUE(rt::isFolder(folder));
    // Creating the same folder again, or where a file stands, reports EEXIST; a missing parent
    // gives ENOENT, as only the last part is created.
    EXPECT_EQ(rt::makeFolder(folder), EEXIST);
    std::ofstream(dir / "file.txt") << "x";
    EXPECT_FALSE(rt::isFolder(dir.file("file.txt")));
    EXPECT_EQ(rt::makeFolder(dir.file("file.txt")), EEXIST);
    EXPECT_EQ(rt::makeFolder(dir.file("a/b")), ENOENT);
    const std::string accented = dir.file("Caf\xC3\xA9");
    EXPECT_EQ(rt::makeFolder(accented), 0);
    EXPECT_TRUE(std::filesystem::is_directory(dir / std::u8string(u8"Caf\u00e9")));
}

TEST(FoldersWin32, PrivateFolderMustBeARealFolder) {
    qel_test::TempFolder dir;
    // Unlike makeFolder, an existing folder is no error here, but a file in its place is ENOTDIR.
    EXPECT_EQ(rt::preparePrivateFolder(dir.file("tapwire-user")), 0);
    EXPECT_TRUE(std::filesystem::is_directory(dir / "tapwire-user"));
    EXPECT_EQ(rt::preparePrivateFolder(dir.file("tapwire-user")), 0);  // already there
    std::ofstream(dir / "plain") << "x";
    EXPECT_EQ(rt::preparePrivateFolder(dir.file("plain")), ENOTDIR);
    EXPECT_EQ(rt::preparePrivateFolder(dir.file("missing/inner")), ENOENT);
}

TEST(FoldersWin32, UserFoldersFollowTheEnvironment) {
    qel_test::TempFolder dir;
    const char *saved = std::getenv("APPDATA");
    const std::string savedValue = saved ? saved : "";
    // The trailing backslash is added so the check shows userConfigFolder drops it.
    _putenv_s("APPDATA", (qel_test::utf8Of(dir.path()) + "\\").c_str());
    EXPECT_EQ(rt::userConfigFolder(), qel_test::utf8Of(dir.path()));
    _putenv_s("APPDATA", savedValue.c_str());

    const std::string runtime = rt::userRuntimeFolder("tapwire");
    const std::filesystem::path runtimePath(std::u8string(runtime.begin(), runtime.end()));
    // The user's temporary folder, as the system gives it (with its closing separator).
    EXPECT_EQ(runtimePath.parent_path() / "", std::filesystem::temp_directory_path());
    const char *user = std::getenv("USERNAME");
    // Without USERNAME the folder is expected to end in tapwire-user.
    EXPECT_EQ(runtimePath.filename().string(), "tapwire-" + std::string(user ? user : "user"));
}

}  // namespace

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "runtime/whole_file.h"
#include "temp_folder_win32.h"

namespace {

using Status = rt::FileContents::Status;

void put(const std::filesystem::path &p, const std::string &bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
}

// Names in the folder other than `keep`: a replace must leave no temporary file behind.
std::vector<std::string> strays(const qel_test::TempFolder &dir, const std::string &keep) {
    std::vector<std::string> out;
    for (const auto &e : std::filesystem::directory_iterator(dir.path()))
        if (e.path().filename() != keep) out.push_back(qel_test::utf8Of(e.path().filename()));
    return out;
}

TEST(WholeFileWin32, ReadsWholeFilesAndTellsWhatElseStandsThere) {
    qel_test::TempFolder dir;
    const std::string bytes("[Port]\r\nName=R\xE9ussite\0tail\r\n", 29);
    put(dir / "RS232.ini", bytes);
    put(dir / "empty.ini", "");
    std::filesystem::create_directory(dir / "folder");

    struct Case {
        std::string path;
        size_t limit;
        Status status;
        std::string bytes;
    };
    const Case cases[] = {
        {dir.file("RS232.ini"), 100, Status::Read, bytes},
        {dir.file("RS232.ini"), bytes.size(), Status::Read, bytes},
        {dir.file("RS232.ini"), bytes.size() - 1, Status::TooLarge, ""},
        {dir.file("empty.ini"), 0, Status::Read, ""},
        {dir.file("missing.ini"), 100, Status::Missing, ""},
        {dir.file("no-folder/x.ini"), 100, Status::Missing, ""},
        {dir.file("folder"), 100, Status::Folder, ""},
        {"NUL", 100, Status::NotAFile, ""},
    };
    for (const Case &c : cases) {
        const rt::FileContents got = rt::readWholeFile(c.path, c.limit);
        EXPECT_EQ(got.status, c.status) << c.path << " limit " << c.limit;
        EXPECT_EQ(got.bytes, c.bytes) << c.path;
    }
}

TEST(WholeFileWin32, ReplacesWholeAndKeepsTheOldFileWhenItCannot) {
    qel_test::TempFolder dir;
    const std::string path = dir.file("RS232.ini");
    ASSERT_TRUE(rt::replaceFile(path, "first\r\n"));  // a new file
    EXPECT_EQ(rt::readWholeFile(path, 100).bytes, "first\r\n");
    // A file open for reading by someone who lets it be renamed does not stop the replace.
    HANDLE reader = CreateFileW((dir / "RS232.ini").c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0,
                                nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(rt::replaceFile(path, "second\r\n"));
    CloseHandle(reader);
    EXPECT_EQ(rt::readWholeFile(path, 100).bytes, "second\r\n");
    // Hidden stays hidden: what the old file had besides its bytes stays.
    SetFileAttributesW((dir / "RS232.ini").c_str(), FILE_ATTRIBUTE_HIDDEN);
    ASSERT_TRUE(rt::replaceFile(path, "third\r\n"));
    EXPECT_TRUE(GetFileAttributesW((dir / "RS232.ini").c_str()) & FILE_ATTRIBUTE_HIDDEN);
    EXPECT_EQ(strays(dir, "RS232.ini"), std::vector<std::string>{});

    // Marked read-only: refused, the old bytes stay, no temporary file is left.
    SetFileAttributesW((dir / "RS232.ini").c_str(), FILE_ATTRIBUTE_READONLY);
    EXPECT_FALSE(rt::replaceFile(path, "lost\r\n"));
    EXPECT_EQ(rt::readWholeFile(path, 100).bytes, "third\r\n");
    EXPECT_EQ(strays(dir, "RS232.ini"), std::vector<std::string>{});
    SetFileAttributesW((dir / "RS232.ini").c_str(), FILE_ATTRIBUTE_NORMAL);

    // A folder in its place, and a folder that does not exist.
    std::filesystem::create_directory(dir / "sub");
    EXPECT_FALSE(rt::replaceFile(dir.file("sub"), "x"));
    EXPECT_FALSE(rt::replaceFile(dir.file("missing/x.ini"), "x"));
    EXPECT_EQ(strays(dir, "RS232.ini"), std::vector<std::string>{"sub"});
    EXPECT_FALSE(rt::replaceFile("", "x"));
}

}  // namespace

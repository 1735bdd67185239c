// Files and folders on real temporary trees: the three tree modes, what a synchronisation must
// never delete, links, names, the trash, refused deletes, a copy that fails half way, and the
// path, disk and memory functions through the exports.
#include "qel_util/files/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "qel/files.h"
#include "qel_util/files/file_system.h"
#include "tests/support/message_recorder.h"

namespace fs = std::filesystem;

namespace {

// The exports take text as a pointer plus a 32-bit length; this gives that length for any string.
int32_t len(std::string_view s) { return static_cast<int32_t>(s.size()); }

class FilesTest : public ::testing::Test {
protected:
    // mkdtemp replaces the XXXXXX in place, so the pattern must be a writable array. Each test
    // gets a fresh folder of its own.
    void SetUp() override {
        char pattern[] = "/tmp/qel-files-XXXXXX";
        root_ = mkdtemp(pattern);
    }
    // Both failure hooks are switched off (-1 and an empty path) so a failing test cannot leave
    // them armed for the next one. Owner permissions are restored first so remove_all can enter
    // every folder, and the error_code keeps cleanup from throwing.
    void TearDown() override {
        qel::fsys::testing::failWritesAfter(-1);
        qel::fsys::testing::failListingOf("");
        std::error_code ec;
        fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(root_, ec);
    }
    // Creates the parent folders, writes the bytes and backdates the modification time, by an hour
    // by default, so a file written later in a test has a different time. Returns the full path.
    fs::path write(const fs::path &rel, const std::string &content, int ageSeconds = 3600) {
        const fs::path p = root_ / rel;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << content;
        fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::seconds(ageSeconds));
        return p;
    }
    static std::string read(const fs::path &p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Every file of a tree (links included), by its path from the root.
    static std::set<std::string> files(const fs::path &dir) {
        std::set<std::string> out;
        // recursive_directory_iterator does not follow folder links by default, so a link back up
        // cannot loop. Folders are left out, but a link to a folder is listed as an entry.
        for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it)
            if (!it->is_directory() || it->is_symlink()) out.insert(fs::relative(it->path(), dir).string());
        return out;
    }
    // lstat reads the link itself, not its target. The tree tests take a changed inode to mean the
    // file was replaced by a new one.
    static ino_t inode(const fs::path &p) {
        struct stat st {};
        lstat(p.c_str(), &st);
        return st.st_ino;
    }
    fs::path root_;
};

// A source and a destination with every case of a synchronisation side by side.
struct Trees {
    fs::path src, dst;
    ino_t identical = 0;
};

// One row per mode. identicalCopied says whether a file equal in size and time is rewritten
// anyway; destinationOnlyKept says whether files found only in the destination survive.
struct ModeRow {
    uint32_t mode;
    bool identicalCopied;
    bool destinationOnlyKept;
};

class FilesTreeModes : public FilesTest, public ::testing::WithParamInterface<ModeRow> {};

TEST_P(FilesTreeModes, CopyTheRightFilesAndKeepTheirTimes) {
    const ModeRow row = GetParam();
    const fs::path src = root_ / "src", dst = root_ / "dst";
    write("src/new.txt", "new");
    write("src/same.txt", "same", 7200);
    // The same time to the nanosecond: two writes a moment apart are not the same time.
    fs::last_write_time(write("dst/same.txt", "same"), fs::last_write_time(root_ / "src/same.txt"));
    write("src/content.txt", "longer content");
    write("dst/content.txt", "short");
    // Same size and bytes; only the times differ, and the destination holds the older one.
    write("src/date only.txt", "same bytes", 100);
    write("dst/date only.txt", "same bytes", 5000);  // older: the source still wins
    write("src/sub/deep/caf\xC3\xA9 \xFF.bin", std::string("\0\1\2", 3));  // accent, and a byte that is not UTF-8
    write("dst/only here.txt", "mine");
    write("dst/sub/only here too.txt", "mine");
    fs::create_directories(src / "empty folder");
    // Taken before the copy, to tell afterwards whether same.txt was replaced.
    const ino_t identical = inode(dst / "same.txt");

    const qel::files::TreeResult r = qel::files::copyTree(src.string(), dst.string(), row.mode);
    EXPECT_TRUE(r.sourceFound);
    for (const char *name : {"new.txt", "content.txt", "date only.txt", "sub/deep/caf\xC3\xA9 \xFF.bin"}) {
        ASSERT_TRUE(fs::exists(dst / name)) << name;
        EXPECT_EQ(read(dst / name), read(src / name)) << name;
        // Every copy carries the source's modification time, in all three modes.
        EXPECT_EQ(fs::last_write_time(dst / name), fs::last_write_time(src / name)) << name;
    }
    EXPECT_EQ(inode(dst / "same.txt") != identical, row.identicalCopied);
    EXPECT_EQ(fs::exists(dst / "only here.txt"), row.destinationOnlyKept);
    EXPECT_EQ(fs::exists(dst / "sub/only here too.txt"), row.destinationOnlyKept);
    EXPECT_EQ(fs::exists(dst / "empty folder"), row.mode == qel::files::kPlainCopy);  // sync modes make no empty folder
    // No temporary file is left behind.
    for (const std::string &f : files(dst)) EXPECT_EQ(f.find(".qel-"), std::string::npos) << f;
}

// Plain copy rewrites every file and keeps extras. Update skips identical files and keeps extras.
// Mirror skips identical files and deletes what exists only in the destination.
INSTANTIATE_TEST_SUITE_P(Modes, FilesTreeModes,
                         ::testing::Values(ModeRow{qel::files::kPlainCopy, true, true},
                                           ModeRow{qel::files::kUpdate, false, true},
                                           ModeRow{qel::files::kMirror, false, false}));

TEST_F(FilesTest, SizesAreComparedInFull64Bits) {
    // Sizes that agree in their low 32 bits: a 32-bit comparison would call these files equal.
    const fs::path src = write("src/big.dat", "x", 600);
    const fs::path dst = write("dst/big.dat", "", 600);
    // The source holds 1 byte and the destination 2^32 + 1. Both sizes have 1 in their low 32 bits
    // and the times are made equal, so only the full size tells them apart.
    fs::resize_file(dst, (uint64_t{1} << 32) + 1);  // sparse: takes no room
    fs::last_write_time(dst, fs::last_write_time(src));
    const auto r = qel::files::copyTree((root_ / "src").string(), (root_ / "dst").string(), qel::files::kUpdate);
    // Once the difference is found, the file is copied once and the destination shrinks to the
    // source's 1 byte.
    EXPECT_EQ(r.copied, 1u);
    EXPECT_EQ(fs::file_size(dst), 1u);
}

// A file's modification time to the nanosecond.
timespec modified(const fs::path &p) {
    struct stat st {};
    stat(p.c_str(), &st);
    // st_mtim keeps the nanoseconds that a time in whole seconds would drop.
    return st.st_mtim;
}
void setModified(const fs::path &p, time_t seconds, long nanoseconds) {
    // The same time goes to both access and modification; flag 0 follows a link to its target.
    const timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), times, 0), 0) << p;
}

TEST_F(FilesTest, ATimeChangeWithinOneSecondIsCopiedAndASyncedTreeIsLeftAlone) {
    for (const uint32_t mode : {qel::files::kUpdate, qel::files::kMirror}) {
        const fs::path src = root_ / std::to_string(mode) / "src", dst = root_ / std::to_string(mode) / "dst";
        // Same size, same second, 0.3 s apart: the source changed after the last copy.
        setModified(write(src / "edited.txt", "same"), 1700000000, 700000000);
        setModified(write(dst / "edited.txt", "same"), 1700000000, 400000000);
        setModified(write(src / "sub/new.txt", "new"), 1700000000, 123456789);

        const auto first = qel::files::copyTree(src.string(), dst.string(), mode);
        // One copy for edited.txt, and one for sub/new.txt, which the destination lacks.
        EXPECT_EQ(first.copied, 2u) << mode;
        for (const char *name : {"edited.txt", "sub/new.txt"}) {
            EXPECT_EQ(modified(dst / name).tv_sec, modified(src / name).tv_sec) << name;
            EXPECT_EQ(modified(dst / name).tv_nsec, modified(src / name).tv_nsec) << name;
        }
        // The copies hold their sources' times: a second run finds nothing to do.
        const auto second = qel::files::copyTree(src.string(), dst.string(), mode);
        EXPECT_EQ(second.copied, 0u) << mode;
        EXPECT_EQ(second.deleted, 0u) << mode;
    }
}

TEST(FilesTimes, TimesAreOneWithinTheResolutionOfTheCoarserSide) {
    constexpr int64_t kNs = 1, kFileTime = 100, kFat = 2000000000;
    constexpr int64_t t = 1700000000LL * 1000000000;
    const struct {
        const char *name;
        int64_t a, b, resolution;
        bool same;
    } cases[] = {
        {"equal", t, t, kNs, true},
        {"0.3 s apart within one second", t + 700000000, t + 400000000, kNs, false},
        {"1 ns apart", t + 1, t, kNs, false},
        {"a share kept 100 ns of them", t + 123456789, t + 123456700, kFileTime, true},
        {"100 ns apart on a share", t + 100, t, kFileTime, false},
        {"FAT kept the even second below", t + 1900000000, t, kFat, true},
        {"FAT kept the even second above", t, t + 1900000000, kFat, true},
        {"2 s apart on FAT", t + kFat, t, kFat, false},
        {"the far ends of time", INT64_MIN, INT64_MAX, kFat, false},
    };
    // sameTime takes nanosecond times and a resolution, and the cases show two times count as one
    // when they differ by less than the resolution. With 100 ns, times 89 ns apart are one and 100
    // ns apart are not. With FAT's 2 s, 1.9 s either way is one but 2 s is not. The
    // INT64_MIN/INT64_MAX pair, whose plain difference would overflow int64_t, must still give
    // false.
    for (const auto &c : cases) EXPECT_EQ(qel::files::sameTime(c.a, c.b, c.resolution), c.same) << c.name;
}

TEST_F(FilesTest, AMirrorDeletesNothingItCouldNotList) {
    // The source is gone (an unplugged disk, a typo): the destination is kept whole.
    write("dst/a.txt", "a");
    write("dst/sub/b.txt", "b");
    auto r = qel::files::copyTree((root_ / "missing").string(), (root_ / "dst").string(), qel::files::kMirror);
    // With no source there is no listing, so no destination file is judged extra.
    EXPECT_FALSE(r.sourceFound);
    EXPECT_EQ(r.deleted, 0u);
    EXPECT_EQ(files(root_ / "dst"), (std::set<std::string>{"a.txt", "sub/b.txt"}));

    // One source folder cannot be read: nothing below it goes; the rest is mirrored.
    write("src/keep.txt", "k");
    write("src/locked/x.txt", "x");
    write("dst/locked/y.txt", "y");
    // Makes the listing of that one folder fail, as an unreadable folder would.
    qel::fsys::testing::failListingOf((root_ / "src/locked").string());
    r = qel::files::copyTree((root_ / "src").string(), (root_ / "dst").string(), qel::files::kMirror);
    // Unlisted folders come back by their path below the source root, with a leading slash.
    EXPECT_EQ(r.unlisted, std::vector<std::string>{"/locked"});
    EXPECT_TRUE(fs::exists(root_ / "dst/locked/y.txt"));
    // The source was listed and lacks these files, so the mirror deletes them. dst/locked/y.txt is
    // kept because the folder it mirrors could not be listed, and keptUnlisted counts 1 for it.
    EXPECT_FALSE(fs::exists(root_ / "dst/a.txt"));
    EXPECT_FALSE(fs::exists(root_ / "dst/sub/b.txt"));
    EXPECT_TRUE(fs::exists(root_ / "dst/keep.txt"));
    EXPECT_EQ(r.keptUnlisted, 1u);
}

TEST_F(FilesTest, LinksAreNeverFollowedIntoLoopsNorDeletedThrough) {
    write("src/real.txt", "real");
    // loop points at its own parent src, so following it would recurse forever.
    fs::create_directory_symlink(root_ / "src", root_ / "src/loop");  // a folder link back up
    fs::create_symlink(root_ / "src/real.txt", root_ / "src/alias.txt");
    const fs::path outside = write("outside/precious.txt", "precious");
    write("dst/x", "");
    // Destination links the mirror will treat as extras: one to a file and one to a folder, both
    // outside the tree.
    fs::create_symlink(outside, root_ / "dst/link to outside.txt");
    fs::create_directory_symlink(root_ / "outside", root_ / "dst/folder link");

    // Plain copy runs first, then the mirror on the same destination, so the checks after the loop
    // see what the mirror did.
    for (uint32_t mode : {qel::files::kPlainCopy, qel::files::kMirror}) {
        qel::files::copyTree((root_ / "src").string(), (root_ / "dst").string(), mode);
        EXPECT_FALSE(fs::exists(root_ / "dst/loop")) << mode;
        ASSERT_TRUE(fs::exists(root_ / "dst/alias.txt")) << mode;
        EXPECT_FALSE(fs::is_symlink(root_ / "dst/alias.txt")) << "a link to a file copies the file";
        EXPECT_EQ(read(root_ / "dst/alias.txt"), "real");
    }
    // The mirror removed the destination's links as links: what they pointed to is intact.
    EXPECT_FALSE(fs::exists(fs::symlink_status(root_ / "dst/link to outside.txt")));
    EXPECT_EQ(read(outside), "precious");
    EXPECT_FALSE(fs::exists(fs::symlink_status(root_ / "dst/folder link")));  // the link only
    EXPECT_TRUE(fs::exists(root_ / "outside/precious.txt"));
}

TEST_F(FilesTest, ACopyThatFailsHalfWayLeavesTheDestinationAsItWas) {
    const fs::path src = write("big.bin", std::string(1 << 20, 'n'));
    const fs::path dst = write("old.bin", "the old content");
    // The hook makes writes fail once 4096 bytes are written, far short of the 1 MiB source.
    qel::fsys::testing::failWritesAfter(4096);  // the disk fills after 4 KiB
    EXPECT_EQ(QEL_COPIE(src.c_str(), len(src.string()), dst.c_str(), len(dst.string())), 0);
    EXPECT_EQ(read(dst), "the old content");
    // Any partial file left beside old.bin would show up in this listing of the whole tree.
    EXPECT_EQ(files(root_), (std::set<std::string>{"big.bin", "old.bin"}));  // no half file beside it

    qel::fsys::testing::failWritesAfter(-1);
    const std::string padded = dst.string() + "   ";  // a fixed text's padding is not part of the name
    // Trailing blanks of the destination are clipped, so this overwrites old.bin itself, with the
    // full content and the source's time.
    EXPECT_EQ(QEL_COPIE(src.c_str(), len(src.string()), padded.c_str(), len(padded)), 1);
    EXPECT_EQ(read(dst).size(), size_t{1} << 20);
    EXPECT_EQ(fs::last_write_time(dst), fs::last_write_time(src));
    const std::string missing = (root_ / "none").string();
    // A missing source gives 0.
    EXPECT_EQ(QEL_COPIE(missing.c_str(), len(missing), dst.c_str(), len(dst.string())), 0);
}

TEST_F(FilesTest, DeletingAFolderRefusesWhatMustNotGo) {
    rt::test::MessageRecorder messages;
    const fs::path home = root_ / "home";
    fs::create_directories(home);
    // HOME points at a test folder, so the refusal to delete the home folder is checked without
    // touching the real one.
    setenv("HOME", home.c_str(), 1);
    auto del = [](const std::string &p) { return QEL_SUPPRIMER_REPERTOIRE(p.data(), len(p)); };
    // Empty and all-blank paths are one case. "/" and "//" are refused as the root, and home is
    // refused with or without a trailing slash.
    EXPECT_EQ(del(""), QEL_DELETE_EMPTY_PATH);
    EXPECT_EQ(del("    "), QEL_DELETE_EMPTY_PATH);
    EXPECT_EQ(del("/"), QEL_DELETE_ACCESS_DENIED);
    EXPECT_EQ(del("//"), QEL_DELETE_ACCESS_DENIED);
    EXPECT_EQ(del(home.string()), QEL_DELETE_ACCESS_DENIED);
    EXPECT_EQ(del(home.string() + "/"), QEL_DELETE_ACCESS_DENIED);
    EXPECT_TRUE(fs::exists(home));
    // A path that does not exist is reported as such, distinct from a refusal.
    EXPECT_EQ(del((root_ / "none").string()), QEL_DELETE_NOT_FOUND);

    write("tree/a/b.txt", "b");
    const fs::path kept = write("kept/k.txt", "k");
    fs::create_directory_symlink(root_ / "kept", root_ / "tree/link");
    // The tree holds a link to kept; deleting the tree removes the link, not what it points at.
    EXPECT_EQ(del((root_ / "tree").string()), QEL_DELETE_DONE);
    EXPECT_FALSE(fs::exists(root_ / "tree"));
    EXPECT_EQ(read(kept), "k");  // deleted through no link
    // None of these outcomes, refusals included, shows a message.
    EXPECT_TRUE(messages.messages.empty());
}

TEST_F(FilesTest, ATreeCopyOfAMissingSourceSaysSo) {
    rt::test::MessageRecorder messages;
    std::string src = (root_ / "caf\xE9").string();  // Windows-1252 from the host
    std::string dst = (root_ / "out").string();
    // The lengths count the terminating null as well. Mode 0 with a missing source gives exactly
    // one message box.
    QEL_COPIE_REPERTOIRE(src.data(), len(src) + 1, dst.data(), len(dst) + 1, 0);
    ASSERT_EQ(messages.messages.size(), 1u);
    // The message quotes the path as given, in its Windows-1252 bytes.
    EXPECT_EQ(messages.messages[0].text, "R\xE9pertoire source invalide :" + src);
    EXPECT_EQ(messages.messages[0].caption, "Erreur");

    // The same name reaches the file system in UTF-8.
    write("caf\xC3\xA9/x.txt", "x");
    // Once the folder exists under its UTF-8 name, mode 2 finds it from the same Windows-1252 path
    // and copies x.txt, with no further message.
    QEL_COPIE_REPERTOIRE(src.data(), len(src) + 1, dst.data(), len(dst) + 1, 2);
    EXPECT_EQ(read(root_ / "out/x.txt"), "x");
    EXPECT_EQ(messages.messages.size(), 1u);
    QEL_COPIE_REPERTOIRE(src.data(), len(src) + 1, dst.data(), len(dst) + 1, 7);  // no such mode
    // An unknown mode adds no message.
    EXPECT_EQ(messages.messages.size(), 1u);
}

TEST_F(FilesTest, FolderTreesAreMadeLevelByLevelFromAnAbsolutePathOnly) {
    write("file", "in the way");
    // Each path gives 1 when the whole chain exists afterwards and 0 otherwise. An existing path
    // counts as success, a relative or empty path is refused, and a path below the regular file
    // "file" cannot be made.
    const std::pair<std::string, uint8_t> cases[] = {
        {(root_ / "a/b/c").string(), 1},
        {(root_ / "a/b/c").string() + "/", 1},  // already there
        {(root_ / "x/\xE9t\xE9  ").string(), 1},  // padding clipped, accents converted
        {"relative/path", 0},
        {(root_ / "file/below").string(), 0},
        {"", 0},
    };
    for (const auto &[path, expected] : cases)
        EXPECT_EQ(QEL_CREATEDIRECTORYTREE(path.data(), len(path)), expected) << path;
    EXPECT_TRUE(fs::is_directory(root_ / "a/b/c"));
    // The 0xE9 bytes of the request arrive on disk as UTF-8.
    EXPECT_TRUE(fs::is_directory(root_ / "x/\xC3\xA9t\xC3\xA9"));
    // The refused relative request created nothing in the current folder.
    EXPECT_FALSE(fs::exists("relative"));
}

TEST_F(FilesTest, SplittingAPathAtItsLastSeparator) {
    char folder[16] = "unchanged", file[8] = "same";
    // With no separator, both outputs are left exactly as they were.
    QEL_EXTRACT_DIRECTORY_FILE("NAME.TXT", 8, folder, sizeof folder, file, sizeof file);
    EXPECT_STREQ(folder, "unchanged");
    EXPECT_STREQ(file, "same");
    const std::string path = "/data/in/caf\xE9.txt  ";
    QEL_EXTRACT_DIRECTORY_FILE(path.data(), len(path), folder, sizeof folder, file, sizeof file);
    EXPECT_STREQ(folder, "/data/in/");
    // The folder keeps its trailing slash. The file buffer holds 8 bytes, so 7 characters and the
    // null fit, and the rest of the name and its padding are dropped.
    EXPECT_STREQ(file, "caf\xE9.tx");  // cut to the capacity, never past it
}

TEST_F(FilesTest, UniversalNamesOfNetworkMounts) {
    // Lines in the layout of /proc/self/mountinfo. The mount point is the fifth field, with a
    // space escaped as \040, and the source follows the file-system type after " - ".
    const std::string mounts =
        "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
        "40 22 0:50 / /mnt/office rw shared:9 - cifs //fileserver/office rw,vers=3.0\n"
        "41 22 0:51 / /mnt/nfs rw - nfs4 store:/export/ rw\n"
        "42 22 0:52 / /home/me/remote\\040disk rw - fuse.sshfs me@host:/srv rw\n"
        "43 40 0:53 / /mnt/office/local rw - tmpfs tmpfs rw\n";
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"/mnt/office/orders/2026.csv", "//fileserver/office/orders/2026.csv"},
        {"/mnt/office", "//fileserver/office"},
        {"/mnt/nfs/a/b", "store:/export/a/b"},
        {"/home/me/remote disk/x", "me@host:/srv/x"},
        {"/mnt/office/local/x", std::nullopt},  // a local mount inside the share
        {"/mnt/officer/x", std::nullopt},       // a name that only starts like the mount point
        {"/etc/hosts", std::nullopt},
    };
    // The longest mount point that is the path itself or a whole-component prefix of it wins. A
    // cifs, nfs4 or sshfs mount maps to its source plus the rest of the path, with no doubled
    // slash after "store:/export/". ext4 at "/" and the tmpfs nested in the share give no
    // universal name.
    for (const auto &[path, expected] : cases)
        EXPECT_EQ(qel::files::universalName(path, mounts), expected) << path;

    // Through the export, in one buffer: a local path comes back unchanged.
    char buffer[64] = "/tmp  ";
    // Input and output are the same buffer. Its blank padding is clipped, and a path on no network
    // mount comes back unchanged.
    QEL_GET_PATH_UNIVERSAL_CONVENTION_NAME(buffer, sizeof buffer, buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "/tmp");
}

TEST_F(FilesTest, PathsRelativeToTheCurrentFolderKeepTheirCase) {
    const fs::path before = fs::current_path();
    write("Work/Sub/File.TXT", "x");
    // The current folder is changed for the whole process and set back at the end.
    fs::current_path(root_ / "Work");
    auto relative = [](const std::string &p) {
        char out[256];
        const int32_t n = QEL_TRONQUE_REPERTOIRE(p.data(), len(p), out, sizeof out);
        // The return value is the length written, not counting the null.
        EXPECT_EQ(n, static_cast<int32_t>(std::strlen(out)));
        return std::string(out);
    };
    EXPECT_EQ(relative((root_ / "Work/Sub/File.TXT").string() + "  "), "Sub/File.TXT");
    // The path is normalised without needing to exist.
    EXPECT_EQ(relative((root_ / "Work/Sub/../Sub/New.TXT").string()), "Sub/New.TXT");  // not there yet
    EXPECT_EQ(relative("/etc/hosts"), "/etc/hosts");
    // A path outside the current folder, even a sibling of it, comes back whole.
    EXPECT_EQ(relative((root_ / "Other/x").string()), (root_ / "Other/x").string());
    // Through a link to a folder whose name Windows-1252 cannot hold: the path comes back as
    // given, never with a mangled name.
    fs::create_directories(root_ / "Work/\xCE\xA9mega");
    fs::create_directory_symlink(root_ / "Work/\xCE\xA9mega", root_ / "Work/link");
    EXPECT_EQ(relative((root_ / "Work/link/a.txt").string()), (root_ / "Work/link/a.txt").string());
    fs::current_path(before);
}

TEST_F(FilesTest, MemoryAndDiskFigures) {
    const std::string meminfo =
        "MemTotal:       16000000 kB\nMemFree:         1000000 kB\nMemAvailable:    4000000 kB\n"
        "SwapTotal:       2048000 kB\nSwapFree:        1024000 kB\n";
    // The second argument gives total virtual memory in bytes, and the third is taken off it to
    // give the available part; all results are in MiB. 16000000 kB / 1024 = 15625, and available
    // 4000000 / 1024 = 3906. Load is (16000000 - 4000000) / 16000000 = 75 %. Swap adds 2000 and
    // 1000 to give 17625 and 4906. Virtual is 2^47 B = 134217728 MiB, less 2^30 B = 1024 MiB,
    // giving 134216704.
    const auto m = qel::files::memoryFrom(meminfo, uint64_t{1} << 47, uint64_t{1} << 30);
    ASSERT_TRUE(m.has_value());
    const std::pair<const char *, int32_t> cases[] = {
        {"MEMORYLOAD", 75},          {"TOTALPHYS", 15625},        {"AVAILPHYS", 3906},
        {"TOTALPAGEFILE", 17625},    {"AVAILPAGEFILE", 4906},     {"TOTALVIRTUAL", 134217728},
        {"AVAILVIRTUAL", 134216704},
    };
    for (const auto &[name, value] : cases) EXPECT_EQ(qel::files::memoryQuantity(*m, name), value) << name;
    // A name that is not one of the seven gives no value.
    EXPECT_FALSE(qel::files::memoryQuantity(*m, "FREE").has_value());
    // A zero total gives no figures at all, so no load is computed from it.
    EXPECT_FALSE(qel::files::memoryFrom("MemTotal: 0 kB\nMemAvailable: 0 kB\n", 1, 0).has_value());

    // This machine, through the exports.
    const int32_t load = QEL_GLOBALMEMORY("memoryload ", 11);
    EXPECT_GE(load, 0);
    EXPECT_LE(load, 100);
    EXPECT_GT(QEL_GLOBALMEMORY("TotalPhys", 9), 0);
    EXPECT_EQ(QEL_GLOBALMEMORY("PHYS", 4), 0);
    const std::string tmp = root_.string();
    // Disk figure names also match in any case, and the total is never below the free bytes of the
    // same disk.
    EXPECT_GT(QEL_GETDISKFREESPACE(tmp.data(), len(tmp), "totalnumberofbytes", 18), 0);
    EXPECT_GE(QEL_GETDISKFREESPACE(tmp.data(), len(tmp), "TOTALNUMBEROFBYTES", 18),
              QEL_GETDISKFREESPACE(tmp.data(), len(tmp), "TOTALNUMBEROFFREEBYTES", 22));
    EXPECT_EQ(QEL_GETDISKFREESPACE(tmp.data(), len(tmp), "BYTES", 5), 0);

    rt::test::MessageRecorder messages;
    const std::string missing = (root_ / "none").string();
    // A missing folder gives 0 and one message box reporting the failure.
    EXPECT_EQ(QEL_GETDISKFREESPACE(missing.data(), len(missing), "TOTALNUMBEROFBYTES", 18), 0);
    ASSERT_EQ(messages.messages.size(), 1u);
    EXPECT_EQ(messages.messages[0].text, "GetDiskFreeSpaceEx Failed 2");
}

TEST_F(FilesTest, TheTrashKeepsTheFileRestorableAndAsksWhenToldTo) {
    // GIO reads where the trash is once per process, at its first use: set it before.
    setenv("HOME", (root_ / "home").c_str(), 1);
    // XDG_DATA_HOME puts the trash at root_/home/.local/share/Trash, which is checked below.
    setenv("XDG_DATA_HOME", (root_ / "home/.local/share").c_str(), 1);
    fs::create_directories(root_ / "home/.local/share");
    const fs::path file = write("home/Orders 2026 \xC3\xA9t\xC3\xA9.csv", "1;2;3");
    // The same file named in Windows-1252, while the name on disk holds UTF-8 bytes.
    const std::string path = (root_ / "home/Orders 2026 \xE9t\xE9.csv").string();  // as the host writes it

    {
        rt::test::MessageRecorder said(rt::Answer::No);
        // With 1 as the third argument a Yes/No question is shown, and answering No leaves the
        // file in place.
        EXPECT_EQ(QEL_ENVOIECORBEILLE(path.data(), len(path), 1, 0), QEL_TRASH_DECLINED);
        ASSERT_EQ(said.messages.size(), 1u);
        EXPECT_EQ(said.messages[0].buttons, rt::Buttons::YesNo);
        EXPECT_TRUE(fs::exists(file));
    }
    {
        rt::test::MessageRecorder said(rt::Answer::Yes);
        // Answering Yes moves the file to the trash.
        EXPECT_EQ(QEL_ENVOIECORBEILLE(path.data(), len(path), 1, 0), QEL_TRASH_DONE);
    }
    EXPECT_FALSE(fs::exists(file));
    const fs::path trash = root_ / "home/.local/share/Trash";
    const std::string name = file.filename().string();
    EXPECT_EQ(read(trash / "files" / name), "1;2;3");
    // Each trashed file gets an info file recording where it came from and when, so it can be
    // restored.
    const std::string info = read(trash / "info" / (name + ".trashinfo"));
    EXPECT_NE(info.find("[Trash Info]"), std::string::npos) << info;
    EXPECT_NE(info.find("Path="), std::string::npos) << info;
    EXPECT_NE(info.find("DeletionDate="), std::string::npos) << info;

    // Nothing there: a failure, and nothing asked.
    rt::test::MessageRecorder said(rt::Answer::Yes);
    // The file is already gone, so the call fails before any question is shown; an empty path
    // fails the same way.
    EXPECT_EQ(QEL_ENVOIECORBEILLE(path.data(), len(path), 1, 0), QEL_TRASH_FAILED);
    EXPECT_EQ(QEL_ENVOIECORBEILLE("", 0, 0, 0), QEL_TRASH_FAILED);
    EXPECT_TRUE(said.messages.empty());
}

}  // namespace

// tree_sync_bench: the folder-tree copy and mirror of QEL_UTIL against rsync, in the same run, on
// the same trees: 10,000 files in 200 folders (about 100 MB). First a full copy (mode 0 against
// `rsync -a`), then, after 1 % of the source files changed and 1 % deleted, a synchronisation
// (mode 2 against `rsync -a --delete`). Each round builds fresh trees, alternates which tool goes
// first (the page cache favours neither), and checks that both destinations equal the source
// before a time counts; a round that cannot give a true figure fails the program.
//
//   tree_sync_bench [rounds]      (default 5; TMPDIR chooses the disk)
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "qel_util/files/files.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Passed to posix_spawnp so that rsync runs with this program's own environment.
extern char **environ;

namespace {

// 200 folders of 50 files make the 10,000 files; each size is kMeanSize / 2 plus a draw below
// kMeanSize, so from 5,120 to 15,359 bytes, about 10 KiB on average and about 100 MB in all.
constexpr int kFolders = 200;
constexpr int kFilesPerFolder = 50;
constexpr size_t kMeanSize = 10 * 1024;

// Exits with status 1, so any round that cannot give a true figure fails the whole run instead of
// printing a time.
[[noreturn]] void refuse(const std::string &why) {
    std::fprintf(stderr, "tree_sync_bench: refused: %s\n", why.c_str());
    std::exit(1);
}

// The relative path is both where the file lives and its key in snapshot(): folder 3, file 7 gives
// folder3/file7.dat.
std::string fileName(int folder, int file) {
    return "folder" + std::to_string(folder) + "/file" + std::to_string(file) + ".dat";
}

// One draw per byte, keeping its low 8 bits; the ofstream truncates an existing file, which lets
// changeSource rewrite files in place.
void writeFile(const fs::path &p, size_t size, std::mt19937 &random) {
    std::string bytes(size, '\0');
    for (char &c : bytes) c = static_cast<char>(random() & 0xFF);
    std::ofstream(p, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// One generator gives both sizes and contents, so a given seed always rebuilds the same tree.
void makeSource(const fs::path &src, unsigned seed) {
    std::mt19937 random(seed);
    for (int d = 0; d < kFolders; ++d) {
        fs::create_directories(src / ("folder" + std::to_string(d)));
        for (int f = 0; f < kFilesPerFolder; ++f)
            writeFile(src / fileName(d, f), kMeanSize / 2 + random() % kMeanSize, random);
    }
}

// 1 % of the files get new content (and so a new time and usually a new size), another 1 % go.
void changeSource(const fs::path &src, unsigned seed) {
    std::mt19937 random(seed);
    const int total = kFolders * kFilesPerFolder;
    // Draws may repeat, so up to 100 distinct files are rewritten.
    for (int i = 0; i < total / 100; ++i) {
        const int n = static_cast<int>(random() % static_cast<unsigned>(total));
        // A draw of 4321 gives folder 86 (4321 / 50), file 21 (4321 % 50).
        const fs::path p = src / fileName(n / kFilesPerFolder, n % kFilesPerFolder);
        if (!fs::exists(p)) continue;
        writeFile(p, kMeanSize / 2 + random() % kMeanSize, random);
        // Moving the time 5 s ahead keeps it apart from the copy's time even when the new size
        // matches, since rsync's quick check compares only size and time.
        fs::last_write_time(p, fs::file_time_type::clock::now() + std::chrono::seconds(5));
    }
    for (int i = 0; i < total / 100; ++i) {
        const int n = static_cast<int>(random() % static_cast<unsigned>(total));
        // Removing a file already drawn returns false without throwing, so repeated draws just
        // delete fewer files.
        fs::remove(src / fileName(n / kFilesPerFolder, n % kFilesPerFolder));
    }
}

// A file's size and modification time, compared together by the defaulted ==.
struct Seen {
    uintmax_t size;
    fs::file_time_type time;
    bool operator==(const Seen &) const = default;
};

// Only regular files are recorded, keyed by path relative to root, so folders themselves are never
// compared.
std::map<std::string, Seen> snapshot(const fs::path &root) {
    std::map<std::string, Seen> out;
    for (const auto &e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) out[fs::relative(e.path(), root).string()] = {e.file_size(), e.last_write_time()};
    return out;
}

bool sameBytes(const fs::path &a, const fs::path &b) {
    std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
    // The four-iterator std::equal also returns false when the two files differ in length.
    return std::equal(std::istreambuf_iterator<char>(x), {}, std::istreambuf_iterator<char>(y), {});
}

// The destination holds exactly the source's files, with their sizes, times and bytes.
void check(const fs::path &src, const fs::path &dst, const char *who) {
    const auto a = snapshot(src), b = snapshot(dst);
    // With equal counts and every source name found in the destination, the destination cannot
    // hold extra files.
    if (a.size() != b.size()) refuse(std::string(who) + " left " + std::to_string(b.size()) + " files for " +
                                     std::to_string(a.size()));
    for (const auto &[name, seen] : a) {
        const auto it = b.find(name);
        if (it == b.end() || !(it->second == seen) || !sameBytes(src / name, dst / name))
            refuse(std::string(who) + " differs from the source at " + name);
    }
}

double timed(const std::function<void()> &run) {
    const auto start = Clock::now();
    run();
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    // The negated comparison also refuses a NaN duration.
    if (!(ms > 0)) refuse("a time that cannot be: " + std::to_string(ms) + " ms");
    return ms;
}

// Builds a null-terminated argv of "rsync" plus args; the strings in args outlive the call, so
// their c_str pointers stay valid.
void rsync(const std::vector<std::string> &args) {
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>("rsync"));
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, "rsync", nullptr, nullptr, argv.data(), environ) != 0)
        refuse("rsync cannot be started (bench/run.sh installs it)");
    int status = 0;
    // A child that ends on a signal or with a nonzero status refuses the run.
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        refuse("rsync failed");
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    // An even count averages the middle two: {3, 1, 4, 2} sorts to 1 2 3 4 and gives 2.5.
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char **argv) {
    // atoi gives 0 for a non-number, which the next line refuses.
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
    if (rounds < 1) refuse("at least one round");
    const char *tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/tree-sync-bench-XXXXXX";
    // mkdtemp overwrites the XXXXXX in pattern, which then holds the created folder's path.
    if (mkdtemp(pattern.data()) == nullptr) refuse("no temporary folder");
    const fs::path root = pattern;

    std::vector<double> oursCopy, rsyncCopy, oursSync, rsyncSync;
    for (int round = 0; round < rounds; ++round) {
        const fs::path src = root / "src", ours = root / "ours", theirs = root / "rsync";
        // Clears the previous round's trees so both tools start from empty destinations.
        for (const fs::path &p : {src, ours, theirs}) fs::remove_all(p);
        makeSource(src, static_cast<unsigned>(round + 1));
        // Even rounds run ours first and odd rounds rsync first.
        const bool oursFirst = round % 2 == 0;

        auto copyOurs = [&] {
            oursCopy.push_back(timed([&] {
                const auto r = qel::files::copyTree(src.string(), ours.string(), qel::files::kPlainCopy);
                if (r.copyFailures != 0) refuse("the copy failed on " + std::to_string(r.copyFailures) + " files");
            }));
        };
        // The trailing slashes make rsync copy the contents of src into the destination rather
        // than a folder named src.
        auto copyRsync = [&] { rsyncCopy.push_back(timed([&] { rsync({"-a", src.string() + "/", theirs.string() + "/"}); })); };
        if (oursFirst) { copyOurs(); copyRsync(); } else { copyRsync(); copyOurs(); }
        // Checks run after both timings, so comparing the trees never adds to a time.
        check(src, ours, "the copy");
        check(src, theirs, "rsync's copy");

        // The seeds 1000 + round never equal the make seeds 1 to rounds unless rounds exceeds
        // 1000.
        changeSource(src, static_cast<unsigned>(1000 + round));
        auto syncOurs = [&] {
            oursSync.push_back(timed([&] {
                const auto r = qel::files::copyTree(src.string(), ours.string(), qel::files::kMirror);
                if (r.copyFailures != 0 || r.deleteFailures != 0) refuse("the mirror failed on some files");
            }));
        };
        auto syncRsync = [&] {
            rsyncSync.push_back(timed([&] { rsync({"-a", "--delete", src.string() + "/", theirs.string() + "/"}); }));
        };
        if (oursFirst) { syncOurs(); syncRsync(); } else { syncRsync(); syncOurs(); }
        check(src, ours, "the mirror");
        check(src, theirs, "rsync's mirror");
    }
    fs::remove_all(root);

    // Each ratio is ours over rsync, so a value below 1 means QEL_UTIL was faster.
    const double c1 = median(oursCopy), c2 = median(rsyncCopy), s1 = median(oursSync), s2 = median(rsyncSync);
    std::printf("%d rounds, %d files in %d folders, medians:\n", rounds, kFolders * kFilesPerFolder, kFolders);
    std::printf("  first copy   QEL mode 0 %8.1f ms   rsync -a          %8.1f ms   ratio %.2f (goal <= 1.20)\n", c1, c2,
                c1 / c2);
    std::printf("  sync 1%%+1%%   QEL mode 2 %8.1f ms   rsync -a --delete %8.1f ms   ratio %.2f (goal < 1.00)\n", s1,
                s2, s1 / s2);
    return 0;
}

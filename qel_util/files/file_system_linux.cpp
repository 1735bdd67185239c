/*
 * Implements the file layer on Linux with POSIX calls, reporting errno values that windowsError
 * turns into the numbers a host expects. Listings stat each entry without following links, then
 * once more through a link to take a regular target's size and time. A copy fills a hidden
 * temporary file beside the destination, through copy_file_range or a buffer, and renames it over
 * the destination. Tree removal walks depth-first with nftw, physically. The planted test faults
 * are consulted where the real failure would arise, and system figures come from /proc, statfs and
 * statvfs.
 */
#include "qel_util/files/file_system.h"
#include "qel_util/files/file_system_faults.h"
#include "runtime/system_library.h"

#include "qel/files.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <ftw.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

namespace qel::fsys {
namespace {

// Owns a descriptor and closes it when the scope ends, so every early return closes what was
// opened; release hands the descriptor over, which copyFile uses to check close's own result.
struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int release() {
        const int f = fd;
        fd = -1;
        return f;
    }
};

// Writes all of `size` bytes, counting them against the test limit.
bool writeAll(int fd, const char *data, size_t size) {
    // Loops because write may take fewer bytes than asked. With 10 bytes left under the test
    // limit, a 4096-byte request becomes 10; once those are counted, the next pass gets 0 and
    // fails with ENOSPC, as a full disk would.
    while (size > 0) {
        const auto chunk = static_cast<size_t>(faults::writable(size));
        if (chunk == 0) {
            errno = ENOSPC;
            return false;
        }
        const ssize_t n = ::write(fd, data, chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        faults::wrote(static_cast<uint64_t>(n));
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool copyBytes(int in, int out) {
    // The kernel copies within the file system without passing the bytes through here (and may
    // share the blocks); other pairs, and copies under the test limit, go through a buffer.
    if (!faults::writesLimited()) {
        for (;;) {
            // With null offsets both descriptors' own positions advance, so after the fallback
            // break the buffer loop goes on from where this stopped. Each call asks for up to 1
            // GiB, and 0 means the end of the source.
            const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, size_t{1} << 30, 0);
            if (n > 0) continue;
            if (n == 0) return true;
            if (errno == EINTR) continue;
            // These errors mean only that the kernel cannot copy between this pair; any other
            // error fails the copy.
            if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return false;
            break;  // not possible between these two: the buffer does it, from where it got to
        }
    }
    const size_t kBuffer = size_t{1} << 20;
    std::unique_ptr<char[]> buffer(new char[kBuffer]);
    for (;;) {
        const ssize_t n = ::read(in, buffer.get(), kBuffer);
        if (n == 0) return true;
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (!writeAll(out, buffer.get(), static_cast<size_t>(n))) return false;
    }
}

// One count of nanoseconds; an int64_t reaches about 292 years either side of 1970.
int64_t nanoseconds(const timespec &t) { return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec; }

// The first error removeTree's walk meets: nftw's callback takes no pointer of the caller's, so it
// is kept here, per thread so concurrent removals keep theirs apart.
thread_local int tRemoveError = 0;

int removeOne(const char *path, const struct stat *, int type, struct FTW *) {
    // FTW_DEPTH hands a folder over (FTW_DP) only after its contents, so rmdir finds it emptied;
    // everything else, links included, is unlinked.
    const int rc = type == FTW_DP ? ::rmdir(path) : ::unlink(path);
    if (rc != 0 && tRemoveError == 0) tRemoveError = errno;
    return 0;  // go on: remove what can be removed
}

}  // namespace

bool isSeparator(char c) { return c == '/'; }
size_t rootLength(std::string_view path) { return !path.empty() && path.front() == '/' ? 1 : 0; }
bool isAbsolute(std::string_view path) { return rootLength(path) != 0; }
int compareNames(std::string_view a, std::string_view b) { return a.compare(b); }
bool isRootFolder(const std::string &real) { return real == "/"; }

bool listFolder(const std::string &folder, std::vector<Entry> &entries, int &error) {
    if (faults::listingFails(folder)) {
        error = EACCES;
        return false;
    }
    // Opened as a descriptor so that fstatat can look each name up relative to it, without
    // building paths.
    const int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0) {
        error = errno;
        return false;
    }
    DIR *dir = ::fdopendir(dfd);
    if (dir == nullptr) {
        error = errno;
        ::close(dfd);
        return false;
    }
    // readdir returns null both at the end and on an error, told apart only by errno, so errno is
    // cleared before the loop and after each entry.
    errno = 0;
    while (const dirent *d = ::readdir(dir)) {
        const char *name = d->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        struct stat st {};
        if (::fstatat(dfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone meanwhile
        Entry e;
        e.name = name;
        // A link counts as regular only when its target is a regular file, and then takes the
        // target's size and time; a link to a folder, or a dangling one, keeps its own figures and
        // is neither directory nor regular.
        if (S_ISLNK(st.st_mode)) {
            e.link = true;
            struct stat target {};
            if (::fstatat(dfd, name, &target, 0) == 0 && S_ISREG(target.st_mode)) {
                e.regular = true;
                e.size = target.st_size;
                e.mtime = nanoseconds(target.st_mtim);
            } else {
                e.size = st.st_size;
                e.mtime = nanoseconds(st.st_mtim);
            }
        } else {
            e.directory = S_ISDIR(st.st_mode);
            e.regular = S_ISREG(st.st_mode);
            e.size = st.st_size;
            e.mtime = nanoseconds(st.st_mtim);
        }
        entries.push_back(std::move(e));
        errno = 0;
    }
    // Saved before closedir, which also closes dfd and may set errno.
    const int readError = errno;
    ::closedir(dir);
    if (readError != 0) {
        error = readError;
        return false;
    }
    return true;
}

bool copyFile(const std::string &from, const std::string &to, int &error) {
    Fd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.fd < 0) {
        error = errno;
        return false;
    }
    struct stat st {};
    // fstat on the open descriptor, so the checks, mode and times belong to the very file being
    // read.
    if (::fstat(in.fd, &st) != 0) {
        error = errno;
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return false;
    }
    // Splits at the last slash: "/a/b.txt" gives folder "/a" and name "b.txt", "/b.txt" keeps "/"
    // as its folder, and "b.txt" uses ".".
    const size_t slash = to.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : to.substr(0, slash == 0 ? 1 : slash);
    const std::string name = slash == std::string::npos ? to : to.substr(slash + 1);
    // A hidden name beside the destination: the rename that ends the copy stays in one folder.
    std::string temp = folder + (folder.back() == '/' ? "" : "/") + "." + name.substr(0, 200) + ".qel-XXXXXX";
    // mkostemp replaces the six Xs with a unique name and creates the file exclusively; the name
    // is cut to 200 bytes, so the temporary name is at most 212 bytes.
    Fd out(::mkostemp(temp.data(), O_CLOEXEC));
    if (out.fd < 0) {
        error = errno;
        return false;
    }
    // Times are set after the bytes, since writing would otherwise move the modification time
    // again.
    const timespec times[2] = {st.st_atim, st.st_mtim};
    // 07777 keeps the permission bits with setuid, setgid and sticky, and masks off the file type.
    const bool ok = copyBytes(in.fd, out.fd) && ::fchmod(out.fd, st.st_mode & 07777) == 0 &&
                    ::futimens(out.fd, times) == 0;
    // errno of the first failing step in the chain, kept before close or unlink can change it.
    int saved = errno;
    if (ok) {
        // close is checked because a deferred write error may only be reported there; rename then
        // replaces the destination in one step.
        if (::close(out.release()) != 0) {
            saved = errno;
        } else if (::rename(temp.c_str(), to.c_str()) == 0) {
            return true;
        } else {
            saved = errno;
        }
    }
    ::unlink(temp.c_str());
    error = saved;
    return false;
}

int64_t timeResolution(const std::string &path) {
    // The kernel does not say how finely a file system keeps times: known by its type (statfs's
    // magic numbers, linux/magic.h).
    constexpr int64_t kSecond = 1000000000;
    struct statfs fs {};
    // When statfs fails, 1 ns: two times are then one only when identical.
    if (::statfs(path.c_str(), &fs) != 0) return 1;
    switch (static_cast<uint64_t>(fs.f_type)) {
    case 0x4d44: return 2 * kSecond;          // FAT (vfat, msdos): even seconds
    case 0x2011BAB0: return kSecond / 100;    // exFAT: hundredths
    case 0xFF534D42:                          // CIFS
    case 0xFE534D42:                          // SMB2
    case 0x7366746e:                          // NTFS (ntfs3)
    case 0x5346544e: return 100;              // NTFS (the older driver): the FILETIME's 100 ns
    // FUSE: sshfs (SFTP) and exfat-fuse keep whole seconds; ntfs-3g keeps finer ones, which are
    // then compared to the second rather than every file copied again on the others.
    case 0x65735546:
    case 0x482b:                              // HFS+
    case 0x4244: return kSecond;              // HFS
    default: return 1;
    }
}

bool isFolder(const std::string &path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool exists(const std::string &path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

bool makeFolder(const std::string &path, int &error) {
    if (::mkdir(path.c_str(), 0777) == 0) return true;
    if (errno == EEXIST && isFolder(path)) return true;
    // A name held by something other than a folder is reported as ENOTDIR.
    error = errno == EEXIST ? ENOTDIR : errno;
    return false;
}

bool removeFile(const std::string &path, int &error) {
    if (::unlink(path.c_str()) == 0) return true;
    error = errno;
    return false;
}

bool removeTree(const std::string &path, int &error) {
    // Cleared first, so the error of an earlier call on this thread does not leak into this one.
    tRemoveError = 0;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        error = errno;
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {  // a link to a folder: the link goes, not the folder
        return removeFile(path, error);
    }
    // FTW_PHYS walks links as links, never into their targets; at most 32 descriptors stay open
    // during the walk. A failure of the walk itself is kept only when no removal failed before it.
    if (::nftw(path.c_str(), removeOne, 32, FTW_DEPTH | FTW_PHYS) != 0 && tRemoveError == 0) tRemoveError = errno;
    if (tRemoveError != 0) {
        error = tRemoveError;
        return false;
    }
    return true;
}

std::optional<std::string> currentFolder() {
    // getcwd with a null buffer allocates one as large as needed (a glibc extension), freed by the
    // unique_ptr.
    std::unique_ptr<char, decltype(&std::free)> cwd(::getcwd(nullptr, 0), &std::free);
    if (!cwd) return std::nullopt;
    return std::string(cwd.get());
}

std::optional<std::string> realPath(const std::string &path) {
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    if (!real) return std::nullopt;
    return std::string(real.get());
}

std::string homeFolder() {
    // HOME when set and not empty; otherwise the user's entry in the password database; otherwise
    // empty.
    if (const char *home = std::getenv("HOME"); home && *home) return home;
    if (const passwd *pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return {};
}

std::optional<Space> diskSpace(const std::string &path, int &error) {
    struct statvfs vfs {};
    if (::statvfs(path.c_str(), &vfs) != 0) {
        error = errno;
        return std::nullopt;
    }
    // The block counts are in units of f_frsize; when it is 0, f_bsize is used. f_bavail counts
    // only blocks open to unprivileged users, hence availableToCaller.
    const uint64_t unit = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
    return Space{uint64_t{vfs.f_bavail} * unit, uint64_t{vfs.f_blocks} * unit, uint64_t{vfs.f_bfree} * unit};
}

std::optional<std::string> networkName(const std::string &path) {
    const auto mounts = readSystemFile("/proc/self/mountinfo");
    if (!mounts) return std::nullopt;
    return files::universalName(path, *mounts);
}

std::optional<files::Memory> memoryStatus(int &error) {
    const auto meminfo = readSystemFile("/proc/meminfo");
    const auto address = addressSpace();
    if (!meminfo || !address) {
        // ENOENT when either source cannot be read; EINVAL when memoryFrom finds no figures in it.
        error = ENOENT;
        return std::nullopt;
    }
    const auto memory = files::memoryFrom(*meminfo, address->total, address->used);
    if (!memory) error = EINVAL;
    return memory;
}

std::optional<std::string> readSystemFile(const std::string &path) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.fd < 0) return std::nullopt;
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd.fd, buffer, sizeof buffer);
        if (n == 0) return text;
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        text.append(buffer, static_cast<size_t>(n));
        // Anything past 4 MiB is refused as not a small file.
        if (text.size() > (size_t{1} << 22)) return std::nullopt;  // not a small file
    }
}

std::optional<AddressSpace> addressSpace() {
    AddressSpace a;
    rlimit limit {};
    // x86-64 and arm64 give a process 47 address bits (128 TiB) unless a limit says less.
    constexpr uint64_t kUserSpace = uint64_t{1} << 47;
    // A limit of 8 GiB gives 8 GiB; an unreadable or infinite limit, or one above 128 TiB, gives
    // 128 TiB.
    a.total = ::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                  ? std::min<uint64_t>(limit.rlim_cur, kUserSpace)
                  : kUserSpace;
    const auto status = readSystemFile("/proc/self/status");
    if (!status) return std::nullopt;
    const size_t at = status->find("VmSize:");
    if (at == std::string::npos) return std::nullopt;
    // VmSize is in kB, and strtoull skips the spaces after the 7-character label: "VmSize:  123456
    // kB" gives 123456 * 1024 bytes.
    a.used = std::strtoull(status->c_str() + at + 7, nullptr, 10) * 1024;
    return a;
}

int32_t moveToTrash(const std::string &path, std::string &why) {
    // GIO keeps the trash the freedesktop way (the home trash, or the volume's
    // .Trash-<uid>), which no other library on this system does; it is loaded only here, so that a
    // host that never trashes needs no GLib.
    struct Gio {
        void *(*newForPath)(const char *) = nullptr;
        int (*trash)(void *, void *, void **) = nullptr;
        void (*unref)(void *) = nullptr;
        void (*freeError)(void *) = nullptr;
        bool ok = false;
    };
    static Gio gio;
    static std::once_flag once;
    // call_once loads the library at most once, even across threads; a failed load stays failed
    // for the life of the process.
    std::call_once(once, [] {
        // RTLD_LOCAL keeps GIO's symbols out of the global namespace.
        void *lib = ::dlopen("libgio-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
        if (lib == nullptr) return;
        gio.ok = rt::syslib::bind(lib, gio.newForPath, "g_file_new_for_path") &&
                 rt::syslib::bind(lib, gio.trash, "g_file_trash") && rt::syslib::bind(lib, gio.unref, "g_object_unref") &&
                 rt::syslib::bind(lib, gio.freeError, "g_error_free");
    });
    if (!gio.ok) {
        why = "the trash needs GIO (libgio-2.0.so.0), which is not installed";
        return QEL_TRASH_FAILED;
    }
    // Only the message is read; the layout must match GLib's struct for that field's offset to be
    // right.
    struct GErrorView {  // GLib's GError: a quark, a code, a message
        uint32_t domain;
        int code;
        char *message;
    };
    void *file = gio.newForPath(path.c_str());
    void *error = nullptr;
    const int done = gio.trash(file, nullptr, &error);
    // The file object is released at once; the error, when set, belongs to the caller until
    // g_error_free.
    gio.unref(file);
    if (done) return QEL_TRASH_DONE;
    // The message is copied into why before freeError releases the error that holds it.
    why = error ? static_cast<GErrorView *>(error)->message : "the trash refused it";
    if (error) gio.freeError(error);
    return QEL_TRASH_FAILED;
}

bool allowNetworkHelpFiles() { return true; }

int32_t windowsError(int error) {
    switch (error) {
    case 0: return 0;
    case ENOENT: return QEL_DELETE_NOT_FOUND;      // ERROR_FILE_NOT_FOUND
    case EACCES:
    case EPERM: return QEL_DELETE_ACCESS_DENIED;   // ERROR_ACCESS_DENIED
    case EROFS: return 19;        // ERROR_WRITE_PROTECT
    case EBUSY:
    case ETXTBSY: return QEL_DELETE_BUSY;  // ERROR_SHARING_VIOLATION
    case EINVAL: return 87;       // ERROR_INVALID_PARAMETER
    case ENOSPC: return 112;      // ERROR_DISK_FULL
    case ENOTEMPTY: return QEL_DELETE_NOT_EMPTY;  // ERROR_DIR_NOT_EMPTY
    case EEXIST: return 183;      // ERROR_ALREADY_EXISTS
    case ENAMETOOLONG: return 206;  // ERROR_FILENAME_EXCED_RANGE
    case ENOTDIR: return 267;     // ERROR_DIRECTORY
    case ELOOP: return 1921;      // ERROR_CANT_RESOLVE_FILENAME
    // Any error without its own case maps to QEL_DELETE_FAILED.
    default: return QEL_DELETE_FAILED;  // ERROR_GEN_FAILURE
    }
}

int invalidNameError() { return EINVAL; }

}  // namespace qel::fsys

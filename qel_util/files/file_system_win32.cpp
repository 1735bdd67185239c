// The file functions on Windows: wide (UTF-16) calls only, paths converted from the library's
// UTF-8. Error numbers are the system's own (GetLastError), which is what host programs expect.
//
// Long paths: a path of MAX_PATH characters or more goes to the system in its "\\?\" form (full,
// with backslashes), so no path is refused or cut for its length.
#include "qel_util/files/file_system.h"
#include "qel_util/files/file_system_faults.h"

#include "qel/files.h"

#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>
#include <winnetwk.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "runtime/utf16_win32.h"

namespace qel::fsys {
namespace {

struct Handle {
    HANDLE h = INVALID_HANDLE_VALUE;
    explicit Handle(HANDLE handle) : h(handle) {}
    ~Handle() {
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;
    bool ok() const { return h != INVALID_HANDLE_VALUE; }
    void close() {
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
        h = INVALID_HANDLE_VALUE;
    }
};

int lastError() {
    const DWORD e = GetLastError();
    return e == 0 ? static_cast<int>(ERROR_GEN_FAILURE) : static_cast<int>(e);
}

// The full form of a path, as the system resolves it against the current folder.
std::wstring fullPath(const std::wstring &path) {
    const DWORD n = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (n == 0) return path;
    std::wstring out(n, L'\0');
    const DWORD written = GetFullPathNameW(path.c_str(), n, out.data(), nullptr);
    if (written == 0 || written >= n) return path;
    out.resize(written);
    return out;
}

// The path as the wide functions take it. Below MAX_PATH as it is ("/" is a separator there);
// longer ones in the "\\?\" form, where nothing is parsed any more and so must be full already.
std::wstring osPath(const std::string &path) {
    std::wstring w = rt::wideFromUtf8(path);
    // 248: the limit of CreateDirectoryW, lower than MAX_PATH (room for an 8.3 name).
    if (w.size() < 248 || w.rfind(L"\\\\?\\", 0) == 0) return w;
    const std::wstring full = fullPath(w);
    if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

DWORD attributesOf(const std::string &path) { return GetFileAttributesW(osPath(path).c_str()); }

// Nanoseconds since 1970 (the FILETIME's whole 100 ns resolution).
int64_t unixNanoseconds(FILETIME t) {
    ULARGE_INTEGER v;
    v.LowPart = t.dwLowDateTime;
    v.HighPart = t.dwHighDateTime;
    // 100 ns ticks since 1601-01-01; Unix time starts 11644473600 s later. Times beyond what 64-bit
    // nanoseconds hold (before 1678, after 2261) are held at those ends.
    constexpr uint64_t kUnixStart = 116444736000000000u;
    constexpr uint64_t kLast = static_cast<uint64_t>(INT64_MAX / 100);
    if (v.QuadPart >= kUnixStart)
        return static_cast<int64_t>(std::min(v.QuadPart - kUnixStart, kLast)) * 100;
    return -static_cast<int64_t>(std::min(kUnixStart - v.QuadPart, kLast)) * 100;
}

int64_t sizeOf(DWORD high, DWORD low) {
    return static_cast<int64_t>((static_cast<uint64_t>(high) << 32) | low);
}

// Reparse points that stand for another place (symbolic links, junctions, mount points): never
// entered, deleted as themselves. Other reparse points (cloud placeholders, deduplicated files)
// are ordinary files and folders to their users.
bool isLinkTag(DWORD tag) { return tag == IO_REPARSE_TAG_SYMLINK || tag == IO_REPARSE_TAG_MOUNT_POINT; }

// Whether the path is a link of that kind (its own attributes, not its target's).
bool isLinkPath(const std::wstring &path, DWORD attributes) {
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return false;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileExW(path.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
    if (find == INVALID_HANDLE_VALUE) return true;  // cannot tell: the safe answer never goes through
    FindClose(find);
    return isLinkTag(data.dwReserved0);
}

// The size and time of what a link to a file points to; false when that is not a regular file.
bool targetOf(const std::wstring &path, Entry &e) {
    Handle h(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION info;
    if (!h.ok() || !GetFileInformationByHandle(h.h, &info)) return false;
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return false;
    e.size = sizeOf(info.nFileSizeHigh, info.nFileSizeLow);
    e.mtime = unixNanoseconds(info.ftLastWriteTime);
    return true;
}

// Runs `op` on the path; when it is refused because the file is read-only, clears that and tries
// once more (POSIX deletes and replaces read-only files; so do the tree functions here), putting
// the attribute back if it fails again.
template <typename Op>
bool evenIfReadOnly(const std::wstring &path, Op op) {
    if (op()) return true;
    const DWORD error = GetLastError();
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (error != ERROR_ACCESS_DENIED || attributes == INVALID_FILE_ATTRIBUTES ||
        (attributes & FILE_ATTRIBUTE_READONLY) == 0) {
        SetLastError(error);
        return false;
    }
    SetFileAttributesW(path.c_str(), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
    if (op()) return true;
    const DWORD again = GetLastError();
    SetFileAttributesW(path.c_str(), attributes);
    SetLastError(again);
    return false;
}

bool removeOne(const std::wstring &path, DWORD attributes) {
    // A link to a folder is a folder entry of its own: RemoveDirectoryW takes the link away and
    // leaves its target alone.
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return evenIfReadOnly(path, [&] { return RemoveDirectoryW(path.c_str()) != 0; });
    return evenIfReadOnly(path, [&] { return DeleteFileW(path.c_str()) != 0; });
}

// Removes what is inside a folder and then the folder, going on past failures; the first
// error number goes to `error`.
void removeInside(const std::wstring &folder, int &error) {
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileExW((folder + L"\\*").c_str(), FindExInfoBasic, &data, FindExSearchNameMatch,
                                   nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = data.cFileName;
            if (name == L"." || name == L"..") continue;
            const std::wstring child = folder + L"\\" + name;
            const bool link = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && isLinkTag(data.dwReserved0);
            if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && !link) {
                removeInside(child, error);
            } else if (!removeOne(child, data.dwFileAttributes) && error == 0) {
                error = lastError();
            }
        } while (FindNextFileW(find, &data));
        FindClose(find);
    } else if (GetLastError() != ERROR_FILE_NOT_FOUND && error == 0) {
        error = lastError();
    }
    if (!removeOne(folder, GetFileAttributesW(folder.c_str())) && error == 0) error = lastError();
}

// Names compared as NTFS compares them: each UTF-16 unit upper-cased by the system's table.
int compareIgnoringCase(std::string_view a, std::string_view b) {
    bool ascii = true;
    for (const char c : a) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    for (const char c : b) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii) {  // the common case, without a conversion
        const size_t n = std::min(a.size(), b.size());
        for (size_t i = 0; i < n; ++i) {
            char x = a[i], y = b[i];
            if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
            if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
            if (x != y) return x < y ? -1 : 1;
        }
        return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
    }
    const std::wstring x = rt::wideFromUtf8(a), y = rt::wideFromUtf8(b);
    const int r = CompareStringOrdinal(x.c_str(), static_cast<int>(x.size()), y.c_str(), static_cast<int>(y.size()), TRUE);
    return r == CSTR_LESS_THAN ? -1 : (r == CSTR_GREATER_THAN ? 1 : 0);
}

}  // namespace

bool isSeparator(char c) { return c == '\\' || c == '/'; }

size_t rootLength(std::string_view path) {
    if (path.size() >= 2 && isSeparator(path[0]) && isSeparator(path[1])) {
        // "\\server\share\": the server and share names are the root of a network path.
        size_t at = 2, parts = 0;
        while (at < path.size() && parts < 2) {
            while (at < path.size() && !isSeparator(path[at])) ++at;
            ++parts;
            if (at < path.size()) ++at;
        }
        return at;
    }
    if (path.size() >= 2 && path[1] == ':' &&
        ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')))
        return path.size() >= 3 && isSeparator(path[2]) ? 3 : 2;
    return !path.empty() && isSeparator(path[0]) ? 1 : 0;
}

bool isAbsolute(std::string_view path) {
    // "C:" alone and "\dir" depend on the current folder of a drive or the current drive.
    const size_t root = rootLength(path);
    const bool drive = root == 3 && path[1] == ':';
    const bool network = root > 2 && isSeparator(path[0]) && isSeparator(path[1]);
    return drive || network;
}

int compareNames(std::string_view a, std::string_view b) { return compareIgnoringCase(a, b); }

bool isRootFolder(const std::string &real) {
    const size_t root = rootLength(real);
    if (root == 0) return false;
    size_t end = real.size();
    while (end > root && isSeparator(real[end - 1])) --end;
    return end <= root;
}

bool listFolder(const std::string &folder, std::vector<Entry> &entries, int &error) {
    if (faults::listingFails(folder)) {
        error = ERROR_ACCESS_DENIED;
        return false;
    }
    const std::wstring base = osPath(folder);
    const std::wstring pattern = base + (base.empty() || base.back() == L'\\' || base.back() == L'/' ? L"*" : L"\\*");
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr,
                                   FIND_FIRST_EX_LARGE_FETCH);
    if (find == INVALID_HANDLE_VALUE) {
        const DWORD e = GetLastError();
        // The root of a drive has no "." and "..": an empty one lists nothing at all.
        if (e == ERROR_FILE_NOT_FOUND && (GetFileAttributesW(base.c_str()) & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
            GetFileAttributesW(base.c_str()) != INVALID_FILE_ATTRIBUTES)
            return true;
        error = e == 0 ? ERROR_GEN_FAILURE : static_cast<int>(e);
        return false;
    }
    do {
        const std::wstring name = data.cFileName;
        if (name == L"." || name == L"..") continue;
        Entry e;
        e.name = rt::utf8FromWide(name);
        const bool folderEntry = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        e.link = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && isLinkTag(data.dwReserved0);
        e.size = sizeOf(data.nFileSizeHigh, data.nFileSizeLow);
        e.mtime = unixNanoseconds(data.ftLastWriteTime);
        if (e.link) {
            // A link to a file counts as that file; a link to a folder is never entered.
            e.regular = !folderEntry && targetOf(base + L"\\" + name, e);
        } else {
            e.directory = folderEntry;
            // Devices have no place in a folder listing here: what is not a folder is a file.
            e.regular = !folderEntry;
        }
        entries.push_back(std::move(e));
    } while (FindNextFileW(find, &data));
    const DWORD end = GetLastError();
    FindClose(find);
    if (end != ERROR_NO_MORE_FILES) {
        error = end == 0 ? ERROR_GEN_FAILURE : static_cast<int>(end);
        return false;
    }
    return true;
}

bool copyFile(const std::string &from, const std::string &to, int &error) {
    const std::wstring source = osPath(from), target = osPath(to);
    // Others may go on reading and writing the source: the copy takes what is there.
    Handle in(CreateFileW(source.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                          nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!in.ok()) {
        error = lastError();
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(in.h, &info)) {
        error = lastError();
        return false;
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        error = ERROR_ACCESS_DENIED;  // what CopyFile answers for a folder
        return false;
    }
    // A new name beside the destination: the move that ends the copy stays on one volume, and
    // replaces the destination whole.
    size_t slash = target.size();
    while (slash > 0 && target[slash - 1] != L'\\' && target[slash - 1] != L'/') --slash;
    const std::wstring folder = target.substr(0, slash), name = target.substr(slash);
    static std::atomic<uint32_t> counter{0};
    std::wstring temp;
    Handle out(INVALID_HANDLE_VALUE);
    for (int attempt = 0; attempt < 100 && !out.ok(); ++attempt) {
        temp = folder + L"~" + name.substr(0, 200) + L".qel-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
               std::to_wstring(counter.fetch_add(1)) + L".tmp";
        out.h = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
        if (!out.ok() && GetLastError() != ERROR_FILE_EXISTS) break;
    }
    if (!out.ok()) {
        error = lastError();
        return false;
    }
    const DWORD kBuffer = 1u << 20;
    std::unique_ptr<char[]> buffer(new char[kBuffer]);
    bool ok = true;
    DWORD failure = 0;
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(in.h, buffer.get(), kBuffer, &got, nullptr)) {
            ok = false;
            failure = GetLastError();
            break;
        }
        if (got == 0) break;
        for (DWORD done = 0; done < got;) {
            const auto chunk = static_cast<DWORD>(faults::writable(got - done));
            if (chunk == 0) {
                ok = false;
                failure = ERROR_DISK_FULL;
                break;
            }
            DWORD written = 0;
            if (!WriteFile(out.h, buffer.get() + done, chunk, &written, nullptr)) {
                ok = false;
                failure = GetLastError();
                break;
            }
            faults::wrote(written);
            done += written;
        }
        if (!ok) break;
    }
    // The modification time kept, or the synchronising copies would copy everything again.
    if (ok && !SetFileTime(out.h, &info.ftCreationTime, &info.ftLastAccessTime, &info.ftLastWriteTime)) {
        ok = false;
        failure = GetLastError();
    }
    out.close();
    in.close();
    constexpr DWORD kKept = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                            FILE_ATTRIBUTE_ARCHIVE;
    if (ok && (info.dwFileAttributes & kKept) != 0 &&
        !SetFileAttributesW(temp.c_str(), info.dwFileAttributes & kKept)) {
        ok = false;
        failure = GetLastError();
    }
    if (ok && evenIfReadOnly(target, [&] {
            return MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
        }))
        return true;
    if (ok) failure = GetLastError();
    SetFileAttributesW(temp.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(temp.c_str());
    error = failure == 0 ? ERROR_GEN_FAILURE : static_cast<int>(failure);
    return false;
}

int64_t timeResolution(const std::string &path) {
    // FAT keeps write times to even seconds, exFAT to hundredths; NTFS, ReFS and shares keep the
    // FILETIME's 100 ns.
    const std::wstring w = osPath(path);
    std::wstring volume(w.size() + 2, L'\0');
    wchar_t system[MAX_PATH + 1] = {};
    if (!GetVolumePathNameW(w.c_str(), volume.data(), static_cast<DWORD>(volume.size())) ||
        !GetVolumeInformationW(volume.c_str(), nullptr, 0, nullptr, nullptr, nullptr, system, MAX_PATH + 1))
        return 100;
    const std::wstring name = system;
    if (name == L"FAT" || name == L"FAT32") return 2000000000;
    if (name == L"exFAT") return 10000000;
    return 100;
}

bool isFolder(const std::string &path) {
    const DWORD a = attributesOf(path);
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool exists(const std::string &path) { return !path.empty() && attributesOf(path) != INVALID_FILE_ATTRIBUTES; }

bool makeFolder(const std::string &path, int &error) {
    if (CreateDirectoryW(osPath(path).c_str(), nullptr)) return true;
    const DWORD e = GetLastError();
    if ((e == ERROR_ALREADY_EXISTS || e == ERROR_ACCESS_DENIED) && isFolder(path)) return true;  // "C:\" answers 5
    error = e == ERROR_ALREADY_EXISTS ? ERROR_DIRECTORY : static_cast<int>(e);
    return false;
}

bool removeFile(const std::string &path, int &error) {
    const std::wstring w = osPath(path);
    const DWORD a = GetFileAttributesW(w.c_str());
    if (a == INVALID_FILE_ATTRIBUTES) {
        error = lastError();
        return false;
    }
    // A folder here can only be a link to one (the tree walks list real folders as folders).
    if ((a & FILE_ATTRIBUTE_DIRECTORY) != 0 && !isLinkPath(w, a)) {
        error = ERROR_ACCESS_DENIED;
        return false;
    }
    if (removeOne(w, a)) return true;
    error = lastError();
    return false;
}

bool removeTree(const std::string &path, int &error) {
    const std::wstring w = osPath(path);
    const DWORD a = GetFileAttributesW(w.c_str());
    if (a == INVALID_FILE_ATTRIBUTES) {
        error = lastError();
        return false;
    }
    if ((a & FILE_ATTRIBUTE_DIRECTORY) == 0 || isLinkPath(w, a)) {  // a link goes, not its target
        if (removeOne(w, a)) return true;
        error = lastError();
        return false;
    }
    int first = 0;
    removeInside(w, first);
    if (first == 0) return true;
    error = first;
    return false;
}

std::optional<std::string> currentFolder() {
    const DWORD need = GetCurrentDirectoryW(0, nullptr);
    if (need == 0) return std::nullopt;
    std::wstring folder(need, L'\0');
    const DWORD n = GetCurrentDirectoryW(need, folder.data());
    if (n == 0 || n >= need) return std::nullopt;
    folder.resize(n);
    // The long form: a folder entered by its 8.3 name is shown and used by its real name.
    const DWORD longNeed = GetLongPathNameW(folder.c_str(), nullptr, 0);
    if (longNeed > 0) {
        std::wstring longer(longNeed, L'\0');
        const DWORD m = GetLongPathNameW(folder.c_str(), longer.data(), longNeed);
        if (m > 0 && m < longNeed) {
            longer.resize(m);
            folder = std::move(longer);
        }
    }
    return rt::utf8FromWide(folder);
}

std::optional<std::string> realPath(const std::string &path) {
    if (path.empty()) return std::nullopt;
    const std::wstring w = osPath(path);
    // The final path of an open handle resolves links; a folder opens with backup semantics.
    Handle h(CreateFileW(w.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!h.ok()) return std::nullopt;
    std::wstring out(MAX_PATH, L'\0');
    DWORD n = GetFinalPathNameByHandleW(h.h, out.data(), static_cast<DWORD>(out.size()), FILE_NAME_NORMALIZED);
    if (n >= out.size()) {
        out.resize(n + 1);
        n = GetFinalPathNameByHandleW(h.h, out.data(), static_cast<DWORD>(out.size()), FILE_NAME_NORMALIZED);
    }
    if (n == 0 || n >= out.size()) {
        // No final name from this system: the full, long form of the name instead.
        out = fullPath(w);
        const DWORD m = GetLongPathNameW(out.c_str(), nullptr, 0);
        if (m != 0) {
            std::wstring longer(m, L'\0');
            const DWORD k = GetLongPathNameW(out.c_str(), longer.data(), m);
            if (k != 0 && k < m) out = longer.substr(0, k);
        }
    } else {
        out.resize(n);
        if (out.rfind(L"\\\\?\\UNC\\", 0) == 0) out = L"\\\\" + out.substr(8);
        else if (out.rfind(L"\\\\?\\", 0) == 0) out = out.substr(4);
    }
    return rt::utf8FromWide(out);
}

std::string homeFolder() {
    if (const wchar_t *profile = _wgetenv(L"USERPROFILE"); profile != nullptr && *profile != L'\0')
        return rt::utf8FromWide(profile);
    wchar_t path[MAX_PATH];
    if (SHGetFolderPathW(nullptr, CSIDL_PROFILE, nullptr, SHGFP_TYPE_CURRENT, path) == S_OK)
        return rt::utf8FromWide(path);
    return {};
}

std::optional<Space> diskSpace(const std::string &path, int &error) {
    ULARGE_INTEGER caller, total, free;
    if (!GetDiskFreeSpaceExW(osPath(path).c_str(), &caller, &total, &free)) {
        error = lastError();
        return std::nullopt;
    }
    return Space{caller.QuadPart, total.QuadPart, free.QuadPart};
}

std::optional<std::string> networkName(const std::string &path) {
    const std::wstring full = fullPath(rt::wideFromUtf8(path));
    if (full.size() < 3 || full[1] != L':') return std::nullopt;  // a "\\server" path is one already
    const std::wstring root = full.substr(0, 2) + L"\\";
    if (GetDriveTypeW(root.c_str()) != DRIVE_REMOTE) return std::nullopt;
    DWORD size = 1024;
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::unique_ptr<char[]> buffer(new char[size]);
        const DWORD rc = WNetGetUniversalNameW(full.c_str(), UNIVERSAL_NAME_INFO_LEVEL, buffer.get(), &size);
        if (rc == NO_ERROR) {
            const auto *info = reinterpret_cast<const UNIVERSAL_NAME_INFOW *>(buffer.get());
            if (info->lpUniversalName == nullptr) return std::nullopt;
            return rt::utf8FromWide(info->lpUniversalName);
        }
        if (rc != ERROR_MORE_DATA) return std::nullopt;
    }
    return std::nullopt;
}

std::optional<files::Memory> memoryStatus(int &error) {
    MEMORYSTATUSEX status;
    status.dwLength = sizeof status;
    if (!GlobalMemoryStatusEx(&status)) {
        error = lastError();
        return std::nullopt;
    }
    files::Memory m;
    m.load = status.dwMemoryLoad;
    m.totalPhys = status.ullTotalPhys;
    m.availPhys = status.ullAvailPhys;
    m.totalPageFile = status.ullTotalPageFile;
    m.availPageFile = status.ullAvailPageFile;
    m.totalVirtual = status.ullTotalVirtual;
    m.availVirtual = status.ullAvailVirtual;
    return m;
}

int32_t moveToTrash(const std::string &path, std::string &why) {
    const std::wstring full = fullPath(rt::wideFromUtf8(path));
    // The shell deletes for good what it cannot recycle (network shares, removable drives) when
    // told not to ask: only the fixed drives, which have a recycle bin, are handed to it.
    const size_t root = rootLength(rt::utf8FromWide(full));
    if (full.size() < 3 || full[1] != L':' || root != 3) {
        why = "only files on a local drive can go to the recycle bin";
        return QEL_TRASH_FAILED;
    }
    if (GetDriveTypeW(full.substr(0, 3).c_str()) != DRIVE_FIXED) {
        why = "this drive has no recycle bin";
        return QEL_TRASH_FAILED;
    }
    std::wstring from = full;
    from.push_back(L'\0');  // a list of names, ended by an empty one
    SHFILEOPSTRUCTW op{};
    op.wFunc = FO_DELETE;
    op.pFrom = from.c_str();
    // FOF_WANTNUKEWARNING: a file too large for the recycle bin gets the shell's question rather
    // than a silent permanent delete.
    op.fFlags = FOF_ALLOWUNDO | FOF_NOCONFIRMATION | FOF_NOERRORUI | FOF_SILENT | FOF_WANTNUKEWARNING;
    const int rc = SHFileOperationW(&op);
    if (rc == 0 && !op.fAnyOperationsAborted) return QEL_TRASH_DONE;
    why = op.fAnyOperationsAborted ? "the move to the recycle bin was cancelled"
                                   : "the recycle bin refused it (error " + std::to_string(rc) + ")";
    return QEL_TRASH_FAILED;
}

bool allowNetworkHelpFiles() {
    // HTML Help refuses pages of a help file opened from a network folder unless the machine
    // allows the local intranet zone (1) for it.
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\HTMLHelp\\1.x\\ItssRestrictions", 0, nullptr, 0,
                        KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;
    const DWORD zone = 1;
    const bool done = RegSetValueExW(key, L"MaxAllowedZone", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&zone),
                                     sizeof zone) == ERROR_SUCCESS;
    RegCloseKey(key);
    return done;
}

int32_t windowsError(int error) { return error; }

int invalidNameError() { return ERROR_INVALID_NAME; }

}  // namespace qel::fsys

#include "runtime/whole_file.h"

#include <algorithm>
#include <atomic>

#include "runtime/os_win32.h"

// Files opened so that others may go on reading, writing and renaming them meanwhile (as a POSIX
// open lets them); error numbers are errno values (os_win32.h).

namespace rt {

FileContents readWholeFile(const std::string &path, size_t limit) {
    using Status = FileContents::Status;
    FileContents out;
    // FILE_FLAG_BACKUP_SEMANTICS opens a folder too, so that a folder is told as one rather than
    // as "access denied".
    win32::Handle file(CreateFileW(win32::widen(path).c_str(), GENERIC_READ,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file.valid()) {
        const DWORD error = GetLastError();
        out.error = win32::errnoOf(error);
        out.status = out.error == ENOENT ? Status::Missing : Status::Failed;
        return out;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileType(file.get()) != FILE_TYPE_DISK) {
        out.status = Status::NotAFile;
    } else if (!GetFileInformationByHandle(file.get(), &info)) {
        out.error = win32::lastErrno();
    } else if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        out.status = Status::Folder;
    } else if ((static_cast<uint64_t>(info.nFileSizeHigh) << 32 | info.nFileSizeLow) > limit) {
        out.status = Status::TooLarge;
    } else {
        // Room for one byte past the size seen: a file that grew since is still read whole, and
        // one that grew past the limit is caught.
        const size_t size = static_cast<size_t>(static_cast<uint64_t>(info.nFileSizeHigh) << 32 | info.nFileSizeLow);
        std::string &bytes = out.bytes;
        bytes.resize(size + 1);
        size_t got = 0;
        out.status = Status::Read;
        for (;;) {
            if (got == bytes.size()) {
                if (bytes.size() > limit) break;
                bytes.resize(std::min(bytes.size() * 2, limit + 1));
            }
            const auto want = static_cast<DWORD>(std::min<size_t>(bytes.size() - got, 1u << 30));
            DWORD n = 0;
            if (!ReadFile(file.get(), bytes.data() + got, want, &n, nullptr)) {
                out.status = Status::Failed;
                out.error = win32::lastErrno();
                break;
            }
            if (n == 0) break;
            got += n;
        }
        if (out.status == Status::Read && got > limit) out.status = Status::TooLarge;
        bytes.resize(got);
    }
    if (out.status != Status::Read) out.bytes.clear();
    return out;
}

bool replaceFile(const std::string &path, std::string_view bytes) {
    std::wstring target = win32::widen(path);
    if (target.empty()) return false;
    DWORD attributes = GetFileAttributesW(target.c_str());
    const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
    if (exists && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        // A symbolic link: the file it leads to is the one replaced, the link stays.
        win32::Handle linked(CreateFileW(target.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        const std::wstring resolved = linked.valid() ? win32::finalPathOf(linked.get()) : std::wstring();
        if (resolved.empty()) return false;
        target = resolved;
        attributes = GetFileAttributesW(target.c_str());
    }
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)))
        return false;

    // A name of our own next to the file: the rename then stays on one volume.
    const size_t cut = target.find_last_of(L"\\/");
    const std::wstring folder = cut == std::wstring::npos ? std::wstring() : target.substr(0, cut + 1);
    const std::wstring name = cut == std::wstring::npos ? target : target.substr(cut + 1);
    static std::atomic<unsigned> counter{0};
    win32::Handle temp;
    std::wstring tempName;
    for (int attempt = 0; attempt < 100 && !temp.valid(); ++attempt) {
        tempName = folder + L"." + name + L".tmp" + std::to_wstring(GetCurrentProcessId()) + L"." +
                   std::to_wstring(counter++);
        SECURITY_ATTRIBUTES noInherit{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
        temp.assign(CreateFileW(tempName.c_str(), GENERIC_WRITE, 0, &noInherit, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!temp.valid() && GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS)
            return false;
    }
    if (!temp.valid()) return false;

    bool ok = true;
    while (ok && !bytes.empty()) {
        const auto chunk = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1u << 30));
        DWORD written = 0;
        ok = WriteFile(temp.get(), bytes.data(), chunk, &written, nullptr) && written > 0;
        bytes.remove_prefix(written);
    }
    // On disk before it takes the old file's place.
    ok = ok && FlushFileBuffers(temp.get());
    ok = temp.reset() && ok;
    if (ok) {
        // ReplaceFileW keeps what the old file had besides its bytes (attributes, access rules,
        // creation time), as the POSIX side keeps the mode; a new file is simply moved in place.
        // Wine's ReplaceFileW drops the attributes (hidden, archive...): they are given to the new
        // file first, which Windows would have done itself.
        if (exists && attributes != INVALID_FILE_ATTRIBUTES)
            SetFileAttributesW(tempName.c_str(), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL));
        if (exists)
            ok = ReplaceFileW(target.c_str(), tempName.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr,
                              nullptr) != 0;
        else
            ok = MoveFileExW(tempName.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    }
    if (!ok) DeleteFileW(tempName.c_str());
    return ok;
}

}  // namespace rt

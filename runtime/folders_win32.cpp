#include "runtime/folders.h"

#include <shlobj.h>

#include <cstdlib>

#include "runtime/os_win32.h"

// Paths are UTF-8 here and UTF-16 at the system; error numbers are errno values (os_win32.h).

namespace rt {
namespace {

std::wstring environment(const wchar_t *name) {
    std::wstring value(256, L'\0');
    for (;;) {
        const DWORD n = GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
        if (n == 0) return {};
        if (n < value.size()) {
            value.resize(n);
            return value;
        }
        value.resize(n);
    }
}

std::string withoutTrailingSeparator(std::string path) {
    // "C:\" keeps its separator: without it the name means the drive's current folder.
    while (path.size() > 1 && (path.back() == '\\' || path.back() == '/') &&
           !(path.size() == 3 && path[1] == ':'))
        path.pop_back();
    return path;
}

}  // namespace

std::string currentFolder() {
    const DWORD needed = GetCurrentDirectoryW(0, nullptr);
    if (needed == 0) return ".";
    std::wstring cwd(needed, L'\0');
    const DWORD n = GetCurrentDirectoryW(needed, cwd.data());
    if (n == 0 || n >= needed) return ".";
    cwd.resize(n);
    // As the system has it: a junction or symbolic link on the way resolved, the letter case as
    // the folders are spelled, as getcwd() gives it on Linux.
    win32::Handle folder(CreateFileW(cwd.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (folder.valid()) {
        const std::wstring final = win32::finalPathOf(folder.get());
        if (!final.empty()) return win32::narrow(final);
    }
    return win32::narrow(cwd);
}

bool isFolder(const std::string &path) {
    // A symbolic link or junction to a folder is itself marked as a folder; its target must exist.
    const DWORD attributes = GetFileAttributesW(win32::widen(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
    if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return true;
    win32::Handle target(CreateFileW(win32::widen(path).c_str(), 0,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return target.valid();
}

int makeFolder(const std::string &path) {
    return CreateDirectoryW(win32::widen(path).c_str(), nullptr) ? 0 : win32::lastErrno();
}

std::string userConfigFolder() {
    // The roaming application data of the user, where Windows programs keep their settings.
    if (const std::wstring appData = environment(L"APPDATA"); !appData.empty())
        return withoutTrailingSeparator(win32::narrow(appData));
    wchar_t path[MAX_PATH];
    if (SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path) == S_OK)
        return withoutTrailingSeparator(win32::narrow(path, wcslen(path)));
    return ".config";
}

std::string userRuntimeFolder(std::string_view program) {
    // Windows has no session folder emptied at log-out; the user's temporary folder
    // (%LOCALAPPDATA%\Temp, private to the user) is the nearest. Named after the user too, since
    // TMP may point at a folder several users share.
    wchar_t temp[MAX_PATH + 1];
    const DWORD n = GetTempPathW(MAX_PATH + 1, temp);
    std::string folder = n > 0 && n <= MAX_PATH ? win32::narrow(temp, n) : std::string(".\\");
    if (folder.back() != '\\' && folder.back() != '/') folder += '\\';
    std::string user = win32::narrow(environment(L"USERNAME"));
    if (user.empty()) user = "user";
    return folder + std::string(program) + "-" + user;
}

int preparePrivateFolder(const std::string &path) {
    // A new folder takes the access rules of the folder above it; in the user's temporary folder
    // those are the user's own. What Windows lets this check is that the name is a real folder
    // and not a link or junction that sends our files elsewhere.
    const std::wstring wide = win32::widen(path);
    if (!CreateDirectoryW(wide.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
        return win32::lastErrno();
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return win32::lastErrno();
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY) || (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return ENOTDIR;
    return 0;
}

}  // namespace rt

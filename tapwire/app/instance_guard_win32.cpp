// The guard on Windows: a named mutex in the session's namespace, as the program has always held
// it, under the lock name (instance name plus the hash of the whole folder).
#include "tapwire/app/instance_guard.h"

#include <windows.h>

#include <string>

#include "runtime/texts.h"
#include "runtime/utf16_win32.h"

namespace tapwire {

struct InstanceGuard::Hold {
    HANDLE mutex;
};

void InstanceGuard::HoldRelease::operator()(Hold *hold) const {
    // The mutex was never owned (only its name matters), so closing the last handle is what frees
    // the name.
    CloseHandle(hold->mutex);
    delete hold;
}

std::string folderIdentity(std::string_view currentDirectory) {
    const std::string_view dir = rt::trimRight(currentDirectory);
    const auto converted = rt::wideFromUtf8(dir, rt::BadUtf8::Refuse);
    if (!converted) {
        // Not UTF-8 (the folder cannot have come from the system then): compare its ASCII letters
        // without regard to case, the rest byte for byte.
        std::string bytes(dir);
        for (char &c : bytes)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        return bytes;
    }
    std::wstring wide = *converted;
    // NTFS compares names through an upper-case table of its own; the invariant locale's
    // upper-casing is that table's rule for every letter a folder name is likely to hold.
    std::wstring upper(wide.size(), L'\0');
    const int n = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, wide.data(), static_cast<int>(wide.size()),
                                upper.data(), static_cast<int>(upper.size()), nullptr, nullptr, 0);
    if (n > 0) {
        upper.resize(static_cast<size_t>(n));
        return rt::utf8FromWide(upper);
    }
    for (wchar_t &c : wide)
        if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - 32);
    return rt::utf8FromWide(wide);
}

std::string defaultLockDir() { return {}; }

InstanceGuard InstanceGuard::acquire(std::string_view name, const std::string &) {
    std::string mutexName(name);
    for (char &c : mutexName)
        if (c == '\\') c = '_';
    const auto converted = rt::wideFromUtf8(mutexName, rt::BadUtf8::Refuse);
    if (!converted) return {Status::Unavailable, {}, ERROR_NO_UNICODE_TRANSLATION, std::move(mutexName)};
    std::wstring wide = *converted;
    if (wide.size() > MAX_PATH) {
        wide.resize(MAX_PATH);
        mutexName = rt::utf8FromWide(wide);
    }

    HANDLE mutex = CreateMutexW(nullptr, FALSE, wide.c_str());
    const DWORD error = GetLastError();
    if (mutex != nullptr && error == ERROR_ALREADY_EXISTS) {
        CloseHandle(mutex);
        return {Status::InUse, {}, 0, std::move(mutexName)};
    }
    if (mutex != nullptr) return {Status::Held, HoldPtr(new Hold{mutex}), 0, std::move(mutexName)};
    // Access denied means the mutex exists and belongs to a copy we may not open, such as one run
    // as administrator from the same folder: it is in use, not a reason to run unguarded.
    if (error == ERROR_ACCESS_DENIED) return {Status::InUse, {}, 0, std::move(mutexName)};
    return {Status::Unavailable, {}, static_cast<int>(error), std::move(mutexName)};
}

}  // namespace tapwire

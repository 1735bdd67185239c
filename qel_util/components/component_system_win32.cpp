// A component's own registration entry on Windows: the DLL loaded by its full name (never
// searched for along the DLL path), the entry called, the DLL unloaded before anything replaces it.
#include <windows.h>
#include <objbase.h>

#include "qel_util/components/component_system.h"
#include "runtime/system_library.h"
#include "runtime/utf16_win32.h"

#include <cwchar>
#include <string_view>

namespace qel::component {

std::string classValue(const std::string &key) {
    const std::wstring k = rt::wideFromUtf8(key);
    DWORD size = 0;
    if (RegGetValueW(HKEY_CLASSES_ROOT, k.c_str(), nullptr, RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND,
                     nullptr, nullptr, &size) != ERROR_SUCCESS ||
        size < sizeof(wchar_t))
        return {};
    std::wstring value(size / sizeof(wchar_t), L'\0');
    if (RegGetValueW(HKEY_CLASSES_ROOT, k.c_str(), nullptr, RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND,
                     nullptr, value.data(), &size) != ERROR_SUCCESS)
        return {};
    value.resize(wcsnlen(value.c_str(), value.size()));
    return rt::utf8FromWide(value);
}

bool setClassValue(const std::string &key, std::string_view value) {
    const std::wstring k = rt::wideFromUtf8(key);
    if (value.empty()) {
        const LSTATUS rc = RegDeleteKeyValueW(HKEY_CLASSES_ROOT, k.c_str(), nullptr);
        return rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND;
    }
    const std::wstring v = rt::wideFromUtf8(value);
    // Written where a component's own registration writes: HKEY_CLASSES_ROOT, which the system
    // keeps in the user's or the machine's classes.
    return RegSetKeyValueW(HKEY_CLASSES_ROOT, k.c_str(), nullptr, REG_SZ, v.c_str(),
                           static_cast<DWORD>((v.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

EntryCall callEntry(const std::string &file, const char *entry, int32_t &result) {
    std::wstring path = rt::wideFromUtf8(file);
    // A bare name would be searched for: the one in the current folder is meant.
    if (path.find_first_of(L"\\/:") == std::wstring::npos) path = L".\\" + path;
    // Its own folder first for the DLLs it needs, as the system's registration tool does.
    HMODULE lib = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (lib == nullptr) return EntryCall::NoEntry;
    using Entry = HRESULT(STDAPICALLTYPE *)();
    // The entry takes nothing and returns an HRESULT.
    Entry function;
    if (!rt::syslib::bind(lib, function, entry)) {
        FreeLibrary(lib);
        return EntryCall::NoEntry;
    }
    // A component's registration expects COM on the calling thread.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    result = static_cast<int32_t>(function());
    if (SUCCEEDED(com)) CoUninitialize();
    FreeLibrary(lib);
    return EntryCall::Called;
}

}  // namespace qel::component

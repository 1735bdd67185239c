// Calling a component file's own registration entry (DllRegisterServer, DllUnregisterServer): the
// file is loaded for the call and unloaded before anything replaces it (a loaded library replaced
// in place would crash the processes that map it). One file per OS: component_system_posix.cpp.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qel::component {

enum class EntryCall {
    Called,   // the entry ran; `result` holds what it returned (an HRESULT: negative is a failure)
    NoEntry,  // the file cannot be loaded as a library, or does not export the entry
};

EntryCall callEntry(const std::string &file, const char *entry, int32_t &result);

// The default value of HKEY_CLASSES_ROOT\<key> (UTF-8), empty when there is none: the registry on
// Windows, the registry stand-in elsewhere (component.h).
std::string classValue(const std::string &key);
// Sets it; an empty value removes it (the key itself stays).
bool setClassValue(const std::string &key, std::string_view value);

}  // namespace qel::component

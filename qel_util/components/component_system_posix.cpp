/*
 * Keeps registration values in an INI file under the user's config folder, and runs a component's
 * entry by opening the file with dlopen, binding the symbol, calling it and closing the library
 * again before returning. Both folders are made before each write, so the first registration finds
 * the folder in place.
 */
#include <dlfcn.h>

#include "qel_util/components/component.h"
#include "qel_util/components/component_system.h"
#include "runtime/folders.h"
#include "runtime/ini.h"
#include "runtime/system_library.h"

namespace qel::component {

std::string registryFile() { return rt::userConfigFolder() + "/qel/registry.ini"; }

std::string classValue(const std::string &key) {
    return std::string(rt::readIni(registryFile(), "HKEY_CLASSES_ROOT\\" + key, "@"));
}

bool setClassValue(const std::string &key, std::string_view value) {
    rt::makeFolder(rt::userConfigFolder());
    rt::makeFolder(rt::userConfigFolder() + "/qel");
    return rt::writeIni(registryFile(), "HKEY_CLASSES_ROOT\\" + key, "@", value);
}

EntryCall callEntry(const std::string &file, const char *entry, int32_t &result) {
    // A path with a "/" is never searched for along the library path: the file named is the one
    // loaded.
    const std::string path = file.find('/') == std::string::npos ? "./" + file : file;
    // RTLD_NOW resolves every symbol while loading, so a library whose dependencies cannot be
    // resolved fails here and counts as NoEntry instead of failing inside the call.
    void *lib = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) return EntryCall::NoEntry;
    using Entry = int32_t (*)();
    Entry function;
    if (!rt::syslib::bind(lib, function, entry)) {
        ::dlclose(lib);
        return EntryCall::NoEntry;
    }
    // The library is closed right after the call, before install renames the staged file over it.
    result = function();
    ::dlclose(lib);
    return EntryCall::Called;
}

}  // namespace qel::component

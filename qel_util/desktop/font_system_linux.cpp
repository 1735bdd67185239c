// Application fonts through fontconfig, loaded with dlopen the first time a font function runs, so
// that a host that never calls one needs no fontconfig.
#include <dlfcn.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "qel_util/desktop/font_system.h"
#include "runtime/system_library.h"

namespace qel::fonts {

namespace {

struct Fontconfig {
    bool loaded = false;
    decltype(&::FcConfigAppFontAddFile) addFile = nullptr;
    decltype(&::FcConfigAppFontClear) clear = nullptr;
    decltype(&::FcConfigGetFonts) getFonts = nullptr;
    decltype(&::FcPatternGetString) getString = nullptr;
};

using rt::syslib::bind;

const Fontconfig &fontconfig() {
    static const Fontconfig fc = [] {
        Fontconfig l;
        void *lib = ::dlopen("libfontconfig.so.1", RTLD_NOW | RTLD_LOCAL);
        if (!lib) return l;
        l.loaded = bind(lib, l.addFile, "FcConfigAppFontAddFile") && bind(lib, l.clear, "FcConfigAppFontClear") &&
                   bind(lib, l.getFonts, "FcConfigGetFonts") && bind(lib, l.getString, "FcPatternGetString");
        return l;  // stays loaded: its functions are kept
    }();
    return fc;
}

std::mutex fontMutex;
std::vector<std::string> added;  // under fontMutex; a file appears once per successful add

// The faces of the application fonts that come from `path`.
int32_t facesFrom(const Fontconfig &fc, const std::string &path) {
    FcFontSet *set = fc.getFonts(nullptr, FcSetApplication);
    if (!set) return 0;
    int32_t count = 0;
    for (int i = 0; i < set->nfont; ++i) {
        FcChar8 *file = nullptr;
        if (fc.getString(set->fonts[i], FC_FILE, 0, &file) == FcResultMatch && file &&
            path == reinterpret_cast<const char *>(file))
            ++count;
    }
    return count;
}

}  // namespace

int32_t addApplicationFont(const std::string &path) {
    const Fontconfig &fc = fontconfig();
    if (!fc.loaded || path.empty()) return 0;
    std::lock_guard lock(fontMutex);
    const auto *name = reinterpret_cast<const FcChar8 *>(path.c_str());
    // A second add of the same file would list its faces twice: count it, add it once.
    const bool already = std::find(added.begin(), added.end(), path) != added.end();
    if (!already && !fc.addFile(nullptr, name)) return 0;
    const int32_t faces = facesFrom(fc, path);
    if (faces > 0) added.push_back(path);
    return faces;
}

bool removeApplicationFont(const std::string &path) {
    const Fontconfig &fc = fontconfig();
    if (!fc.loaded) return false;
    std::lock_guard lock(fontMutex);
    const auto it = std::find(added.begin(), added.end(), path);
    if (it == added.end()) return false;
    added.erase(it);
    if (std::find(added.begin(), added.end(), path) != added.end()) return true;  // still added once more
    fc.clear(nullptr);
    std::vector<std::string> kept;
    for (const auto &file : added) {
        if (std::find(kept.begin(), kept.end(), file) != kept.end()) continue;
        fc.addFile(nullptr, reinterpret_cast<const FcChar8 *>(file.c_str()));
        kept.push_back(file);
    }
    return true;
}

}  // namespace qel::fonts

// The default application of a file through GIO, loaded with dlopen on first use: a host that
// never opens files with their programs needs no GLib. The few GIO calls are declared here.
#include <dlfcn.h>
#include <unistd.h>

#include "qel_util/launch/launch_os.h"
#include "runtime/system_library.h"

namespace qel {
namespace {

struct GError;

struct Gio {
    void *(*file_new_for_path)(const char *);
    void *(*file_query_info)(void *, const char *, int, void *, GError **);
    const char *(*file_info_get_content_type)(void *);
    void *(*app_info_get_default_for_type)(const char *, int);
    const char *(*app_info_get_commandline)(void *);
    char *(*file_get_uri)(void *);
    void (*object_unref)(void *);
    void (*error_free)(GError *);
    void (*free)(void *);
};

using rt::syslib::bind;

const Gio *gio() {
    static Gio g{};
    static const Gio *loaded = []() -> const Gio * {
        void *lib = dlopen("libgio-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
        if (lib == nullptr) return nullptr;
        // GLib and GObject come with GIO; dlsym on its handle finds them too. The library is never
        // unloaded: GLib cannot be.
        const bool ok = bind(lib, g.file_new_for_path, "g_file_new_for_path") &&
                        bind(lib, g.file_query_info, "g_file_query_info") &&
                        bind(lib, g.file_info_get_content_type, "g_file_info_get_content_type") &&
                        bind(lib, g.app_info_get_default_for_type, "g_app_info_get_default_for_type") &&
                        bind(lib, g.app_info_get_commandline, "g_app_info_get_commandline") &&
                        bind(lib, g.file_get_uri, "g_file_get_uri") &&
                        bind(lib, g.object_unref, "g_object_unref") &&
                        bind(lib, g.error_free, "g_error_free") && bind(lib, g.free, "g_free");
        return ok ? &g : nullptr;
    }();
    return loaded;
}

}  // namespace

Association defaultApplicationFor(const std::string &path) {
    const Gio *g = gio();
    if (g == nullptr) return {kLaunchNoDesktop, {}, {}};
    Association result;
    void *file = g->file_new_for_path(path.c_str());
    GError *error = nullptr;
    // Content type from the name and, where the name says nothing, from the data.
    void *info = g->file_query_info(file, "standard::content-type", 0, nullptr, &error);
    if (char *uri = g->file_get_uri(file)) {
        result.fileUri = uri;
        g->free(uri);
    }
    g->object_unref(file);
    if (info == nullptr) {
        if (error != nullptr) g->error_free(error);
        return {kLaunchFileNotFound, {}, {}};
    }
    const char *type = g->file_info_get_content_type(info);
    void *app = type != nullptr ? g->app_info_get_default_for_type(type, 0) : nullptr;
    g->object_unref(info);
    if (app == nullptr) return {kLaunchNoAssociation, {}, {}};
    const char *exec = g->app_info_get_commandline(app);
    if (exec != nullptr) result.exec = exec;
    g->object_unref(app);
    if (result.exec.empty()) return {kLaunchNoAssociation, {}, {}};
    return result;
}

std::string runningProgramFolder() {
    std::string buffer(4096, '\0');
    const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= buffer.size()) return {};
    buffer.resize(static_cast<std::size_t>(n));
    const std::size_t slash = buffer.rfind('/');
    return slash == std::string::npos ? std::string() : buffer.substr(0, slash);
}

}  // namespace qel

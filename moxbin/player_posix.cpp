// Playback through GStreamer's playbin, loaded with dlopen on first use: the stand-in declares the
// few types and functions it calls instead of building against the GStreamer headers, so neither
// the build nor a host that never plays needs GStreamer.
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "player.h"

namespace {

// ---- The part of the GStreamer 1.x C ABI used here (stable across 1.x) ----------------------
using gboolean = int;
using GType = std::size_t;
struct GError {
    uint32_t domain;
    int code;
    char *message;
};
struct GstMiniObject {
    GType type;
    int refcount;
    int lockstate;
    unsigned flags;
    void *copy;
    void *dispose;
    void *free;
    unsigned priv_uint;
    void *priv_pointer;
};
struct GstMessage {
    GstMiniObject mini_object;
    unsigned type;  // GstMessageType
};
constexpr unsigned kMessageEos = 1u << 0;
constexpr unsigned kMessageError = 1u << 1;
constexpr int kStateNull = 1;
constexpr int kStatePlaying = 4;
constexpr int kStateChangeFailure = 0;
constexpr uint64_t kClockTimeNone = ~uint64_t{0};

struct Gst {
    gboolean (*init_check)(int *, char ***, GError **);
    void *(*element_factory_make)(const char *, const char *);
    int (*element_set_state)(void *, int);
    void *(*element_get_bus)(void *);
    GstMessage *(*bus_timed_pop_filtered)(void *, uint64_t, unsigned);
    void (*message_parse_error)(GstMessage *, GError **, char **);
    void (*mini_object_unref)(GstMiniObject *);
    void (*object_unref)(void *);
    void *(*object_ref_sink)(void *);
    char *(*filename_to_uri)(const char *, GError **);
    void (*object_set)(void *, const char *, ...);
    void (*error_free)(GError *);
    void (*free)(void *);
};

template <typename F>
bool bind(void *lib, const char *name, F &fn) {
    fn = reinterpret_cast<F>(dlsym(lib, name));
    return fn != nullptr;
}

// The library, loaded and initialised once; nullptr when it is missing (said once on stderr).
const Gst *gst() {
    static Gst g{};
    static const Gst *loaded = [] () -> const Gst * {
        void *lib = dlopen("libgstreamer-1.0.so.0", RTLD_NOW | RTLD_LOCAL);
        if (lib == nullptr) {
            std::fprintf(stderr, "moxbin: GStreamer is not installed (%s)\n", dlerror());
            return nullptr;
        }
        // dlsym on the handle also searches the libraries GStreamer depends on (GLib, GObject).
        const bool ok = bind(lib, "gst_init_check", g.init_check) &&
                        bind(lib, "gst_element_factory_make", g.element_factory_make) &&
                        bind(lib, "gst_element_set_state", g.element_set_state) &&
                        bind(lib, "gst_element_get_bus", g.element_get_bus) &&
                        bind(lib, "gst_bus_timed_pop_filtered", g.bus_timed_pop_filtered) &&
                        bind(lib, "gst_message_parse_error", g.message_parse_error) &&
                        bind(lib, "gst_mini_object_unref", g.mini_object_unref) &&
                        bind(lib, "gst_object_unref", g.object_unref) &&
                        bind(lib, "gst_object_ref_sink", g.object_ref_sink) &&
                        bind(lib, "gst_filename_to_uri", g.filename_to_uri) &&
                        bind(lib, "g_object_set", g.object_set) &&
                        bind(lib, "g_error_free", g.error_free) && bind(lib, "g_free", g.free);
        if (!ok) {
            std::fprintf(stderr, "moxbin: GStreamer lacks %s\n", dlerror());
            return nullptr;  // the library stays loaded: unloading GLib is never safe
        }
        GError *error = nullptr;
        if (!g.init_check(nullptr, nullptr, &error)) {
            std::fprintf(stderr, "moxbin: GStreamer does not start (%s)\n",
                         error != nullptr ? error->message : "?");
            if (error != nullptr) g.error_free(error);
            return nullptr;
        }
        return &g;
    }();
    return loaded;
}

// The sink named by the environment variable, or nullptr for playbin's automatic choice.
void *sinkFromEnvironment(const Gst &g, const char *variable) {
    const char *name = std::getenv(variable);
    if (name == nullptr || *name == '\0') return nullptr;
    void *sink = g.element_factory_make(name, nullptr);
    if (sink == nullptr) std::fprintf(stderr, "moxbin: no GStreamer element \"%s\"\n", name);
    return sink;
}

// Runs on the player's own thread: waits for the end of the stream or an error, then frees the
// pipeline. A failure's reason goes to stderr, since the caller has long returned.
void waitForEnd(const Gst &g, void *pipeline, std::string path, uint64_t limit) {
    void *bus = g.element_get_bus(pipeline);
    GstMessage *message = g.bus_timed_pop_filtered(bus, limit, kMessageEos | kMessageError);
    moxbin::PlayEnd how = moxbin::PlayEnd::Finished;
    if (message == nullptr || message->type != kMessageEos) {
        how = moxbin::PlayEnd::Failed;
        if (message != nullptr) {
            GError *error = nullptr;
            char *debug = nullptr;
            g.message_parse_error(message, &error, &debug);
            std::fprintf(stderr, "moxbin: cannot play %s: %s\n", path.c_str(),
                         error != nullptr ? error->message : "?");
            if (error != nullptr) g.error_free(error);
            g.free(debug);
        }
    }
    if (message != nullptr) g.mini_object_unref(&message->mini_object);
    g.object_unref(bus);
    g.element_set_state(pipeline, kStateNull);
    g.object_unref(pipeline);
    moxbin::playerEnded(how);
}

}  // namespace

namespace moxbin {

bool startPlayer(const std::string &path) {
    const Gst *g = gst();
    if (g == nullptr) return false;
    void *pipeline = g->element_factory_make("playbin", nullptr);
    if (pipeline == nullptr) {
        std::fprintf(stderr, "moxbin: GStreamer has no playbin (gstreamer1.0-plugins-base)\n");
        return false;
    }
    g->object_ref_sink(pipeline);  // owned here, not floating
    GError *error = nullptr;
    char *uri = g->filename_to_uri(path.c_str(), &error);
    if (uri == nullptr) {
        std::fprintf(stderr, "moxbin: cannot name %s: %s\n", path.c_str(),
                     error != nullptr ? error->message : "?");
        if (error != nullptr) g->error_free(error);
        g->object_unref(pipeline);
        return false;
    }
    g->object_set(pipeline, "uri", uri, nullptr);
    g->free(uri);
    // playbin takes ownership of floating sinks.
    if (void *sink = sinkFromEnvironment(*g, "MOXBIN_AUDIO_SINK")) {
        g->object_set(pipeline, "audio-sink", sink, nullptr);
    }
    if (void *sink = sinkFromEnvironment(*g, "MOXBIN_VIDEO_SINK")) {
        g->object_set(pipeline, "video-sink", sink, nullptr);
    }
    // A pipeline that refuses to start has posted its error on the bus already; the bounded wait
    // only guards against one that did not, so that its thread still ends.
    const uint64_t limit = g->element_set_state(pipeline, kStatePlaying) == kStateChangeFailure
                               ? uint64_t{5'000'000'000}
                               : kClockTimeNone;
    try {
        std::thread(waitForEnd, std::cref(*g), pipeline, path, limit).detach();
    } catch (...) {
        g->element_set_state(pipeline, kStateNull);
        g->object_unref(pipeline);
        return false;
    }
    return true;
}

}  // namespace moxbin

// Playback through GStreamer's playbin, loaded with dlopen on first use: the few types and
// functions used are declared here instead of building against the GStreamer headers, so neither
// the build nor a program that never plays needs GStreamer.
#include "moxbin/player.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <mutex>

#include "runtime/system_library.h"

namespace moxbin {
namespace {


// ---- The part of the GStreamer 1.x C ABI used here (stable across 1.x) ----------------------
using gboolean = int;
using GType = std::size_t;
// GLib's GError layout; only `message` is read, for failure reasons.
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
// A GstMessage starts with its mini-object header, so `type` can be read in place. The message is
// released through `mini_object`.
struct GstMessage {
    GstMiniObject mini_object;
    unsigned type;  // GstMessageType
};
// GstMessageType bits, used as the filter mask of bus_timed_pop_filtered.
constexpr unsigned kMessageEos = 1u << 0;
constexpr unsigned kMessageError = 1u << 1;
// GstState values and the GstStateChangeReturn failure value.
constexpr int kStateNull = 1;
constexpr int kStatePlaying = 4;
constexpr int kStateChangeFailure = 0;
// GST_CLOCK_TIME_NONE: a bus wait with this limit has no time limit.
constexpr uint64_t kClockTimeNone = ~uint64_t{0};

// Function pointers bound from libgstreamer. loaded() fills them once, and every player call then
// reads them without a lock.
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
    int (*element_get_state)(void *, int *, int *, uint64_t);
    gboolean (*element_seek)(void *, double, int, int, int, int64_t, int, int64_t);
    void (*set_window_handle)(void *, uintptr_t);  // from libgstvideo; nullptr without it
};

using rt::syslib::bind;

// gst is non-null exactly when every needed function is bound, GStreamer has started and a playbin
// can be made.
struct Loaded {
    const Gst *gst = nullptr;
    std::string why;  // when gst is nullptr
};

// The library, loaded and initialised once. It is never unloaded: GLib cannot be.
const Loaded &loaded() {
    // Static, so the pointer kept in `result` stays valid for the life of the process.
    static Gst g{};
    // A function-local static is initialised once even when threads call at the same time: the
    // first caller loads the library and the others wait for it.
    static const Loaded result = []() {
        Loaded r;
        void *lib = dlopen("libgstreamer-1.0.so.0", RTLD_NOW | RTLD_LOCAL);
        if (lib == nullptr) {
            r.why = "GStreamer (libgstreamer-1.0.so.0) is not installed";
            return r;
        }
        // dlsym on the handle also searches the libraries GStreamer depends on (GLib, GObject).
        const bool ok = bind(lib, g.init_check, "gst_init_check") &&
                        bind(lib, g.element_factory_make, "gst_element_factory_make") &&
                        bind(lib, g.element_set_state, "gst_element_set_state") &&
                        bind(lib, g.element_get_bus, "gst_element_get_bus") &&
                        bind(lib, g.bus_timed_pop_filtered, "gst_bus_timed_pop_filtered") &&
                        bind(lib, g.message_parse_error, "gst_message_parse_error") &&
                        bind(lib, g.mini_object_unref, "gst_mini_object_unref") &&
                        bind(lib, g.object_unref, "gst_object_unref") &&
                        bind(lib, g.object_ref_sink, "gst_object_ref_sink") &&
                        bind(lib, g.filename_to_uri, "gst_filename_to_uri") &&
                        bind(lib, g.object_set, "g_object_set") &&
                        bind(lib, g.error_free, "g_error_free") && bind(lib, g.free, "g_free");
        // The video device functions are required as well. A library lacking them makes even plain
        // playback unavailable.
        const bool videoOk = bind(lib, g.element_get_state, "gst_element_get_state") &&
                             bind(lib, g.element_seek, "gst_element_seek");
        if (!ok || !videoOk) {
            r.why = "GStreamer lacks a function this program needs";
            return r;
        }
        GError *error = nullptr;
        // On failure init_check may fill `error`; its message becomes the reason, and the error is
        // then freed.
        if (!g.init_check(nullptr, nullptr, &error)) {
            r.why = std::string("GStreamer does not start: ") +
                    (error != nullptr ? error->message : "no reason given");
            if (error != nullptr) g.error_free(error);
            return r;
        }
        // playbin comes with gstreamer1.0-plugins-base; without it nothing can play.
        void *probe = g.element_factory_make("playbin", nullptr);
        // playbin is probed once here, so a missing plugin is reported as unavailable before any
        // play starts.
        if (probe == nullptr) {
            r.why = "GStreamer has no playbin element (gstreamer1.0-plugins-base)";
            return r;
        }
        // The probe is returned floating: ref_sink takes ownership and unref then destroys it.
        g.object_unref(g.object_ref_sink(probe));
        // Rendering into a window of the caller needs GStreamer's video library (plugins-base).
        if (void *video = dlopen("libgstvideo-1.0.so.0", RTLD_NOW | RTLD_LOCAL)) {
            // If libgstvideo is missing or lacks the symbol, set_window_handle stays nullptr; only
            // openVideo depends on it.
            bind(video, g.set_window_handle, "gst_video_overlay_set_window_handle");
        }
        r.gst = &g;
        return r;
    }();
    return result;
}

// Shared by every playing thread, hence atomic; playCounts reads them.
std::atomic<int64_t> finishedPlays{0};
std::atomic<int64_t> failedPlays{0};

// The sink named by the environment variable, or nullptr for playbin's automatic choice.
void *sinkFromEnvironment(const Gst &g, const char *variable) {
    const char *name = std::getenv(variable);
    if (name == nullptr || *name == '\0') return nullptr;
    // A name that no element factory knows also gives nullptr, so playbin keeps its automatic
    // sink.
    return g.element_factory_make(name, nullptr);
}

std::string errorText(GError *error) {
    return error != nullptr && error->message != nullptr ? error->message : "no reason given";
}

// Every Failed result of playToEnd passes through here, so failedPlays counts each failure once.
// Unavailable results are not counted.
PlayResult failed(std::string *why, std::string text) {
    ++failedPlays;
    if (why != nullptr) *why = std::move(text);
    return PlayResult::Failed;
}

}  // namespace

bool mediaPlayerAvailable(std::string *why) {
    const Loaded &l = loaded();
    if (l.gst == nullptr && why != nullptr) *why = l.why;
    return l.gst != nullptr;
}

// Blocks the calling thread until end of stream, an error or a start timeout.
PlayResult playToEnd(const std::string &path, std::string *why) {
    const Loaded &l = loaded();
    if (l.gst == nullptr) {
        if (why != nullptr) *why = l.why;
        return PlayResult::Unavailable;
    }
    const Gst &g = *l.gst;
    void *pipeline = g.element_factory_make("playbin", nullptr);
    if (pipeline == nullptr) return failed(why, "no playbin element");
    g.object_ref_sink(pipeline);  // owned here, not floating
    GError *error = nullptr;
    // Turns the path into a file URI; an empty path fails here, and the GError's message becomes
    // the reason.
    char *uri = g.filename_to_uri(path.c_str(), &error);
    if (uri == nullptr) {
        std::string text = errorText(error);
        if (error != nullptr) g.error_free(error);
        g.object_unref(pipeline);
        return failed(why, text);
    }
    g.object_set(pipeline, "uri", uri, nullptr);
    g.free(uri);
    // playbin takes the floating sinks over.
    if (void *sink = sinkFromEnvironment(g, "QEL_AUDIO_SINK")) {
        g.object_set(pipeline, "audio-sink", sink, nullptr);
    }
    if (void *sink = sinkFromEnvironment(g, "QEL_VIDEO_SINK")) {
        g.object_set(pipeline, "video-sink", sink, nullptr);
    }
    // A pipeline that refuses to start has posted its error on the bus already; the bounded wait
    // only guards against one that did not.
    const uint64_t limit = g.element_set_state(pipeline, kStatePlaying) == kStateChangeFailure
                               ? uint64_t{5'000'000'000}
                               : kClockTimeNone;
    void *bus = g.element_get_bus(pipeline);
    GstMessage *message = g.bus_timed_pop_filtered(bus, limit, kMessageEos | kMessageError);
    std::string text = "the pipeline did not start";
    // A null message means the capped wait ran out; the reason then stays "the pipeline did not
    // start".
    const bool finished = message != nullptr && message->type == kMessageEos;
    if (message != nullptr && !finished) {
        GError *playError = nullptr;
        char *debug = nullptr;
        g.message_parse_error(message, &playError, &debug);
        text = errorText(playError);
        if (playError != nullptr) g.error_free(playError);
        g.free(debug);
    }
    // Teardown order: release the message and the bus first, then set the pipeline to NULL so it
    // stops streaming, and only then drop its last reference.
    if (message != nullptr) g.mini_object_unref(&message->mini_object);
    g.object_unref(bus);
    g.element_set_state(pipeline, kStateNull);
    g.object_unref(pipeline);
    if (!finished) return failed(why, text);
    ++finishedPlays;
    return PlayResult::Finished;
}

namespace {

// More GStreamer enum values (GstState, GstFormat, GstSeekFlags, GstSeekType), used by the video
// devices.
constexpr int kStatePaused = 3;
constexpr int kFormatTime = 3;
constexpr int kSeekFlush = 1 << 0;
constexpr int kSeekAccurate = 1 << 1;
constexpr int kSeekTypeNone = 0;
constexpr int kSeekTypeSet = 1;
constexpr uint64_t kOpenLimit = 20'000'000'000;  // ns: a file that does not preroll by then fails

// Open devices: each device number maps to the pipeline reference it owns. `last` is the most
// recently issued number, and `mutex` guards the whole struct.
struct Videos {
    std::mutex mutex;
    std::map<int32_t, void *> pipelines;
    int32_t last = 0;
};

Videos &videos() {
    static Videos v;
    return v;
}

// Setting the state to NULL before unref stops the pipeline's threads; closeVideo relies on this
// to wait until the pipeline has stopped.
void freePipeline(const Gst &g, void *pipeline) {
    g.element_set_state(pipeline, kStateNull);
    g.object_unref(pipeline);
}

}  // namespace

int32_t openVideo(const std::string &path, uintptr_t window, std::string *why) {
    const Loaded &l = loaded();
    if (l.gst == nullptr) {
        if (why != nullptr) *why = l.why;
        return 0;
    }
    const Gst &g = *l.gst;
    if (g.set_window_handle == nullptr) {
        if (why != nullptr) *why = "GStreamer's video library (libgstvideo-1.0.so.0) is missing";
        return 0;
    }
    // An X11 sink: only X11 (and XWayland) lets another program's window be drawn into.
    const char *sinkName = std::getenv("QEL_VIDEO_WINDOW_SINK");
    const bool named = sinkName != nullptr && *sinkName != '\0';
    void *sink = g.element_factory_make(named ? sinkName : "ximagesink", nullptr);
    if (sink == nullptr) {
        if (why != nullptr) *why = "no X11 video sink (gstreamer1.0-x)";
        return 0;
    }
    // The window is set on the sink before playbin takes the sink over.
    g.set_window_handle(sink, window);
    void *pipeline = g.element_factory_make("playbin", nullptr);
    if (pipeline == nullptr) {
        // The sink is still floating here: ref_sink then unref frees it.
        g.object_unref(g.object_ref_sink(sink));
        return 0;
    }
    g.object_ref_sink(pipeline);
    g.object_set(pipeline, "video-sink", sink, nullptr);
    if (void *audio = sinkFromEnvironment(g, "QEL_AUDIO_SINK")) {
        g.object_set(pipeline, "audio-sink", audio, nullptr);
    }
    GError *error = nullptr;
    char *uri = g.filename_to_uri(path.c_str(), &error);
    if (uri == nullptr) {
        if (why != nullptr) *why = errorText(error);
        if (error != nullptr) g.error_free(error);
        g.object_unref(pipeline);
        return 0;
    }
    g.object_set(pipeline, "uri", uri, nullptr);
    g.free(uri);
    // Opened means prerolled: the file is there, its format known, the window reachable.
    int state = 0;
    // element_get_state waits up to kOpenLimit for the asynchronous change to PAUSED. Only a
    // pipeline that is actually PAUSED becomes a device.
    if (g.element_set_state(pipeline, kStatePaused) == kStateChangeFailure ||
        g.element_get_state(pipeline, &state, nullptr, kOpenLimit) == kStateChangeFailure ||
        state != kStatePaused) {
        if (why != nullptr) *why = "the file cannot be opened as a video";
        freePipeline(g, pipeline);
        return 0;
    }
    Videos &v = videos();
    std::lock_guard lock(v.mutex);
    // Numbers wrap after INT32_MAX, and numbers still in use are skipped. Example: if last is 3
    // and devices 4 and 5 are open, the new device is 6 and last becomes 6.
    if (v.last == INT32_MAX) v.last = 0;
    int32_t device = v.last + 1;
    while (v.pipelines.count(device) != 0) ++device;
    v.last = device;
    v.pipelines[device] = pipeline;
    return device;
}

int32_t playVideo(int32_t device, uint32_t fromMs, uint32_t toMs) {
    const Loaded &l = loaded();
    Videos &v = videos();
    std::lock_guard lock(v.mutex);
    const auto it = v.pipelines.find(device);
    // The lookup and the use of the pipeline both happen under the lock, so closeVideo cannot free
    // it in between.
    if (l.gst == nullptr || it == v.pipelines.end()) return kVideoInvalidDevice;
    const Gst &g = *l.gst;
    // With both times zero there is no seek: playing resumes from the current position, which is
    // the first frame after openVideo.
    if (fromMs != 0 || toMs != 0) {
        // Nanoseconds per millisecond. Widening to int64_t first avoids uint32 overflow: fromMs
        // 1500 becomes 1'500'000'000 ns.
        const int64_t ms = 1'000'000;
        if (!g.element_seek(it->second, 1.0, kFormatTime, kSeekFlush | kSeekAccurate,
                            fromMs != 0 ? kSeekTypeSet : kSeekTypeNone, int64_t{fromMs} * ms,
                            toMs != 0 ? kSeekTypeSet : kSeekTypeNone, int64_t{toMs} * ms)) {
            return kVideoFailed;
        }
    }
    return g.element_set_state(it->second, kStatePlaying) == kStateChangeFailure ? kVideoFailed : kVideoDone;
}

int32_t closeVideo(int32_t device) {
    const Loaded &l = loaded();
    void *pipeline = nullptr;
    {
        Videos &v = videos();
        std::lock_guard lock(v.mutex);
        const auto it = v.pipelines.find(device);
        // The pipeline is removed under the lock, so a second close of the same number gets
        // kVideoInvalidDevice.
        if (l.gst == nullptr || it == v.pipelines.end()) return kVideoInvalidDevice;
        pipeline = it->second;
        v.pipelines.erase(it);
    }
    // The pipeline is freed outside the lock, so other devices' calls are not held up while this
    // one stops.
    freePipeline(*l.gst, pipeline);  // waits until the pipeline has stopped
    return kVideoDone;
}

// The two counters are loaded separately, so together they are not a single snapshot.
PlayCounts playCounts() { return {finishedPlays.load(), failedPlays.load()}; }

}  // namespace moxbin

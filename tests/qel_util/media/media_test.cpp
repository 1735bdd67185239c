/*
 * Tests the media exports against files each test writes itself. It covers which names count as
 * pictures or videos, whether a named file is present for a given kind, and placeholder picture
 * names padded with blanks. It also covers how cue names map to numbers and which file a cue
 * number resolves to. MediaFiles gives each test a fresh folder. Sounds builds on it: it points
 * the sound folder, the freedesktop data folders and a GStreamer fakesink at that folder, so
 * sounds play through a real pipeline without a sound card and cues find only the files the test
 * wrote. Play results are read from the player's finished and failed counts. Messages, which are
 * raised on the playing thread, are caught by a hook that records them under a lock.
 */
#include "qel_util/media/media.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "moxbin_player.h"
#include "qel/media.h"
#include "runtime/message.h"

namespace fs = std::filesystem;

namespace {

// The exports take an int32_t length. Every name in these tests is short, so the narrowing cast
// keeps the full length.
int32_t len(std::string_view s) { return static_cast<int32_t>(s.size()); }

// One name with the expected result of each extension check: 1 when the name counts, 0 when it
// does not.
struct NameCase {
    const char *name;
    uint8_t picture;
    uint8_t video;
};

TEST(MediaNames, ExtensionLists) {
    // By these rows, the extension is matched without regard to case and after trailing blanks are
    // dropped ("x.TIFF   "). It must be the last one ("photo.jpeg.txt" gives 0). A name that is
    // only the extension (".jpg") gives 0, mp3 counts as neither, and wma and aiff count as video.
    const NameCase cases[] = {
        {"PHOTO.JPEG", 1, 0}, {"a.jpg", 1, 0},     {".jpg", 0, 0},      {"clip.mp3", 0, 0},
        {"film.mpv2", 0, 1},  {"song.wma", 0, 1},  {"x.TIFF   ", 1, 0}, {"scan.jfif", 1, 0},
        {"a.aiff", 0, 1},     {"b.aif", 0, 1},     {"movie.avi", 0, 1}, {"", 0, 0},
        {"abcd", 0, 0},       {"x.bmpx", 0, 0},    {"photo.jpeg.txt", 0, 0},
        // Tails that straddle two list entries are no extensions.
        {"xp .d", 0, 0},      {"ab .jp", 0, 0},    {"xjpe .", 0, 0},
    };
    // Both checks run on every name, and the streamed name tells which row failed.
    for (const NameCase &c : cases) {
        EXPECT_EQ(QEL_ESTUNEIMAGE(c.name, len(c.name)), c.picture) << c.name;
        EXPECT_EQ(QEL_ESTUNVIDEO(c.name, len(c.name)), c.video) << c.name;
    }
}

// The folder name joins gtest's random seed with the test name, so no two tests of one run share a
// folder.
class MediaFiles : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("qel_media_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears anything left by an earlier run with the same seed and test name before the
        // folder is made.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    // Writes in binary so that bytes such as the generated WAV reach the disk unchanged, and
    // returns the full path for the export under test.
    std::string make(const std::string &name, const std::string &content = "x") {
        const fs::path p = dir_ / name;
        std::ofstream(p, std::ios::binary) << content;
        return p.string();
    }
    fs::path dir_;
};

// By these rows, kind 1 finds the PNG but not the .avi, while kinds 2 and 0 both find the .avi.
// Blank names give BLANK rather than MISSING.
TEST_F(MediaFiles, PresenceCheck) {
    const std::string movie = make("movie.avi");
    const std::string upperPicture = make("Shot.PNG");
    // A folder with a video extension: only a regular file is expected to count as found.
    fs::create_directories(dir_ / "folder.avi");
    const struct {
        std::string name;
        int16_t kind;
        uint8_t expected;
    } cases[] = {
        {movie, 1, QEL_MEDIA_MISSING},
        {movie, 2, QEL_MEDIA_FOUND},
        {movie + "   ", 0, QEL_MEDIA_FOUND},
        {"", 1, QEL_MEDIA_BLANK},
        {"    ", 2, QEL_MEDIA_BLANK},
        {(dir_ / "none.avi").string(), 2, QEL_MEDIA_MISSING},
        {upperPicture, 1, QEL_MEDIA_FOUND},
        // The name as given: a lower-cased name is another file here.
        {(dir_ / "shot.png").string(), 1, QEL_MEDIA_MISSING},
        {(dir_ / "folder.avi").string(), 2, QEL_MEDIA_MISSING},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(QEL_EXISTE_PHOTOVIDEO(c.name.data(), len(c.name), c.kind), c.expected)
            << c.name << " kind " << c.kind;
    }
}

// Every call returns 255 and fills the buffer with a blank-padded path. Reason 3 gives the Pasphot
// picture and reason 2 the Invalid picture with the number, even a negative one. Reasons 0 and 1
// give only blanks.
TEST(MediaNames, PlaceholderPictures) {
    const struct {
        int32_t number;
        int32_t reason;
        std::string expected;
    } cases[] = {
        {1, 3, "~C:\\qel\\images\\bmp\\Pasphot_1.bmp"},
        {42, 2, "~C:\\qel\\images\\bmp\\Invalid_42.bmp"},
        {-5, 2, "~C:\\qel\\images\\bmp\\Invalid_-5.bmp"},
        {1, 1, ""},
        {1, 0, ""},
    };
    for (const auto &c : cases) {
        // 300 bytes leave room for the 255 characters and a terminating zero.
        char out[300];
        EXPECT_EQ(QEL_PHOTO_NON_DISPONIBLE(c.number, c.reason, out, sizeof out), 255);
        std::string padded = c.expected;
        // The expected text is padded with blanks to 255, the same way the export pads it.
        padded.resize(255, ' ');
        EXPECT_EQ(std::string(out), padded);
    }
    // With a 10-byte buffer the output is cut to 9 characters plus a zero ("~C:\qel\i" is nine),
    // yet the return value is still 255.
    char small[10];
    EXPECT_EQ(QEL_PHOTO_NON_DISPONIBLE(1, 3, small, sizeof small), 255);
    EXPECT_STREQ(small, "~C:\\qel\\i");
}

// S01 to S15 map to 7001 to 7015, in either case and after trailing blanks are trimmed. S00, S16
// and one-digit S1 are rejected. "picture" maps to 7016, and the WAV: names, in any case, map to
// 3001 to 3005. A bare "WAV:" and a path give no number.
TEST(MediaNames, CueNumbers) {
    const struct {
        const char *text;
        std::optional<int32_t> number;
    } cases[] = {
        {"S01", 7001}, {"s15", 7015},         {"S07  ", 7007},        {"S00", std::nullopt},
        {"S16", std::nullopt},                {"S1", std::nullopt},   {"picture", 7016},
        {"wav:error", 3002},                  {"WAV:WARN", 3001},     {"Wav:Buzzer", 3003},
        {"WAV:IMRCV", 3004},                  {"WAV:WARNHIST", 3005}, {"WAV:", std::nullopt},
        {"/tmp/S01", std::nullopt},
    };
    for (const auto &c : cases) EXPECT_EQ(qel::cueNumber(c.text), c.number) << c.text;
}

// ---- Sounds through a real GStreamer pipeline to a sink that needs no sound card --------------

void put16(std::string &s, uint16_t v) {
    // Little-endian, low byte first, as RIFF headers store their fields.
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>(v >> 8);
}
void put32(std::string &s, uint32_t v) {
    put16(s, static_cast<uint16_t>(v & 0xFFFF));
    put16(s, static_cast<uint16_t>(v >> 16));
}

// A twentieth of a second of a square wave, 8 kHz, 16-bit mono.
std::string wav() {
    const uint32_t samples = 400;
    std::string s = "RIFF";
    // The RIFF size counts what follows it: the 36 header bytes after this field plus 800 data
    // bytes, 836 in all.
    put32(s, 36 + samples * 2);
    s += "WAVEfmt ";
    // A 16-byte PCM fmt chunk: format 1, one channel, 8000 Hz, a byte rate of 8000 × 2 = 16000,
    // two-byte frames and 16 bits per sample.
    put32(s, 16);
    put16(s, 1);
    put16(s, 1);
    put32(s, 8000);
    put32(s, 16000);
    put16(s, 2);
    put16(s, 16);
    s += "data";
    put32(s, samples * 2);
    // The sample flips every 10 samples between 0x2000 and 0xE000, which are positive and negative
    // as signed 16-bit. That is a 20-sample period, a 400 Hz square wave at 8 kHz.
    for (uint32_t i = 0; i < samples; ++i) put16(s, (i / 10) % 2 ? 0x2000 : 0xE000);
    return s;
}

// Messages arrive on the cue's own thread: recorded under a lock.
class ThreadSafeRecorder {
public:
    ThreadSafeRecorder() {
        // Every message gets the answer Ok, so the code that raised it goes on. The hook it
        // replaces is kept and put back by the destructor.
        previous_ = rt::setMessageHook([this](const rt::Message &m) {
            std::lock_guard lock(mutex_);
            messages_.push_back(m);
            changed_.notify_all();
            return rt::Answer::Ok;
        });
    }
    ~ThreadSafeRecorder() { rt::setMessageHook(std::move(previous_)); }
    std::vector<rt::Message> waitFor(std::size_t count) {
        std::unique_lock lock(mutex_);
        // Waits at most 60 seconds. It returns whatever has arrived even when fewer than count
        // messages came, so the caller's size assertion shows the shortfall.
        changed_.wait_for(lock, std::chrono::seconds(60), [&] { return messages_.size() >= count; });
        return messages_;
    }
    std::vector<rt::Message> now() {
        std::lock_guard lock(mutex_);
        return messages_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<rt::Message> messages_;
    rt::MessageHook previous_;
};

// The plays of this process's one player, Moxbin's.
struct PlayCounts {
    int64_t finished = 0;
    int64_t failed = 0;
};
PlayCounts playCounts() {
    PlayCounts c;
    // Both counts come from the player in one call. They cover every play in this process, so
    // tests compare against a value taken before they start.
    MoxbinPlayCounts(&c.finished, &c.failed);
    return c;
}

// Waits (bounded) until `finished` plays have ended in this process.
PlayCounts waitForPlays(int64_t finished, int64_t failed) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    PlayCounts c = playCounts();
    // Polls every 10 ms for at most 60 seconds. It returns the last counts even on timeout, so the
    // caller's exact comparison reports what happened, including any extra plays.
    while ((c.finished < finished || c.failed < failed) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        c = playCounts();
    }
    return c;
}

class Sounds : public MediaFiles {
protected:
    void SetUp() override {
        MediaFiles::SetUp();
        // fakesink takes the decoded sound, so the pipeline runs to the end without a sound card.
        setenv("QEL_AUDIO_SINK", "fakesink", 1);
        setenv("QEL_SOUNDS_DIR", dir_.c_str(), 1);
        setenv("XDG_DATA_DIRS", (dir_ / "no-theme").c_str(), 1);  // no sound theme to fall back on
        setenv("XDG_DATA_HOME", (dir_ / "home").c_str(), 1);
        char why[1024] = "";
        // The player fills why when it cannot run, and the assertion prints it.
        ASSERT_EQ(MoxbinPlayerAvailable(why, sizeof why), 1) << why;
    }
};

TEST_F(Sounds, CueAndFilePlayToTheEnd) {
    // "wav:error" maps to cue 3002, so this file in the sound folder is what the cue plays.
    make("3002.wav", wav());
    const std::string file = make("Beep With Blanks.WAV", wav());
    const PlayCounts before = playCounts();
    ThreadSafeRecorder messages;
    EXPECT_EQ(QEL_EXECUTE_PLAY_SOUND_SHARE(0, "wav:error", 9), 1);
    const std::string padded = file + "  ";
    // A full path with an upper-case extension, blanks in the name and blank padding still plays,
    // and returns 1 for started.
    EXPECT_EQ(QEL_EXECUTE_PLAY_SOUND_SHARE(0, padded.data(), len(padded)), 1);
    // Both plays run on their own threads. The test waits for two more finished plays than before,
    // and any failure would show as a changed failed count.
    const PlayCounts after = waitForPlays(before.finished + 2, before.failed);
    EXPECT_EQ(after.finished, before.finished + 2);
    EXPECT_EQ(after.failed, before.failed);
    EXPECT_TRUE(messages.now().empty());
}

TEST_F(Sounds, CueWithoutFileSaysSoOnItsThread) {
    ThreadSafeRecorder messages;
    // S05 is cue 7005. No 7005.wav exists and no theme folder exists, so the start succeeds and
    // the failure arrives later from the playing thread.
    EXPECT_EQ(QEL_EXECUTE_PLAY_SOUND_SHARE(0, "S05", 3), 1);  // started: the thread reports
    const std::vector<rt::Message> seen = messages.waitFor(1);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].text, "No such file or directory: 7005.wav \"FindResource\"");
    EXPECT_EQ(seen[0].caption, "Erreur");
    EXPECT_EQ(seen[0].icon, rt::Icon::Information);
}

TEST_F(Sounds, NothingToPlayGivesZeroWithoutMessage) {
    const std::string lowerOnly = make("tone.wav", wav());
    ThreadSafeRecorder messages;
    const std::string upper = (dir_ / "TONE.WAV").string();  // another name here
    // Returns 0 with no message for each of these: empty, all blanks, a name that differs only in
    // case, a missing file, and a folder.
    for (const std::string &text : {std::string(), std::string("   "), upper,
                                     (dir_ / "none.wav").string(), dir_.string()}) {
        EXPECT_EQ(QEL_EXECUTE_PLAY_SOUND_SHARE(0, text.data(), len(text)), 0) << text;
    }
    EXPECT_TRUE(messages.now().empty());
}

TEST_F(Sounds, CueFolderOrderAndThemeFallback) {
    // The theme's event for a WAV: cue when no folder has its number.
    const fs::path theme = dir_ / "share" / "sounds" / "freedesktop" / "stereo";
    fs::create_directories(theme);
    std::ofstream(theme / "bell.oga") << "x";
    // XDG_DATA_DIRS becomes "<dir>/none:<dir>/share". The first entry does not exist, so the
    // lookup must move on to the second to find the theme.
    setenv("XDG_DATA_DIRS", (dir_ / "none:").string().append((dir_ / "share").string()).c_str(), 1);
    EXPECT_EQ(qel::cueFile(3003), (theme / "bell.oga").string());
    EXPECT_EQ(qel::cueFile(7003), std::nullopt);  // S03 has no theme event
    // Once the sound folder holds 3003.wav, that file wins over the theme's bell.
    const std::string own = make("3003.wav", wav());
    EXPECT_EQ(qel::cueFile(3003), own);
    // The test's sound folder comes first in the search order.
    EXPECT_EQ(qel::cueFolders().front(), dir_.string());
}

}  // namespace

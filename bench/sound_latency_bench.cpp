// sound_latency_bench: the time from QEL_EXECUTE_PLAY_SOUND_SHARE to the first audio buffer
// reaching the sink. The sink is GStreamer's fdsink (QEL_AUDIO_SINK=fdsink), which writes each
// buffer it receives to standard output; standard output is a pipe here, so the first byte in the
// pipe is the moment the first buffer reached the sink. A cue ("S01", its file found through
// QEL_SOUNDS_DIR) and a sound file by name are timed, 20 rounds each, one sound at a time.
//
//   sound_latency_bench [rounds]
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "qel/media.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

int gOut = -1;  // the real standard output, for the results

[[noreturn]] void refuse(const std::string &why) {
    dprintf(gOut >= 0 ? gOut : 2, "sound_latency_bench: refused: %s\n", why.c_str());
    std::exit(1);
}

// 0.2 s of a 440 Hz tone, 16-bit mono PCM at 44.1 kHz.
void writeWav(const fs::path &p) {
    const uint32_t rate = 44100, samples = rate / 5;
    std::ofstream out(p, std::ios::binary);
    auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char *>(&v), 4); };
    auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char *>(&v), 2); };
    out.write("RIFF", 4);
    u32(36 + samples * 2);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(1);
    u32(rate);
    u32(rate * 2);
    u16(2);
    u16(16);
    out.write("data", 4);
    u32(samples * 2);
    for (uint32_t i = 0; i < samples; ++i)
        u16(static_cast<uint16_t>(static_cast<int16_t>(8000 * std::sin(2 * 3.14159265 * 440 * i / rate))));
}

// Reads what waits in the pipe until it has been quiet for `quiet`.
void drain(int fd, std::chrono::milliseconds quiet) {
    char buffer[65536];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(quiet.count())) <= 0) return;
        if (::read(fd, buffer, sizeof buffer) <= 0) return;
    }
}

std::vector<double> time(int pipeRead, const std::string &text, int rounds) {
    std::vector<double> ms;
    for (int i = 0; i < rounds; ++i) {
        drain(pipeRead, std::chrono::milliseconds(400));  // the previous sound has ended
        const auto start = Clock::now();
        if (QEL_EXECUTE_PLAY_SOUND_SHARE(0, text.data(), static_cast<int32_t>(text.size())) != 1)
            refuse("\"" + text + "\" did not start playing");
        pollfd p{pipeRead, POLLIN, 0};
        if (::poll(&p, 1, 5000) != 1) refuse("no audio reached the sink within 5 s for \"" + text + "\"");
        const double took = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (!(took > 0)) refuse("a time that cannot be");
        ms.push_back(took);
    }
    return ms;
}

double percentile(std::vector<double> v, double q) {
    std::sort(v.begin(), v.end());
    return v[static_cast<size_t>(std::lround(q * static_cast<double>(v.size() - 1)))];
}

}  // namespace

int main(int argc, char **argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 20;
    if (rounds < 1) return 2;
    char pattern[] = "/tmp/sound-latency-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    const fs::path dir = pattern;
    writeWav(dir / "7001.wav");
    writeWav(dir / "tone.wav");
    setenv("QEL_SOUNDS_DIR", dir.c_str(), 1);
    setenv("QEL_AUDIO_SINK", "fdsink", 1);

    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return 1;
    gOut = ::dup(STDOUT_FILENO);
    ::dup2(fds[1], STDOUT_FILENO);  // where fdsink writes the buffers it gets

    const auto cue = time(fds[0], "S01", rounds);
    const auto file = time(fds[0], (dir / "tone.wav").string(), rounds);
    drain(fds[0], std::chrono::milliseconds(400));
    fs::remove_all(dir);

    dprintf(gOut, "%d rounds each, from the call to the first audio buffer at the sink:\n", rounds);
    dprintf(gOut, "  cue S01 (7001.wav)   median %6.1f ms   90th percentile %6.1f ms   worst %6.1f ms\n",
            percentile(cue, 0.5), percentile(cue, 0.9), percentile(cue, 1.0));
    dprintf(gOut, "  sound file by name   median %6.1f ms   90th percentile %6.1f ms   worst %6.1f ms\n",
            percentile(file, 0.5), percentile(file, 0.9), percentile(file, 1.0));
    std::_Exit(0);  // cue threads may still hold the player: nothing left to tidy for the system
}

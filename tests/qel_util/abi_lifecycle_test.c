/* A C host sees the lifecycle reach Moxbin once each way, and QEL_PLAY reach a real GStreamer
 * pipeline: a WAV file written here plays to the end (the audio sink is GStreamer's fakesink,
 * chosen through QEL_AUDIO_SINK, so no sound card is needed); a missing file starts a player
 * that fails. Each process has one lifecycle, so this host is a program of its own. */
#define _GNU_SOURCE
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "moxbin.h"
#include "qel/media.h"

#include "tests/qel_util/c_check.h"

static void put16(FILE *f, uint16_t v) {
    fputc(v & 0xFF, f);
    fputc(v >> 8, f);
}
static void put32(FILE *f, uint32_t v) {
    put16(f, (uint16_t)(v & 0xFFFF));
    put16(f, (uint16_t)(v >> 16));
}

/* A tenth of a second of a square wave, 8 kHz, 16-bit mono. */
static int writeWav(const char *path) {
    FILE *f = fopen(path, "wb");
    if (f == NULL) return 0;
    const uint32_t samples = 800;
    fwrite("RIFF", 1, 4, f);
    put32(f, 36 + samples * 2);
    fwrite("WAVEfmt ", 1, 8, f);
    put32(f, 16);
    put16(f, 1);        /* PCM */
    put16(f, 1);        /* mono */
    put32(f, 8000);     /* sample rate */
    put32(f, 16000);    /* bytes per second */
    put16(f, 2);        /* block align */
    put16(f, 16);       /* bits */
    fwrite("data", 1, 4, f);
    put32(f, samples * 2);
    for (uint32_t i = 0; i < samples; ++i) put16(f, (i / 10) % 2 ? 0x2000 : 0xE000);
    return fclose(f) == 0;
}

int main(void) {
    int errorManager = 0, iniManager = 0, other = 0;
    MoxbinState s;

    /* Kill before init still reaches Moxbin; init after kill still passes the first references. */
    QEL_UTIL_KILL();
    QEL_UTIL_INIT(&errorManager, &iniManager);
    QEL_UTIL_INIT(&other, &other);
    QEL_UTIL_KILL();
    MoxbinGetState(&s);
    CHECK(s.initCalls == 1);
    CHECK(s.killCalls == 1);
    CHECK(s.errorManager == &errorManager);
    CHECK(s.iniManager == &iniManager);

    char dir[] = "/tmp/qel_play_XXXXXX";
    CHECK(mkdtemp(dir) != NULL);
    char wav[128], missing[128];
    snprintf(wav, sizeof wav, "%s/cue with blanks.wav   ", dir); /* trailing blanks are padding */
    snprintf(missing, sizeof missing, "%s/none.wav", dir);
    {
        char onDisk[128];
        snprintf(onDisk, sizeof onDisk, "%s/cue with blanks.wav", dir);
        CHECK(writeWav(onDisk));
    }
    setenv("QEL_AUDIO_SINK", "fakesink", 1);

    QEL_PLAY(wav, (int32_t)strlen(wav), 0);
    CHECK(MoxbinWaitIdle(30000) == 1);
    MoxbinGetState(&s);
    CHECK(s.playsStarted == 1);
    CHECK(s.playsFinished == 1);
    CHECK(s.playsFailed == 0);

    QEL_PLAY(missing, (int32_t)strlen(missing), 7);
    CHECK(MoxbinWaitIdle(30000) == 1);
    MoxbinGetState(&s);
    CHECK(s.playsStarted == 2);
    CHECK(s.playsFinished == 1);
    CHECK(s.playsFailed == 1);

    /* Nothing to play: no player at all. */
    QEL_PLAY("   ", 3, 0);
    QEL_PLAY(NULL, 0, 0);
    MoxbinGetState(&s);
    CHECK(s.playsStarted == 2);

    char cmd[160];
    snprintf(cmd, sizeof cmd, "rm -rf '%s'", dir);
    CHECK(system(cmd) == 0);
    return failures == 0 ? 0 : 1;
}

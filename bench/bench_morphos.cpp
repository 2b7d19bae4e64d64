// The MorphOS program's per-frame clock reading and the audio process's work per
// buffer (decode and byte swap), against the 92.9 ms each buffer plays.
#include <benchmark/benchmark.h>

#include <string>

#include "morphos/audio.h"
#include "morphos/timer.h"

static void BM_TimerMs(benchmark::State& state) {
    TIMER_UNIT_INIT();
    for (auto _ : state) benchmark::DoNotOptimize(TIMER_MS());
    TIMER_UNIT_FINAL();
}
BENCHMARK(BM_TimerMs);

static bool open_music() {
    static const std::string music = std::string(KORV_BUILD_DIR) + "/data/music.ogg";
    MUSIC_FH = Open(music.c_str(), MODE_OLDFILE);
    return MUSIC_FH && VORBISFILE_BASE->ov_open(MUSIC_FH, &VORBIS_FILE, nullptr, 0) >= 0;
}

static void BM_AudioFill(benchmark::State& state) {
    static uint8_t buffer[AUDIO_BUFFER_BYTES];
    BUF_CUR = buffer;
    if (!VORBISFILE_OPEN() || !open_music()) {
        state.SkipWithError("no vorbisfile.library or no data/music.ogg");
        return;
    }
    for (auto _ : state) {
        if (!AUDIO_FILL()) {  // the end of the music: start it again, untimed
            state.PauseTiming();
            VORBISFILE_BASE->ov_clear(&VORBIS_FILE);
            open_music();
            state.ResumeTiming();
        }
    }
    VORBISFILE_BASE->ov_clear(&VORBIS_FILE);
    RT_RUN_EXITPROCS();
    state.SetBytesProcessed((int64_t)state.iterations() * AUDIO_BUFFER_BYTES);
    // Seconds of music decoded per second: how many times faster than it plays.
    state.counters["music_s_per_s"] = benchmark::Counter(
        (double)state.iterations() * (double)AUDIO_BUFFER_BYTES / (44100.0 * 4), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AudioFill)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();

// The sound library's streams over a range that holds a 0.3 s Ogg Vorbis stream and
// then megabytes of zero bytes, from a file and from a block: opening it, and playing
// it to its end, should cost what the music takes, whatever follows it.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "basslib/decoders.h"
#include "tests/support/makeogg.h"

namespace {

// The music followed by JUNK_MB megabytes of zeros, as a block or as a file.
struct JunkRange {
    std::vector<uint8_t> block;
    std::string path;
    bool mem;

    JunkRange(bool in_memory, int64_t junk_mb) : mem(in_memory) {
        static const std::vector<uint8_t> ogg = make_ogg(0.3, 44100, 2);
        const int64_t size = (int64_t)ogg.size() + (junk_mb << 20);
        if (mem) {
            block = ogg;
            block.resize((size_t)size, 0);
            return;
        }
        path = KORV_BUILD_DIR "/bench-bass-junk.ogg";
        FILE* f = fopen(path.c_str(), "wb");
        const bool ok = f && fwrite(ogg.data(), 1, ogg.size(), f) == ogg.size();
        if (f) fclose(f);
        if (!ok || truncate(path.c_str(), (off_t)size) != 0) path.clear();
    }
    ~JunkRange() {
        if (!path.empty()) remove(path.c_str());
    }
    bool open(Decoder& d) const {
        if (mem) return decoder_open(d, true, block.data(), 0, (uint32_t)block.size());
        return !path.empty() && decoder_open(d, false, path.c_str(), 0, 0);
    }
};

// Opening the stream, and with PLAYED also decoding it to its end.
void BM_StreamBeforeZeros(benchmark::State& state) {
    const JunkRange range(state.range(0) != 0, state.range(1));
    const bool played = state.range(2) != 0;
    for (auto _ : state) {
        Decoder d;
        if (!range.open(d)) {
            state.SkipWithError("the stream does not open");
            break;
        }
        int32_t frame[2];
        int64_t frames = 0;
        while (played && decoder_frame(d, frame)) frames++;
        benchmark::DoNotOptimize(frames);
        decoder_close(d);
    }
}

}  // namespace

BENCHMARK(BM_StreamBeforeZeros)
    ->ArgsProduct({{0, 1}, {1, 4, 16, 64}, {0, 1}})
    ->ArgNames({"mem", "zeros_mb", "played"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();

// The show under a real GL context (Xvfb 1024 x 768 with Mesa in the runs):
// loading up to the first show frame, the bare reading and inflating of the same
// files, and the whole show with its benchmark score and frames per part.
// Run: xvfb-run -a -s "-screen 0 1024x768x24" build/bench/bench_demo
#include <GL/freeglut.h>
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "demo/demo.h"
#include "demo/font.h"
#include "demo/frame.h"
#include "demo/startup.h"
#include "korvlib/qgl.h"
#include "korvlib/random.h"
#include "korvlib/texture.h"
#include "linux/music.h"
#include "tests/support/files.h"
#include "tests/support/glrec.h"

static bool g_loaded = false;

static bool enter_build_dir(benchmark::State& state) {
    if (chdir(KORV_BUILD_DIR) != 0 || access("data/loading.ife", R_OK) != 0) {
        state.SkipWithError("no data set in the build directory");
        return false;
    }
    if (!GLWIN_OPEN(1024, 768)) {
        state.SkipWithError("no X display");
        return false;
    }
    return true;
}

// From the unit defaults to the first show frame on the screen.
static void BM_ShowLoading(benchmark::State& state) {
    for (auto _ : state) {
        if (!enter_build_dir(state)) return;
        const auto t0 = std::chrono::steady_clock::now();
        DEMO_UNITS_INIT();
        RANDOM_SEED_FROM_CLOCK();
        STARS_GENERATE();
        TX_INIT();
        DEMO_SWAP_BUFFERS = glutSwapBuffers;
        FONT_TEXTURE_BUILD();
        LOADING_SEQUENCE();
        START_TIME = time_now_ms();
        FRAME_BODY();
        glutSwapBuffers();
        qglFinish();
        const auto t1 = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
        g_loaded = true;
    }
}
BENCHMARK(BM_ShowLoading)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

static int32_t le32(const uint8_t* p) { return (int32_t)(p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24); }

// Inflates every packed chunk of a scene file; returns the unpacked bytes.
static size_t inflate_scene(const std::vector<uint8_t>& file) {
    size_t total = 0, at = 0;
    std::vector<uint8_t> out;
    while (at + 20 <= file.size()) {
        if (file[at] != 'F' || file[at + 1] != '!') {
            at += 4;
            continue;
        }
        const int32_t size = le32(&file[at + 8]), packed = le32(&file[at + 12]);
        at += 20;
        if (size < 0 || packed < 0) break;
        if (packed > 0) {
            if (at + packed > file.size()) break;
            out.resize(size > 0 ? size : 1);
            uLongf len = size;
            uncompress(out.data(), &len, &file[at], packed);
            total += len;
            at += packed;
        } else {
            total += size;
            at += size;
        }
    }
    return total;
}

// The files of the loading, read and the scene files inflated, without the engine.
static void BM_BareReadInflate(benchmark::State& state) {
    if (chdir(KORV_BUILD_DIR) != 0) return state.SkipWithError("no build directory");
    std::vector<std::string> files;
    if (DIR* d = opendir("data")) {
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            auto ends = [&](const char* x) { return n.size() > strlen(x) && n.compare(n.size() - strlen(x), strlen(x), x) == 0; };
            if (ends(".ife") || ends(".krv") || ends(".raw")) files.push_back("data/" + n);
        }
        closedir(d);
    }
    size_t bytes = 0;
    for (auto _ : state) {
        bytes = 0;
        for (const std::string& f : files) {
            std::vector<uint8_t> b = read_all(f);
            bytes += b.size();
            if (f.size() > 4 && f.compare(f.size() - 4, 4, ".krv") == 0) benchmark::DoNotOptimize(inflate_scene(b));
        }
    }
    state.counters["files"] = (double)files.size();
    state.counters["MB"] = bytes / 1e6;
}
BENCHMARK(BM_BareReadInflate)->Unit(benchmark::kMillisecond);

static void no_display() {}

// The whole show as the program runs it: frame body, swap, window events, until 131.5 s.
static void BM_WholeShow(benchmark::State& state) {
    for (auto _ : state) {
        if (!g_loaded) return state.SkipWithError("loading did not run");
        glutDisplayFunc(no_display);  // the loop below draws; GLUT only delivers events
        for (int k = 0; k <= SHOW_PARTS; k++) PART_FRAMES[k] = 0;
        START_TIME = time_now_ms();
        do {
            FRAME_BODY();
            glutSwapBuffers();
            glutMainLoopEvent();
        } while (!SHOW_OVER(DEMO_TIME));
    }
    for (int k = 1; k <= SHOW_PARTS; k++) state.counters["part" + std::to_string(k)] = PART_FRAMES[k];
    state.counters["score"] = BENCH_POINTS;
}
BENCHMARK(BM_WholeShow)->Iterations(1)->Unit(benchmark::kSecond);

BENCHMARK_MAIN();

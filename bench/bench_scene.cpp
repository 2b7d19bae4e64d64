// Scene-file loading against the bare cost of reading the same file and inflating its
// chunks, and face-neighbour computation for old files.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "korvlib/krvformat.h"
#include "korvlib/krvscene.h"
#include "korvlib/platform.h"

// A grid of W x H quads, two triangles each, with heights, normals and coordinates.
static void GRID_OBJECT(_KRV_OBJECT& o, int w, int h, float shift) {
    o = _KRV_OBJECT{};
    o.NAME = S("grid");
    o.VISIBLE = 1;
    o.TEXTURE = o.NORMALS = 1;
    o.VERTICES = (w + 1) * (h + 1);
    o.FACES = 2 * w * h;
    // The arrays come from PLATFORM_GETMEM and belong to the object; BM_NeighbourCalc returns them
    // one by one with PLATFORM_FREEMEM. The factors 12 and 8 are three and two 4-byte floats.
    o.VERTEX = (_KRV_VECTOR*)PLATFORM_GETMEM(o.VERTICES * 12, S("v"));
    o.VERTEXNORMAL = (_KRV_VECTOR*)PLATFORM_GETMEM(o.VERTICES * 12, S("n"));
    o.TEXCOORD = (_KRV_TEXTCOORD*)PLATFORM_GETMEM(o.VERTICES * 8, S("t"));
    for (int y = 0; y <= h; y++)
        for (int x = 0; x <= w; x++) {
            int i = y * (w + 1) + x;
            // shift gives each object its own heights and normals, so the eight objects in the
            // file do not hold identical vertex data.
            float z = std::sin(x * 0.37f + shift) * std::cos(y * 0.21f) * 3.0f;
            o.VERTEX[i] = {x * 0.5f, y * 0.5f, z};
            o.VERTEXNORMAL[i] = {std::sin(z), std::cos(z), 0.6f};
            o.TEXCOORD[i] = {(float)x / w, (float)y / h};
        }
    o.FACE = (_KRV_FACE*)PLATFORM_GETMEM(o.FACES * 12, S("f"));
    for (int y = 0, f = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            // Corners run a, b on row y and d, c on the next. With w = 2 the first cell has a = 0,
            // b = 1, c = 4, d = 3 and gives the faces (0, 1, 4) and (0, 4, 3).
            int a = y * (w + 1) + x, b = a + 1, c = a + w + 2, d = a + w + 1;
            o.FACE[f++] = {a, b, c};
            o.FACE[f++] = {a, c, d};
        }
    o.ORIG_FACE = (_KRV_FACE*)PLATFORM_GETMEM(o.FACES * 12, S("o"));
    memcpy(o.ORIG_FACE, o.FACE, (size_t)o.FACES * 12);
    // Gets its memory here but no values; callers run NEIGHBOUR_CALC to fill it.
    o.NEIGHBOUR = (_KRV_FACE*)PLATFORM_GETMEM(o.FACES * 12, S("nb"));
}

static std::string SCENE_PATH;
static int64_t FILE_BYTES;

// Eight objects of 64,000 faces: 512,000 faces, every array packed.
static void MAKE_SCENE_FILE() {
    // The non-empty path marks the file as made, so later benchmarks reuse it and its FILE_BYTES.
    if (!SCENE_PATH.empty()) return;
    _KRV_FORMAT_init();
    SCENE_UNIT_INIT();
    static _KRV_SCENE s;
    s.NAME = S("bench");
    s.MATERIALS = 1;
    s.MATERIAL = (_KRV_MATERIAL*)calloc(1, sizeof(_KRV_MATERIAL));
    s.OBJECTS = 8;
    s.OBJ = (_KRV_OBJECT*)calloc(8, sizeof(_KRV_OBJECT));
    for (int i = 0; i < 8; i++) {
        GRID_OBJECT(s.OBJ[i], 160, 200, (float)i);
        NEIGHBOUR_CALC(s.OBJ[i]);
    }
    SCENE_PATH = "/tmp/korv_bench_scene.krv";
    SCENE_SAVE(s, S(SCENE_PATH));
    FILE* f = fopen(SCENE_PATH.c_str(), "rb");
    fseek(f, 0, SEEK_END);
    FILE_BYTES = ftell(f);
    fclose(f);
    SCENE_FREE(s);
}

static double LOAD_NS, BARE_NS;  // mean time of one pass, from the last run of each

// Times SCENE_LOAD with its own clock, so LOAD_NS leaves out both the memset and SCENE_FREE.
// main() prints that mean after the run, when state is gone.
static void BM_SceneLoad(benchmark::State& state) {
    MAKE_SCENE_FILE();
    double total = 0;
    int64_t n = 0;
    for (auto _ : state) {
        static _KRV_SCENE scene;
        // Static storage survives from one iteration to the next, so the freed scene's fields are
        // cleared before loading again.
        memset(&scene, 0, sizeof scene);
        auto t0 = std::chrono::steady_clock::now();
        SCENE_LOAD(scene, S(SCENE_PATH));
        auto t1 = std::chrono::steady_clock::now();
        state.PauseTiming();
        SCENE_FREE(scene);
        state.ResumeTiming();
        total += std::chrono::duration<double, std::nano>(t1 - t0).count();
        n++;
    }
    LOAD_NS = total / (double)n;
    state.SetBytesProcessed(state.iterations() * FILE_BYTES);
}

// Builds the value from single bytes, so host byte order does not matter: 10 27 00 00 in hex is
// 10000. Casting before the shift keeps a high top byte out of the sign bit of an int.
static uint32_t LE(const uint8_t* p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

// Reading the file chunk by chunk and inflating every packed body, nothing else. With
// KEEP the unpacked bodies are held to the end of the pass, as a load holds its arrays;
// without it each is freed at once, so the heap hands the same memory back every chunk.
static void BARE_PASS(bool keep, std::vector<void*>& kept) {
    FILE* f = fopen(SCENE_PATH.c_str(), "rb");
    uint8_t head[20];
    // Each chunk starts with 20 header bytes; a shorter read ends the loop, as at the end of the
    // file.
    while (fread(head, 1, 20, f) == 20) {
        // Bytes 8 to 11 hold the unpacked size and 12 to 15 the packed one. A packed size of 0
        // marks a body stored as it is, so then size bytes follow.
        int32_t size = (int32_t)LE(head + 8), packed = (int32_t)LE(head + 12);
        int32_t stored = packed ? packed : size;
        uint8_t* body = (uint8_t*)malloc(stored > 0 ? (size_t)stored : 1);
        if (fread(body, 1, (size_t)stored, f) != (size_t)stored) abort();
        if (packed) {
            uint8_t* out = (uint8_t*)malloc(size > 0 ? (size_t)size : 1);
            uLongf len = (uLongf)size;
            // len goes in as the room in out and comes back as the number of bytes written.
            uncompress(out, &len, body, (uLong)packed);
            benchmark::DoNotOptimize(out[0]);
            free(body);
            body = out;
        }
        // Ownership of the body passes to the caller's list here, and BARE frees it once the clock
        // has stopped.
        if (keep)
            kept.push_back(body);
        else
            free(body);
    }
    fclose(f);
}

static void BARE(benchmark::State& state, bool keep, double& mean) {
    MAKE_SCENE_FILE();
    double total = 0;
    int64_t n = 0;
    std::vector<void*> kept;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        BARE_PASS(keep, kept);
        auto t1 = std::chrono::steady_clock::now();
        state.PauseTiming();
        for (void* p : kept) free(p);
        kept.clear();
        state.ResumeTiming();
        total += std::chrono::duration<double, std::nano>(t1 - t0).count();
        n++;
    }
    mean = total / (double)n;
    state.SetBytesProcessed(state.iterations() * FILE_BYTES);
}

static double BARE_REUSE_NS;
static void BM_BareReadInflate(benchmark::State& state) { BARE(state, true, BARE_NS); }
static void BM_BareReadInflateReuse(benchmark::State& state) { BARE(state, false, BARE_REUSE_NS); }

static void BM_NeighbourCalc(benchmark::State& state) {
    const int faces = (int)state.range(0);
    _KRV_OBJECT o;
    // A row of 50 cells has 100 faces, so 5000 faces need 50 rows, and the counts given must be
    // multiples of 100.
    GRID_OBJECT(o, 50, faces / 100, 0.0f);
    // Layout 1: the same faces with no shared edge, so no row of the pair loop ends early.
    if (state.range(1) == 1)
        for (int i = 0; i < o.FACES; i++) o.ORIG_FACE[i] = {3 * i, 3 * i + 1, 3 * i + 2};
    for (auto _ : state) {
        NEIGHBOUR_CALC(o);
        benchmark::DoNotOptimize(o.NEIGHBOUR[0]);
    }
    state.counters["faces"] = o.FACES;
    for (void* p : {(void*)o.VERTEX, (void*)o.VERTEXNORMAL, (void*)o.TEXCOORD, (void*)o.FACE, (void*)o.ORIG_FACE,
                    (void*)o.NEIGHBOUR})
        PLATFORM_FREEMEM(p);
}

BENCHMARK(BM_SceneLoad)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_BareReadInflate)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_BareReadInflateReuse)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_NeighbourCalc)
    ->ArgNames({"faces", "unshared"})
    ->ArgsProduct({{5000, 10000, 20000}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    // A mean stays 0 when its benchmark did not run, for instance under a filter; the ratio is
    // then left out rather than divided by zero.
    if (LOAD_NS > 0 && BARE_NS > 0)
        printf("SCENE_LOAD / bare read and inflate (bodies kept): %.1f ms / %.1f ms = %.2f (target <= 1.5), "
               "file %lld bytes\n",
               LOAD_NS / 1e6, BARE_NS / 1e6, LOAD_NS / BARE_NS, (long long)FILE_BYTES);
    if (LOAD_NS > 0 && BARE_REUSE_NS > 0)
        printf("SCENE_LOAD / bare read and inflate (each body freed at once): %.1f ms / %.1f ms = %.2f\n",
               LOAD_NS / 1e6, BARE_REUSE_NS / 1e6, LOAD_NS / BARE_REUSE_NS);
    benchmark::Shutdown();
    return 0;
}

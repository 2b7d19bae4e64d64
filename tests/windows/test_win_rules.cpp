// What the engine does differently when built for Windows: rounding of halves to
// the even neighbour, CR LF line ends, and the extended-precision pack size.
#include <gtest/gtest.h>
#include <windows.h>
// A flag of VirtualFree in the system headers; here the engine's routine of that name.
#undef MEM_FREE

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "MISC/memhelp.h"
#include "MISC/rtl.h"
#include "demo/timeline.h"
#include "ife/ife.h"
#include "korvlib/texture.h"
#include "korvlib/z.h"

// A report goes to standard error too, in place of the program's box that would wait
// for a click.
static void REPORT_TO_STDERR(const char* text) { fputs(text, stderr); }
static const bool REPORT_HOOK_SET = (RT_REPORT_HOOK = REPORT_TO_STDERR, true);

static std::string read_all(const char* path) {
    std::string s;
    FILE* f = fopen(path, "rb");
    if (!f) return s;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    fclose(f);
    return s;
}

static void write_all(const char* path, const std::string& bytes) {
    FILE* f = fopen(path, "wb");
    ASSERT_NE(f, nullptr);
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

TEST(WindowsRounding, HalvesGoToTheEvenNeighbour) {
    const struct {
        double x;
        int64_t rounded;
    } cases[] = {{0.5, 0}, {1.5, 2}, {2.5, 2}, {3.5, 4}, {-2.5, -2}, {-3.5, -4},
                 {12.5, 12}, {2.4999, 2}, {2.5001, 3}, {-0.5, 0}};
    for (const auto& c : cases) EXPECT_EQ(RT_ROUND(c.x), c.rounded) << c.x;
}

TEST(WindowsRounding, BenchmarkScoreAtExactHalves) {
    int32_t frames[7] = {0, 0, 0, 0, 0, 0, 0};
    frames[2] = 525;  // 525 / 42 = 12.5 exactly
    EXPECT_EQ(BENCH_SCORE(frames), 12);
    frames[2] = 567;  // 13.5
    EXPECT_EQ(BENCH_SCORE(frames), 14);
    frames[2] = 546;  // 13.0
    EXPECT_EQ(BENCH_SCORE(frames), 13);
}

TEST(WindowsTextFiles, LinesEndWithCarriageReturnAndLineFeed) {
    rtfile f;
    ASSERT_TRUE(RT_OPEN_WRITE(f, "crlf.txt"));
    RT_WRITELN(f, "Vellmar");
    RT_WRITELN(f, "");
    RT_CLOSE(f);
    EXPECT_EQ(read_all("crlf.txt"), "Vellmar\r\n\r\n");
    remove("crlf.txt");
}

// The Windows C library prints a NaN whose sign bit is set as "nan" and an infinity
// in its own way: the texts are the same as the other programs write.
TEST(WindowsTextFiles, NonFiniteRealsHaveTheTextsOfTheOtherPrograms) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(RT_REAL4_TEXT(nan), "nan");
    EXPECT_EQ(RT_REAL4_TEXT(std::copysign(nan, -1.0f)), "nan");
    EXPECT_EQ(RT_REAL4_TEXT(inf), "inf");
    EXPECT_EQ(RT_REAL4_TEXT(-inf), "-inf");
    EXPECT_EQ(RT_REAL4_TEXT(-2.0f), "-2.0000");
}

// Key times and interpolation modes of a layer file with CR LF lines.
TEST(WindowsLayers, KeyRoundingTakesHalvesToEven) {
    TX_UNIT_INIT();
    CreateDirectoryA("ifedata", nullptr);
    write_all("ifedata/t.raw", std::string(196608, '\x40'));
    const char* key_tail = " 512 384 %s 0 1024 768 255 255 255 255\r\n";
    std::string text = "# layers\r\n1\r\n0\r\nt.raw\r\nx\r\ny\r\n4\r\n0\r\n";
    const char* lines[][2] = {{"12.5", "2.5"}, {"13.5", "3.5"}, {"-3.5", "258.5"}, {"12", "1"}};
    for (auto& l : lines) {
        char buf[128];
        snprintf(buf, sizeof buf, key_tail, l[1]);
        text += std::string(l[0]) + buf;
    }
    write_all("ifedata/t.ife", text);
    ife_interface iface;
    memset(&iface, 0, sizeof iface);
    IFE_LOAD(iface, S("ifedata/t.ife"), S("ifedata"));
    ASSERT_EQ(iface.layercount, 1);
    const ife_layer& layer = iface.layers[0];
    ASSERT_EQ(layer.keycount, 4);
    const int32_t times[] = {12, 14, -4, 12};
    const uint8_t interps[] = {2, 4, 2, 1};  // 258.5 rounds to 258, whose low byte is 2
    for (int k = 0; k < 4; k++) {
        const ife_keys key = layer.keys[k];
        EXPECT_EQ(key.time, times[k]) << k;
        EXPECT_EQ(key.interp, interps[k]) << k;
    }
    EXPECT_EQ((float)layer.keys[0].x, 512.0f);
}

// SL x the double 1.001 (just below 1.001) in extended precision, halves to even. The
// Linux program's double product rounds to an exact half for some sizes and takes it
// up: there Windows has one less. No size gives one more.
TEST(WindowsZlib, PackSizesOfTheExtendedProduct) {
    const struct {
        int32_t sl, bsize, less_than_linux;
    } cases[] = {{0, 12, 0},           {1, 13, 0},           {1000, 1013, 0},
                 {1500, 1513, 0},      {3500, 3515, 0},      {32500, 32544, 0},
                 {1099500, 1100611, 0}, {16500, 16528, 1},   {65500, 65577, 1},
                 {131500, 131643, 1},  {262500, 262774, 1},  {524500, 525036, 1},
                 {1048500, 1049560, 1}};
    for (const auto& c : cases) {
        std::vector<uint8_t> src((size_t)c.sl + 1);
        for (size_t i = 0; i < src.size(); i++) src[i] = (uint8_t)(i * 7 % 251);
        zPack p;
        ASSERT_EQ(ZCOMPRESS(src.data(), c.sl, p), 0) << c.sl;
        EXPECT_EQ(p.BSIZE, c.bsize) << c.sl;
        const int64_t linux_size = RT_ROUND_HALF_UP((double)c.sl * 1.001) + 12;
        EXPECT_EQ(linux_size - p.BSIZE, c.less_than_linux) << c.sl;
        free(p.BUFFER);
    }
}

TEST(WindowsZlib, PackBufferOfExtendedProductAndRoundTripThroughTheDll) {
    std::vector<uint8_t> src(16500);
    for (size_t i = 0; i < src.size(); i++) src[i] = (uint8_t)(i * 7 % 251);
    zPack p;
    ASSERT_EQ(ZCOMPRESS(src.data(), (int32_t)src.size(), p), 0);
    EXPECT_EQ(p.BSIZE, 16528);  // the Linux program has 16529
    uint8_t* out = nullptr;
    int32_t dl = (int32_t)src.size();
    ASSERT_EQ(ZUNCOMPRESS(out, dl, p.BUFFER, p.CSIZE), 0);
    ASSERT_EQ(dl, (int32_t)src.size());
    EXPECT_EQ(memcmp(out, src.data(), src.size()), 0);
    free(out);
    free(p.BUFFER);
}

// The block test takes the system's figures: what the system can still commit
// (physical memory and paging files) within the address space left. A block between
// that and the commit limit is refused without being asked of the heap.
TEST(WindowsMemory, BlocksBeyondTheAvailableMemoryAreRefused) {
    MEMORYSTATUSEX status;
    status.dwLength = sizeof status;
    ASSERT_TRUE(GlobalMemoryStatusEx(&status));
    const int64_t ceiling = RT_MEMORY_CEILING(), room = RT_MEMORY_ROOM();
    EXPECT_EQ(RT_PHYSICAL_MEMORY(), (int64_t)status.ullTotalPhys);
    EXPECT_EQ(ceiling, (int64_t)std::max(status.ullTotalPageFile, status.ullTotalPhys));
    ASSERT_GT(room, 0);
    ASSERT_LT(room, ceiling);
    EXPECT_LE(room, (int64_t)status.ullAvailVirtual);
    EXPECT_LE(room, (int64_t)status.ullAvailPageFile);
    EXPECT_FALSE(MEM_AVAILABLE(room + (ceiling - room) / 2));
    EXPECT_FALSE(MEM_AVAILABLE(ceiling + 1));
    EXPECT_TRUE(MEM_AVAILABLE(room / 8));
}

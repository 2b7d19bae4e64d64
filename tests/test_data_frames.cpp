// The built data set through the whole show: every part draws a picture with
// content (not one flat colour). The frames are kept as build/frames/partN.ppm.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "demo/demo.h"
#include "demo/frame.h"
#include "demo/startup.h"
#include "korvlib/platform.h"
#include "korvlib/qgl.h"
#include "korvlib/random.h"
#include "tests/support/glrec.h"
#include "tests/support/need.h"

namespace {

constexpr int kW = 1024, kH = 768;
int g_messages = 0;
void count_message(const s255&) { g_messages++; }

struct Stats {
    double mean, deviation;
};

Stats read_frame(const std::string& ppm) {
    std::vector<unsigned char> px((size_t)kW * kH * 3);
    qglFinish();
    qglPixelStorei(GL_PACK_ALIGNMENT, 1);
    qglReadPixels(0, 0, kW, kH, GL_RGB, GL_UNSIGNED_BYTE, px.data());
    FILE* f = std::fopen(ppm.c_str(), "wb");
    if (f) {
        std::fprintf(f, "P6\n%d %d\n255\n", kW, kH);
        for (int y = kH - 1; y >= 0; y--) std::fwrite(&px[(size_t)y * kW * 3], 1, (size_t)kW * 3, f);
        std::fclose(f);
    }
    double sum = 0, sq = 0;
    for (size_t i = 0; i < px.size(); i += 3) {
        double l = 0.3 * px[i] + 0.59 * px[i + 1] + 0.11 * px[i + 2];
        sum += l;
        sq += l * l;
    }
    double n = (double)kW * kH, mean = sum / n;
    return {mean, std::sqrt(std::max(0.0, sq / n - mean * mean))};
}

TEST(DataFrames, EveryPartDrawsAPicture) {
    ASSERT_EQ(chdir(KORV_BUILD_DIR), 0);
    NEED(GLWIN_OPEN(kW, kH), "no display");
    PLATFORM_MESSAGE_HOOK = count_message;
    RANDOM_SEED(1);
    STARS_GENERATE();
    DEMO_UNITS_INIT();
    LOADING_SEQUENCE();
    EXPECT_EQ(g_messages, 0) << "the loaders reported a problem";
    mkdir("frames", 0755);

    // A moment in each part where its caption or main layer shows, led up to by
    // a run of frames so the particle pools are filled.
    const uint32_t shots[6] = {11500, 21000, 47000, 88000, 101400, 126000};
    for (int part = 1; part <= 6; part++) {
        uint32_t t = shots[part - 1];
        for (int k = 60; k > 0; k--) FRAME_DRAW(t - 20 * k);
        FRAME_DRAW(t);
        Stats s = read_frame("frames/part" + std::to_string(part) + ".ppm");
        EXPECT_GT(s.mean, 12) << "part " << part << " is nearly black";
        EXPECT_GT(s.deviation, 10) << "part " << part << " is one flat colour";
    }
    EXPECT_EQ(g_messages, 0) << "drawing reported a problem";
    PLATFORM_MESSAGE_HOOK = nullptr;
}

}  // namespace

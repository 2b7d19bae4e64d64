#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "ife/ife.h"
#include "korvlib/texture.h"
#include "tests/support/glrec.h"
#include "tests/support/need.h"

// A full-screen layer of an image whose four quadrants differ shows the file's first
// rows at the top, unmirrored, each texel multiplied by the key colour.
TEST(IfeGl, FullScreenLayerIsUprightAndTinted) {
    NEED(GLWIN_OPEN(1024, 768), "no display");
    char path[] = "/tmp/korvifeglXXXXXX";
    ASSERT_NE(mkdtemp(path), nullptr);
    const std::string dir = path;

    // Rows 0-127 of the file: red | green; rows 128-255: blue | white.
    std::string pixels(256 * 256 * 3, '\0');
    for (int row = 0; row < 256; row++) {
        for (int col = 0; col < 256; col++) {
            unsigned char* p = (unsigned char*)&pixels[(row * 256 + col) * 3];
            bool top = row < 128, left = col < 128;
            p[0] = (top && left) || (!top && !left) ? 255 : 0;
            p[1] = (top && !left) || (!top && !left) ? 255 : 0;
            p[2] = !top ? 255 : 0;
        }
    }
    FILE* f = fopen((dir + "/quads.raw").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(pixels.data(), 1, pixels.size(), f);
    fclose(f);
    const std::string ife = "1\n0\nquads.tga\n-\n-\n1\n0\n0 512 384 0 0 1024 768 255 128 255 255\n";
    f = fopen((dir + "/screen.ife").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(ife.data(), 1, ife.size(), f);
    fclose(f);

    TX_INIT();
    ife_interface layer;
    IFE_LOAD(layer, S(dir + "/screen.ife"), S(dir));
    qglClearColor(0.5f, 0.5f, 0.5f, 1);
    qglClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    IFE_DRAW(layer, 0);
    EXPECT_EQ(qglGetError(), (GLenum)GL_NO_ERROR);

    struct {
        int x, y;  // window pixel, y from the bottom
        int rgb[3];
    } probes[] = {
        {256, 576, {255, 0, 0}},    // top left: red
        {768, 576, {0, 128, 0}},    // top right: green at half strength
        {256, 192, {0, 0, 255}},    // bottom left: blue
        {768, 192, {255, 128, 255}},  // bottom right: white tinted
        {4, 764, {255, 0, 0}},      // the corners are covered too
        {1019, 3, {255, 128, 255}},
    };
    for (auto& p : probes) {
        unsigned char rgb[3];
        GLWIN_PIXEL(p.x, p.y, rgb);
        for (int i = 0; i < 3; i++) EXPECT_NEAR(rgb[i], p.rgb[i], 2) << "at " << p.x << "," << p.y << " channel " << i;
    }
    IFE_FREE(layer);
    (void)!system(("rm -rf " + dir).c_str());
}

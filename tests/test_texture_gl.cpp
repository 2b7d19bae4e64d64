/*
 * Writes made-up 256 x 256 pixel files to a temporary directory, loads them through TX_LOAD on a
 * real OpenGL context and checks what the texture objects then hold. Both pixel sizes, three and
 * four bytes, take the same path: a type 1 load is read back byte for byte, then a type 3 load of
 * the same pixels is checked at its smallest mipmap. GLWIN_OPEN and TX_INIT come before the first
 * load.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <vector>

#include "korvlib/texture.h"
#include "tests/support/glrec.h"
#include "tests/support/need.h"

// The product alone repeats after 256 bytes, so rows of 768 or 1024 bytes would look alike. The
// shifted term makes neighbouring rows differ: byte 0 is 0, byte 512 is 0 ^ 1 = 1. Swapped rows
// therefore show.
static std::vector<unsigned char> image(int components) {
    std::vector<unsigned char> px(256 * 256 * components);
    for (size_t i = 0; i < px.size(); i++) px[i] = (unsigned char)((i * 7) ^ (i >> 9));
    return px;
}

TEST(TextureGL, UploadsReadBackWithTheFilesPixelsAndMipmaps) {
    NEED(GLWIN_OPEN(), "no display");
    EXPECT_EQ(QGL_MISSING, 0);
    TX_INIT();
    char tmpl[] = "/tmp/korvtexglXXXXXX";
    std::string dir = mkdtemp(tmpl);
    for (int comps : {3, 4}) {
        std::vector<unsigned char> px = image(comps);
        std::string file = dir + (comps == 3 ? "/rgb.raw" : "/rgba.raw");
        // The unnamed stream closes at the end of this statement, so the bytes are on file before
        // TX_LOAD looks for them.
        std::ofstream(file, std::ios::binary).write((const char*)px.data(), (std::streamsize)px.size());

        // Type 1: level 0 only, with the file's bytes; the first file row is texture row 0.
        int32_t ref = TX_LOAD(S(dir + (comps == 3 ? "/rgb.jpg" : "/rgba.jpg")), 1);
        ASSERT_NE(ref, 0);
        qglBindTexture(GL_TEXTURE_2D, ref);
        std::vector<unsigned char> back(px.size());
        qglPixelStorei(GL_PACK_ALIGNMENT, 1);
        qglGetTexImage(GL_TEXTURE_2D, 0, comps == 3 ? GL_RGB : GL_RGBA, GL_UNSIGNED_BYTE, back.data());
        EXPECT_EQ(back, px) << comps;

        // Type 3: mipmaps down to 1 x 1.
        int32_t mip = TX_LOAD(S(dir + (comps == 3 ? "/rgb.png" : "/rgba.png")), 3);
        qglBindTexture(GL_TEXTURE_2D, mip);
        GLint width = 0;
        // 256 halved eight times is 1; a level that was never uploaded would report width 0.
        qglGetTexLevelParameteriv(GL_TEXTURE_2D, 8, GL_TEXTURE_WIDTH, &width);
        EXPECT_EQ(width, 1);
        GLint filter = 0;
        qglGetIntegerv(GL_TEXTURE_BINDING_2D, &filter);
        EXPECT_EQ(filter, mip);
        unlink(file.c_str());
    }
    EXPECT_EQ(qglGetError(), (GLenum)GL_NO_ERROR);
    rmdir(dir.c_str());
}


// The bitmap font: its image, the character quads and number texts.
#include <gtest/gtest.h>

#include <cstring>

#include "demo/demo.h"
#include "demo/font.h"
#include "tests/support/glrec.h"
#include "tests/support/need.h"

// Pixel (x, r) of the 64 x 36 image.
static bool ink(int x, int r) { return FONT_PIXEL(8 * r + x / 8, x % 8) == 255; }
// Tells whether pixel (px, py) of a character's 4 x 6 cell is set. Cells run 16 to a row from code
// 32: 'A' is 65, so g = 33, column 1, row 2, and its cell starts at pixel (4, 12). Valid for codes
// 32 to 127.
static bool glyph_ink(int c, int px, int py) {
    const int g = c - 32;
    return ink(4 * (g % 16) + px, 6 * (g / 16) + py);
}

TEST(Font, ImageLayout) {
    // Byte 0, bit 6 is pixel (6, 0). The exclamation mark's cell starts at x = 4, so this is its
    // column 2, the same pixel as in the next check.
    EXPECT_EQ(FONT_PIXEL(0, 6), 255);  // the top of the exclamation mark's stroke
    EXPECT_TRUE(glyph_ink('!', 2, 0));
    EXPECT_EQ(FONT_PIXEL(0, 0), 0);
    for (int py = 0; py < 6; py++)
        for (int px = 0; px < 4; px++) {
            EXPECT_FALSE(glyph_ink(' ', px, py));
            EXPECT_TRUE(glyph_ink(127, px, py));  // the solid block
        }
    // The spacing between characters and lines, which a slip in the table would break.
    const char* descenders = "$,;_gjpqy";
    // Column 0 and row 5 of a cell are the gaps to its neighbours. Underscore alone may fill the
    // left one, and the listed characters the bottom one.
    for (int c = 33; c <= 126; c++) {
        bool left = false, bottom = false, any = false;
        for (int py = 0; py < 6; py++) left |= glyph_ink(c, 0, py);
        for (int px = 0; px < 4; px++) bottom |= glyph_ink(c, px, 5);
        for (int py = 0; py < 6; py++)
            for (int px = 0; px < 4; px++) any |= glyph_ink(c, px, py);
        if (c != 126) {  // the table leaves the tilde blank
            EXPECT_TRUE(any) << (char)c;
        }
        EXPECT_EQ(left, c == '_') << (char)c;
        EXPECT_EQ(bottom, strchr(descenders, c) != nullptr) << (char)c;
    }
}

TEST(Font, CapitalAAtTheTopLeftCell) {
    GLREC_BIND();
    DRAW_CHAR('A', 0, 0, 0);
    // Texture coordinates divide by 64 both ways, although the image has 36 rows: 4/64 = 0.0625,
    // 12/64 = 0.1875, 18/64 = 0.28125. A cell of 0.0125 by 0.025 makes the screen 160 columns by
    // 80 lines.
    const std::vector<std::string> expected = {
        C("glBegin", GL_QUADS),
        C("glTexCoord2f", 0.0625, 0.1875),   C("glVertex2f", -1.0, 1.0),
        C("glTexCoord2f", 0.125, 0.1875),    C("glVertex2f", -1.0f + 0.0125f, 1.0f),
        C("glTexCoord2f", 0.125, 0.28125),   C("glVertex2f", -1.0f + 0.0125f, 1.0f - 0.025f),
        C("glTexCoord2f", 0.0625, 0.28125),  C("glVertex2f", -1.0f, 1.0f - 0.025f),
        C("glEnd"),
    };
    EXPECT_EQ(GLREC.calls, expected);
}

TEST(Font, OutOfRangeCodesDrawTheBlank) {
    for (int c : {0, 31, 32, 128, 255}) {
        GLREC_BIND();
        DRAW_CHAR((uint8_t)c, 3, 2, 0);
        // glBegin, four pairs of texture coordinate and vertex, glEnd. Entry 1 is the first
        // corner's coordinate, and (0, 0) is the cell of the space.
        ASSERT_EQ(GLREC.calls.size(), 10u);
        EXPECT_EQ(GLREC.calls[1], C("glTexCoord2f", 0.0, 0.0)) << c;
    }
    GLREC_BIND();
    DRAW_CHAR(127, 0, 0, 0);
    EXPECT_EQ(GLREC.calls[1], C("glTexCoord2f", 15 * 0.0625, 5 * 0.09375));
}

TEST(Font, TextAdvance) {
    GLREC_BIND();
    DRAW_TEXT(S("ab c"), 0, 2, 0);
    auto v = GLREC.named("glVertex2f");
    // Four vertices for each of four characters: the space is drawn as a quad too.
    ASSERT_EQ(v.size(), 16u);
    for (int i = 0; i < 4; i++)  // character i + 1 in column i
        EXPECT_EQ(v[4 * i], C("glVertex2f", (float)(-1.0 + i * 0.0125), (float)(1.0 - 2 * 0.025)));

    GLREC_BIND();
    DRAW_TEXT(S("xy"), 0.5f, 0.25f, 1);  // other modes: the current space, 0.01 apart
    v = GLREC.named("glVertex2f");
    ASSERT_EQ(v.size(), 8u);
    EXPECT_EQ(v[0], C("glVertex2f", 0.5, 0.25));
    EXPECT_EQ(v[4], C("glVertex2f", (float)(0.5 + 0.01), 0.25f));

    GLREC_BIND();
    DRAW_TEXT(S(""), 0, 0, 0);
    EXPECT_TRUE(GLREC.calls.empty());
}

TEST(Font, IntToStr) {
    EXPECT_EQ(S_STR(INT_TO_STR(0)), "0");
    // Written as a subtraction because 2147483648 does not fit an int. This value has no positive
    // counterpart, so a conversion that negates first would overflow.
    EXPECT_EQ(S_STR(INT_TO_STR(-2147483647 - 1)), "-2147483648");
    EXPECT_EQ(INT_TO_STR(-2147483647 - 1).len, 11);
    EXPECT_EQ(S_STR(INT_TO_STR(2147483647)), "2147483647");
    EXPECT_EQ(S_STR(INT_TO_STR(-7)), "-7");
}

TEST(Font, TextureBuild) {
    GLREC_BIND();
    FONT_TEXTURE_BUILD();
    // The last entry holds this vector's address, not the image's, so the comparison relies on
    // records that do not tell addresses apart.
    const std::vector<std::string> expected = {
        C("glGenTextures", 1),
        C("glEnable", GL_TEXTURE_2D),
        C("glBindTexture", GL_TEXTURE_2D, FONT_TEXTURE),
        C("glTexParameteri", GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST),
        C("glTexParameteri", GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST),
        C("glTexParameteri", GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE),
        C("glTexParameteri", GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE),
        C("glTexImage2D", GL_TEXTURE_2D, 0, 1, 64, 64, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, (const void*)&expected),
    };
    ASSERT_EQ(GLREC.calls.size(), expected.size());
    for (size_t i = 0; i < expected.size(); i++) EXPECT_EQ(GLREC.calls[i], expected[i]) << i;
    EXPECT_EQ(FONT_TEXTURE, 1u);
}

TEST(Font, TextureHoldsTheImage) {
    NEED(GLWIN_OPEN(), "no display");
    FONT_TEXTURE_BUILD();
    // 7 is neither ink nor blank, so a texel that was not read back fails.
    std::vector<uint8_t> texels(64 * 64, 7);
    qglBindTexture(GL_TEXTURE_2D, FONT_TEXTURE);
    qglPixelStorei(GL_PACK_ALIGNMENT, 1);
    qglGetTexImage(GL_TEXTURE_2D, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, texels.data());
    for (int r = 0; r < 64; r++)
        for (int x = 0; x < 64; x++) {
            // The image fills the top 36 rows unflipped; the 28 below must be 0.
            const int want = r < 36 ? (ink(x, r) ? 255 : 0) : 0;
            ASSERT_EQ(texels[r * 64 + x], want) << "texel " << x << ", " << r;
        }
}

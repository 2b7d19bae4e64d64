// Built-in 4 x 6 bitmap font: 96 glyphs for the codes 32 to 127 in a 64 x 36
// one-bit image, drawn as one textured quad per character.
#pragma once
#include <cstdint>

#include "MISC/rtl.h"

enum { FONT_DATA_SIZE = 288 };
extern const uint8_t FONT_DATA[FONT_DATA_SIZE];

// 255 when bit B of FONT_DATA[K] is set (an ink pixel), otherwise 0.
uint8_t FONT_PIXEL(int32_t k, int32_t b);
// MODE 0: X, Y are cells of the 160 x 80 grid, (0, 0) top-left; any other mode:
// coordinates in the current space. The caller sets texture, colour and blending.
void DRAW_CHAR(uint8_t character, float x, float y, uint8_t mode);
void DRAW_TEXT(const s255& text, float x, float y, uint8_t mode);
s255 INT_TO_STR(int32_t value);
// The 64 x 64 luminance font texture into FONT_TEXTURE (rows 36 to 63 stay zero).
void FONT_TEXTURE_BUILD();

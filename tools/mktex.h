// Texture generators of the data-set builder: 256 x 256 RGB or RGBA images,
// written headerless as the texture manager reads them.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

constexpr int TEX_SIZE = 256;

struct IMAGE {
    int channels;              // 3 (RGB) or 4 (RGBA)
    std::vector<uint8_t> px;   // rows top first, TEX_SIZE x TEX_SIZE x channels
};

IMAGE TEX_NEW(int channels, uint8_t r, uint8_t g, uint8_t b, uint8_t a);
void TEX_PUT(IMAGE& im, int x, int y, double r, double g, double b, double a);  // 0..1, clamped
// Smooth value noise that tiles every PERIOD cells, 0..1.
double TEX_NOISE(double x, double y, int period, uint32_t seed);
// Sum of OCTAVES noise layers, each twice as fine; tiles across the image.
double TEX_FBM(double x, double y, int octaves, uint32_t seed);
// Writes TEXT in the builder's 5 x 7 font, centred on (cx, cy), SCALE pixels a dot.
// Upper case letters, digits, space and - . , ! ? : ' / & +.
void TEX_TEXT(IMAGE& im, const std::string& text, int cx, int cy, int scale, double r, double g, double b);
int TEX_TEXT_WIDTH(const std::string& text, int scale);
// The 35 dots (5 x 7, row by row, '#' set) of character C; a space for unknown ones.
const char* TEX_GLYPH(char c);
// Writes the image for the requested NAME into DIR: the last three characters of
// NAME replaced by "raw", as the texture manager looks it up.
void TEX_SAVE(const std::string& dir, const std::string& name, const IMAGE& im);

// Every texture the scenes and layers request, written into DIR.
void TEX_BUILD_ALL(const std::string& dir);

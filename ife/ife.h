// Interface layers: animated, blended image layers in a 1024 x 768 space.
#pragma once
#include "MISC/rtl.h"

#pragma pack(push, 1)
// Packed to 41 bytes: 4 for time, 8 for x and y, 1 for interp, 28 for the seven other floats.
struct ife_keys {
    int32_t time;
    float x, y;
    // The earlier key's mode governs the stretch up to the next key.
    uint8_t interp;  // 0 linear, 1 sine ease-out, 2 ease-in
    float angle;
    float width, height;
    float r, g, b, a;  // 0 to 255
};
struct ife_layer {
    s255 texname;
    s255 text2;
    s255 text3;
    int32_t texture;
    int32_t keycount;
    uint8_t blend;
    ife_keys* keys;
};
struct ife_interface {
    int32_t layercount;
    int32_t header2;
    // Null when the file has zero layers; released by IFE_FREE after their keys.
    ife_layer* layers;
};
#pragma pack(pop)

void IFE_LOAD(ife_interface& iface, const s255& filename, const s255& datadir);
s255 IFE_READLINE(rtfile& f);
s255 IFE_WORD(const s255& s, int32_t n);
float IFE_FLOATWORD(const s255& s, int32_t n);
void IFE_FREE(ife_interface& iface);

float IFE_INTERPOLATE(uint8_t mode, float a, float b, float t);
void IFE_DRAW(ife_interface& iface, float time);

// The show's globals, owned for the whole run, and the star field generation.
#pragma once
#include <cstdint>

#include "ife/ife.h"
#include "korvlib/krvtype.h"

#pragma pack(push, 1)
struct TStar {
    float X, Y, Z;
    float BRIGHTNESS;  // grey level of its point
};
#pragma pack(pop)
static_assert(sizeof(TStar) == 16, "TStar is four floats");

enum { STAR_COUNT = 5000, SHOW_PARTS = 6, LOADING_STEPS = 27 };

extern _KRV_SCENE LOGO_SCENE, PART2_SCENE, HIPOLY_SCENE, LEPKE_SCENE, EARTH_SCENE, FINAL_SCENE;
extern ife_interface LOADING_LAYER, MEETING_LAYER, LOGO_PRE_LAYER, PART2_LAYER, BLACKFADE_LAYER,
    STARMAP_LAYER, PART3_BACK_LAYER, DRUMCRASH_LAYER, HATTER_LAYER, FADE_LAYER, BEAUTY_LAYER,
    PLANET_LAYER, KEKBKG_LAYER, KERET_LAYER, GREETS_LAYER;

extern TStar STARS[STAR_COUNT + 1];  // indexed 1 to 5000
extern uint32_t START_TIME;
extern uint32_t DEMO_TIME;                   // milliseconds since START_TIME
extern int32_t PART_FRAMES[SHOW_PARTS + 1];  // frames drawn per show part, indexed 1 to 6
extern int32_t BENCH_POINTS;
extern int32_t LOAD_STEP;
extern int32_t WINDOW_ID;
extern uint32_t FONT_TEXTURE;
extern kbool BENCH_MODE;  // the first argument left by the window library is "-bmark"

// The platform's buffer swap, used by the loading-screen step (GLUT's on Linux).
extern void (*DEMO_SWAP_BUFFERS)();

void STARS_GENERATE();  // the 5000 stars, four draws each from the one generator
// True when the first argument (after the window library took its own) is exactly "-bmark".
bool BMARK_ARG(int argc, char** argv);

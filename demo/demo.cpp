/*
 * Defines the storage of the show's globals, fills the star table from the random generator and
 * tests the command line for the benchmark switch.
 */
#include "demo/demo.h"

#include <cstring>

#include "korvlib/random.h"

_KRV_SCENE LOGO_SCENE, PART2_SCENE, HIPOLY_SCENE, LEPKE_SCENE, EARTH_SCENE, FINAL_SCENE;
ife_interface LOADING_LAYER, MEETING_LAYER, LOGO_PRE_LAYER, PART2_LAYER, BLACKFADE_LAYER,
    STARMAP_LAYER, PART3_BACK_LAYER, DRUMCRASH_LAYER, HATTER_LAYER, FADE_LAYER, BEAUTY_LAYER,
    PLANET_LAYER, KEKBKG_LAYER, KERET_LAYER, GREETS_LAYER;

TStar STARS[STAR_COUNT + 1];
uint32_t START_TIME = 0;
uint32_t DEMO_TIME = 0;
int32_t PART_FRAMES[SHOW_PARTS + 1];
int32_t BENCH_POINTS = 0;
int32_t LOAD_STEP = 0;
int32_t WINDOW_ID = 0;
uint32_t FONT_TEXTURE = 0;
kbool BENCH_MODE = 0;

static void no_swap() {}
// Starts on a function that does nothing, so a call is valid before the platform installs its own
// swap.
void (*DEMO_SWAP_BUFFERS)() = no_swap;

void STARS_GENERATE() {
    for (int i = 1; i <= STAR_COUNT; i++) {
        STARS[i].X = (float)(RANDOM(10000) - 5000);
        STARS[i].Y = (float)(RANDOM(10000) - 5000);
        STARS[i].Z = (float)(RANDOM(4000) - 2000);
        // A draw of 10 gives 0.7; draws above 25 exceed 1, which GL clamps when drawing.
        STARS[i].BRIGHTNESS = (float)(0.5 + RANDOM(50) / 50.0);
    }
}

bool BMARK_ARG(int argc, char** argv) {
    return argc > 1 && argv[1] && strcmp(argv[1], "-bmark") == 0;
}

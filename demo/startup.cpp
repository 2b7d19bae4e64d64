/*
 * Gets the show ready before its first frame: the unit defaults, then the layers and scenes read
 * from the data directory one after another. After nearly every load a step counts on, draws the
 * loading layer further along and swaps the buffers, so the window keeps moving during the wait.
 * The program must have its GL window open and DEMO_SWAP_BUFFERS set before the sequence starts,
 * because every step draws and swaps.
 */
#include "demo/startup.h"

#include <cstdlib>

#include "demo/demo.h"
#include "demo/font.h"
#include "korvlib/krvformat.h"
#include "korvlib/krvscene.h"
#include "korvlib/particles.h"
#include "korvlib/qgl.h"
#include "korvlib/render.h"
#include "korvlib/texture.h"

void DEMO_UNITS_INIT() {
    TX_UNIT_INIT();
    RENDER_UNIT_INIT();
    _KRV_FORMAT_init();
    SCENE_UNIT_INIT();
}

void LOADING_STEP() {
    LOAD_STEP = LOAD_STEP + 1;
    SCREEN_CLEAR();
    // With LOAD_STEP starting at 0, the first step draws layer time 37 and the 27th, the last, 27
    // * 37 = 999; a step added to the sequence runs past that.
    IFE_DRAW(LOADING_LAYER, (float)(LOAD_STEP * 37));
    DEMO_SWAP_BUFFERS();
}

static void load_layer(ife_interface& layer, const char* name) {
    IFE_LOAD(layer, S(name), S("data"));
}

void LOADING_SEQUENCE() {
    // LOADING_LAYER has to come first, since every step draws it.
    load_layer(LOADING_LAYER, "data/loading.ife");
    load_layer(MEETING_LAYER, "data/meeting.ife");
    load_layer(LOGO_PRE_LAYER, "data/tdlogopre.ife");
    LOADING_STEP();
    load_layer(PART2_LAYER, "data/part2.ife");
    LOADING_STEP();
    load_layer(BLACKFADE_LAYER, "data/blackfade.ife");
    LOADING_STEP();
    load_layer(STARMAP_LAYER, "data/starmap.ife");
    LOADING_STEP();
    load_layer(PART3_BACK_LAYER, "data/zelpha.ife");
    LOADING_STEP();
    load_layer(DRUMCRASH_LAYER, "data/drumcrash.ife");
    LOADING_STEP();
    load_layer(HATTER_LAYER, "data/hatter.ife");
    LOADING_STEP();
    load_layer(FADE_LAYER, "data/tdfade.ife");
    LOADING_STEP();
    load_layer(BEAUTY_LAYER, "data/beauty.ife");
    LOADING_STEP();
    load_layer(PLANET_LAYER, "data/planet.ife");
    LOADING_STEP();
    load_layer(KEKBKG_LAYER, "data/kekbkg.ife");
    LOADING_STEP();
    load_layer(KERET_LAYER, "data/keret.ife");
    LOADING_STEP();
    load_layer(GREETS_LAYER, "data/greets.ife");
    LOADING_STEP();

    const s255 dir = S("data");
    // Each scene is loaded before its textures are requested and its particles allocated: both
    // calls work on the loaded scene.
    SCENE_LOAD(LOGO_SCENE, S("data/tdlogo.krv"));
    LOADING_STEP();
    SCENE_LOAD(PART2_SCENE, S("data/part2.krv"));
    LOADING_STEP();
    SCENE_TEXTURES_LOAD(PART2_SCENE, dir);
    LOADING_STEP();
    PARTICLES_ALLOC(PART2_SCENE, 2000);
    LOADING_STEP();
    SCENE_LOAD(HIPOLY_SCENE, S("data/hipoly.krv"));
    LOADING_STEP();
    SCENE_TEXTURES_LOAD(HIPOLY_SCENE, dir);
    LOADING_STEP();
    PARTICLES_ALLOC(HIPOLY_SCENE, 2000);
    LOADING_STEP();
    SCENE_LOAD(LEPKE_SCENE, S("data/lepke.krv"));
    LOADING_STEP();
    SCENE_TEXTURES_LOAD(LEPKE_SCENE, dir);
    LOADING_STEP();
    PARTICLES_ALLOC(LEPKE_SCENE, 10);
    LOADING_STEP();
    SCENE_LOAD(EARTH_SCENE, S("data/earth.krv"));
    LOADING_STEP();
    SCENE_TEXTURES_LOAD(EARTH_SCENE, dir);
    LOADING_STEP();
    PARTICLES_ALLOC(EARTH_SCENE, 200);
    LOADING_STEP();
    SCENE_LOAD(FINAL_SCENE, S("data/twgl.krv"));
    LOADING_STEP();
}

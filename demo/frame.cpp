/*
 * Draws one frame of the show for a given time in milliseconds. FRAME_BODY turns the clock into
 * show time and passes it to FRAME_DRAW, which picks the running part, has part_body clear the
 * screen and draw that part's scene, particles and layers in order, and counts the frame. The drum
 * layer and the text state follow whether or not a part is running. The frame counters feed the
 * benchmark score, which is shown as text only in benchmark mode.
 */
#include "demo/frame.h"

#include "demo/demo.h"
#include "demo/font.h"
#include "ife/ife.h"
#include "korvlib/particles.h"
#include "korvlib/qgl.h"
#include "korvlib/render.h"
#ifndef KORV_MORPHOS
#include "linux/music.h"
#endif

void PASS_RESET() {
    qglDepthFunc(GL_LEQUAL);
    qglDisable(GL_LIGHTING);
    qglMatrixMode(GL_TEXTURE);
    qglLoadIdentity();
    qglEnable(GL_DEPTH_TEST);
}

void DEPTH_CLEAR() { qglClear(GL_DEPTH_BUFFER_BIT); }

void STARFIELD_DRAW() {
    qglDisable(GL_TEXTURE_2D);
    qglBegin(GL_POINTS);
    for (int i = 1; i <= STAR_COUNT; i++) {
        const float b = STARS[i].BRIGHTNESS;
        qglColor3f(b, b, b);
        qglVertex3f(STARS[i].X, STARS[i].Y, STARS[i].Z);
    }
    qglEnd();
}

void TEXT_STATE() {
    qglDisable(GL_DEPTH_TEST);
    qglMatrixMode(GL_PROJECTION);
    qglLoadIdentity();
    qglMatrixMode(GL_MODELVIEW);
    qglLoadIdentity();
    qglEnable(GL_TEXTURE_2D);
    qglDisable(GL_LIGHTING);
    qglColor3f(0.8f, 0.8f, 0.8f);
    qglBindTexture(GL_TEXTURE_2D, FONT_TEXTURE);
    qglEnable(GL_BLEND);
    // Uses the source colour as its own coverage: black texels leave the background untouched,
    // while ink at 0.8 over 0.5 gives 0.64 + 0.1 = 0.74.
    qglBlendFunc(GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR);
}

static void part_body(int32_t part, uint32_t t) {
    const float v = PART_LAYER_TIME(part, t);
    const float f = PART_SCENE_TIME(part, t);
    SCREEN_CLEAR();
    switch (part) {
        case 1:
            SCENE_RENDER(LOGO_SCENE, f);
            IFE_DRAW(LOGO_PRE_LAYER, v);
            break;
        case 2:
            SCENE_RENDER(PART2_SCENE, f);
            PASS_RESET();
            PARTICLES_RENDER(PART2_SCENE, f);
            IFE_DRAW(PART2_LAYER, v);
            break;
        case 3:
            IFE_DRAW(PART3_BACK_LAYER, v);
            DEPTH_CLEAR();
            SCENE_RENDER(LEPKE_SCENE, f);
            // With depth cleared the scene no longer hides its particles; parts 2 and 4 have no
            // clear at this point, so there it can.
            DEPTH_CLEAR();
            PASS_RESET();
            PARTICLES_RENDER(LEPKE_SCENE, f);
            PASS_RESET();
            DEPTH_CLEAR();
            IFE_DRAW(BEAUTY_LAYER, v);
            IFE_DRAW(BLACKFADE_LAYER, v);
            break;
        case 4:
            SCENE_RENDER(EARTH_SCENE, f);
            PASS_RESET();
            PARTICLES_RENDER(EARTH_SCENE, f);
            STARFIELD_DRAW();
            IFE_DRAW(STARMAP_LAYER, v);
            IFE_DRAW(PLANET_LAYER, v);
            IFE_DRAW(BLACKFADE_LAYER, v);
            break;
        case 5:
            IFE_DRAW(HATTER_LAYER, v);
            DEPTH_CLEAR();
            SCENE_RENDER(HIPOLY_SCENE, f);
            DEPTH_CLEAR();
            PASS_RESET();
            PARTICLES_RENDER(HIPOLY_SCENE, f);
            PASS_RESET();
            DEPTH_CLEAR();
            IFE_DRAW(GREETS_LAYER, v);
            IFE_DRAW(FADE_LAYER, v);
            break;
        case 6:
            IFE_DRAW(KEKBKG_LAYER, 0.0f);  // a still background
            DEPTH_CLEAR();
            // Takes the scene and the time t, so it has to come before the render for the spin to
            // show in this frame.
            FINAL_SPIN(FINAL_SCENE, t);
            SCENE_RENDER(FINAL_SCENE, f);
            IFE_DRAW(KERET_LAYER, v);
            IFE_DRAW(MEETING_LAYER, v);
            IFE_DRAW(FADE_LAYER, v);
            break;
    }
}

void FRAME_DRAW(uint32_t t) {
    const int32_t part = SHOW_PART(t);
    if (part != 0) {
        part_body(part, t);
        // Slot 0 stays unused, as part 0 means that no part is running at t.
        PART_FRAMES[part] = PART_FRAMES[part] + 1;
    }
    // Follows the show's overall time, not the part's: at 1315 ms the layer time is 10.
    IFE_DRAW(DRUMCRASH_LAYER, (float)(t / 131.5));
    TEXT_STATE();
    BENCH_POINTS = BENCH_SCORE(PART_FRAMES);
    if (BENCH_MODE) {
        const s255 text = S_JOIN(S_JOIN(S("Benchmark :  "), INT_TO_STR(BENCH_POINTS)), " points.");
        DRAW_TEXT(text, 0.0f, 0.0f, 0);
    }
}

#ifndef KORV_MORPHOS  // the MorphOS program reads its own clock
void FRAME_BODY() {
    DEMO_TIME = SHOW_TIME(time_now_ms(), START_TIME);
    FRAME_DRAW(DEMO_TIME);
}
#endif

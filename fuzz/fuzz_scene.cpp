// Scene files: loaded, their textures requested, drawn for a few frames by every
// renderer on the checking GL table, saved, and loaded and saved again. Saving what
// a load made and loading it again must give the same file.
#include <cstring>

#include "fuzz/harness.h"
#include "korvlib/flares.h"
#include "korvlib/krvscene.h"
#include "korvlib/particles.h"
#include "korvlib/qgl.h"
#include "korvlib/render.h"
#include "korvlib/shadows.h"

static _KRV_SCENE SCENE, AGAIN, THIRD;

// Frames before, on and between the keys the data set uses, and far after them.
static const float FRAMES[] = {-25.0f, 0.0f, 1.0f, 333.5f, 1000.0f, 2000.0f, 1.0e7f};

static void DRAW(_KRV_SCENE& s) {
    PARTICLES_ALLOC(s, 64);
    for (float frame : FRAMES) {
        SCREEN_CLEAR();
        SCENE_RENDER(s, frame);
        // The main program's reset between a scene and its particles.
        qglDepthFunc(GL_LEQUAL);
        qglDisable(GL_LIGHTING);
        qglMatrixMode(GL_TEXTURE);
        qglLoadIdentity();
        qglEnable(GL_DEPTH_TEST);
        PARTICLES_RENDER(s, frame);
        SHADOW_VOLUMES_RENDER(s, s.LIGHT[0].POS, frame);
    }
    const float frame = FRAMES[3];
    for (int32_t i = -1; i <= s.OBJECTS && i < 64; i++) {
        OBJECT_RENDER(s, i, frame);
        OBJECT_RENDER_SHADOWED(s, i, frame);
        OBJECT_RENDER_WIREFRAME(s, i, frame, 0.5f);
        OBJECT_RENDER_FLAT(s, i, frame);
    }
    SCENE_RENDER_SHADOWED(s, frame);
    SCENE_RENDER_SELECTION(s, frame);
    FLARE_VISIBILITY(s, frame);
    FLARES_RENDER(s, frame);
    PARTICLES_FREE(s);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = (FUZZ_INIT(), true);
    (void)ready;
    static const s255 in = FUZZ_FILE("in.krv"), out1 = FUZZ_FILE("out1.krv"), out2 = FUZZ_FILE("out2.krv"),
                      out3 = FUZZ_FILE("out3.krv");
    FUZZ_WRITE(in, data, size);
    memset(&SCENE, 0, sizeof SCENE);
    memset(&AGAIN, 0, sizeof AGAIN);
    memset(&THIRD, 0, sizeof THIRD);
    if (FUZZ_RUN([] { SCENE_LOAD(SCENE, in); })) {
        const bool textured = FUZZ_RUN([] { SCENE_TEXTURES_LOAD(SCENE, FUZZ_DATA()); });
        DRAW(SCENE);
        // Saving packs every string and array at zlib's best level: thousands of
        // records would make one input take seconds, for nothing the first few
        // records do not show.
        const bool saved = SCENE.MATERIALS + (int64_t)SCENE.OBJECTS <= 256;
        // The writer, and the reader of what it wrote, end in no report.
        if (saved && !FUZZ_RUN([] {
                SCENE_SAVE(SCENE, out1);
                SCENE_LOAD(AGAIN, out1);
                DRAW(AGAIN);
                SCENE_SAVE(AGAIN, out2);
                SCENE_LOAD(THIRD, out2);
                SCENE_SAVE(THIRD, out3);
            }))
            __builtin_trap();
        // The first save holds the texture depths of the loaded textures; from the
        // second on a file holds only what a load gives, and saves the same again.
        if (saved && !FUZZ_SAME_FILES(out2, out3)) __builtin_trap();
        if (textured) SCENE_TEXTURES_FREE(SCENE);
        SCENE_FREE(SCENE);
        SCENE_FREE(AGAIN);
        SCENE_FREE(THIRD);
    }
    FUZZ_END_INPUT();
    return 0;
}

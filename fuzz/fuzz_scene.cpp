// Scene files: loaded and saved, their textures requested, drawn for a few frames by
// every renderer on the checking GL table; the save loaded and saved again. A load
// followed by a save must give back the same file, and the load of a save must draw
// what the first load drew.
#include <cstring>

#include "fuzz/harness.h"
#include "korvlib/faces.h"
#include "korvlib/flares.h"
#include "korvlib/krvscene.h"
#include "korvlib/particles.h"
#include "korvlib/qgl.h"
#include "korvlib/render.h"
#include "korvlib/shadows.h"

static _KRV_SCENE SCENE, AGAIN;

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

// Every object that both loads draw has the same neighbours in both: the shadow
// outlines stay as they were.
static bool SAME_NEIGHBOURS(_KRV_SCENE& a, _KRV_SCENE& b) {
    if (a.OBJECTS != b.OBJECTS) return false;
    for (int32_t i = 0; i < a.OBJECTS; i++) {
        _KRV_OBJECT &x = a.OBJ[i], &y = b.OBJ[i];
        if (x.BROKEN || y.BROKEN) continue;
        if (x.FACES != y.FACES || !x.NEIGHBOUR != !y.NEIGHBOUR) return false;
        if (!x.NEIGHBOUR) continue;
        for (int32_t f = 0; f < x.FACES; f++)
            for (int32_t k = 0; k < 3; k++)
                if (FACE_NEIGHBOUR(x, f, k) != FACE_NEIGHBOUR(y, f, k)) return false;
    }
    return true;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = (FUZZ_INIT(), true);
    (void)ready;
    static const s255 in = FUZZ_FILE("in.krv"), out1 = FUZZ_FILE("out1.krv"), out2 = FUZZ_FILE("out2.krv");
    FUZZ_WRITE(in, data, size);
    memset(&SCENE, 0, sizeof SCENE);
    memset(&AGAIN, 0, sizeof AGAIN);
    if (FUZZ_RUN([] { SCENE_LOAD(SCENE, in); })) {
        // Saving packs every string and array at zlib's best level: thousands of
        // records would make one input take seconds, for nothing the first few
        // records do not show.
        const bool saved = SCENE.MATERIALS + (int64_t)SCENE.OBJECTS <= 256;
        // The first save comes straight from the load: the texture loader changes
        // what a save holds (the texture depths), as drawing may.
        if (saved && !FUZZ_RUN([] { SCENE_SAVE(SCENE, out1); })) __builtin_trap();
        const bool textured = FUZZ_RUN([] { SCENE_TEXTURES_LOAD(SCENE, FUZZ_DATA()); });
        DRAW(SCENE);
        // The writer, and the reader of what it wrote, end in no report; what a load
        // of the first save gives is saved as the same bytes again.
        if (saved && !FUZZ_RUN([] {
                SCENE_LOAD(AGAIN, out1);
                SCENE_SAVE(AGAIN, out2);
                DRAW(AGAIN);
            }))
            __builtin_trap();
        if (saved && !FUZZ_SAME_FILES(out1, out2)) __builtin_trap();
        if (saved && !SAME_NEIGHBOURS(SCENE, AGAIN)) __builtin_trap();
        if (textured) SCENE_TEXTURES_FREE(SCENE);
        SCENE_FREE(SCENE);
        SCENE_FREE(AGAIN);
    }
    FUZZ_END_INPUT();
    return 0;
}

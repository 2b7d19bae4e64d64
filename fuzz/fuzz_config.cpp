// Scene configuration files: read over a loaded scene, which is then drawn on the
// checking GL table; what the writer makes of the result must read back without
// a report.
#include <cstring>

#include "fuzz/harness.h"
#include "korvlib/krvconfig.h"
#include "korvlib/krvscene.h"
#include "korvlib/particles.h"
#include "korvlib/qgl.h"
#include "korvlib/render.h"
#include "korvlib/shadows.h"

static _KRV_SCENE SCENE, AGAIN;

static void DRAW(_KRV_SCENE& s) {
    PARTICLES_ALLOC(s, 32);
    for (float frame : {0.0f, 250.0f, 1000.0f}) {
        SCREEN_CLEAR();
        SCENE_RENDER(s, frame);
        PARTICLES_RENDER(s, frame);
        SHADOW_VOLUMES_RENDER(s, s.LIGHT[0].POS, frame);
    }
    PARTICLES_FREE(s);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = (FUZZ_INIT(), true);
    (void)ready;
    static const s255 base = S(FUZZ_DATA_FILE("base.krv"));
    static const s255 in = FUZZ_FILE("in.cfg"), out = FUZZ_FILE("out.cfg"), dump = FUZZ_FILE("dump");
    FUZZ_WRITE(in, data, size);
    memset(&SCENE, 0, sizeof SCENE);
    memset(&AGAIN, 0, sizeof AGAIN);
    if (!FUZZ_RUN([] { SCENE_LOAD(SCENE, base); })) __builtin_trap();
    // A report ends the program in the middle of the file; what was read stands.
    FUZZ_RUN([] { CONFIG_READ(SCENE, in); });
    const bool textured = FUZZ_RUN([] { SCENE_TEXTURES_LOAD(SCENE, FUZZ_DATA()); });
    DRAW(SCENE);
    if (!FUZZ_RUN([] {
            CONFIG_WRITE(SCENE, out);
            CFG_DUMPGEOMETRY(SCENE, dump);
            SCENE_LOAD(AGAIN, base);
            CONFIG_READ(AGAIN, out);
        }))
        __builtin_trap();
    DRAW(AGAIN);
    if (textured) SCENE_TEXTURES_FREE(SCENE);
    SCENE_FREE(SCENE);
    SCENE_FREE(AGAIN);
    FUZZ_END_INPUT();
    return 0;
}

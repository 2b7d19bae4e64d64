/*
 * Runs the show on MorphOS under TinyGL's GLUT. MORPHOS_UNITS_INIT comes first and registers the
 * cleanup; DEMO_MAIN then prepares the window, textures and music and enters the main loop. There
 * RENDER_FRAME draws by elapsed time, and idle calls request the next frame. Once the show is over
 * that method stops the music and calls exit, which runs MORPHOS_PROGRAM_END.
 */
#include "morphos/demo_morphos.h"

#include <cstdlib>
#include <cstring>

#include "demo/demo.h"
#include "demo/font.h"
#include "demo/frame.h"
#include "demo/startup.h"
#include "demo/timeline.h"
#include "korvlib/qgl.h"
#include "korvlib/random.h"
#include "korvlib/texture.h"
#include "morphos/audio.h"
#include "morphos/timer.h"
#include "morphos_sys/dos.h"
#include "morphos_sys/tinygl.h"

s255 MUSIC_NAME;
int ARG_COUNT = 0;
char** ARG_VECTOR = nullptr;

void POST_REDRAW() { TGL_glutPostRedisplay(QGL_CONTEXT); }
void POST_REDRAW_TIMER(int) { TGL_glutPostRedisplay(QGL_CONTEXT); }

static void swap_buffers() { TGL_glutSwapBuffers(QGL_CONTEXT); }

void RENDER_FRAME() {
    DEMO_TIME = SHOW_TIME(TIMER_MS(), START_TIME);
    FRAME_DRAW(DEMO_TIME);
    TGL_glutSwapBuffers(QGL_CONTEXT);
    if (SHOW_OVER(DEMO_TIME)) {
        TGL_glutDestroyWindow(QGL_CONTEXT, WINDOW_ID);
        AUDIO_STOP();  // the music ends, and its process with it, before the program
        exit(0);
    }
}

void INIT_WINDOW() {
    GLContext* ctx = QGL_CONTEXT;
    TGL_glutInit(ctx, &ARG_COUNT, ARG_VECTOR);
    BENCH_MODE = BMARK_ARG(ARG_COUNT, ARG_VECTOR);  // GLUT has taken its own options out
    TGL_glutInitDisplayMode(ctx, TGLUT_RGBA | TGLUT_DOUBLE | TGLUT_DEPTH);
    TGL_glutFullScreenMode(ctx);  // the platform's full-screen request, before the window
    WINDOW_ID = TGL_glutCreateWindow(ctx, "RI-DA1");
    HIDE_POINTER(TGL_glutGetWindowHandle(ctx));
    TGL_glutDisplayFunc(ctx, RENDER_FRAME);
    // Asks for one redraw after 2 ms; the idle function keeps them coming.
    TGL_glutTimerFunc(ctx, 2, POST_REDRAW_TIMER, 0);
    TGL_glutIdleFunc(ctx, POST_REDRAW);
    qglClearColor(0, 0, 0, 0);
    qglClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    TGL_glutSwapBuffers(ctx);
}

void MORPHOS_PROGRAM_END() {
    RT_RUN_EXITPROCS();  // closes vorbisfile.library when the process opened it
    AUDIO_UNIT_FINAL();
    CloseLibrary(INTUITION_BASE);
    INTUITION_BASE = nullptr;
    TIMER_UNIT_FINAL();
    QGL_UNBIND_MORPHOS();
}

void MORPHOS_UNITS_INIT() {
    TIMER_UNIT_INIT();
    AUDIO_UNIT_INIT();
    DEMO_UNITS_INIT();
    // Both calls of exit, in RENDER_FRAME and DEMO_MAIN, pass through this handler.
    atexit(MORPHOS_PROGRAM_END);
}

void DEMO_SEED() {
    TDateStamp now;
    DateStamp(&now);
    RANDOM_SEED((uint32_t)now.tick);  // 1/50 seconds into the current minute: 0 to 2999
}

void DEMO_MAIN() {
    DEMO_SEED();
    STARS_GENERATE();
    for (int k = 1; k <= SHOW_PARTS; k++) PART_FRAMES[k] = 0;
    // Makes no OpenGL calls, so it can precede the window; the font texture needs the context and
    // comes after it.
    TX_INIT();
    INIT_WINDOW();
    DEMO_SWAP_BUFFERS = swap_buffers;
    FONT_TEXTURE_BUILD();
    LOADING_SEQUENCE();
    memset(&MUSIC_NAME, 0, sizeof MUSIC_NAME);
    MUSIC_NAME = S("data/music.ogg");
    // AUDIO_START keeps the pointer, so the name lives in a global variable.
    AUDIO_START(MUSIC_NAME.ch);
    // Read after the process has answered, so loading and music setup do not count as show time.
    START_TIME = TIMER_MS();
    TGL_glutMainLoop(QGL_CONTEXT);
    AUDIO_STOP();
    exit(0);
}

// The Linux program: GLUT full-screen window, the OSS music player and the
// frame end (swap and end test) around the shared frame body.
#include <GL/freeglut.h>

#include <cstdio>
#include <cstdlib>

#include <unistd.h>

#include "demo/demo.h"
#include "demo/font.h"
#include "demo/frame.h"
#include "demo/startup.h"
#include "korvlib/qgl.h"
#include "korvlib/random.h"
#include "korvlib/texture.h"
#include "linux/music.h"

static const uint32_t FULL_SCREEN_WAIT_MS = 2000;

static int g_argc = 0;
static char** g_argv = nullptr;

// A window closed during loading is gone by the time the first timer fires, and
// freeglut ends the program with an error on a redisplay without a window.
static void POST_REDRAW() {
    if (glutGetWindow() != 0) glutPostRedisplay();
}
static void POST_REDRAW_TIMER(int) { POST_REDRAW(); }

static void RENDER_FRAME() {
    FRAME_BODY();
    glutSwapBuffers();
    if (SHOW_OVER(DEMO_TIME)) {
        glutDestroyWindow(WINDOW_ID);
        exit(0);
    }
}

// freeglut carries out glutFullScreen from its event loop, and its default reshape
// sets the viewport there: the loading frames come before the main loop, so that
// work is run here until window and viewport have the screen's size. Bounded, for
// a window manager that never grants the request.
static void NO_DRAW() {}
static bool COVERS_SCREEN(int w, int h) {
    GLint view[4] = {0, 0, 0, 0};
    qglGetIntegerv(GL_VIEWPORT, view);
    return glutGet(GLUT_WINDOW_WIDTH) == w && glutGet(GLUT_WINDOW_HEIGHT) == h && view[2] == w &&
           view[3] == h;
}
static void AWAIT_FULL_SCREEN() {
    glutDisplayFunc(NO_DRAW);  // the event loop insists on one; the show's own follows
    const int w = glutGet(GLUT_SCREEN_WIDTH);
    const int h = glutGet(GLUT_SCREEN_HEIGHT);
    const uint32_t start = time_now_ms();
    while (!COVERS_SCREEN(w, h) && time_now_ms() - start < FULL_SCREEN_WAIT_MS) {
        glutMainLoopEvent();
        usleep(1000);
    }
}

static void INIT_WINDOW() {
    glutInit(&g_argc, g_argv);
    BENCH_MODE = BMARK_ARG(g_argc, g_argv);  // GLUT has taken its own options out
    glutInitDisplayMode(GLUT_RGBA | GLUT_DOUBLE | GLUT_DEPTH);
    // Without a window manager freeglut's full-screen move would leave the window
    // one pixel right of and below the screen's corner unless it starts there.
    glutInitWindowPosition(0, 0);
    WINDOW_ID = glutCreateWindow("RI-DA1");
    glutFullScreen();
    AWAIT_FULL_SCREEN();
    // From now on a window closed by the user ends glutMainLoop, so the music is
    // stopped (its decode thread joined, the device drained and closed) before the
    // program ends; freeglut's default exits from inside its loop with the thread
    // still decoding. A close during the wait above still ends the program at
    // once, before any music, and with no window left to draw the loading in.
    glutSetOption(GLUT_ACTION_ON_WINDOW_CLOSE, GLUT_ACTION_GLUTMAINLOOP_RETURNS);
    glutTimerFunc(2, POST_REDRAW_TIMER, 0);
    glutDisplayFunc(RENDER_FRAME);
    glutIdleFunc(POST_REDRAW);
    qglClearColor(0, 0, 0, 0);
    qglClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glutSwapBuffers();
}

static void DEMO_MAIN() {
    RANDOM_SEED_FROM_CLOCK();
    STARS_GENERATE();
    for (int k = 1; k <= SHOW_PARTS; k++) PART_FRAMES[k] = 0;
    TX_INIT();
    INIT_WINDOW();
    DEMO_SWAP_BUFFERS = glutSwapBuffers;
    FONT_TEXTURE_BUILD();
    LOADING_SEQUENCE();
    if (music_start("data/music.ogg") == 1) {
        puts("No music");
        fflush(stdout);
    }
    START_TIME = time_now_ms();
    glutMainLoop();
    music_stop();
    exit(0);
}

int main(int argc, char** argv) {
    g_argc = argc;
    g_argv = argv;
    QGL_BIND_LINUX();
    DEMO_UNITS_INIT();
    DEMO_MAIN();
    return 0;
}

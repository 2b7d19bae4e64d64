// The Windows program: the shared show in a Win32 window of its own, its own frame
// loop, the timeGetTime clock and the music through bass.dll.
#include <windows.h>

#include <mmsystem.h>

#include <cstdint>
#include <cstdlib>

#include "bass/bass.h"
#include "demo/demo.h"
#include "demo/font.h"
#include "demo/frame.h"
#include "demo/startup.h"
#include "demo/timeline.h"
#include "MISC/rtl.h"
#include "korvlib/qgl.h"
#include "korvlib/random.h"
#include "korvlib/texture.h"
#include "windows/errbox.h"
#include "windows/window.h"

int32_t QUIT_REQUEST = 0;
int32_t AUDIO_INIT_RESULT = 0;

// Without a current context (none was made, or Esc took it down) the show goes on
// unseen: no OpenGL or GLU call reaches the libraries any more, as GLU's helpers
// do not simply do nothing without a context. The texture table keeps its books as
// before; its texture names stay 0.
static void GL_CONTEXT_CHECK() {
    if (!wglGetCurrentContext()) QGL_UNBIND();
}

// In place of the buffer swap: show the frame and handle the messages.
static void LOADING_SWAP() {
    QUIT_REQUEST = PUMP_MESSAGES();
    GL_CONTEXT_CHECK();
}

// The shared frame body, without swap and end test: DEMO_TIME from timeGetTime.
static void RENDER_FRAME() { FRAME_BODY(); }

static void DEMO_MAIN() {
    RANDOM_SEED((uint32_t)GetTickCount());
    STARS_GENERATE();
    for (int k = 1; k <= SHOW_PARTS; k++) PART_FRAMES[k] = 0;
    TX_INIT();
    WIN_INIT_WINDOW();  // without a window or context the show runs unseen
    GL_CONTEXT_CHECK();
    AUDIO_INIT_RESULT = BASSINIT(0, (uint32_t)(uintptr_t)GetForegroundWindow());
    if (AUDIO_INIT_RESULT > 0) exit(0);  // silently, leaving window and display as they are
    FONT_TEXTURE_BUILD();
    DEMO_SWAP_BUFFERS = LOADING_SWAP;
    LOADING_SEQUENCE();
    BASSADDMUSIC(S("data/music.ogg"));
    BASSPLAYMUSIC(0);
    START_TIME = (uint32_t)timeGetTime();
    while (QUIT_REQUEST == 0 && DEMO_TIME < SHOW_END_MS) {
        RENDER_FRAME();
        QUIT_REQUEST = PUMP_MESSAGES();
    }
    BASSDONE();
    KILL_WINDOW();
}

int main(int argc, char** argv) {
    RT_REPORT_HOOK = WIN_ERROR_BOX;
    // The first argument as it was given: no window library takes options out first.
    BENCH_MODE = BMARK_ARG(argc, argv);
    QGL_BIND_NAMES("opengl32.dll", "glu32.dll");
    DEMO_UNITS_INIT();
    DEMO_MAIN();
    return 0;
}

// The MorphOS main program: window set-up order, the frame end at 131500 ms with
// the audio process stopped first, the seed from the date stamp, the binding.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "demo/demo.h"
#include "korvlib/qgl.h"
#include "morphos/audio.h"
#include "morphos/demo_morphos.h"
#include "morphos/timer.h"
#include "morphos_sys/tinygl.h"
#include "tests/support/glrec.h"

namespace {

// r_handle hands out this one object, so the set-up test can read afterwards what INIT_WINDOW
// wrote through the handle.
TWindow the_window{};

void log(const std::string& s) { GLREC.calls.push_back(s); }
// An address differs between builds and runs, so the log keeps only whether a callback was given.
std::string fn(const void* p) { return p ? "f" : "nil"; }

// GLUT that logs into the GL log, so the order of both shows. glutInit takes out
// the option "-glutopt" as a window library removes its own.
void r_init(GLContext*, int* argc, char** argv) {
    log("glutInit");
    for (int i = 1; i < *argc; i++)
        if (strcmp(argv[i], "-glutopt") == 0) {
            // The shift also copies the null after the last argument, so argv must end in one.
            // With three arguments and the option at 1, "-bmark" moves to 1, the null to 2, and
            // the count becomes 2.
            for (int j = i; j < *argc; j++) argv[j] = argv[j + 1];
            (*argc)--;
            // Another argument now stands in slot i; without the step back, a second "-glutopt"
            // right behind the first would be skipped.
            i--;
        }
}
void r_mode(GLContext*, unsigned int m) { log("glutInitDisplayMode(" + std::to_string(m) + ")"); }
void r_full(GLContext*) { log("glutFullScreenMode"); }
int r_create(GLContext*, const char* t) {
    log(std::string("glutCreateWindow(") + t + ")");
    return 7;
}
TWindow* r_handle(GLContext*) {
    log("glutGetWindowHandle");
    return &the_window;
}
void r_display(GLContext*, void (*f)()) { log("glutDisplayFunc(" + std::string(f == RENDER_FRAME ? "RENDER_FRAME" : "?") + ")"); }
void r_timer(GLContext*, unsigned int ms, void (*f)(int), int v) {
    log("glutTimerFunc(" + std::to_string(ms) + ", " + fn((void*)f) + ", " + std::to_string(v) + ")");
}
void r_idle(GLContext*, void (*f)()) { log("glutIdleFunc(" + std::string(f == POST_REDRAW ? "POST_REDRAW" : "?") + ")"); }
void r_swap(GLContext*) { log("glutSwapBuffers"); }
void r_post(GLContext*) { log("glutPostRedisplay"); }
void r_loop(GLContext*) { log("glutMainLoop"); }
void r_destroy(GLContext*, int w) {
    log("glutDestroyWindow(" + std::to_string(w) + ")");
    // A death test runs in a child process whose GLREC the parent never sees, so the order of
    // window and audio has to be read from stderr.
    fprintf(stderr, "destroyed %d with audio alive %d\n", w, (int)AUDIO_ALIVE.load());
}

void bind_recording() {
    GLREC_BIND();
    // The entries are positional. r_swap and r_post have the same signature, so exchanging them
    // would still compile and log the wrong names.
    QGL_CONTEXT->glut = {r_init, r_mode, r_full, r_create, r_handle, r_display, r_timer,
                         r_idle, r_swap, r_post, r_loop, r_destroy};
}

uint32_t clock_secs = 0, clock_micro = 0;
void fixed_clock(uint32_t* secs, uint32_t* micro) {
    *secs = clock_secs;
    *micro = clock_micro;
}

TEST(MorphosWindow, SetUpOrderHidesThePointerAndTakesBmarkAfterGlutInit) {
    bind_recording();
    AUDIO_UNIT_INIT();
    char a0[] = "demo_morphos", a1[] = "-glutopt", a2[] = "-bmark";
    char* argv[] = {a0, a1, a2, nullptr};
    ARG_COUNT = 3;
    ARG_VECTOR = argv;
    INIT_WINDOW();
    EXPECT_EQ(GLREC.calls, (std::vector<std::string>{
                               "glutInit",
                               "glutInitDisplayMode(18)",
                               "glutFullScreenMode",
                               "glutCreateWindow(RI-DA1)",
                               "glutGetWindowHandle",
                               "glutDisplayFunc(RENDER_FRAME)",
                               "glutTimerFunc(2, f, 0)",
                               "glutIdleFunc(POST_REDRAW)",
                               C("glClearColor", 0, 0, 0, 0),
                               C("glClear", GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT),
                               "glutSwapBuffers",
                           }));
    EXPECT_EQ(WINDOW_ID, 7);
    EXPECT_TRUE(BENCH_MODE);
    EXPECT_TRUE(the_window.pointer_set);
    EXPECT_EQ(the_window.pointer_image, BLANK_POINTER);
    EXPECT_EQ(the_window.pointer_width, 0);
    AUDIO_UNIT_FINAL();
}

struct MorphosFrame : ::testing::Test {
    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        bind_recording();
        TIMER_DEVICE_CLOCK = fixed_clock;
        TIMER_UNIT_INIT();
        ASSERT_NE(TIMER_REQ, nullptr);
        clock_secs = 4294967;  // the clock wraps during the show
        clock_micro = 0;
        // The start reads 4294967000, 296 ms short of 2^32. At 131499 ms the clock reads 131203,
        // and the unsigned difference is 131499 again.
        START_TIME = TIMER_MS();
        WINDOW_ID = 7;
    }
    void TearDown() override { TIMER_UNIT_FINAL(); }
    void at(uint32_t ms) {
        // The sum needs 64 bits, as the start alone is over 4 * 10^12 microseconds. For 131500 ms
        // it splits into 4295098 s and 500000 us.
        uint64_t us = (uint64_t)4294967 * 1000000 + (uint64_t)ms * 1000;
        clock_secs = (uint32_t)(us / 1000000);
        clock_micro = (uint32_t)(us % 1000000);
    }
};

TEST_F(MorphosFrame, TheFrameBefore131500SwapsAndGoesOn) {
    at(131499);
    RENDER_FRAME();
    EXPECT_EQ(DEMO_TIME, 131499u);
    EXPECT_EQ(GLREC.calls.back(), "glutSwapBuffers");
    EXPECT_EQ(GLREC.find("glutDestroyWindow(7)"), -1);
}

// Exit handlers run in reverse order of registration, so one registered before this cannot have
// stopped the audio by the time it reports.
void report_alive_at_exit() { fprintf(stderr, "at exit audio alive %d\n", (int)AUDIO_ALIVE.load()); }

// At 131500: swap, destroy the window, stop the audio process (which has ended
// when the program does), exit code 0.
TEST_F(MorphosFrame, The131500FrameEndsAfterTheAudioProcessEnded) {
    const std::string music = std::string(KORV_DATA_DIR) + "/music.ogg";
    ASSERT_EQ(access(music.c_str(), R_OK), 0) << "no " << music << " (the build's KORV_DATA_DIR)";
    // RENDER_FRAME must end the child itself, since a statement that returns fails EXPECT_EXIT.
    // Code 3 marks audio that never started, and _exit skips the exit handlers. The middle of the
    // pattern lets other output stand between the two reports.
    EXPECT_EXIT(
        {
            AHI_DEVICE_PATH = "/nonexistent/dsp";
            AUDIO_START(music.c_str());
            if (AUDIO_ALIVE.load() != 1) _exit(3);
            atexit(report_alive_at_exit);
            at(131500);
            RENDER_FRAME();
        },
        testing::ExitedWithCode(0), "destroyed 7 with audio alive 1\n(.|\n)*at exit audio alive 0\n");
}

TEST_F(MorphosFrame, ShowWithoutAudioProcessStillEnds) {
    // The refusal flag is set only in the child, so it needs no reset for later tests.
    EXPECT_EXIT(
        {
            DOS_REFUSE_PROCESS = true;
            AUDIO_START("data/music.ogg");
            at(131500);
            RENDER_FRAME();
        },
        testing::ExitedWithCode(0), "destroyed 7 with audio alive 0\n");
}

// The seed is the tick of the minute: the same tick in another minute gives the
// same stars, the next tick other stars.
int64_t dos_seconds = 0;
int32_t dos_micros = 0;
void dos_clock(int64_t* s, int32_t* us) {
    *s = dos_seconds;
    *us = dos_micros;
}

TEST(MorphosSeed, StarsFollowTheTickOfTheMinute) {
    void (*saved)(int64_t*, int32_t*) = DOS_CLOCK;
    DOS_CLOCK = dos_clock;
    // STARS is filled from index 1. The result is a copy, because the next call generates into the
    // same array.
    auto stars_at = [](int64_t s, int32_t us) {
        dos_seconds = s;
        dos_micros = us;
        DEMO_SEED();
        STARS_GENERATE();
        return std::vector<TStar>(STARS + 1, STARS + 1 + STAR_COUNT);
    };
    auto same = [](const std::vector<TStar>& a, const std::vector<TStar>& b) {
        return memcmp(a.data(), b.data(), a.size() * sizeof(TStar)) == 0;
    };
    // 17.34 s into the minute is tick 17 * 50 + 17 = 867. 17.359999 s is still 867, and 17.36 s is
    // 868.
    const auto a = stars_at(1000 * 86400 + 5 * 60 + 17, 340000);
    const auto b = stars_at(1000 * 86400 + 9 * 60 + 17, 359999);  // same tick, four minutes on
    const auto c = stars_at(1000 * 86400 + 9 * 60 + 17, 360000);  // the next tick
    EXPECT_TRUE(same(a, b));
    EXPECT_FALSE(same(a, c));
    TDateStamp ds;
    dos_seconds = 59;
    dos_micros = 999999;
    DateStamp(&ds);
    // 59 * 50 + 49 = 2999, the last tick of a minute, as the part tick is cut off.
    EXPECT_EQ(ds.tick, 2999);
    DOS_CLOCK = saved;
}

TEST(MorphosBinding, NoTinyglEndsWithCode1) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // EXPECT_EXIT matches stderr only, so dup2 sends stdout there too. The cleared context and the
    // refused library stay in the child.
    EXPECT_EXIT(
        {
            QGL_CONTEXT = nullptr;
            EXEC_REFUSE_OPEN = "tinygl.library";
            dup2(2, 1);
            QGL_BIND_MORPHOS();
        },
        testing::ExitedWithCode(1), "Error opening OpenGL library\n$");
}

}  // namespace

// One frame of the show drawn into the recording table at a given show time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "demo/demo.h"
#include "demo/font.h"
#include "demo/frame.h"
#include "tests/support/glrec.h"

// Compared as one unbroken run of calls. A change in the order of the reset, or a call put
// between, makes steps() miss it.
static const std::vector<std::string> PASS_RESET_CALLS = {
    C("glDepthFunc", GL_LEQUAL), C("glDisable", GL_LIGHTING), C("glMatrixMode", GL_TEXTURE),
    C("glLoadIdentity"),         C("glEnable", GL_DEPTH_TEST),
};

// Built at each call and not kept as a constant, because it contains the current FONT_TEXTURE,
// which SetUp changes after static initialisation.
static std::vector<std::string> text_state_calls() {
    return {
        C("glDisable", GL_DEPTH_TEST), C("glMatrixMode", GL_PROJECTION), C("glLoadIdentity"),
        C("glMatrixMode", GL_MODELVIEW), C("glLoadIdentity"), C("glEnable", GL_TEXTURE_2D),
        C("glDisable", GL_LIGHTING), C("glColor3f", 0.8f, 0.8f, 0.8f),
        C("glBindTexture", GL_TEXTURE_2D, FONT_TEXTURE), C("glEnable", GL_BLEND),
        C("glBlendFunc", GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR),
    };
}

// True when the log holds seq from position i on without gaps. A sequence that would run past the
// end of the log is no match, so callers may pass any position.
static bool at(size_t i, const std::vector<std::string>& seq) {
    if (i + seq.size() > GLREC.calls.size()) return false;
    for (size_t k = 0; k < seq.size(); k++)
        if (GLREC.calls[i + k] != seq[k]) return false;
    return true;
}

// The frame's log reduced to the steps the show itself orders: screen clear,
// scene, depth clear, pass reset, star field and text state.
static std::string steps() {
    std::string s;
    const auto text = text_state_calls();
    // Single calls are tested before the sequences. After a sequence matches, i moves to its last
    // call and the loop steps past it: a reset of 5 calls adds 4 here. Its calls are therefore not
    // looked at again.
    for (size_t i = 0; i < GLREC.calls.size(); i++) {
        const std::string& c = GLREC.calls[i];
        if (c == C("glClearColor", 0.0, 0.0, 0.0, 0.0)) s += "clear ";
        else if (c.rfind("gluPerspective(", 0) == 0) s += "scene ";
        else if (c == C("glClear", GL_DEPTH_BUFFER_BIT)) s += "depth ";
        else if (c == C("glBegin", GL_POINTS)) s += "stars ";
        else if (at(i, PASS_RESET_CALLS)) s += "reset ", i += PASS_RESET_CALLS.size() - 1;
        else if (at(i, text)) s += "text ", i += text.size() - 1;
    }
    return s;
}

class Frame : public ::testing::Test {
protected:
    // The counters, benchmark mode and font texture are globals that outlive a test, so each test
    // starts from known values.
    void SetUp() override {
        GLREC_BIND();
        for (int k = 0; k <= SHOW_PARTS; k++) PART_FRAMES[k] = 0;
        BENCH_MODE = 0;
        FONT_TEXTURE = 9;
    }
};

TEST_F(Frame, PartBodiesInTheirOrder) {
    // The times lie on or next to the borders between parts: 14999 still belongs to part 1 and
    // 15000 already to part 2.
    const struct {
        uint32_t t;
        int part;
        const char* steps;
    } cases[] = {
        {0, 1, "clear scene text "},
        {14999, 1, "clear scene text "},
        {15000, 2, "clear scene reset text "},
        {40000, 3, "clear depth scene depth reset reset depth text "},
        {64000, 4, "clear scene reset stars text "},
        {96000, 5, "clear depth scene depth reset reset depth text "},
        {129999, 6, "clear depth scene text "},
        {130000, 0, "text "},  // no part: only the overlay and the text state
        {131500, 0, "text "},
    };
    for (const auto& c : cases) {
        GLREC.clear();
        // The counters keep growing through the cases, so each case compares with a copy taken
        // just before its frame.
        int32_t before[SHOW_PARTS + 1];
        for (int k = 0; k <= SHOW_PARTS; k++) before[k] = PART_FRAMES[k];
        FRAME_DRAW(c.t);
        EXPECT_EQ(steps(), c.steps) << c.t;
        // Exactly the counter of the part drawn goes up by one. With part 0 none may change.
        for (int k = 1; k <= SHOW_PARTS; k++)
            EXPECT_EQ(PART_FRAMES[k], before[k] + (k == c.part ? 1 : 0)) << c.t << " part " << k;
        // The text state closes every frame.
        const auto text = text_state_calls();
        // Asserted first because the subtraction below is unsigned and would wrap round on a
        // shorter log.
        ASSERT_GE(GLREC.calls.size(), text.size());
        EXPECT_TRUE(at(GLREC.calls.size() - text.size(), text)) << c.t;
    }
    EXPECT_EQ(BENCH_POINTS, BENCH_SCORE(PART_FRAMES));
}

TEST_F(Frame, StarFieldInPartFour) {
    // Stars are numbered from 1. Each gets a position made from its number, so a vertex in the log
    // shows which star it came from. Star 1 has brightness 0.52.
    for (int i = 1; i <= STAR_COUNT; i++) STARS[i] = {(float)i, -(float)i, 3, 0.5f + (i % 50) / 50.0f};
    FRAME_DRAW(80000);
    const int begin = GLREC.find(C("glBegin", GL_POINTS));
    ASSERT_GE(begin, 1);
    EXPECT_EQ(GLREC.calls[begin - 1], C("glDisable", GL_TEXTURE_2D));
    EXPECT_EQ(GLREC.calls[begin + 1], C("glColor3f", STARS[1].BRIGHTNESS, STARS[1].BRIGHTNESS, STARS[1].BRIGHTNESS));
    EXPECT_EQ(GLREC.calls[begin + 2], C("glVertex3f", 1.0, -1.0, 3.0));
    // Each star logs a colour and then a vertex, so the vertex of star i is at begin + 2 * i. The
    // last one, 5000, is followed directly by glEnd.
    EXPECT_EQ(GLREC.calls[begin + 2 * STAR_COUNT], C("glVertex3f", 5000.0, -5000.0, 3.0));
    EXPECT_EQ(GLREC.calls[begin + 2 * STAR_COUNT + 1], C("glEnd"));
}

TEST_F(Frame, FinalSceneSpinsInPartSix) {
    // The sixth object is there to show that the spin stops after five: its angle stays 0.
    std::vector<_KRV_OBJECT> objs(6);
    FINAL_SCENE.OBJECTS = 6;
    FINAL_SCENE.OBJ = objs.data();
    FRAME_DRAW(120000);
    // The unary plus hands over a copy of the value, so EXPECT_EQ does not bind a reference to the
    // field itself.
    EXPECT_EQ(+objs[0].STATICROTATE.X, -300.0f);
    EXPECT_EQ(+objs[1].STATICROTATE.X, -330.0f);
    EXPECT_EQ(+objs[5].STATICROTATE.X, 0.0f);
    // FINAL_SCENE is global and objs ends with this test, so the pointer must be taken back before
    // another test draws part 6.
    FINAL_SCENE.OBJECTS = 0;
    FINAL_SCENE.OBJ = nullptr;
}

TEST_F(Frame, BenchmarkTextOnlyInBenchmarkMode) {
    FRAME_DRAW(130000);  // no part drawn: the score stays 0
    EXPECT_TRUE(GLREC.named("glTexCoord2f").empty());
    EXPECT_EQ(BENCH_POINTS, 0);

    BENCH_MODE = 1;
    GLREC.clear();
    FRAME_DRAW(130000);
    // The expected quads come from drawing the same text with DRAW_TEXT. Only texture coordinates
    // are compared, which fixes the characters but not their place on screen.
    const std::vector<std::string> drawn = GLREC.named("glTexCoord2f");
    GLREC.clear();
    DRAW_TEXT(S("Benchmark :  0 points."), 0, 0, 0);
    EXPECT_EQ(drawn, GLREC.named("glTexCoord2f"));
    // The text has 22 characters, and its spaces draw quads as well.
    EXPECT_EQ(drawn.size(), 4u * 22);

    // The score counts the frame just drawn: 525 frames of part 2 are 12.5, so 13.
    PART_FRAMES[2] = 524;
    GLREC.clear();
    // Show time 20000 falls in part 2, so this frame raises the counter from 524 to 525 before the
    // score is taken.
    FRAME_DRAW(20000);
    EXPECT_EQ(BENCH_POINTS, 13);
    const std::vector<std::string> quads = GLREC.named("glTexCoord2f");
    GLREC.clear();
    DRAW_TEXT(S("Benchmark :  13 points."), 0, 0, 0);
    EXPECT_EQ(quads, GLREC.named("glTexCoord2f"));
}

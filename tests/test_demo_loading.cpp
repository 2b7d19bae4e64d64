// The loading sequence on the data set the build made, into the recording table.
#include <gtest/gtest.h>
#include <unistd.h>

#include <vector>

#include "demo/demo.h"
#include "demo/startup.h"
#include "tests/support/glrec.h"

// What was loaded at the moment of one buffer swap. The flags are read from pointers that are
// still null before their loader has run.
struct StepSeen {
    int32_t step;
    bool part2_layer, greets_layer, logo_scene, part2_pool, final_scene;
    size_t clears;
};
static std::vector<StepSeen> g_steps;

// Counts over the whole log, which this test does not empty between steps. The number therefore
// grows by one with each step.
static size_t clears() {
    size_t n = 0;
    for (const std::string& c : GLREC.calls) n += c == C("glClearColor", 0.0, 0.0, 0.0, 0.0);
    return n;
}

// Takes the place of the buffer swap, so it runs once for each loading frame and sees the state
// between two loaders.
static void record_swap() {
    g_steps.push_back({LOAD_STEP, PART2_LAYER.layers != nullptr, GREETS_LAYER.layers != nullptr,
                       LOGO_SCENE.OBJ != nullptr, PART2_SCENE.PARTICLE != nullptr, FINAL_SCENE.OBJ != nullptr,
                       clears()});
}

TEST(Loading, TwentySevenStepsBetweenTheLoaders) {
    ASSERT_EQ(chdir(KORV_BUILD_DIR), 0);
    ASSERT_EQ(access("data/loading.ife", R_OK), 0) << "the build makes the data set in build/data";
    GLREC_BIND();
    DEMO_UNITS_INIT();
    // Set before the sequence starts, so that the first step is recorded too.
    DEMO_SWAP_BUFFERS = record_swap;
    LOADING_SEQUENCE();

    EXPECT_EQ(LOAD_STEP, LOADING_STEPS);
    ASSERT_EQ(g_steps.size(), 27u);
    for (size_t i = 0; i < g_steps.size(); i++) {
        EXPECT_EQ(g_steps[i].step, (int32_t)i + 1);
        EXPECT_EQ(g_steps[i].clears, i + 1) << "one screen clear per step";
    }
    // The first frame comes after the third layer file, not before.
    EXPECT_FALSE(g_steps[0].part2_layer);
    // Entry k holds step k + 1. Each pair of a false and a true entry pins one loader between two
    // neighbouring steps: here, between steps 1 and 2.
    EXPECT_TRUE(g_steps[1].part2_layer);
    EXPECT_FALSE(g_steps[11].greets_layer);
    EXPECT_TRUE(g_steps[12].greets_layer);
    EXPECT_FALSE(g_steps[12].logo_scene);
    EXPECT_TRUE(g_steps[13].logo_scene);
    EXPECT_FALSE(g_steps[15].part2_pool);  // after its textures, before its pool
    EXPECT_TRUE(g_steps[16].part2_pool);
    EXPECT_FALSE(g_steps[25].final_scene);
    EXPECT_TRUE(g_steps[26].final_scene);

    // The pool sizes differ by scene, and the two scenes without particles keep a null pool.
    EXPECT_EQ(PART2_SCENE.PARTICLES, 2000);
    EXPECT_EQ(HIPOLY_SCENE.PARTICLES, 2000);
    EXPECT_EQ(LEPKE_SCENE.PARTICLES, 10);
    EXPECT_EQ(EARTH_SCENE.PARTICLES, 200);
    EXPECT_EQ(LOGO_SCENE.PARTICLE, nullptr);
    EXPECT_EQ(FINAL_SCENE.PARTICLE, nullptr);
    EXPECT_GE(FINAL_SCENE.OBJECTS, 5) << "part 6 spins five objects";
}

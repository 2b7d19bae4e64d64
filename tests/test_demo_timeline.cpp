// The show's timeline, score and clock, without a window.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "demo/demo.h"
#include "demo/timeline.h"
#include "korvlib/random.h"
#include "linux/music.h"

TEST(Clock, DifferenceAcrossTheWrap) {
    // 2^32 ms is 4294967.296 s: readings on either side of it.
    const uint32_t before = time_ms_of(4294967, 200000);  // 4294967200 ms
    const uint32_t after = time_ms_of(4294967, 396000);   // 4294967396 ms, wrapped to 100
    EXPECT_EQ(before, 4294967200u);
    EXPECT_EQ(after, 100u);
    // The subtraction is unsigned and works modulo 2^32, so 100 - 4294967200 comes out as 196, the
    // true distance across the wrap.
    EXPECT_EQ(SHOW_TIME(after, before), 196u);
    EXPECT_EQ(time_ms_of(1, 999999), 1999u);  // microseconds are cut, not rounded
    // Many wraps later the formula still keeps the low 32 bits.
    EXPECT_EQ(time_ms_of(1700000000, 0), (uint32_t)(1700000000000ull & 0xFFFFFFFFu));
    // The two readings are taken left to right, so b is not the earlier one. The limit of a second
    // leaves room for a slow machine, while a reversed difference would wrap to nearly 2^32.
    const uint32_t a = time_now_ms(), b = time_now_ms();
    EXPECT_LT(SHOW_TIME(b, a), 1000u);
}

TEST(Timeline, PartBoundaries) {
    // The rows pair the last millisecond of a part with the first of the next: a part owns its
    // start but not its end. From 130000 on the answer is 0, up to the largest clock value.
    const struct {
        uint32_t t;
        int32_t part;
    } cases[] = {
        {0, 1},      {14999, 1},  {15000, 2},  {39999, 2},  {40000, 3},  {63999, 3},
        {64000, 4},  {95999, 4},  {96000, 5},  {113999, 5}, {114000, 6}, {129999, 6},
        {130000, 0}, {131499, 0}, {131500, 0}, {0xFFFFFFFFu, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(SHOW_PART(c.t), c.part) << c.t;
    // Part 0 does not mean the end: from 130000 to 131499 no numbered part runs, yet the show is
    // not over.
    EXPECT_FALSE(SHOW_OVER(131499));
    EXPECT_TRUE(SHOW_OVER(131500));
    EXPECT_TRUE(SHOW_OVER(200000));
}

TEST(Timeline, AnimationTimes) {
    // Each part starts at 0; its layers stay below 1000 up to its last millisecond.
    const uint32_t starts[] = {0, 0, 15000, 40000, 64000, 96000, 114000};
    // Entry 0 is a filler that makes k the part number. An end is the first millisecond after its
    // part, hence the minus one below.
    const uint32_t ends[] = {0, 15000, 40000, 64000, 96000, 114000, 130000};
    for (int k = 1; k <= 6; k++) {
        EXPECT_EQ(PART_LAYER_TIME(k, starts[k]), 0.0f) << k;
        EXPECT_LT(PART_LAYER_TIME(k, ends[k] - 1), 1000.0f) << k;
        // The coarsest step belongs to part 1, where a millisecond is 1000 / 15000 = 0.067, so
        // even there the last value is about 999.93.
        EXPECT_GT(PART_LAYER_TIME(k, ends[k] - 1), 999.9f) << k;
    }
    EXPECT_EQ(PART_LAYER_TIME(2, 39999), (float)(24999 / 25.0));  // 999.96
    EXPECT_EQ(PART_SCENE_TIME(1, 14999), (float)(14999 / 7.5));   // the logo runs to 2000
    EXPECT_EQ(PART_LAYER_TIME(1, 14999), (float)(14999 / 15.0));
    EXPECT_EQ(PART_SCENE_TIME(4, 80000), PART_LAYER_TIME(4, 80000));
    EXPECT_EQ(PART_SCENE_TIME(6, 114000 + 8002), 0.25f);
}

TEST(Timeline, FinalSceneFrameWrapsAtThousand) {
    EXPECT_EQ(PART6_SCENE_FRAME(0), 0.0f);
    // A millisecond is an eighth of a frame, so 16000 ms play the scene twice: 7996 / 8 = 999.5 is
    // kept, while 8002 / 8 = 1000.25 has 1000 taken off.
    EXPECT_EQ(PART6_SCENE_FRAME(7996), 999.5f);  // s = 999.5 stays
    EXPECT_EQ(PART6_SCENE_FRAME(8000), 0.0f);
    EXPECT_EQ(PART6_SCENE_FRAME(8002), 0.25f);  // s = 1000.25
    EXPECT_EQ(PART6_SCENE_FRAME(15999), 999.875f);  // the last millisecond of the part
    for (uint32_t u = 0; u < 16000; u++) EXPECT_LT(PART6_SCENE_FRAME(u), 1000.0f);
}

TEST(Timeline, SpinOfTheFirstFiveObjects) {
    std::vector<_KRV_OBJECT> objs(7);
    // The marker 7 is none of the angles expected from a spin, so a value left alone can be told
    // from one set to zero.
    for (auto& o : objs) o.STATICROTATE = {7, 7, 7};
    _KRV_SCENE scene{};
    scene.OBJECTS = 7;
    scene.OBJ = objs.data();

    FINAL_SPIN(scene, 114000);
    for (int k = 0; k < 5; k++) {
        EXPECT_EQ(+objs[k].STATICROTATE.X, 0.0f) << k;
        EXPECT_EQ(+objs[k].STATICROTATE.Y, 0.0f) << k;
    }

    FINAL_SPIN(scene, 120000);
    // 6000 ms have passed since the part began at 114000: X is -6000 / 20, and Y uses 19 as its
    // divisor.
    EXPECT_EQ(+objs[0].STATICROTATE.X, -300.0f);
    EXPECT_EQ(+objs[0].STATICROTATE.Y, (float)(-6000 / 19.0));
    EXPECT_NEAR(+objs[0].STATICROTATE.Y, -315.789, 0.001);
    EXPECT_EQ(+objs[1].STATICROTATE.X, -330.0f);
    // Each one 1.1 times its predecessor, from the stored float.
    float x = -300.0f;
    for (int k = 1; k < 5; k++) {
        // Rounding to float at each step belongs to the expected value; a single multiplication by
        // a power of 1.1 could differ in the last bit.
        x = (float)((double)x * 1.1);
        EXPECT_EQ(+objs[k].STATICROTATE.X, x) << k;
    }
    for (int k = 0; k < 5; k++) EXPECT_EQ(+objs[k].STATICROTATE.Z, 7.0f) << k;
    for (int k = 5; k < 7; k++) EXPECT_EQ(+objs[k].STATICROTATE.X, 7.0f) << k;  // not spun

    // A scene with fewer objects spins only those it has.
    std::vector<_KRV_OBJECT> two(2);
    scene.OBJECTS = 2;
    scene.OBJ = two.data();
    FINAL_SPIN(scene, 120000);
    EXPECT_EQ(+two[1].STATICROTATE.X, -330.0f);
    scene.OBJECTS = 0;
    scene.OBJ = nullptr;
    FINAL_SPIN(scene, 120000);  // nothing to spin, nothing touched
}

TEST(Benchmark, Score) {
    struct Case {
        int32_t frames[7];
        int32_t score;
    };
    // In part 1, 8238 frames count as 100, so 41 give 41 / 82.38 = 0.498 and 42 give 0.5098, one
    // on each side of the rounding limit.
    const Case cases[] = {
        {{0, 0, 0, 0, 0, 0, 0}, 0},
        {{0, 0, 525, 0, 0, 0, 0}, 13},  // 525 / 42 = 12.5 exactly: halves go up
        {{0, 0, 504, 0, 0, 0, 0}, 12},
        {{0, 8238, 4200, 7968, 10554, 3120, 4554}, 600},  // 100 per part
        {{0, 41, 0, 0, 0, 0, 0}, 0},                      // 0.498
        {{0, 42, 0, 0, 0, 0, 0}, 1},                      // 0.5098
    };
    for (const Case& c : cases) EXPECT_EQ(BENCH_SCORE(c.frames), c.score);
}

TEST(Startup, BmarkArgumentIsExact) {
    char prog[] = "demo_linux", bmark[] = "-bmark", upper[] = "-Bmark", longer[] = "-bmarks",
         other[] = "x";
    char* with[] = {prog, bmark, nullptr};
    char* second[] = {prog, other, bmark, nullptr};
    char* cased[] = {prog, upper, nullptr};
    char* extra[] = {prog, longer, nullptr};
    EXPECT_TRUE(BMARK_ARG(2, with));
    // The word is in the array, but a count of 1 leaves it out.
    EXPECT_FALSE(BMARK_ARG(1, with));
    EXPECT_FALSE(BMARK_ARG(3, second));
    EXPECT_FALSE(BMARK_ARG(2, cased));
    EXPECT_FALSE(BMARK_ARG(2, extra));
}

TEST(Startup, StarField) {
    RANDOM_SEED(12345);
    STARS_GENERATE();
    bool brightness_over_one = false;
    // The stars sit at indices 1 to STAR_COUNT, not from 0.
    for (int i = 1; i <= STAR_COUNT; i++) {
        const TStar& s = STARS[i];
        ASSERT_EQ(s.X, (float)(int)s.X);
        ASSERT_TRUE(s.X >= -5000 && s.X <= 4999 && s.Y >= -5000 && s.Y <= 4999);
        ASSERT_EQ(s.Z, (float)(int)s.Z);
        ASSERT_TRUE(s.Z >= -2000 && s.Z <= 1999);
        // A brightness is 0.5 plus 0 to 49 steps of 0.02, so the top is 1.48. The tolerance takes
        // up float rounding.
        const double steps = (s.BRIGHTNESS - 0.5) * 50.0;
        ASSERT_NEAR(steps, std::round(steps), 1e-4);
        ASSERT_TRUE(s.BRIGHTNESS >= 0.5f && s.BRIGHTNESS <= 1.48f + 1e-6f);
        brightness_over_one |= s.BRIGHTNESS > 1.0f;
    }
    EXPECT_TRUE(brightness_over_one);
    // The same seed gives the same field.
    const TStar first = STARS[1];
    // The first star was copied by value because the second run writes over the array.
    RANDOM_SEED(12345);
    STARS_GENERATE();
    EXPECT_EQ(STARS[1].X, first.X);
    EXPECT_EQ(STARS[1].BRIGHTNESS, first.BRIGHTNESS);
}

TEST(Music, FailuresGiveOne) {
    EXPECT_EQ(music_stop(), 0);  // no player: nothing to do
    EXPECT_EQ(music_start("/nonexistent/music.ogg"), 1);
    EXPECT_EQ(g_music_player, nullptr);
    // mkstemp puts the real name into this array, so it must be writable.
    char path[] = "/tmp/korvmusicXXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "not an ogg stream at all", 24), 24);
    close(fd);
    // This file opens but cannot be decoded. The failed start must still leave no player behind,
    // or the stop below would have something to do.
    EXPECT_EQ(music_start(path), 1);
    EXPECT_EQ(g_music_player, nullptr);
    EXPECT_EQ(music_stop(), 0);
    unlink(path);
}

namespace {

std::vector<pthread_t> created, joined;

int create_and_note(pthread_t* thread, const pthread_attr_t* attr, void* (*function)(void*), void* argument) {
    const int result = pthread_create(thread, attr, function, argument);
    if (result == 0) created.push_back(*thread);
    return result;
}
// As when the system has no thread to give: the identifier left behind names none.
int refuse_create(pthread_t* thread, const pthread_attr_t*, void* (*)(void*), void*) {
    *thread = (pthread_t)0x5eed;
    return EAGAIN;
}
int note_join(pthread_t thread, void** result) {
    joined.push_back(thread);
    for (pthread_t t : created)
        if (t == thread) return pthread_join(thread, result);
    return ESRCH;
}

// The player music_start opens, with the null device in place of the sound device.
MusicPlayer* player_on_null_device(const std::string& path) {
    MusicPlayer* p = (MusicPlayer*)calloc(1, sizeof(MusicPlayer));
    p->vf = (OggVorbis_File*)calloc(1, sizeof(OggVorbis_File));
    p->chunk = 256;
    p->pcm = (uint8_t*)malloc(256 * 1000);
    p->file = fopen(path.c_str(), "rb");
    if (!p->file || ov_open(p->file, p->vf, nullptr, 0) != 0) return nullptr;
    p->dsp_fd = open("/dev/null", O_WRONLY);
    return p;
}

}  // namespace

// A decode thread that could not be created is not joined at the stop; one that
// was is joined once. Either way the stop releases the player and gives 0.
TEST(Music, StopJoinsOnlyADecodeThreadThatWasMade) {
    const std::string music = std::string(KORV_DATA_DIR) + "/music.ogg";
    for (bool creatable : {false, true}) {
        SCOPED_TRACE(creatable ? "thread made" : "no thread");
        MusicPlayer* p = player_on_null_device(music);
        ASSERT_NE(p, nullptr) << "no music at " << music;
        created.clear();
        joined.clear();
        g_thread_create = creatable ? create_and_note : refuse_create;
        g_thread_join = note_join;
        EXPECT_EQ(music_play(p), 0);  // a thread that cannot be made goes unnoticed
        EXPECT_EQ(g_music_player, p);
        EXPECT_EQ(music_stop(), 0);
        EXPECT_EQ(g_music_player, nullptr);
        EXPECT_EQ(created.size(), creatable ? 1u : 0u);
        EXPECT_EQ(joined, created);
        EXPECT_EQ(music_stop(), 0);  // nothing left to stop
        EXPECT_EQ(joined, created);
        g_thread_create = pthread_create;
        g_thread_join = pthread_join;
    }
}

// Particle pools: emission, slot choice, random spread, drawing and motion.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "korvlib/particles.h"
#include "korvlib/qgl.h"
#include "korvlib/random.h"
#include "korvlib/render.h"
#include "tests/support/glrec.h"

namespace {

// Two objects; object 0 emits. The camera looks along -X, so the sprite axes
// are R = (0, 0, 1) and U = (0, 1, 0).
struct Fixture {
    _KRV_SCENE scene{};
    _KRV_OBJECT obj[2]{};
    _KRV_KEYVECTOR track[2] = {{0, 0, 0, 0}, {10, 10, 20, 30}};

    explicit Fixture(int32_t pool) {
        scene.OBJECTS = 2;
        scene.OBJ = obj;
        _KRV_PARTICLEDATA& em = obj[0].PARTICLE;
        em.ENABLED = 1;
        em.NEWPARTICLE = 1;
        em.POWER = 1;
        em.DELTAPOWER = 0.25;
        em.COLOR = {0.5, 0.5, 0.5};
        em.SIZE = 1;
        em.TEXTURE = 4;
        if (pool > 0) PARTICLES_ALLOC(scene, pool);
    }
    ~Fixture() {
        if (scene.PARTICLE) PARTICLES_FREE(scene);
    }
    _KRV_PARTICLEDATA& em() { return obj[0].PARTICLE; }
    _KRV_PARTICLE& slot(int i) { return scene.PARTICLE[i]; }
    int live() const {
        int n = 0;
        for (int i = 0; i < scene.PARTICLES; i++) n += !scene.PARTICLE[i].DELETED;
        return n;
    }
};

std::unique_ptr<Fixture> make(int32_t pool) {
    RENDER_UNIT_INIT();
    CAM_POSITION = {10, 0, 0};
    CAM_TARGET = {0, 0, 0};
    RANDOM_SEED(1234);
    GLREC_BIND();
    return std::make_unique<Fixture>(pool);
}

const std::vector<std::string> kStates = {
    C("glDisable", GL_CULL_FACE), C("glEnable", GL_DEPTH_TEST),  C("glDepthMask", GL_FALSE),
    C("glEnable", GL_BLEND),      C("glBlendFunc", GL_ONE, GL_ONE), C("glEnable", GL_TEXTURE_2D),
};

size_t sprites() { return GLREC.named("glBegin").size(); }

}  // namespace

TEST(Particles, AllocMarksEverySlotFree) {
    _KRV_SCENE scene{};
    PARTICLES_ALLOC(scene, 10);
    // Fields of the packed scene record are compared as values, never bound by reference.
    ASSERT_NE((const void*)scene.PARTICLE, nullptr);
    EXPECT_EQ(+scene.PARTICLES, 10);
    for (int i = 0; i < 10; i++) EXPECT_TRUE(scene.PARTICLE[i].DELETED);
    PARTICLES_FREE(scene);
    EXPECT_EQ(+scene.PARTICLES, 10);  // the count stays: the pool must not be used again

    // No slots: no block at all.
    _KRV_SCENE none{};
    PARTICLES_ALLOC(none, 0);
    EXPECT_EQ((const void*)none.PARTICLE, nullptr);
    EXPECT_EQ(+none.PARTICLES, 0);

    // A pool whose size no block can hold ends the program with exit code 1.
    EXPECT_EXIT(PARTICLES_ALLOC(none, INT32_MAX), ::testing::ExitedWithCode(1), "");
}

TEST(Random, OneSeedGivesTheShowsSequence) {
    RANDOM_SEED(1);
    const int32_t first[] = {481586013, 70909456, 172980972, 185214259, 581913506, 711771370};
    for (int32_t v : first) EXPECT_EQ(RANDOM(1 << 30), v);
    RANDOM_SEED(12345);
    const int32_t stars[] = {570, 287, 394, 315};
    for (int32_t v : stars) EXPECT_EQ(RANDOM(1000), v);
}

// The sound library's thread and the main thread draw at once: between them they
// get the first 2N numbers one thread gets, each once, never a state twice.
TEST(Random, TwoThreadsDrawingAtOnceShareOutOneSequence) {
    const int N = 2000000, BOUND = INT32_MAX;
    RANDOM_SEED(4711);
    std::vector<int32_t> alone(2 * N);
    for (auto& v : alone) v = RANDOM(BOUND);
    for (int round = 0; round < 3; round++) {
        RANDOM_SEED(4711);
        std::vector<int32_t> a(N), b(N);
        std::thread other([&] {
            for (auto& v : b) v = RANDOM(BOUND);
        });
        for (auto& v : a) v = RANDOM(BOUND);
        other.join();
        std::vector<int32_t> both(a);
        both.insert(both.end(), b.begin(), b.end());
        std::sort(both.begin(), both.end());
        std::vector<int32_t> expected(alone);
        std::sort(expected.begin(), expected.end());
        ASSERT_TRUE(both == expected) << "round " << round;
    }
}

TEST(Particles, RandomInt) {
    RANDOM_SEED(7);
    const int32_t next = RANDOM(1000000);
    RANDOM_SEED(7);
    EXPECT_EQ(RANDOM_INT(0), 0);
    EXPECT_EQ(RANDOM(1000000), next);  // a bound of 0 draws nothing
    struct {
        int32_t n, lo, hi;
    } cases[] = {{1, 0, 0}, {5, 0, 4}, {2000, 0, 1999}, {-5, -4, 0}, {INT32_MIN, -INT32_MAX + 1, 0}};
    for (auto& c : cases) {
        int32_t lo = INT32_MAX, hi = INT32_MIN;
        for (int i = 0; i < 2000; i++) {
            int32_t v = RANDOM_INT(c.n);
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
        EXPECT_GE(lo, c.lo) << c.n;
        EXPECT_LE(hi, c.hi) << c.n;
        if (c.n > -10 && c.n < 10) {
            EXPECT_EQ(hi - lo, c.hi - c.lo) << c.n;  // small ranges are covered
        }
    }
}

// Pool of 10, three new particles per frame, life 1.0 losing 0.25 per step.
TEST(Particles, FillsLowestFreeThenOverwritesTheLast) {
    auto f = make(10);
    f->em().NEWPARTICLE = 3;
    f->em().COLORSPREAD = {0.2f, 0, 0};
    // Only the red spread draws, one number per particle: the k-th emission's red.
    RANDOM_SEED(99);
    std::vector<float> red;
    for (int k = 0; k < 15; k++) red.push_back((float)(0.5 + (double)(RANDOM(2000) - 1000) / 10000.0));
    RANDOM_SEED(99);

    const size_t drawn[] = {3, 6, 9, 10, 10};
    for (int frame = 1; frame <= 4; frame++) {
        GLREC.clear();
        PARTICLES_RENDER(f->scene, (float)frame);
        EXPECT_EQ(sprites(), drawn[frame - 1]) << frame;
        if (frame < 4) {
            EXPECT_EQ(f->live(), 3 * frame);
        }
    }
    EXPECT_EQ(f->slot(0).COLOR.R, red[0]);
    EXPECT_EQ(f->slot(8).COLOR.R, red[8]);
    EXPECT_EQ(f->slot(9).COLOR.R, red[11]);  // written three times on frame 4, drawn once
    // Frame 1's particles were drawn four times and freed after their fourth move.
    for (int i = 0; i < 3; i++) EXPECT_TRUE(f->slot(i).DELETED) << i;
    for (int i = 3; i < 10; i++) EXPECT_FALSE(f->slot(i).DELETED) << i;
    EXPECT_EQ(f->slot(3).POWER, 0.25f);
    EXPECT_EQ(f->slot(9).POWER, 0.75f);
    // Frame 5 refills the freed slots from the bottom.
    GLREC.clear();
    PARTICLES_RENDER(f->scene, 5);
    EXPECT_EQ(f->slot(2).COLOR.R, red[14]);
    EXPECT_EQ(f->slot(0).POWER, 0.75f);
}

TEST(Particles, SpreadOfTwoTenthsInTenThousandths) {
    auto f = make(1);
    f->em().COLORSPREAD = {0.2f, 0, 0};
    f->em().COLOR = {0, 0, 0};
    f->em().DELTAPOWER = 1;  // each particle lives one call
    RANDOM_SEED(5);
    GLREC_BIND(false);
    double lo = 1, hi = -1;
    for (int i = 0; i < 20000; i++) {
        PARTICLES_RENDER(f->scene, 0);
        // The stored red is the single nearest to a whole number of ten-thousandths.
        const float r = f->slot(0).COLOR.R;
        const double steps = std::round((double)r * 10000.0);
        EXPECT_EQ(r, (float)(steps / 10000.0));
        lo = std::min(lo, steps);
        hi = std::max(hi, steps);
    }
    EXPECT_EQ(lo, -1000);
    EXPECT_EQ(hi, 999);
}

TEST(Particles, SixDrawsInOrderAndNoneForZeroSpread) {
    auto f = make(2);
    f->em().COLOR = {0.5, 0.25, 0.125};
    f->em().DELTAVECTOR = {1, 2, 3};
    // Zero spreads: exactly the emitter's colour and step, and the generator untouched.
    PARTICLES_RENDER(f->scene, 0);
    EXPECT_EQ(f->slot(0).COLOR.R, 0.5f);
    EXPECT_EQ(f->slot(0).COLOR.B, 0.125f);
    EXPECT_EQ(f->slot(0).DELTAVECTOR.Y, 2.0f);
    const int32_t next = RANDOM(1 << 30);
    RANDOM_SEED(1234);
    EXPECT_EQ(RANDOM(1 << 30), next);

    // Spreads R, G, B, X, Y, Z of distinct sizes: one draw each, in that order.
    f->em().COLORSPREAD = {0.1f, 0.2f, 0.3f};
    f->em().DELTAVECTORSPREAD = {0.4f, 0.5f, 0.0625f};
    RANDOM_SEED(77);
    const int32_t bound[6] = {1000, 2000, 3000, 4000, 5000, 625};
    const int32_t half[6] = {500, 1000, 1500, 2000, 2500, 313};  // 0.0625 x 5000 = 312.5: halves go up
    double off[6];
    for (int i = 0; i < 6; i++) off[i] = (double)(RANDOM(bound[i]) - half[i]) / 10000.0;
    RANDOM_SEED(77);
    f->slot(0).DELETED = f->slot(1).DELETED = 1;
    PARTICLES_RENDER(f->scene, 0);
    const _KRV_PARTICLE& p = f->slot(0);
    EXPECT_EQ(p.COLOR.R, (float)(0.5 + off[0]));
    EXPECT_EQ(p.COLOR.G, (float)(0.25 + off[1]));
    EXPECT_EQ(p.COLOR.B, (float)(0.125 + off[2]));
    EXPECT_EQ(p.DELTAVECTOR.X, (float)(1.0 + off[3]));
    EXPECT_EQ(p.DELTAVECTOR.Y, (float)(2.0 + off[4]));
    EXPECT_EQ(p.DELTAVECTOR.Z, (float)(3.0 + off[5]));
}

// One particle from an emitter at (1, 2, 3) pins the call sequence and the diamond.
TEST(Particles, OneParticleCallsAndMotion) {
    auto f = make(4);
    f->obj[0].POS = {1, 2, 3};
    f->em().DELTAVECTOR = {0.5, 0, 0};
    f->em().SIZE = 2;
    PARTICLES_RENDER(f->scene, 0);
    std::vector<std::string> want = kStates;
    const std::vector<std::string> rest = {
        C("glBindTexture", GL_TEXTURE_2D, 4),
        C("glColor3f", 0.5, 0.5, 0.5),
        C("glBegin", GL_TRIANGLE_STRIP),
        C("glTexCoord2f", 0.0, 0.0), C("glVertex3f", 1.0, 2.0, 1.0),  // P - s R
        C("glTexCoord2f", 1.0, 0.0), C("glVertex3f", 1.0, 0.0, 3.0),  // P - s U
        C("glTexCoord2f", 0.0, 1.0), C("glVertex3f", 1.0, 4.0, 3.0),  // P + s U
        C("glTexCoord2f", 1.0, 1.0), C("glVertex3f", 1.0, 2.0, 5.0),  // P + s R
        C("glEnd"),
        C("glDepthMask", GL_TRUE),
    };
    want.insert(want.end(), rest.begin(), rest.end());
    EXPECT_EQ(GLREC.calls, want);
    // Drawn at its start, then moved one step.
    EXPECT_EQ(f->slot(0).POS.X, 1.5f);
    EXPECT_EQ(f->slot(0).POWER, 0.75f);
    EXPECT_EQ(f->slot(0).SOURCE, 0);
}

// An oblique camera: both sprite axes are unit vectors at right angles to the view.
TEST(Particles, SpriteAxesFaceTheCamera) {
    auto f = make(1);
    CAM_POSITION = {3, 4, 0};  // D = (3, 4, 0): R = (0, 0, 1), U = (-0.8, 0.6, 0)
    PARTICLES_RENDER(f->scene, 0);
    auto v = GLREC.named("glVertex3f");
    ASSERT_EQ(v.size(), 4u);
    // U = U' / u = (-12, 9, 0) / 15 in single precision, about the particle at the origin, s = 1.
    const float ux = -12.0f / 15.0f, uy = 9.0f / 15.0f;
    EXPECT_EQ(v[0], C("glVertex3f", 0.0, 0.0, -1.0));
    EXPECT_EQ(v[1], C("glVertex3f", 0.0f - ux, 0.0f - uy, 0.0f));
    EXPECT_EQ(v[2], C("glVertex3f", 0.0f + ux, 0.0f + uy, 0.0f));
    EXPECT_EQ(v[3], C("glVertex3f", 0.0, 0.0, 1.0));
}

TEST(Particles, DegenerateCameraDoesNothing) {
    const _KRV_VECTOR eyes[] = {{0, 10, 0}, {0, -3, 0}, {0, 0, 0}};  // along Y, and eye on target
    for (const _KRV_VECTOR& eye : eyes) {
        auto f = make(4);
        CAM_POSITION = eye;
        f->slot(3).DELETED = 0;  // a live particle that must not move
        f->slot(3).SOURCE = 0;
        f->slot(3).POWER = 1;
        f->slot(3).POS = {0, 0, 0};
        f->slot(3).DELTAVECTOR = {1, 1, 1};
        PARTICLES_RENDER(f->scene, 0);
        std::vector<std::string> want = kStates;
        want.push_back(C("glDepthMask", GL_TRUE));
        EXPECT_EQ(GLREC.calls, want);
        EXPECT_EQ(f->live(), 1);
        EXPECT_EQ(f->slot(3).POS.X, 0.0f);
        EXPECT_EQ(f->slot(3).POWER, 1.0f);
    }
}

struct AttribCase {
    uint8_t attrib;
    double colour;  // the last colour issued, as a factor of 0.5
    double size;
    size_t colour_calls;
};

// A live particle at a quarter of its emitter's power.
TEST(Particles, ColourAndSizeFlags) {
    const AttribCase cases[] = {
        {0, 1, 1, 1},       {1, 0.25, 1, 2},    {2, 1, 0.25, 1},    {3, 0.25, 0.25, 2}, {4, 0.75, 1, 2},
        {5, 0.75, 1, 3},    {8, 1, 0.75, 1},    {10, 1, 0.75, 1},   {12, 0.75, 0.75, 2}, {16, 1, 1, 1},
    };
    for (const AttribCase& c : cases) {
        SCOPED_TRACE((int)c.attrib);
        auto f = make(1);
        f->em().ENABLED = 0;
        f->em().POWER = 2;
        _KRV_PARTICLE& p = f->slot(0);
        p = {};
        p.SOURCE = 0;
        p.POWER = 0.5;
        p.COLOR = {0.5, 0.5, 0.5};
        p.COLORATTRIB = c.attrib;
        PARTICLES_RENDER(f->scene, 0);
        auto colours = GLREC.named("glColor3f");
        ASSERT_EQ(colours.size(), c.colour_calls);
        EXPECT_EQ(colours[0], C("glColor3f", 0.5, 0.5, 0.5));
        EXPECT_EQ(colours.back(), C("glColor3f", 0.5 * c.colour, 0.5 * c.colour, 0.5 * c.colour));
        EXPECT_EQ(GLREC.named("glVertex3f").back(), C("glVertex3f", 0.0, 0.0, c.size));
    }
}

TEST(Particles, EmitterPlacementAndVisibility) {
    auto f = make(8);
    f->obj[0].VISIBLE = 0;  // invisible emitters emit too
    f->obj[0].PASSNO = -5;
    f->obj[0].POS = {1, 1, 1};
    f->obj[0].POSKEYS = 2;
    f->obj[0].POSITION = f->track;
    f->obj[1].PARTICLE = f->obj[0].PARTICLE;  // a second, fixed emitter
    f->obj[1].POS = {0, 0, 7};
    PARTICLES_RENDER(f->scene, 2.5f);
    EXPECT_EQ(f->live(), 2);
    EXPECT_EQ(f->slot(0).SOURCE, 0);
    EXPECT_EQ(f->slot(0).POS.Y, 6.0f);  // 1 + 5 from the track
    EXPECT_EQ(f->slot(0).POS.Z, 8.5f);
    EXPECT_EQ(f->slot(1).SOURCE, 1);
    EXPECT_EQ(f->slot(1).POS.Z, 7.0f);
}

TEST(Particles, ImmortalParticlesFillThePoolThenReplaceTheLast) {
    auto f = make(3);
    f->em().DELTAPOWER = 0;
    f->em().COLORSPREAD = {1, 0, 0};
    for (int i = 0; i < 3; i++) PARTICLES_RENDER(f->scene, 0);
    const float first = f->slot(0).COLOR.R, second = f->slot(1).COLOR.R, last = f->slot(2).COLOR.R;
    for (int i = 0; i < 5; i++) PARTICLES_RENDER(f->scene, 0);
    EXPECT_EQ(f->live(), 3);
    EXPECT_EQ(f->slot(0).COLOR.R, first);
    EXPECT_EQ(f->slot(1).COLOR.R, second);
    EXPECT_NE(f->slot(2).COLOR.R, last);  // replaced (a repeat of the same draw is unlikely)
}

TEST(Particles, BadData) {
    // An enabled emitter and no pool: nothing emitted, drawn, or drawn at random.
    for (int variant = 0; variant < 2; variant++) {
        auto f = make(0);
        f->em().COLORSPREAD = {1, 1, 1};
        f->em().NEWPARTICLE = 5;
        if (variant == 1) f->scene.PARTICLES = 10;  // a count without a block
        PARTICLES_RENDER(f->scene, 0);
        EXPECT_EQ(sprites(), 0u);
        const int32_t next = RANDOM(1 << 30);
        RANDOM_SEED(1234);
        EXPECT_EQ(RANDOM(1 << 30), next);
    }
    // A live particle whose SOURCE names no object is dropped unread.
    for (int32_t source : {2, -1, INT32_MAX}) {
        auto f = make(2);
        f->em().ENABLED = 0;
        f->slot(1).DELETED = 0;
        f->slot(1).SOURCE = source;
        f->slot(1).POWER = 1;
        PARTICLES_RENDER(f->scene, 0);
        EXPECT_EQ(sprites(), 0u) << source;
        EXPECT_TRUE(f->slot(1).DELETED) << source;
    }
    // An emitter of POWER 0: no life left, so the flags scale by 0 and 1, never by a quotient.
    {
        auto f = make(2);
        f->em().POWER = 0;
        f->em().COLORATTRIB = 1 | 2;
        f->em().COLOR = {1, 1, 1};
        PARTICLES_RENDER(f->scene, 0);
        EXPECT_EQ(GLREC.named("glColor3f").back(), C("glColor3f", 0.0, 0.0, 0.0));
        EXPECT_EQ(GLREC.named("glVertex3f").back(), C("glVertex3f", 0.0, 0.0, 0.0));
        EXPECT_TRUE(f->slot(0).DELETED);  // POWER 0 - 0.25 ends it after its one drawing
        f->em().COLORATTRIB = 4 | 8;
        GLREC.clear();
        PARTICLES_RENDER(f->scene, 0);
        EXPECT_EQ(GLREC.named("glColor3f").back(), C("glColor3f", 1.0, 1.0, 1.0));
        EXPECT_EQ(GLREC.named("glVertex3f").back(), C("glVertex3f", 0.0, 0.0, 1.0));
    }
    // Spreads too wide to count in steps, or not numbers, add nothing.
    {
        auto f = make(1);
        f->em().COLORSPREAD = {1e30f, NAN, -INFINITY};
        PARTICLES_RENDER(f->scene, 0);
        EXPECT_EQ(f->slot(0).COLOR.R, 0.5f);
        EXPECT_EQ(f->slot(0).COLOR.G, 0.5f);
        EXPECT_EQ(f->slot(0).COLOR.B, 0.5f);
    }
}

namespace {

// Spreads in whole ten-thousandths, so that no product lies on a half.
constexpr int32_t kSpread[3][6] = {
    {2000, 1000, 500, 3000, 4000, 5000}, {1000, 1000, 1000, 1000, 1000, 1000}, {600, 800, 200, 400, 1200, 1400}};

struct BudgetScene {
    _KRV_SCENE scene{};
    _KRV_OBJECT obj[3]{};
    BudgetScene(int32_t pool, int32_t live, const int32_t* counts) {
        scene.OBJECTS = 3;
        scene.OBJ = obj;
        for (int i = 0; i < 3; i++) {
            _KRV_PARTICLEDATA& em = obj[i].PARTICLE;
            em.ENABLED = counts[i] != 0;
            em.NEWPARTICLE = counts[i];
            em.POWER = 1;
            em.DELTAPOWER = 0;  // nothing dies, so a call's emissions stay to be compared
            em.COLOR = {0.5f, 0.25f, 0.125f};
            em.DELTAVECTOR = {1, 2, 3};
            em.COLORSPREAD = {kSpread[i][0] / 10000.0f, kSpread[i][1] / 10000.0f, kSpread[i][2] / 10000.0f};
            em.DELTAVECTORSPREAD = {kSpread[i][3] / 10000.0f, kSpread[i][4] / 10000.0f, kSpread[i][5] / 10000.0f};
            em.COLORATTRIB = (uint8_t)i;
            em.SIZE = 1;
        }
        PARTICLES_ALLOC(scene, pool);
        for (int32_t j = 0; j < live; j++) {
            scene.PARTICLE[j] = _KRV_PARTICLE{};
            scene.PARTICLE[j].DELETED = 0;
            scene.PARTICLE[j].SOURCE = 0;
            scene.PARTICLE[j].POWER = 1;
        }
    }
    ~BudgetScene() { PARTICLES_FREE(scene); }
};

// Every emission made, one after another: the lowest free slot or else the last
// one, six draws each. Only what motion leaves alone is kept.
struct Emitted {
    bool deleted;
    int32_t source;
    uint8_t attrib;
    float r, g, b, dx, dy, dz;
    bool operator==(const Emitted&) const = default;
};

std::vector<Emitted> every_emission(int32_t pool, int32_t live, const int32_t* counts) {
    std::vector<Emitted> slots(pool, Emitted{true, 0, 0, 0, 0, 0, 0, 0, 0});
    for (int32_t j = 0; j < live; j++) slots[j] = {false, 0, 0, 0, 0, 0, 0, 0, 0};
    for (int i = 0; i < 3; i++) {
        for (int32_t k = 0; k < counts[i]; k++) {
            int32_t j = 0;
            while (j < pool && !slots[j].deleted) j++;
            if (j == pool) j = pool - 1;
            double off[6];
            for (int c = 0; c < 6; c++) off[c] = (double)(RANDOM(kSpread[i][c]) - kSpread[i][c] / 2) / 10000.0;
            slots[j] = {false,
                        i,
                        (uint8_t)i,
                        (float)(0.5 + off[0]),
                        (float)(0.25 + off[1]),
                        (float)(0.125 + off[2]),
                        (float)(1.0 + off[3]),
                        (float)(2.0 + off[4]),
                        (float)(3.0 + off[5])};
        }
    }
    return slots;
}

std::vector<Emitted> pool_of(const _KRV_SCENE& scene) {
    std::vector<Emitted> slots;
    for (int32_t j = 0; j < scene.PARTICLES; j++) {
        const _KRV_PARTICLE& p = scene.PARTICLE[j];
        if (p.DELETED)
            slots.push_back({true, 0, 0, 0, 0, 0, 0, 0, 0});
        else
            slots.push_back({false, p.SOURCE, p.COLORATTRIB, p.COLOR.R, p.COLOR.G, p.COLOR.B, p.DELTAVECTOR.X,
                             p.DELTAVECTOR.Y, p.DELTAVECTOR.Z});
    }
    return slots;
}

// The first slot where two pools differ, or -1.
int first_difference(const std::vector<Emitted>& a, const std::vector<Emitted>& b) {
    if (a.size() != b.size()) return 0;
    for (size_t j = 0; j < a.size(); j++)
        if (!(a[j] == b[j])) return (int)j;
    return -1;
}

}  // namespace

// One call replaces the last slot of a full pool at most 65,536 times one by one;
// past that each emitter makes only its last particle. Below and at the budget,
// and one past it (the emitter's last particle is made anyway), a call is every
// emission; further past it the pool and the generator are those of the emissions
// the budget lets through. The budget is counted afresh in every call.
TEST(Particles, EmissionBudgetPerCall) {
    constexpr int32_t B = 65536;
    struct Case {
        int32_t pool, live;
        int32_t asked[3], made[3];
    } cases[] = {
        {1, 0, {1 + B - 1, 0, 0}, {1 + B - 1, 0, 0}},         // below
        {1, 0, {1 + B, 0, 0}, {1 + B, 0, 0}},                 // at
        {1, 0, {1 + B + 1, 0, 0}, {1 + B + 1, 0, 0}},         // one past: its last particle
        {1, 0, {1 + B + 2, 0, 0}, {1 + B + 1, 0, 0}},         // the budget bites
        {1, 0, {1 + 3 * B, 0, 0}, {1 + B + 1, 0, 0}},
        {10, 0, {10 + B - 5, 5, 0}, {10 + B - 5, 5, 0}},      // at, over two emitters
        {10, 0, {10 + B - 5, 7, 1000}, {10 + B - 5, 6, 1}},   // past it: the rest make their last one
        {2000, 1500, {B - 3, 500, 3}, {B - 3, 500, 3}},       // a pool partly live: 500 free, B replaced
        {2000, 1500, {B, 502, 3}, {B, 501, 1}},
        {2000, 1500, {100, 200, 300}, {100, 200, 300}},       // far from it
    };
    GLREC_BIND(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "pool " << c.pool << ", live " << c.live << ", asked " << c.asked[0]
                                          << " " << c.asked[1] << " " << c.asked[2]);
        RENDER_UNIT_INIT();
        CAM_POSITION = {10, 0, 0};
        CAM_TARGET = {0, 0, 0};
        BudgetScene s(c.pool, c.live, c.asked);
        RANDOM_SEED(4321);
        PARTICLES_RENDER(s.scene, 0);
        const std::vector<Emitted> got = pool_of(s.scene);
        const int32_t next = RANDOM(1 << 30);
        RANDOM_SEED(4321);
        const std::vector<Emitted> want = every_emission(c.pool, c.live, c.made);
        EXPECT_EQ(first_difference(got, want), -1);
        EXPECT_EQ(next, RANDOM(1 << 30));  // as many draws as the emissions made
    }
    // Two calls at the budget each make every emission: the count starts again.
    const int32_t first[3] = {1 + B, 0, 0}, second[3] = {B, 0, 0};
    BudgetScene s(1, 0, first);
    RANDOM_SEED(4321);
    PARTICLES_RENDER(s.scene, 0);
    s.obj[0].PARTICLE.NEWPARTICLE = B;
    PARTICLES_RENDER(s.scene, 0);
    const int32_t next = RANDOM(1 << 30);
    RANDOM_SEED(4321);
    every_emission(1, 0, first);
    const std::vector<Emitted> want = every_emission(1, 1, second);
    EXPECT_EQ(next, RANDOM(1 << 30));
    EXPECT_EQ(first_difference(pool_of(s.scene), want), -1);
}

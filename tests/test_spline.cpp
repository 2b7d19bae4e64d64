/*
 * Checks the vector helpers and the two ways a track is sampled: the camera's eased spline and the
 * linear tracks of objects and lights. For the camera, SPLINE_INITIALIZE must fill the ease
 * vectors before SPLINE_CAMVECTORS blends them with the keys. Sampling leaves its segment,
 * fraction and weights in the globals POS_ACT, DELTA and B0 to B3, so the tests read these right
 * after the sample they belong to. Linear tracks need no preparation.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "korvlib/krvmath.h"
#include "korvlib/spline.h"

static void expect_vec(_KRV_VECTOR v, float x, float y, float z, float tol = 1e-5f) {
    EXPECT_NEAR(v.X, x, tol);
    EXPECT_NEAR(v.Y, y, tol);
    EXPECT_NEAR(v.Z, z, tol);
}

TEST(VectorMaths, CrossNormalizeLength) {
    expect_vec(_KRV_VECTOR_CROSS({1, 0, 0}, {0, 1, 0}), 0, 0, 1, 0);
    expect_vec(_KRV_VECTOR_NORMALIZE({3, 0, 4}), 0.6f, 0, 0.8f);
    // A zero vector has no direction; it must come back as zero, not as the NaN that dividing by
    // its length would give.
    expect_vec(_KRV_VECTOR_NORMALIZE({0, 0, 0}), 0, 0, 0, 0);
    EXPECT_FLOAT_EQ(_KRV_VECTOR_LENGTH({3, 0, 4}), 5.0f);
    expect_vec(_KRV_VECTOR_SUB({1, 2, 3}, {1, 1, 1}), 0, 1, 2, 0);
    expect_vec(_KRV_VECTOR_ADD({1, 2, 3}, {1, 1, 1}), 2, 3, 4, 0);
    expect_vec(_KRV_VECTOR_SCALE({1, 2, 3}, 2), 2, 4, 6, 0);
}

// A scene with a camera over the given keys on both tracks, ease vectors filled.
struct CameraScene {
    // The scene points into the vectors below, so a copied CameraScene would still read the
    // original's keys.
    _KRV_SCENE scene{};
    std::vector<_KRV_KEYVECTOR> pos, tar;
    std::vector<_KRV_VECTOR> pos_ease, tar_ease;
    explicit CameraScene(std::vector<_KRV_KEYVECTOR> keys) : pos(keys), tar(keys) {
        pos_ease.resize(keys.size());
        tar_ease.resize(keys.size());
        scene.CAMPOSKEYS = scene.CAMTARGETKEYS = (int32_t)keys.size();
        scene.CAMPOSITION = pos.data();
        scene.CAMTARGET = tar.data();
        scene.CAMPOSEASE = pos_ease.data();
        scene.CAMTARGETEASE = tar_ease.data();
        SPLINE_INITIALIZE(scene);
    }
    _KRV_VECTOR at(float frame) {
        _KRV_VECTOR p, t;
        SPLINE_CAMVECTORS(p, t, scene, frame);
        return p;
    }
};

// An end key's ease is a sixth of the step to its neighbour, 60 / 6 = 10; an inner key's is a
// sixth of the step between its two neighbours, (18 - 0) / 6 = 3. The frame distances do not
// enter.
TEST(CameraSpline, EaseVectors) {
    CameraScene two({{0, 0, 0, 0}, {100, 60, 0, 0}});
    expect_vec(two.pos_ease[0], 10, 0, 0);
    expect_vec(two.pos_ease[1], 10, 0, 0);
    CameraScene three({{0, 0, 0, 0}, {10, 6, 0, 0}, {20, 18, 12, 0}});
    expect_vec(three.pos_ease[1], 3, 2, 0);
    expect_vec(three.pos_ease[2], 2, 2, 0);
}

TEST(CameraSpline, TwoKeysEaseInAndOut) {
    CameraScene cam({{0, 0, 0, 0}, {100, 64, -64, 128}});
    // Halfway gives half the way; a quarter of the way gives 13/64 of it.
    expect_vec(cam.at(50), 32, -32, 64);
    // For x the ease is 64 / 6, so a cubic Bezier curve with control points 0, 10.67, 53.33 and 64
    // gives 4.5 + 7.5 + 1 = 13; a straight line would give 16.
    expect_vec(cam.at(25), 13, -13, 26, 1e-4f);
    EXPECT_FLOAT_EQ(DELTA, 0.25f);
    EXPECT_NEAR(B0 + B1 + B2 + B3, 1.0f, 1e-6f);
}

TEST(CameraSpline, KeysAreHitExactlyAndClamped) {
    CameraScene cam({{0, 1.1f, 2.2f, 3.3f}, {100, 4.4f, 5.5f, 6.6f}, {400, 7.7f, 8.8f, 9.9f}});
    // Compared without tolerance: on a key's frame, or beyond the ends, the key's own value must
    // come out unrounded.
    const struct {
        float frame;
        float x;
    } cases[] = {{-10, 1.1f}, {0, 1.1f}, {100, 4.4f}, {400, 7.7f}, {5000, 7.7f}};
    for (auto& c : cases) EXPECT_EQ(cam.at(c.frame).X, c.x) << c.frame;
    // Each segment runs 0 to 1 whatever its length.
    cam.at(50);
    EXPECT_FLOAT_EQ(DELTA, 0.5f);
    // Frame 250 lies in the segment from 100 to 400: (250 - 100) / 300 = 0.5.
    cam.at(250);
    EXPECT_FLOAT_EQ(DELTA, 0.5f);
    EXPECT_EQ(POS_ACT, 1);
}

TEST(CameraSpline, OneKeyAndEmptyTracksReadNothingOutside) {
    CameraScene one({{10, 5, 6, 7}});
    expect_vec(one.pos_ease[0], 0, 0, 0, 0);
    expect_vec(one.at(-3), 5, 6, 7, 0);
    expect_vec(one.at(99), 5, 6, 7, 0);
    // A segment index left over from a longer track stays inside this one.
    CameraScene many({{0, 0, 0, 0}, {10, 1, 0, 0}, {20, 2, 0, 0}, {30, 3, 0, 0}, {40, 4, 0, 0}});
    // Five keys make segments 0 to 3. Frame 35 leaves the global POS_ACT at 3, past the single
    // segment of the two-key track below.
    many.at(35);
    EXPECT_EQ(POS_ACT, 3);
    CameraScene shorter({{0, 0, 0, 0}, {10, 1, 0, 0}});
    shorter.at(5);
    EXPECT_EQ(POS_ACT, 0);
    _KRV_SCENE empty{};
    // Filled with 9 so that zeros can only come from the call.
    _KRV_VECTOR p{9, 9, 9}, t{9, 9, 9};
    SPLINE_CAMVECTORS(p, t, empty, 10);
    expect_vec(p, 0, 0, 0, 0);
    expect_vec(t, 0, 0, 0, 0);
}

// Four keys make segments 0 to 2. Only a finite result and a segment in that range are required,
// not a particular position.
TEST(CameraSpline, UnorderedKeysStayInsideTheTrack) {
    CameraScene cam({{0, 0, 0, 0}, {300, 3, 0, 0}, {100, 1, 0, 0}, {400, 4, 0, 0}});
    for (float f : {50.f, 150.f, 250.f, 350.f}) {
        _KRV_VECTOR p = cam.at(f);
        EXPECT_TRUE(std::isfinite(p.X)) << f;
        EXPECT_GE(POS_ACT, 0);
        EXPECT_LE(POS_ACT, 2);
    }
}

TEST(LinearTrack, InterpolatesAndClamps) {
    _KRV_KEYVECTOR keys[] = {{0, 0, 0, 0}, {10, 10, 20, 30}};
    _KRV_OBJECT objs[2]{};
    objs[1].POSKEYS = 2;
    objs[1].POSITION = keys;
    _KRV_SCENE scene{};
    scene.OBJECTS = 2;
    scene.OBJ = objs;
    scene.LIGHT[3].POSKEYS = 2;
    scene.LIGHT[3].POSITION = keys;
    _KRV_VECTOR p;
    SPLINE_LINEAR_POS(p, scene, 1, 2.5f);
    expect_vec(p, 2.5f, 5, 7.5f, 0);
    SPLINE_LIGHT_POS(p, scene, 3, 2.5f);
    expect_vec(p, 2.5f, 5, 7.5f, 0);
    SPLINE_LINEAR_POS(p, scene, 1, -1);
    expect_vec(p, 0, 0, 0, 0);
    SPLINE_LINEAR_POS(p, scene, 1, 11);
    expect_vec(p, 10, 20, 30, 0);
    // Tracks of one key, no keys, and indices outside the scene give defined results.
    objs[1].POSKEYS = 1;
    // p still holds 10, 20, 30 from the call before, so the zeros must have been written.
    SPLINE_LINEAR_POS(p, scene, 1, 5);
    expect_vec(p, 0, 0, 0, 0);
    SPLINE_LINEAR_POS(p, scene, 7, 5);
    expect_vec(p, 0, 0, 0, 0);
    SPLINE_LIGHT_POS(p, scene, 8, 5);
    expect_vec(p, 0, 0, 0, 0);
}

// Two keys at frame 5 make a segment of length zero, where the fraction would be 0 / 0. The track
// jumps from 1 to 2 there, and frame 7.5 is then halfway from 2 to 3.
TEST(LinearTrack, EqualKeysDoNotDivideByZero) {
    _KRV_KEYVECTOR keys[] = {{0, 0, 0, 0}, {5, 1, 1, 1}, {5, 2, 2, 2}, {10, 3, 3, 3}};
    _KRV_OBJECT obj{};
    obj.POSKEYS = 4;
    obj.POSITION = keys;
    _KRV_SCENE scene{};
    scene.OBJECTS = 1;
    scene.OBJ = &obj;
    _KRV_VECTOR p;
    SPLINE_LINEAR_POS(p, scene, 0, 5);
    expect_vec(p, 2, 2, 2, 0);  // the segment starting at the second key of frame 5
    SPLINE_LINEAR_POS(p, scene, 0, 7.5f);
    expect_vec(p, 2.5f, 2.5f, 2.5f);
}

/*
 * Turns show time into the active part, its animation times, the last part's rotation and the end
 * test, and frame counts into a score. Nothing is kept between calls: results follow from the
 * arguments and the constants here. Only FINAL_SPIN writes, into the scene it is given.
 */
#include "demo/timeline.h"

#include <cmath>

#include "demo/demo.h"

// Parts 1..6: start and layer divisor.
static const uint32_t PART_STARTS[SHOW_PARTS + 1] = {0, 0, 15000, 40000, 64000, 96000, 114000};
static const double PART_DIVISORS[SHOW_PARTS + 1] = {1, 15.0, 25.0, 24.0, 32.0, 18.0, 16.0};
static const double BENCH_DIVISORS[SHOW_PARTS + 1] = {1, 82.38, 42.0, 79.68, 105.54, 31.2, 45.54};

// Stays right when the clock wraps past 32 bits: now 5 and start 4294967290 give 11.
uint32_t SHOW_TIME(uint32_t now, uint32_t start) { return now - start; }

int32_t SHOW_PART(uint32_t t) {
    // These bounds repeat PART_STARTS, so the two must change together.
    if (t < 15000) return 1;
    if (t < 40000) return 2;
    if (t < 64000) return 3;
    if (t < 96000) return 4;
    if (t < 114000) return 5;
    if (t < SHOW_NO_PART_MS) return 6;
    return 0;
}

uint32_t PART_START(int32_t part) {
    return part >= 1 && part <= SHOW_PARTS ? PART_STARTS[part] : 0;
}

float PART_LAYER_TIME(int32_t part, uint32_t t) {
    if (part < 1 || part > SHOW_PARTS) return 0.0f;
    return (float)((double)(t - PART_STARTS[part]) / PART_DIVISORS[part]);
}

float PART6_SCENE_FRAME(uint32_t u) {
    // For u = 8100 s is 1012.5: the whole part 1012 wraps to 12, the fraction stays, and the frame
    // is 12.5.
    const float s = (float)(u / 8.0);
    const double whole = std::floor((double)s);
    return (float)(((double)s - whole) + std::fmod(whole, 1000.0));
}

float PART_SCENE_TIME(int32_t part, uint32_t t) {
    if (part == 1) return (float)(t / 7.5);
    if (part == 6) return PART6_SCENE_FRAME(t - PART_STARTS[6]);
    return PART_LAYER_TIME(part, t);
}

void FINAL_SPIN(_KRV_SCENE& scene, uint32_t t) {
    if (!scene.OBJ) return;
    const int32_t n = scene.OBJECTS < 5 ? scene.OBJECTS : 5;
    if (n < 1) return;
    // Zero at 114000 and negative after it: at t = 116000 d is -2000, so the first object's X is
    // -100 and the second's -110.
    const int32_t d = (int32_t)(114000 - (int64_t)t);
    _KRV_OBJECT* o = scene.OBJ;
    o[0].STATICROTATE.X = (float)(d / 20.0);
    o[0].STATICROTATE.Y = (float)(d / 19.0);
    for (int32_t k = 1; k < n; k++) {
        o[k].STATICROTATE.X = (float)((double)o[k - 1].STATICROTATE.X * 1.1);
        o[k].STATICROTATE.Y = (float)((double)o[k - 1].STATICROTATE.Y * 1.1);
    }
}

int32_t BENCH_SCORE(const int32_t frames[SHOW_PARTS + 1]) {
    double sum = 0.0;
    for (int k = 1; k <= SHOW_PARTS; k++) sum += (double)frames[k] / BENCH_DIVISORS[k];
    return (int32_t)(uint32_t)(uint64_t)RT_ROUND(sum);
}

bool SHOW_OVER(uint32_t t) { return t >= SHOW_END_MS; }

// The show's timeline: which part is active at a show time, its animation
// times, part 6's spin and scene frame, the benchmark score and the end.
#pragma once
#include <cstdint>

#include "korvlib/krvtype.h"

enum { SHOW_NO_PART_MS = 130000, SHOW_END_MS = 131500 };

// Milliseconds since START: the unsigned difference of two clock readings.
uint32_t SHOW_TIME(uint32_t now, uint32_t start);
// The show part (1 to 6) active at T, or 0 from 130000 ms on.
int32_t SHOW_PART(uint32_t t);
uint32_t PART_START(int32_t part);
// A part's layer time (T - start) / d; part 6's is its layers' time.
float PART_LAYER_TIME(int32_t part, uint32_t t);
// A part's scene frame: part 1 runs to 2000 (T / 7.5), part 6 wraps at 1000.
float PART_SCENE_TIME(int32_t part, uint32_t t);
// Part 6's scene frame for U ms into the part: s = U / 8 with its whole part mod 1000.
float PART6_SCENE_FRAME(uint32_t u);
// The spin of the first five objects of SCENE at T (as far as the scene has them).
void FINAL_SPIN(_KRV_SCENE& scene, uint32_t t);
// The nearest integer, halves upward, to the frames of each part over its constant.
int32_t BENCH_SCORE(const int32_t frames[7]);
bool SHOW_OVER(uint32_t t);  // T >= 131500: the frame at T is the last one

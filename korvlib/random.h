// The program's one pseudo-random generator: uniform integers, seeded once.
#pragma once
#include <cstdint>

void RANDOM_SEED(uint32_t seed);
void RANDOM_SEED_FROM_CLOCK();  // the wall clock in whole seconds
// A uniform integer in 0 .. n - 1; 0 when n <= 0.
int32_t RANDOM(int32_t n);

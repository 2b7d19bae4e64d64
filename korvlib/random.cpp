#include "korvlib/random.h"

#include <ctime>

// xorshift64*: small, fast and uniform enough for particles and stars.
static uint64_t state = 0x9E3779B97F4A7C15ull;

void RANDOM_SEED(uint32_t seed) { state = 0x9E3779B97F4A7C15ull ^ ((uint64_t)seed << 1 | 1); }

void RANDOM_SEED_FROM_CLOCK() { RANDOM_SEED((uint32_t)time(nullptr)); }

static uint64_t next() {
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    return state * 0x2545F4914F6CDD1Dull;
}

int32_t RANDOM(int32_t n) {
    if (n <= 0) return 0;
    // Rejection keeps the result uniform for every n.
    uint64_t limit = UINT64_MAX - UINT64_MAX % (uint64_t)n;
    uint64_t r;
    do r = next();
    while (r >= limit);
    return (int32_t)(r % (uint64_t)n);
}

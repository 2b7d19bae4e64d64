#include "korvlib/random.h"

#include <atomic>
#include <ctime>

// xorshift64*: small, fast and uniform enough for particles and stars. The Windows
// sound layer draws on its library's thread while the main thread draws for the
// particles: the state is one atomic word (plain loads and stores on x86-64), so two
// draws at once see whole states and at worst give the same number.
static std::atomic<uint64_t> state{0x9E3779B97F4A7C15ull};

void RANDOM_SEED(uint32_t seed) {
    state.store(0x9E3779B97F4A7C15ull ^ ((uint64_t)seed << 1 | 1), std::memory_order_relaxed);
}

void RANDOM_SEED_FROM_CLOCK() { RANDOM_SEED((uint32_t)time(nullptr)); }

static uint64_t next() {
    uint64_t x = state.load(std::memory_order_relaxed);
    x ^= x >> 12;
    x ^= x << 25;
    x ^= x >> 27;
    state.store(x, std::memory_order_relaxed);
    return x * 0x2545F4914F6CDD1Dull;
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

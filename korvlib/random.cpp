#include "korvlib/random.h"

#include <atomic>
#include <ctime>

// xorshift64*: small, fast and uniform enough for particles and stars. The Windows
// sound layer draws on its library's thread while the main thread draws for the
// particles: every step of the state is one compare-and-exchange, so each draw, on
// whichever thread, takes a state of its own and the state never goes back. Two
// threads drawing at once share out the one sequence between them.
static std::atomic<uint64_t> state{0x9E3779B97F4A7C15ull};

void RANDOM_SEED(uint32_t seed) {
    state.store(0x9E3779B97F4A7C15ull ^ ((uint64_t)seed << 1 | 1), std::memory_order_relaxed);
}

void RANDOM_SEED_FROM_CLOCK() { RANDOM_SEED((uint32_t)time(nullptr)); }

static uint64_t step(uint64_t x) {
    x ^= x >> 12;
    x ^= x << 25;
    x ^= x >> 27;
    return x;
}

static uint64_t next() {
    uint64_t x = state.load(std::memory_order_relaxed);
    uint64_t stepped = step(x);
    while (!state.compare_exchange_weak(x, stepped, std::memory_order_relaxed)) stepped = step(x);
    return stepped * 0x2545F4914F6CDD1Dull;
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

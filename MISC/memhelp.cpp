#include "MISC/memhelp.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

char PASSTR_BUFFER[512];

void MEM_INFO(const s255&) {}

static bool TRACKING = false;
static int64_t TRACK_LIMIT = INT64_MAX;
static int64_t TRACKED_BYTES = 0;
static std::unordered_map<void*, int64_t> TRACKED;

void MEM_TRACK(bool on, int64_t limit) {
    TRACKING = on;
    TRACK_LIMIT = limit;
    // Room for many blocks from the start: a table that grows while one input runs
    // would look like a leak to a fuzzer counting allocations.
    if (on) TRACKED.reserve(1 << 20);
}

void MEM_RETURN_ALL() {
    for (const auto& block : TRACKED) free(block.first);
    TRACKED.clear();
    TRACKED_BYTES = 0;
}

int64_t MEM_TRACKED() { return (int64_t)TRACKED.size(); }

// Reading the figures takes a few system files: too slow for every small block. The
// room read last serves until the blocks handed out since pass REREAD_AFTER, and every
// block stays inside what is left of it, so no run of blocks overdraws a reading by
// more than what other processes take meanwhile. A large block, or one the room left
// cannot hold, is tested against a fresh reading.
static const int64_t REREAD_AFTER = 64ll << 20;
static const int64_t LARGE_BLOCK = 16ll << 20;
static int64_t ROOM = 0;         // at the last reading
static int64_t TAKEN_SINCE = 0;  // handed out since, as the heap lays blocks out
static bool ROOM_READ = false;

// What a block costs the heap: its header, rounded to the heap's alignment.
static inline int64_t FOOTPRINT(int64_t size) {
    const int64_t bytes = (size + 8 + 15) & ~(int64_t)15;
    return bytes < 32 ? 32 : bytes;
}

bool MEM_AVAILABLE(int64_t size) {
    if (size < 0 || (uint64_t)size > SIZE_MAX || size > INT64_MAX / 2 || size > RT_MEMORY_CEILING()) return false;
    if (TRACKING && size > TRACK_LIMIT - TRACKED_BYTES) return false;
    const int64_t cost = FOOTPRINT(size);
    if (!ROOM_READ || size >= LARGE_BLOCK || TAKEN_SINCE >= REREAD_AFTER || cost > ROOM - TAKEN_SINCE) {
        ROOM = RT_MEMORY_ROOM();
        TAKEN_SINCE = 0;
        ROOM_READ = true;
    }
    return cost <= ROOM - TAKEN_SINCE;
}

void MEM_CLAIM(int64_t size) {
    if (!MEM_AVAILABLE(size)) RT_ERROR(RTE_HEAP_OVERFLOW);
    TAKEN_SINCE += FOOTPRINT(size);
}

// Both the platform services and these routines take blocks from the C heap,
// so either kind of block may be returned by either routine.
void* MEM_GET(int64_t size, const s255&) {
    MEM_CLAIM(size);
    void* p = malloc(size > 0 ? (size_t)size : 1);
    if (!p) RT_ERROR(RTE_HEAP_OVERFLOW);
    if (TRACKING) {
        TRACKED[p] = size;
        TRACKED_BYTES += size;
    }
    return p;
}

int64_t MEM_BYTES(int64_t count, int64_t width) {
    int64_t bytes;
    if (count < 0 || width < 0 || __builtin_mul_overflow(count, width, &bytes)) RT_ERROR(RTE_HEAP_OVERFLOW);
    return bytes;
}

void MEM_RETURN(void* p) {
    if (!TRACKED.empty()) {
        auto it = TRACKED.find(p);
        if (it != TRACKED.end()) {
            TRACKED_BYTES -= it->second;
            TRACKED.erase(it);
        }
    }
    free(p);
}

void MEM_FREE(void*& p) {
    MEM_RETURN(p);
    p = nullptr;
}

char* PASSTR(const s255& str) {
    memcpy(PASSTR_BUFFER, str.ch, str.len);
    PASSTR_BUFFER[str.len] = 0;
    return PASSTR_BUFFER;
}

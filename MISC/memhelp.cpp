#include "MISC/memhelp.h"

#include <cstdlib>
#include <cstring>

char PASSTR_BUFFER[512];

void MEM_INFO(const s255&) {}

// Both the platform services and these routines take blocks from the C heap,
// so either kind of block may be returned by either routine.
void* MEM_GET(int32_t size, const s255&) {
    if (size < 0) RT_ERROR(RTE_HEAP_OVERFLOW);
    void* p = malloc(size > 0 ? (size_t)size : 1);
    if (!p) RT_ERROR(RTE_HEAP_OVERFLOW);
    return p;
}

void MEM_FREE(void*& p) {
    free(p);
    p = nullptr;
}

char* PASSTR(const s255& str) {
    memcpy(PASSTR_BUFFER, str.ch, str.len);
    PASSTR_BUFFER[str.len] = 0;
    return PASSTR_BUFFER;
}

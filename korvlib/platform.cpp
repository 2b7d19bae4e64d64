/*
 * Sends messages to an optional hook and passes labelled allocation and release on to MEM_GET and
 * MEM_RETURN.
 */
#include "korvlib/platform.h"

#include <cstdlib>

#include "MISC/memhelp.h"

void (*PLATFORM_MESSAGE_HOOK)(const s255& msg) = nullptr;

void PLATFORM_MESSAGE(const s255& msg) {
    if (PLATFORM_MESSAGE_HOOK) PLATFORM_MESSAGE_HOOK(msg);
}

void* PLATFORM_GETMEM(int64_t size, const s255& label) { return MEM_GET(size, label); }

void PLATFORM_FREEMEM(void* p) { MEM_RETURN(p); }

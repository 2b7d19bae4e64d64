// Memory and text helpers of the engine.
#pragma once
#include "MISC/rtl.h"

extern char PASSTR_BUFFER[512];

void MEM_INFO(const s255& filename);         // no effect
void MEM_FREE(void*& p);                      // returns the block and sets p to nil
// Uninitialised block; 203 when the heap is out or the block would exceed the
// machine's physical memory, so a hostile size never reaches the system's OOM killer.
void* MEM_GET(int64_t size, const s255& info);
// COUNT elements of WIDTH bytes as a block size; 203 when the product overflows.
int64_t MEM_BYTES(int64_t count, int64_t width);
// Copies STR into PASSTR_BUFFER with a terminating zero; valid until the next call.
char* PASSTR(const s255& str);

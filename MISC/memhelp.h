// Memory and text helpers of the engine.
#pragma once
#include "MISC/rtl.h"

extern char PASSTR_BUFFER[512];

void MEM_INFO(const s255& filename);         // no effect
void MEM_FREE(void*& p);                      // returns the block and sets p to nil
void* MEM_GET(int32_t size, const s255& info);  // uninitialised block; 203 when the heap is out
// Copies STR into PASSTR_BUFFER with a terminating zero; valid until the next call.
char* PASSTR(const s255& str);

// Memory and text helpers of the engine.
#pragma once
#include <cstdint>

#include "MISC/rtl.h"

extern char PASSTR_BUFFER[512];

void MEM_INFO(const s255& filename);         // no effect
void MEM_FREE(void*& p);                      // returns the block and sets p to nil
// Uninitialised block; 203 when the heap is out or the block is more than the process
// can have, so a hostile size never reaches the system's OOM killer.
void* MEM_GET(int64_t size, const s255& info);
void MEM_RETURN(void* p);  // returns the block; the caller's pointer stays
// Whether a block of SIZE bytes may be had (MEM_GET's test before it asks the heap):
// no more than the machine's physical memory and swap, nor than the room the process has
// (RT_MEMORY_ROOM) less the blocks handed out since that room was last read. Asks
// only: nothing is counted as taken.
bool MEM_AVAILABLE(int64_t size);
// A work block of SIZE bytes that a container is about to take outside MEM_GET:
// 203 when MEM_AVAILABLE refuses it; otherwise counted as handed out.
void MEM_CLAIM(int64_t size);
// COUNT elements of WIDTH bytes as a block size; 203 when the product overflows.
int64_t MEM_BYTES(int64_t count, int64_t width);
// Copies STR into PASSTR_BUFFER with a terminating zero; valid until the next call.
char* PASSTR(const s255& str);

// Block accounting for a fuzzing target: while on, every block MEM_GET hands out is
// remembered until it is returned, so the blocks a reader held when its run-time
// error was trapped, and those the format leaves behind (a replaced array), can be
// returned with MEM_RETURN_ALL. The target runs as on a machine of LIMIT bytes: a
// block that would take the blocks handed out past it gets the out-of-memory report,
// as one past the physical memory does. Off in the programs.
void MEM_TRACK(bool on, int64_t limit = INT64_MAX);
void MEM_RETURN_ALL();
int64_t MEM_TRACKED();  // blocks handed out and not yet returned

// Platform services: the engine's diagnostic sink and its labelled blocks.
#pragma once
#include "MISC/rtl.h"

// Shows nothing; callers go on. Tests may set the hook to watch the messages.
void PLATFORM_MESSAGE(const s255& msg);
extern void (*PLATFORM_MESSAGE_HOOK)(const s255& msg);

void* PLATFORM_GETMEM(int64_t size, const s255& label);  // uninitialised; 203 as MEM_GET
void PLATFORM_FREEMEM(void* p);                            // the caller's pointer is unchanged

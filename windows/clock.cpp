// The Windows program's millisecond clock, which the shared frame body reads.
#include <windows.h>

#include <mmsystem.h>

#include <cstdint>

#include "linux/music.h"

uint32_t time_now_ms() { return (uint32_t)timeGetTime(); }

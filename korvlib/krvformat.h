// Chunk type-size table of the scene file.
#pragma once
#include <cstdint>

extern int32_t _KRV_DATALENGTH[16];  // bytes per element of each chunk type code
void _KRV_FORMAT_init();             // 1, 1, 2, 4, 4, 8, 12, 16, 256, 12, 16, 20, 64, 1, 0, 0

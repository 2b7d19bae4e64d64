// zlib wrapper of the scene files.
#pragma once
#include "MISC/rtl.h"

#pragma pack(push, 1)
struct zPack {
    uint8_t* BUFFER;  // the zlib stream, owned and freed by the caller
    int32_t CSIZE;    // stream length after success; BSIZE before and after a failure
    int32_t BSIZE;    // allocated length of BUFFER
};
#pragma pack(pop)
static_assert(sizeof(zPack) == sizeof(void*) + 8, "zPack is packed");

extern int32_t ZCOMPRESSIONLEVEL;  // 9 at start

void ZSETLEVEL(int32_t level);
// BSIZE := Round(SL x 1.001) + 12; packs SRC into a new block; zlib's result code.
int32_t ZCOMPRESS(const void* src, int32_t sl, zPack& p);
// Unpacks SL bytes at SRC into a new block of DL bytes; DL becomes the produced
// length on success and keeps its value otherwise. zlib's result code.
int32_t ZUNCOMPRESS(uint8_t*& dest, int32_t& dl, const void* src, int32_t sl);

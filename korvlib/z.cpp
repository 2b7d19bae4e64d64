#include "korvlib/z.h"

#include <zlib.h>

#include <cmath>

#include "MISC/memhelp.h"

int32_t ZCOMPRESSIONLEVEL = 9;

void ZSETLEVEL(int32_t level) { ZCOMPRESSIONLEVEL = level; }

int32_t ZCOMPRESS(const void* src, int32_t sl, zPack& p) {
#ifdef KORV_WINDOWS
    // The Windows program multiplies by the double 1.001 in extended precision and
    // rounds with the processor's rule (halves to even). The double lies just below
    // 1.001, so where the Linux product rounds to an exact half the extended one stays
    // under it: 16528 for SL = 16500 where Linux has 16529.
    const double factor = 1.001;
    p.BSIZE = (int32_t)llrintl((long double)sl * (long double)factor) + 12;
#else
    p.BSIZE = (int32_t)RT_ROUND((double)sl * 1.001) + 12;
#endif
    p.CSIZE = p.BSIZE;
    p.BUFFER = (uint8_t*)MEM_GET(p.BSIZE, S("Z lib (compress)"));
    uLongf csize = (uLongf)p.CSIZE;
    int rc = compress2(p.BUFFER, &csize, (const Bytef*)src, sl > 0 ? (uLong)sl : 0, ZCOMPRESSIONLEVEL);
    if (rc == Z_OK) p.CSIZE = (int32_t)csize;
    return rc;
}

int32_t ZUNCOMPRESS(uint8_t*& dest, int32_t& dl, const void* src, int32_t sl) {
    dest = (uint8_t*)MEM_GET(dl, S("Z lib (decompress)"));
    if (dl < 0 || sl < 0) return Z_BUF_ERROR;
    uLongf dlen = (uLongf)dl;
    int rc = uncompress(dest, &dlen, (const Bytef*)src, (uLong)sl);
    if (rc == Z_OK) dl = (int32_t)dlen;
    return rc;
}

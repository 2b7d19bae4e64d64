// The scene-file unit: format version, byte order, the chunk id table and the
// work blocks of a load. Reader, precalculation, writer and textures have their own files.
#include "korvlib/krvscene.h"

#include <cstring>

#ifdef __linux__
#include <sys/mman.h>
#endif

#include "MISC/memhelp.h"
#include "korvlib/krvscene_local.h"
#include "korvlib/platform.h"

// Describes the chunks of a scene file as data and supplies the byte-order and memory helpers
// around them. CHUNK_TABLE ties an id to a field's offset, width and rule; WRITE_RECORD walks its
// rows in order through CHUNK_DEFS, while CHUNK_OF_ID goes straight from an id to its row. The
// SWAP routines turn file bytes into host values and the GETMEM routines hand out blocks. The
// version bytes are shared state that SCENE_UNIT_INIT has to set before SCENE_SAVE writes them.
uint8_t FORMAT_MAJORVERSION;
uint8_t FORMAT_MINORVERSION;
// SCENE_TEXTURES_LOAD copies this value into materials that name the framebuffer instead of an
// image, so a later change does not reach scenes whose textures are already loaded.
int32_t SCENE_FRAMEBUFFER_TEXTURE = 0;

// The one scene file: the reader and the writer share it, so one file is open at a time.
rtfile SCENE_FILE;

// Until this runs both bytes are zero, and a save would store version 0.0. With 1.2 a saved file
// falls outside OLD_VERSION, which takes in major 1 with a minor below 2.
void SCENE_UNIT_INIT() {
    FORMAT_MAJORVERSION = 1;
    FORMAT_MINORVERSION = 2;
}

// ---------------------------------------------------------------------------
// Byte order: the file is little-endian on every host.

void SWAP_WORDS(const void* src, uint16_t* dst, int32_t count) {
    // A negative count would turn into a huge size_t in the copy below.
    if (count <= 0) return;
    if constexpr (HOST_LE) {
        // memmove allows src and dst to overlap, so a block can be converted in place.
        memmove(dst, src, (size_t)count * 2);
    } else {
        const uint8_t* s = (const uint8_t*)src;
        uint8_t* d = (uint8_t*)dst;
        for (int32_t i = 0; i < count; i++) {
            // The value is complete before its bytes are stored, so in-place use works here too:
            // file bytes 34 12 give 0x1234. The memcpy lets dst sit at an odd address, which the
            // packed records can produce.
            uint16_t v = (uint16_t)(s[2 * i] | s[2 * i + 1] << 8);
            memcpy(d + 2 * i, &v, 2);
        }
    }
}

// All four bytes are read before any is written, and neither side needs alignment. Only bits move,
// so the target may be an integer or a float.
void SWAP_LONGINT(const void* src, void* dst) {
    uint32_t v = LE32((const uint8_t*)src);
    memcpy(dst, &v, 4);
}

// The count is in 4-byte elements, not records: ten _KRV_FACE entries of three indices each need a
// count of 30.
void SWAP_LONGINTS(const void* src, void* dst, int32_t count) {
    if (count <= 0) return;
    if constexpr (HOST_LE) {
        memmove(dst, src, (size_t)count * 4);
    } else {
        const uint8_t* s = (const uint8_t*)src;
        uint8_t* d = (uint8_t*)dst;
        for (int32_t i = 0; i < count; i++) {
            uint32_t v = LE32(s + 4 * i);
            memcpy(d + 4 * i, &v, 4);
        }
    }
}
// ---------------------------------------------------------------------------
// The id table: which field each chunk id fills and how, in the writer's order.


#define FLD(T, f) (int32_t) offsetof(T, f), (int32_t)sizeof(((T*)nullptr)->f)
// FLD expands to two initialisers, OFFSET and WIDTH, so every row must keep the member order of
// CHUNK_DEF. COUNT_OFFSET -1 makes WRITE_RECORD write one element straight from the record. A
// packed value of 1 makes it try compression.
#define SCN(id, f, type, rule, packed) {id, REC_SCENE, type, rule, packed, 0, FLD(_KRV_SCENE, f), -1, -1, 0, SLOT_NONE}
#define MAT(id, f, type, rule, packed) \
    {id, REC_MATERIAL, type, rule, packed, 0, FLD(_KRV_MATERIAL, f), -1, -1, 0, SLOT_NONE}
#define OBJ(id, f, type, rule, packed) \
    {id, REC_OBJECT, type, rule, packed, 0, FLD(_KRV_OBJECT, f), -1, -1, 0, SLOT_NONE}
// Here the field is a pointer, so WIDTH is the size of the pointer and not of the block. The
// number of elements comes from the member named by count, found through its offset.
#define OBJ_ARRAY(id, f, type, rule, count, flag, keyed, slot)                                  \
    {id,    REC_OBJECT, type, rule, 1, 0, FLD(_KRV_OBJECT, f), (int32_t)offsetof(_KRV_OBJECT, count), \
     flag, keyed,       slot}
#define LGT(id, f, type, rule, packed) {id, REC_LIGHT, type, rule, packed, 0, FLD(_KRV_LIGHT, f), -1, -1, 0, SLOT_NONE}

// Offset 0 is a real field, so only a negative value can mean that no flag applies.
static const int32_t NO_FLAG = -1;
// WRITE_RECORD tests the single byte at these offsets and leaves the array out when it is zero.
static const int32_t OBJ_COLOR = (int32_t)offsetof(_KRV_OBJECT, COLOR);
static const int32_t OBJ_TEXTURE = (int32_t)offsetof(_KRV_OBJECT, TEXTURE);
static const int32_t OBJ_NORMALS = (int32_t)offsetof(_KRV_OBJECT, NORMALS);

// Row order within a record is file order, and it puts counts and flags ahead of the arrays that
// depend on them; VERTICES (34), for one, precedes VERTEX (51). Ids must be unique. SLOT numbers
// restart for each kind of record, and for objects they must match the order of HELD. The camera
// rows point into _KRV_SCENE, since the camera has no record of its own.
static const CHUNK_DEF CHUNK_TABLE[] = {
    SCN(87, NUMOFCHUNKS, 3, ST_VALUE, 0),
    SCN(1, MAJORVERSION, 1, ST_FIRSTBYTE, 0),
    SCN(2, MINORVERSION, 1, ST_FIRSTBYTE, 0),
    SCN(3, NAME, 8, ST_BYTES, 1),
    SCN(4, FRAMES, 3, ST_VALUE, 0),
    SCN(5, MATERIALS, 3, ST_ALLOCATE, 0),
    SCN(6, OBJECTS, 3, ST_ALLOCATE, 0),
    SCN(7, CAMFOV, 4, ST_VALUE, 0),
    SCN(8, CAMNEAR, 4, ST_VALUE, 0),
    SCN(9, CAMFAR, 4, ST_VALUE, 0),
    SCN(10, CAMPOSKEYS, 3, ST_VALUE, 0),
    SCN(11, CAMTARGETKEYS, 3, ST_VALUE, 0),
    SCN(84, DRAWDISTANCE, 4, ST_VALUE, 0),
    SCN(90, SHADOWVALUE, 4, ST_VALUE, 0),

    MAT(12, NAME, 8, ST_BYTES, 1),
    MAT(13, TEXTNAME, 8, ST_BYTES, 1),
    MAT(14, ENVTEXTNAME, 8, ST_BYTES, 1),
    MAT(15, TRANSPARENCY, 4, ST_VALUE, 0),
    MAT(16, UTILE, 4, ST_VALUE, 0),
    MAT(17, VTILE, 4, ST_VALUE, 0),
    MAT(18, ALPHATEST, 4, ST_VALUE, 0),
    MAT(19, CONSTANTALPHA, 4, ST_VALUE, 0),
    MAT(20, FLARESIZE, 4, ST_VALUE, 0),
    MAT(92, ENVMAPALPHA, 4, ST_VALUE, 0),
    MAT(93, ENVMAPCOLOR, 6, ST_VALUES, 0),
    MAT(94, ENVMODE, 13, ST_BYTES, 0),
    MAT(21, MAGTYPE, 3, ST_VALUE, 0),
    MAT(22, SHINE, 3, ST_VALUE, 0),
    MAT(23, ENVMAP, 13, ST_BYTES, 0),
    MAT(24, RECEIVELIGHT, 13, ST_BYTES, 0),
    MAT(25, TEXTURED, 13, ST_BYTES, 0),
    MAT(26, DEPTHTEST, 1, ST_BYTES, 0),
    MAT(82, DEPTHMODE, 1, ST_BYTES, 0),
    MAT(27, BLEND, 1, ST_BYTES, 0),
    MAT(28, TEXTUREWRAP, 1, ST_BYTES, 0),
    MAT(29, TEXTURETYPE, 1, ST_BYTES, 0),
    MAT(30, AMBIENT, 6, ST_VALUES, 0),
    MAT(31, DIFFUSE, 6, ST_VALUES, 0),
    MAT(32, SPECULAR, 6, ST_VALUES, 0),

    OBJ(33, NAME, 8, ST_BYTES, 1),
    OBJ(34, VERTICES, 3, ST_VALUE, 0),
    OBJ(35, FACES, 3, ST_VALUE, 0),
    OBJ(36, MATERIAL, 3, ST_VALUE, 0),
    OBJ(37, POSKEYS, 3, ST_VALUE, 0),
    OBJ(38, ROTKEYS, 3, ST_VALUE, 0),
    OBJ(39, SCALEKEYS, 3, ST_VALUE, 0),
    OBJ(40, STRIPLENGTH, 3, ST_VALUE, 0),
    OBJ(41, PASSNO, 3, ST_VALUE, 0),
    OBJ(42, TEXTURE, 13, ST_BYTES, 0),
    OBJ(43, COLOR, 13, ST_BYTES, 0),
    OBJ(44, NORMALS, 13, ST_BYTES, 0),
    OBJ(45, VISIBLE, 13, ST_BYTES, 0),
    OBJ(46, BACKFACECULL, 13, ST_BYTES, 0),
    OBJ(88, CASTSHADOW, 13, ST_BYTES, 0),
    OBJ(89, RECEIVESHADOW, 13, ST_BYTES, 0),
    OBJ(83, LOD, 1, ST_BYTES, 0),
    OBJ(47, RENDERMODE, 1, ST_BYTES, 0),
    OBJ(48, INITMATRIX, 12, ST_VALUES, 1),
    OBJ(49, POS, 6, ST_VALUES, 0),
    OBJ(91, UVDELTA, 6, ST_VALUES, 0),
    OBJ(95, USEFOG, 13, ST_BYTES, 0),
    OBJ(96, FOGMODE, 1, ST_BYTES, 0),
    OBJ(97, FOGPARAM, 6, ST_VALUES, 0),
    OBJ(98, FOGCOLOR, 7, ST_VALUES, 0),
    OBJ(59, PARTICLE.TEXTURENAME, 8, ST_BYTES, 1),
    OBJ(60, PARTICLE.NEWPARTICLE, 3, ST_VALUE, 0),
    OBJ(61, PARTICLE.POWER, 4, ST_VALUE, 0),
    OBJ(62, PARTICLE.DELTAPOWER, 4, ST_VALUE, 0),
    OBJ(63, PARTICLE.SIZE, 4, ST_VALUE, 0),
    OBJ(64, PARTICLE.ENABLED, 13, ST_BYTES, 0),
    OBJ(65, PARTICLE.COLORATTRIB, 1, ST_BYTES, 0),
    OBJ(66, PARTICLE.DELTAVECTOR, 6, ST_VALUES, 0),
    OBJ(67, PARTICLE.DELTAVECTORSPREAD, 6, ST_VALUES, 0),
    OBJ(68, PARTICLE.COLOR, 6, ST_VALUES, 0),
    OBJ(69, PARTICLE.COLORSPREAD, 6, ST_VALUES, 0),
    OBJ_ARRAY(50, STRIP, 2, ST_ARRAY16, STRIPLENGTH, NO_FLAG, 0, SL_STRIP),
    OBJ_ARRAY(51, VERTEX, 6, ST_ARRAY32, VERTICES, NO_FLAG, 0, SL_VERTEX),
    OBJ_ARRAY(52, FACE, 9, ST_ARRAY32, FACES, NO_FLAG, 0, SL_FACE),
    OBJ_ARRAY(99, ORIG_FACE, 9, ST_ARRAY32, FACES, NO_FLAG, 0, SL_ORIG_FACE),
    OBJ_ARRAY(86, NEIGHBOUR, 9, ST_ARRAY32, FACES, NO_FLAG, 0, SL_NEIGHBOUR),
    OBJ_ARRAY(53, CVERTEX, 6, ST_ARRAY32, VERTICES, OBJ_COLOR, 0, SL_CVERTEX),
    OBJ_ARRAY(54, TEXCOORD, 5, ST_ARRAY32, VERTICES, OBJ_TEXTURE, 0, SL_TEXCOORD),
    OBJ_ARRAY(55, VERTEXNORMAL, 6, ST_ARRAY32, VERTICES, OBJ_NORMALS, 0, SL_VERTEXNORMAL),
    OBJ_ARRAY(56, POSITION, 10, ST_ARRAY32, POSKEYS, NO_FLAG, 1, SL_POSITION),
    OBJ_ARRAY(57, ROTATE, 11, ST_ARRAY32, ROTKEYS, NO_FLAG, 1, SL_ROTATE),
    OBJ_ARRAY(58, SCALE, 10, ST_ARRAY32, SCALEKEYS, NO_FLAG, 1, SL_SCALE),
    {80, REC_OBJECT, 13, ST_BYTES, 0, 1, FLD(_KRV_OBJECT, SELECTED), -1, -1, 0, SLOT_NONE},
    {81, REC_OBJECT, 13, ST_BYTES, 0, 1, FLD(_KRV_OBJECT, PICKED), -1, -1, 0, SLOT_NONE},

    {70, REC_CAMERA, 10, ST_ARRAY32, 1, 0, FLD(_KRV_SCENE, CAMPOSITION), (int32_t)offsetof(_KRV_SCENE, CAMPOSKEYS),
     NO_FLAG, 1, 0},
    {71, REC_CAMERA, 10, ST_ARRAY32, 1, 0, FLD(_KRV_SCENE, CAMTARGET), (int32_t)offsetof(_KRV_SCENE, CAMTARGETKEYS),
     NO_FLAG, 1, 1},

    LGT(72, NAME, 8, ST_BYTES, 1),
    LGT(73, POSKEYS, 3, ST_VALUE, 0),
    LGT(74, ENABLED, 13, ST_BYTES, 0),
    LGT(75, POS, 6, ST_VALUES, 0),
    LGT(76, AMBIENT, 6, ST_VALUES, 0),
    LGT(77, DIFFUSE, 6, ST_VALUES, 0),
    LGT(78, SPECULAR, 6, ST_VALUES, 0),
    {79, REC_LIGHT, 10, ST_ARRAY32, 1, 0, FLD(_KRV_LIGHT, POSITION), (int32_t)offsetof(_KRV_LIGHT, POSKEYS), NO_FLAG, 1,
     0},
};

#undef FLD
#undef SCN
#undef MAT
#undef OBJ
#undef OBJ_ARRAY
#undef LGT

// The span takes its length from the array, so a new row needs no count changed elsewhere.
const std::span<const CHUNK_DEF> CHUNK_DEFS(CHUNK_TABLE);

// With 256 entries any uint8_t id is a valid index, and -1 marks an id without a row. Id 87 gives
// 0, id 1 gives 1 and the unused id 85 stays -1. If two rows shared an id, the later one would
// win.
const std::array<int16_t, 256> CHUNK_OF_ID = [] {
    std::array<int16_t, 256> table;
    table.fill(-1);
    for (size_t i = 0; i < sizeof CHUNK_TABLE / sizeof CHUNK_TABLE[0]; i++) table[CHUNK_TABLE[i].ID] = (int16_t)i;
    return table;
}();

s255 LABEL(const s255& text) { return S(std::string_view(PASSTR(text))); }

// Large work blocks that the load fills at once: on Linux the kernel is asked to back
// them with huge pages, so filling them takes a few faults instead of one per 4 KB page.
void* GETMEM_FILLED(int64_t size, const s255& label) {
    void* p = PLATFORM_GETMEM(size, label);
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    const uintptr_t huge = 2u << 20;
    // Only blocks of 8 MiB or more are worth the call; smaller ones keep ordinary pages.
    if (size >= (int64_t)(4 * huge)) {
        // The start is rounded up and the end down to 2 MiB, so the advice covers only whole huge
        // pages inside the block and leaves neighbouring memory alone. A block at 0x500010 of
        // 0x900000 bytes gives 0x600000 to 0xE00000, four pages.
        uintptr_t from = ((uintptr_t)p + huge - 1) & ~(huge - 1);
        uintptr_t to = ((uintptr_t)p + (uintptr_t)size) & ~(huge - 1);
        // The result is ignored because this is a hint: if the kernel declines, the block still
        // works with ordinary pages.
        if (to > from) madvise((void*)from, to - from, MADV_HUGEPAGE);
    }
#endif
    return p;
}

// Zeroed records start with null pointers and zero counts, which WRITE_RECORD and SCENE_FREE take
// as having no block.
void* GETMEM_CLEARED(int64_t size, const s255& label) {
    void* p = PLATFORM_GETMEM(size, label);
    // The size must not be negative, as the cast would make it enormous.
    memset(p, 0, (size_t)size);
    return p;
}

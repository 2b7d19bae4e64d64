#include "korvlib/krvscene.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

#ifdef __linux__
#include <sys/mman.h>
#endif

#include "MISC/memhelp.h"
#include "korvlib/krvformat.h"
#include "korvlib/krvmath.h"
#include "korvlib/platform.h"
#include "korvlib/spline.h"
#include "korvlib/texture.h"
#include "korvlib/z.h"

uint8_t FORMAT_MAJORVERSION;
uint8_t FORMAT_MINORVERSION;
int32_t SCENE_FRAMEBUFFER_TEXTURE = 0;

// The one scene file: the reader and the writer share it, so one file is open at a time.
rtfile SCENE_FILE;

void SCENE_UNIT_INIT() {
    FORMAT_MAJORVERSION = 1;
    FORMAT_MINORVERSION = 2;
}

// ---------------------------------------------------------------------------
// Byte order: the file is little-endian on every host.

static constexpr bool HOST_LE = std::endian::native == std::endian::little;

static inline uint32_t LE32(const uint8_t* p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

void SWAP_WORDS(const void* src, uint16_t* dst, int32_t count) {
    if (count <= 0) return;
    if constexpr (HOST_LE) {
        memmove(dst, src, (size_t)count * 2);
    } else {
        const uint8_t* s = (const uint8_t*)src;
        uint8_t* d = (uint8_t*)dst;
        for (int32_t i = 0; i < count; i++) {
            uint16_t v = (uint16_t)(s[2 * i] | s[2 * i + 1] << 8);
            memcpy(d + 2 * i, &v, 2);
        }
    }
}

void SWAP_LONGINT(const void* src, void* dst) {
    uint32_t v = LE32((const uint8_t*)src);
    memcpy(dst, &v, 4);
}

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

enum : uint8_t { REC_SCENE, REC_MATERIAL, REC_OBJECT, REC_CAMERA, REC_LIGHT };
enum : uint8_t { ST_VALUE, ST_VALUES, ST_BYTES, ST_FIRSTBYTE, ST_ALLOCATE, ST_ARRAY32, ST_ARRAY16 };

// Array chunks remember their block length during one load, by slot.
enum { SLOT_NONE = -1, OBJ_SLOTS = 11 };

struct CHUNK_DEF {
    uint8_t ID;
    uint8_t REC;
    uint8_t TYPE;
    uint8_t RULE;
    kbool PACKED;
    kbool UNWRITTEN;       // read, never written
    int32_t OFFSET;        // the field within its record
    int32_t WIDTH;         // bytes of the field
    int32_t COUNT_OFFSET;  // arrays: the record's count of elements; -1 for single elements
    int32_t FLAG_OFFSET;   // arrays written only while this flag is set; -1 for none
    kbool KEYED;           // arrays written only while their count is above 0
    int8_t SLOT;
};

#define FLD(T, f) (int32_t) offsetof(T, f), (int32_t)sizeof(((T*)nullptr)->f)
#define SCN(id, f, type, rule, packed) {id, REC_SCENE, type, rule, packed, 0, FLD(_KRV_SCENE, f), -1, -1, 0, SLOT_NONE}
#define MAT(id, f, type, rule, packed) \
    {id, REC_MATERIAL, type, rule, packed, 0, FLD(_KRV_MATERIAL, f), -1, -1, 0, SLOT_NONE}
#define OBJ(id, f, type, rule, packed) \
    {id, REC_OBJECT, type, rule, packed, 0, FLD(_KRV_OBJECT, f), -1, -1, 0, SLOT_NONE}
#define OBJ_ARRAY(id, f, type, rule, count, flag, keyed, slot)                                  \
    {id,    REC_OBJECT, type, rule, 1, 0, FLD(_KRV_OBJECT, f), (int32_t)offsetof(_KRV_OBJECT, count), \
     flag, keyed,       slot}
#define LGT(id, f, type, rule, packed) {id, REC_LIGHT, type, rule, packed, 0, FLD(_KRV_LIGHT, f), -1, -1, 0, SLOT_NONE}

static const int32_t NO_FLAG = -1;
static const int32_t OBJ_COLOR = (int32_t)offsetof(_KRV_OBJECT, COLOR);
static const int32_t OBJ_TEXTURE = (int32_t)offsetof(_KRV_OBJECT, TEXTURE);
static const int32_t OBJ_NORMALS = (int32_t)offsetof(_KRV_OBJECT, NORMALS);

enum {
    SL_STRIP,
    SL_VERTEX,
    SL_FACE,
    SL_ORIG_FACE,
    SL_NEIGHBOUR,
    SL_CVERTEX,
    SL_TEXCOORD,
    SL_VERTEXNORMAL,
    SL_POSITION,
    SL_ROTATE,
    SL_SCALE
};

static const CHUNK_DEF CHUNK_DEFS[] = {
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

static const std::array<int16_t, 256> CHUNK_OF_ID = [] {
    std::array<int16_t, 256> table;
    table.fill(-1);
    for (size_t i = 0; i < sizeof CHUNK_DEFS / sizeof CHUNK_DEFS[0]; i++) table[CHUNK_DEFS[i].ID] = (int16_t)i;
    return table;
}();

// Elements that the declared index ranges of the array types allow.
enum { MAX_MATERIALS = 5001, MAX_OBJECTS = 8001, MAX_ELEMENTS = 500001 };

// ---------------------------------------------------------------------------
// Reader.

// Bookkeeping of one load: the byte length of every array block a chunk stored.
static std::vector<std::array<int32_t, OBJ_SLOTS>> OBJ_BLOCKS;
static int32_t CAM_BLOCKS[2];
static int32_t LIGHT_BLOCKS[8];
static int64_t SCENE_POS, SCENE_SIZE;  // read position and length of the open file
static bool LOAD_STOPPED;              // a header gave a body length that cannot be read

static void SCENE_READ(void* dst, int64_t count) {
    RT_READ(SCENE_FILE, dst, count);
    SCENE_POS += count;
}

int32_t READ_LONGINT_LE() {
    uint8_t b[4];
    SCENE_READ(b, 4);
    return (int32_t)LE32(b);
}

// A composed label goes through the zero-terminated form and back.
static s255 LABEL(const s255& text) { return S(std::string_view(PASSTR(text))); }

// Large work blocks that the load fills at once: on Linux the kernel is asked to back
// them with huge pages, so filling them takes a few faults instead of one per 4 KB page.
static void* GETMEM_FILLED(int32_t size, const s255& label) {
    void* p = PLATFORM_GETMEM(size, label);
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    const uintptr_t huge = 2u << 20;
    if (size >= (int32_t)(4 * huge)) {
        uintptr_t from = ((uintptr_t)p + huge - 1) & ~(huge - 1);
        uintptr_t to = ((uintptr_t)p + (uintptr_t)size) & ~(huge - 1);
        if (to > from) madvise((void*)from, to - from, MADV_HUGEPAGE);
    }
#endif
    return p;
}

static void* GETMEM_CLEARED(int32_t size, const s255& label) {
    void* p = PLATFORM_GETMEM(size, label);
    memset(p, 0, (size_t)size);
    return p;
}

// Ids 5 and 6: a new block of records, cleared so that arrays no chunk fills stay nil.
// A count outside the declared range gives no block and a count of 0.
static void ALLOCATE_RECORDS(_KRV_SCENE& scene, uint8_t id) {
    if (id == 5) {
        if (scene.MATERIALS < 0 || scene.MATERIALS > MAX_MATERIALS) {
            scene.MATERIALS = 0;
            scene.MATERIAL = nullptr;
            return;
        }
        scene.MATERIAL = (_KRV_MATERIAL*)GETMEM_CLEARED(scene.MATERIALS * (int32_t)sizeof(_KRV_MATERIAL),
                                                        LABEL(S_JOIN(scene.NAME, " materials")));
    } else {
        if (scene.OBJECTS < 0 || scene.OBJECTS > MAX_OBJECTS) {
            scene.OBJECTS = 0;
            scene.OBJ = nullptr;
            OBJ_BLOCKS.clear();
            return;
        }
        scene.OBJ = (_KRV_OBJECT*)GETMEM_CLEARED(scene.OBJECTS * (int32_t)sizeof(_KRV_OBJECT),
                                                 LABEL(S_JOIN(scene.NAME, " objects")));
        OBJ_BLOCKS.assign((size_t)scene.OBJECTS, {});
    }
}

// Stores one unpacked body of SIZE bytes. Chunks whose record does not exist, and
// bodies too short for their rule, store nothing.
// An array keeps BODY as its block and sets BODY to nil.
static void CHUNK_STORE(_KRV_SCENE& scene, uint8_t id, int32_t index, uint8_t*& body, int32_t size) {
    int def = CHUNK_OF_ID[id];
    if (def < 0) return;
    const CHUNK_DEF& d = CHUNK_DEFS[def];
    uint8_t* record = nullptr;
    int32_t* blocks = nullptr;
    switch (d.REC) {
    case REC_SCENE:
        record = (uint8_t*)&scene;
        break;
    case REC_CAMERA:
        record = (uint8_t*)&scene;
        blocks = CAM_BLOCKS;
        break;
    case REC_MATERIAL:
        if (!scene.MATERIAL || index < 0 || index >= scene.MATERIALS) return;
        record = (uint8_t*)&scene.MATERIAL[index];
        break;
    case REC_OBJECT:
        if (!scene.OBJ || index < 0 || index >= scene.OBJECTS || (size_t)index >= OBJ_BLOCKS.size()) return;
        record = (uint8_t*)&scene.OBJ[index];
        blocks = OBJ_BLOCKS[(size_t)index].data();
        break;
    case REC_LIGHT:
        if (index < 0 || index > 7) return;
        record = (uint8_t*)&scene.LIGHT[index];
        blocks = &LIGHT_BLOCKS[index];
        break;
    }
    uint8_t* field = record + d.OFFSET;
    switch (d.RULE) {
    case ST_VALUE:
        if (size >= 4) SWAP_LONGINT(body, field);
        break;
    case ST_VALUES:
        if (size >= d.WIDTH) SWAP_LONGINTS(body, field, d.WIDTH / 4);
        break;
    case ST_BYTES:
        memcpy(field, body, (size_t)(size < d.WIDTH ? size : d.WIDTH));
        break;
    case ST_FIRSTBYTE:
        if (size >= 1) field[0] = body[0];
        break;
    case ST_ALLOCATE:
        if (size >= 4) {
            SWAP_LONGINT(body, field);
            ALLOCATE_RECORDS(scene, id);
        }
        break;
    case ST_ARRAY32:
    case ST_ARRAY16: {
        // The body block becomes the array, converted in place: no second block, no copy.
        uint8_t* block = body;
        body = nullptr;
        int32_t width = d.RULE == ST_ARRAY32 ? 4 : 2;
        if (!HOST_LE) {
            if (width == 4)
                SWAP_LONGINTS(block, block, size / 4);
            else
                SWAP_WORDS(block, (uint16_t*)block, size / 2);
        }
        memset(block + size - size % width, 0, (size_t)(size % width));
        memcpy(field, &block, sizeof block);
        if (blocks) blocks[d.REC == REC_LIGHT ? 0 : d.SLOT] = size;
        break;
    }
    }
}

void CHUNK_READ(_KRV_SCENE& scene, uint8_t type, uint8_t id) {
    static const s255 TEMP = S("krvloader temp data");
    static const s255 PACKED_TEMP = S("krvloader compressed temp data");
    int32_t count = READ_LONGINT_LE();
    int32_t size = READ_LONGINT_LE();
    int32_t packedsize = READ_LONGINT_LE();
    int32_t index = READ_LONGINT_LE();
    if (type < 16 && (int32_t)((uint32_t)count * (uint32_t)_KRV_DATALENGTH[type]) != size)
        PLATFORM_MESSAGE(S("Chunk size corruption !"));
    // Without a length for the body the next chunk cannot be found: the loop ends here.
    if (packedsize < 0 || (packedsize == 0 && size < 0)) {
        LOAD_STOPPED = true;
        return;
    }
    // A body longer than the rest of the file is a short read, found before its block is taken.
    if ((packedsize ? packedsize : size) > SCENE_SIZE - SCENE_POS) RT_ERROR(RTE_READ_PAST_END);
    uint8_t* body = nullptr;
    bool unpacked = true;
    if (packedsize == 0) {
        body = (uint8_t*)PLATFORM_GETMEM(size, TEMP);
        SCENE_READ(body, size);
    } else {
        uint8_t* packed = (uint8_t*)PLATFORM_GETMEM(packedsize, PACKED_TEMP);
        SCENE_READ(packed, packedsize);
        // A damaged stream, or one with no length to unpack to, is dropped.
        unpacked = size >= 0 && ZUNCOMPRESS(body, size, packed, packedsize) == 0;
        PLATFORM_FREEMEM(packed);
    }
    // Type codes beyond the table describe no element: read and dropped.
    if (unpacked && type < 16) CHUNK_STORE(scene, id, index, body, size);
    if (body) PLATFORM_FREEMEM(body);
}

// ---------------------------------------------------------------------------
// After the chunk loop: what the file gave must fit before anything reads it.

// Whether a block of BYTES holds COUNT elements of WIDTH bytes.
static bool HOLDS(const void* block, int32_t bytes, int32_t width, int32_t count) {
    if (count == 0) return true;
    return block && bytes / width >= count;
}

static int32_t KEYS_HELD(const void* block, int32_t bytes, int32_t keys, int32_t width) {
    int32_t held = block ? bytes / width : 0;
    return keys > held ? held : keys;
}

static bool OLD_VERSION(const _KRV_SCENE& scene) { return scene.MAJORVERSION == 1 && scene.MINORVERSION < 2; }

// Whether an object's arrays hold its counts and its indices stay inside them.
static bool OBJECT_FITS(const _KRV_SCENE& scene, const _KRV_OBJECT& o, const std::array<int32_t, OBJ_SLOTS>& b) {
    const int32_t nv = o.VERTICES, nf = o.FACES, ns = o.STRIPLENGTH;
    if (nv < 0 || nv > MAX_ELEMENTS || nf < 0 || nf > MAX_ELEMENTS || ns < 0 || ns > MAX_ELEMENTS) return false;
    if (!HOLDS(o.VERTEX, b[SL_VERTEX], 12, nv) || !HOLDS(o.FACE, b[SL_FACE], 12, nf) ||
        !HOLDS(o.STRIP, b[SL_STRIP], 2, ns))
        return false;
    if (o.NORMALS && !HOLDS(o.VERTEXNORMAL, b[SL_VERTEXNORMAL], 12, nv)) return false;
    if (o.TEXTURE && !HOLDS(o.TEXCOORD, b[SL_TEXCOORD], 8, nv)) return false;
    if (o.COLOR && !HOLDS(o.CVERTEX, b[SL_CVERTEX], 12, nv)) return false;
    if (o.POSKEYS > 0 && !HOLDS(o.POSITION, b[SL_POSITION], 16, o.POSKEYS)) return false;
    if (!scene.MATERIAL || o.MATERIAL < 0 || o.MATERIAL >= scene.MATERIALS) return false;
    for (int32_t i = 0; i < nf; i++) {
        const _KRV_FACE& f = o.FACE[i];
        if ((uint32_t)f.A >= (uint32_t)nv || (uint32_t)f.B >= (uint32_t)nv || (uint32_t)f.C >= (uint32_t)nv)
            return false;
    }
    for (int32_t i = 0; i < ns; i++)
        if (o.STRIP[i] >= nv) return false;
    return true;
}

// Face connectivity is not needed to draw: an original face list or stored neighbours
// that do not fit are dropped instead, and the object gets "no neighbour" on every edge.
static void CONNECTIVITY_CHECK(const _KRV_SCENE& scene, _KRV_OBJECT& o, const std::array<int32_t, OBJ_SLOTS>& b) {
    const int32_t nf = o.FACES;
    if (o.ORIG_FACE && !HOLDS(o.ORIG_FACE, b[SL_ORIG_FACE], 12, nf)) {
        PLATFORM_FREEMEM(o.ORIG_FACE);
        o.ORIG_FACE = nullptr;
    }
    // Stored neighbours are used as face indices; an old file's are computed again.
    if (!o.NEIGHBOUR || OLD_VERSION(scene)) return;
    bool fits = HOLDS(o.NEIGHBOUR, b[SL_NEIGHBOUR], 12, nf);
    for (int32_t i = 0; fits && i < nf; i++) {
        const _KRV_FACE& n = o.NEIGHBOUR[i];
        fits = n.A >= -1 && n.A < nf && n.B >= -1 && n.B < nf && n.C >= -1 && n.C < nf;
    }
    if (!fits) {
        PLATFORM_FREEMEM(o.NEIGHBOUR);
        o.NEIGHBOUR = nullptr;
    }
}

static void SCENE_CHECK(_KRV_SCENE& scene) {
    // Tracks that claim more keys than their blocks hold keep the keys they have.
    scene.CAMPOSKEYS = KEYS_HELD(scene.CAMPOSITION, CAM_BLOCKS[0], scene.CAMPOSKEYS, 16);
    scene.CAMTARGETKEYS = KEYS_HELD(scene.CAMTARGET, CAM_BLOCKS[1], scene.CAMTARGETKEYS, 16);
    for (int l = 0; l < 8; l++) {
        _KRV_LIGHT& light = scene.LIGHT[l];
        light.POSKEYS = KEYS_HELD(light.POSITION, LIGHT_BLOCKS[l], light.POSKEYS, 16);
    }
    if (!scene.OBJ) return;
    OBJ_BLOCKS.resize((size_t)scene.OBJECTS);
    for (int32_t i = 0; i < scene.OBJECTS; i++) {
        _KRV_OBJECT& o = scene.OBJ[i];
        const std::array<int32_t, OBJ_SLOTS>& b = OBJ_BLOCKS[(size_t)i];
        o.BROKEN = !OBJECT_FITS(scene, o, b);
        if (!o.BROKEN) CONNECTIVITY_CHECK(scene, o, b);
        o.POSKEYS = KEYS_HELD(o.POSITION, b[SL_POSITION], o.POSKEYS, 16);
        o.ROTKEYS = KEYS_HELD(o.ROTATE, b[SL_ROTATE], o.ROTKEYS, 20);
        o.SCALEKEYS = KEYS_HELD(o.SCALE, b[SL_SCALE], o.SCALEKEYS, 16);
    }
}

// ---------------------------------------------------------------------------
// Post-load precalculation.

// The unit normal of (A - B) x (C - B), rounded at the same steps as the vector
// routines round (each difference, the cross product and the length stored as f32),
// written out here so that the loop over all faces stays free of calls.
static inline _KRV_VECTOR FACE_NORMAL(const _KRV_VECTOR& a, const _KRV_VECTOR& b, const _KRV_VECTOR& c) {
    const float d1x = (float)((double)c.X - b.X), d1y = (float)((double)c.Y - b.Y), d1z = (float)((double)c.Z - b.Z);
    const float d2x = (float)((double)a.X - b.X), d2y = (float)((double)a.Y - b.Y), d2z = (float)((double)a.Z - b.Z);
    const float x = (float)((double)d2y * d1z - (double)d2z * d1y);
    const float y = (float)((double)d2z * d1x - (double)d2x * d1z);
    const float z = (float)((double)d2x * d1y - (double)d2y * d1x);
    const float len = (float)std::sqrt((double)x * x + (double)y * y + (double)z * z);
    if (len == 0.0f) return {0, 0, 0};
    return {(float)((double)x / len), (float)((double)y / len), (float)((double)z / len)};
}

static void PRECALC(_KRV_SCENE& scene) {
    static const s255 PLANE_LABEL = S(" planecalc      ");
    static const s255 LIGHTVISIBLE_LABEL = S(" lightvisible calc ");
    static const s255 CONTOUR_LABEL = S(" contour calc ");
    static const s255 CENTER_LABEL = S(" face center stored ");
    static const s255 NORMAL_LABEL = S(" face normal precalc ");
    static const s255 NEIGHBOUR_LABEL = S(" neighbour calc  ");

    if (scene.CAMPOSKEYS > 0 && scene.CAMTARGETKEYS > 0) {
        scene.CAMPOSEASE = (_KRV_VECTOR*)PLATFORM_GETMEM(
            scene.CAMPOSKEYS * 12, LABEL(S_JOIN(S_JOIN(S("scene."), scene.NAME), ".camera position ease")));
        scene.CAMTARGETEASE = (_KRV_VECTOR*)PLATFORM_GETMEM(
            scene.CAMTARGETKEYS * 12, LABEL(S_JOIN(S_JOIN(S("scene."), scene.NAME), ".camera target ease")));
        SPLINE_INITIALIZE(scene);
    }

    if (scene.MATERIAL)
        for (int32_t i = 0; i < scene.MATERIALS; i++) scene.MATERIAL[i].TEXTURETYPE = 24;

    scene.MAXPASS = 0;
    scene.MAXFACES = 0;
    int64_t total = 0;
    const int32_t objects = scene.OBJ ? scene.OBJECTS : 0;
    for (int32_t i = 0; i < objects; i++) {
        _KRV_OBJECT& o = scene.OBJ[i];
        if (o.FACES > scene.MAXFACES) scene.MAXFACES = o.FACES;
        o.STATICROTATE = {0, 0, 0};
        if (o.PASSNO > scene.MAXPASS) scene.MAXPASS = o.PASSNO;
        // An object that does not fit is never drawn and gets no per-face arrays.
        if (o.BROKEN) continue;
        const int32_t nf = o.FACES;
        if ((total + nf) * 144 > INT32_MAX) {
            o.BROKEN = true;
            continue;
        }
        total += nf;
        o.PLANE = (_KRV_PLANE*)PLATFORM_GETMEM(nf * 16, PLANE_LABEL);
        o.LIGHTVISIBLE = (kbool*)GETMEM_CLEARED(nf, LIGHTVISIBLE_LABEL);
        o.CONTOUR = (kbool*)GETMEM_CLEARED(nf * 3, CONTOUR_LABEL);
        o.FACECENTER = (_KRV_VECTOR*)PLATFORM_GETMEM(nf * 12, CENTER_LABEL);
        o.FACENORMAL = (_KRV_VECTOR*)PLATFORM_GETMEM(nf * 12, NORMAL_LABEL);
        const _KRV_VECTOR* v = o.VERTEX;
        for (int32_t f = 0; f < nf; f++) {
            const _KRV_FACE& face = o.FACE[f];
            const _KRV_VECTOR &a = v[face.A], &b = v[face.B], &c = v[face.C];
            o.FACENORMAL[f] = FACE_NORMAL(a, b, c);
            o.FACECENTER[f] = {(float)(((double)a.X + b.X + c.X) / 3.0), (float)(((double)a.Y + b.Y + c.Y) / 3.0),
                               (float)(((double)a.Z + b.Z + c.Z) / 3.0)};
        }
    }

    // Old files carry no neighbours: computed from the original face list. A drawn
    // object left without any gets "no neighbour" on every edge, so nothing reads nil.
    const bool old = OLD_VERSION(scene);
    for (int32_t i = 0; i < objects; i++) {
        _KRV_OBJECT& o = scene.OBJ[i];
        if (o.BROKEN) continue;
        if (old && o.ORIG_FACE) {
            o.NEIGHBOUR = (_KRV_FACE*)PLATFORM_GETMEM(o.FACES * 12, NEIGHBOUR_LABEL);
            NEIGHBOUR_CALC(o);
        } else if (!o.NEIGHBOUR || old) {
            o.NEIGHBOUR = (_KRV_FACE*)PLATFORM_GETMEM(o.FACES * 12, NEIGHBOUR_LABEL);
            for (int32_t f = 0; f < o.FACES; f++) o.NEIGHBOUR[f] = {-1, -1, -1};
        }
    }

    const int32_t t = (int32_t)total;
    scene.VOLUMEARRAY = (_KRV_VECTOR*)PLATFORM_GETMEM(t * 144, S(" volume array "));
    scene.VOLUMEARRAYINDEX = (_KRV_FACE*)GETMEM_FILLED(t * 72, S(" volume array index"));
    _KRV_FACE* index = scene.VOLUMEARRAYINDEX;
    for (int32_t q = 0; q < 3 * t; q++) {
        const int32_t b = 4 * q;
        index[2 * q] = {b, b + 1, b + 2};
        index[2 * q + 1] = {b + 2, b + 3, b};
    }
    scene.INFINITY_ = 1000.0f;
}

// min and max as (x + y -/+ |x - y|) div 2 on wrapping 32-bit values.
static inline int32_t WRAP_ABS(int32_t x) { return x < 0 ? (int32_t)(0u - (uint32_t)x) : x; }
static inline int32_t EDGE_MIN(int32_t x, int32_t y) {
    uint32_t d = (uint32_t)WRAP_ABS((int32_t)((uint32_t)x - (uint32_t)y));
    return (int32_t)((uint32_t)x + (uint32_t)y - d) / 2;
}
static inline int32_t EDGE_MAX(int32_t x, int32_t y) {
    uint32_t d = (uint32_t)WRAP_ABS((int32_t)((uint32_t)x - (uint32_t)y));
    return (int32_t)((uint32_t)x + (uint32_t)y + d) / 2;
}

// The pair loop visits (i, j) for i < j in order and links an edge of face i that has
// no neighbour yet to j when j has the same edge. Row i changes only face i's open edges
// and entries of later faces, so each open edge of face i ends up with the first later
// face that holds it, and that face's copies of the edge get i. Sorting the edges by
// their two ends, then by face and corner, finds that first later face directly: the
// same links as the pair loop, without comparing every pair.
void NEIGHBOUR_CALC(_KRV_OBJECT& object) {
    const int32_t nf = object.FACES;
    if (nf <= 0) return;
    const size_t ne = 3 * (size_t)nf;
    struct EDGE {
        uint64_t key;  // the two ends, min then max
        int32_t id;    // 3 x face + corner
    };
    std::vector<EDGE> edges(ne);
    for (int32_t i = 0; i < nf; i++) {
        const _KRV_FACE& f = object.ORIG_FACE[i];
        const int32_t corner[4] = {f.A, f.B, f.C, f.A};
        for (int k = 0; k < 3; k++) {
            const uint32_t lo = (uint32_t)EDGE_MIN(corner[k], corner[k + 1]);
            const uint32_t hi = (uint32_t)EDGE_MAX(corner[k], corner[k + 1]);
            edges[3 * (size_t)i + k] = {(uint64_t)lo << 32 | hi, 3 * i + k};
        }
    }
    std::vector<int32_t> at(ne);  // where each edge lies in sorted order
    std::vector<EDGE> sorted = edges;
    std::sort(sorted.begin(), sorted.end(),
              [](const EDGE& x, const EDGE& y) { return x.key != y.key ? x.key < y.key : x.id < y.id; });
    for (size_t p = 0; p < ne; p++) at[(size_t)sorted[p].id] = (int32_t)p;

    std::vector<int32_t> nb(ne, -1);
    for (int32_t i = 0; i < nf; i++) {
        for (int a = 0; a < 3; a++) {
            const size_t e = 3 * (size_t)i + a;
            if (nb[e] != -1) continue;
            const uint64_t key = edges[e].key;
            size_t p = (size_t)at[e] + 1;
            while (p < ne && sorted[p].key == key && sorted[p].id / 3 == i) p++;
            if (p >= ne || sorted[p].key != key) continue;
            const int32_t j = sorted[p].id / 3;
            nb[e] = j;
            for (; p < ne && sorted[p].key == key && sorted[p].id / 3 == j; p++) nb[(size_t)sorted[p].id] = i;
        }
    }
    for (int32_t i = 0; i < nf; i++)
        object.NEIGHBOUR[i] = {nb[3 * (size_t)i], nb[3 * (size_t)i + 1], nb[3 * (size_t)i + 2]};
}

void SCENE_LOAD(_KRV_SCENE& scene, const s255& filename) {
    const s255 name = filename;
    OBJ_BLOCKS.clear();
    memset(CAM_BLOCKS, 0, sizeof CAM_BLOCKS);
    memset(LIGHT_BLOCKS, 0, sizeof LIGHT_BLOCKS);
    LOAD_STOPPED = false;
    SCENE_POS = 0;
    SCENE_SIZE = 0;
    if (!RT_OPEN_READ(SCENE_FILE, S_VIEW(name)))
        PLATFORM_MESSAGE(S_JOIN(S_JOIN(S("File ("), name), ") not found."));
    else
        SCENE_SIZE = RT_FILESIZE(SCENE_FILE);
    do {
        uint8_t tag[4];
        SCENE_READ(tag, 4);
        if (tag[0] == 'F' && tag[1] == '!') CHUNK_READ(scene, tag[2], tag[3]);
    } while (!LOAD_STOPPED && SCENE_POS < SCENE_SIZE);
    RT_CLOSE(SCENE_FILE);
    SCENE_CHECK(scene);
    PRECALC(scene);
    OBJ_BLOCKS.clear();
}

// ---------------------------------------------------------------------------
// Writer.

static void WRITE_LONGINT_LE(int32_t value) {
    uint32_t v = (uint32_t)value;
    uint8_t b[4] = {(uint8_t)v, (uint8_t)(v >> 8), (uint8_t)(v >> 16), (uint8_t)(v >> 24)};
    RT_WRITE(SCENE_FILE, b, 4);
}

// The body in file order; on a big-endian host a converted copy, so the scene keeps its own order.
static const uint8_t* FILE_ORDER(uint8_t type, const void* data, int32_t size, std::vector<uint8_t>& copy) {
    if (HOST_LE || size <= 0 || type == 1 || type == 8 || type == 13 || type > 12) return (const uint8_t*)data;
    copy.resize((size_t)size);
    const uint8_t* s = (const uint8_t*)data;
    if (type == 2) {
        for (int32_t i = 0; i + 1 < size; i += 2) {
            uint16_t v;
            memcpy(&v, s + i, 2);
            copy[(size_t)i] = (uint8_t)v;
            copy[(size_t)i + 1] = (uint8_t)(v >> 8);
        }
    } else {
        for (int32_t i = 0; i + 3 < size; i += 4) {
            uint32_t v;
            memcpy(&v, s + i, 4);
            for (int k = 0; k < 4; k++) copy[(size_t)i + k] = (uint8_t)(v >> (8 * k));
        }
    }
    return copy.data();
}

void CHUNK_WRITE(uint8_t type, uint8_t id, bool raw, int32_t count, int32_t index, const void* data) {
    const int32_t size = (int32_t)((uint32_t)count * (uint32_t)(type < 16 ? _KRV_DATALENGTH[type] : 0));
    const uint8_t tag[4] = {'F', '!', type, id};
    RT_WRITE(SCENE_FILE, tag, 4);
    WRITE_LONGINT_LE(count);
    WRITE_LONGINT_LE(size);
    std::vector<uint8_t> copy;
    const uint8_t* body = FILE_ORDER(type, data, size, copy);
    zPack pack{};
    bool packed = false;
    if (!raw && size >= 0) {
        int32_t rc = ZCOMPRESS(body, size, pack);
        if (rc != 0) {
            PLATFORM_MESSAGE(S("Packing error! " + RT_INT_TEXT(rc) + " " + RT_INT_TEXT(size) + " " + RT_INT_TEXT(id) +
                               " " + RT_INT_TEXT(index)));
            // The buffer holds no valid stream: the body goes out unpacked instead.
            PLATFORM_FREEMEM(pack.BUFFER);
        } else {
            packed = true;
        }
    }
    WRITE_LONGINT_LE(packed ? pack.CSIZE : 0);
    WRITE_LONGINT_LE(index);
    if (packed) {
        RT_WRITE(SCENE_FILE, pack.BUFFER, pack.CSIZE);
        PLATFORM_FREEMEM(pack.BUFFER);
    } else {
        RT_WRITE(SCENE_FILE, body, size);
    }
}

// The chunks of one record in table order. Arrays go out with their record's count;
// a missing block, or an object that did not fit at load, gives arrays of no elements.
static void WRITE_RECORD(uint8_t rec, const uint8_t* record, int32_t index, bool broken) {
    for (const CHUNK_DEF& d : CHUNK_DEFS) {
        if (d.REC != rec || d.UNWRITTEN) continue;
        if (rec == REC_SCENE && (d.ID == 87 || d.ID == 1 || d.ID == 2)) continue;
        const uint8_t* field = record + d.OFFSET;
        if (d.COUNT_OFFSET < 0) {
            CHUNK_WRITE(d.TYPE, d.ID, !d.PACKED, 1, index, field);
            continue;
        }
        int32_t count;
        memcpy(&count, record + d.COUNT_OFFSET, 4);
        if (d.FLAG_OFFSET >= 0 && !record[d.FLAG_OFFSET]) continue;
        if (d.KEYED && count <= 0) continue;
        const void* block;
        memcpy(&block, field, sizeof block);
        if (!block || count < 0 || broken) count = 0;
        CHUNK_WRITE(d.TYPE, d.ID, !d.PACKED, count, index, block);
    }
}

void SCENE_SAVE(_KRV_SCENE& scene, const s255& filename) {
    const s255 name = filename;
    const int32_t materials = scene.MATERIAL ? scene.MATERIALS : 0;
    const int32_t objects = scene.OBJ ? scene.OBJECTS : 0;
    int32_t n = 12;
    for (int32_t i = 0; i < materials; i++) n += 22;
    for (int32_t i = 0; i < objects; i++) {
        const _KRV_OBJECT& o = scene.OBJ[i];
        n += 33 + (o.COLOR ? 1 : 0) + (o.TEXTURE ? 1 : 0) + (o.NORMALS ? 2 : 0) + (o.POSKEYS > 0) + (o.ROTKEYS > 0) +
             (o.SCALEKEYS > 0);
    }
    n += (scene.CAMPOSKEYS > 0) + (scene.CAMTARGETKEYS > 0);
    for (const _KRV_LIGHT& light : scene.LIGHT) n += 7 + (light.POSKEYS > 0);

    if (!RT_OPEN_WRITE(SCENE_FILE, S_VIEW(name))) RT_ERROR(RTE_FILE_NOT_FOUND);
    CHUNK_WRITE(3, 87, true, 1, 0, &n);
    CHUNK_WRITE(1, 1, true, 1, 0, &FORMAT_MAJORVERSION);
    CHUNK_WRITE(1, 2, true, 1, 0, &FORMAT_MINORVERSION);
    WRITE_RECORD(REC_SCENE, (const uint8_t*)&scene, 0, false);
    for (int32_t i = 0; i < materials; i++) WRITE_RECORD(REC_MATERIAL, (const uint8_t*)&scene.MATERIAL[i], i, false);
    for (int32_t i = 0; i < objects; i++)
        WRITE_RECORD(REC_OBJECT, (const uint8_t*)&scene.OBJ[i], i, scene.OBJ[i].BROKEN);
    WRITE_RECORD(REC_CAMERA, (const uint8_t*)&scene, 0, false);
    for (int32_t i = 0; i < 8; i++) WRITE_RECORD(REC_LIGHT, (const uint8_t*)&scene.LIGHT[i], i, false);
    RT_CLOSE(SCENE_FILE);
}

// ---------------------------------------------------------------------------
// Scene textures and release.

static s255 TEXTURE_PATH(const s255& directory, const s255& name) { return S_JOIN(S_JOIN(directory, "/"), name); }

static bool PARTICLE_TEXTURED(const _KRV_OBJECT& o) { return o.PARTICLE.ENABLED && o.PARTICLE.TEXTURENAME.len > 0; }

void SCENE_TEXTURES_LOAD(_KRV_SCENE& scene, const s255& directory) {
    const int32_t materials = scene.MATERIAL ? scene.MATERIALS : 0;
    for (int32_t i = 0; i < materials; i++) {
        _KRV_MATERIAL& m = scene.MATERIAL[i];
        if (m.TEXTURED) {
            if (S_EQ(m.TEXTNAME, "$framebuffer$.jpg")) {
                m.TEXTURE = SCENE_FRAMEBUFFER_TEXTURE;
            } else {
                m.TEXTURE = TX_LOAD(TEXTURE_PATH(directory, m.TEXTNAME), m.MAGTYPE);
                m.TEXTURETYPE = (uint8_t)TX_GETBITS(m.TEXTURE);
            }
        }
        if (m.ENVMAP) m.ENVTEXTURE = TX_LOAD(TEXTURE_PATH(directory, m.ENVTEXTNAME), 3);
    }
    const int32_t objects = scene.OBJ ? scene.OBJECTS : 0;
    for (int32_t i = 0; i < objects; i++) {
        _KRV_OBJECT& o = scene.OBJ[i];
        if (PARTICLE_TEXTURED(o)) o.PARTICLE.TEXTURE = TX_LOAD(TEXTURE_PATH(directory, o.PARTICLE.TEXTURENAME), 3);
    }
}

void SCENE_TEXTURES_FREE(_KRV_SCENE& scene) {
    const int32_t materials = scene.MATERIAL ? scene.MATERIALS : 0;
    for (int32_t i = 0; i < materials; i++) {
        const _KRV_MATERIAL& m = scene.MATERIAL[i];
        if (m.TEXTURED) TX_RELEASE(m.TEXTURE);
        if (m.ENVMAP) TX_RELEASE(m.ENVTEXTURE);
    }
    const int32_t objects = scene.OBJ ? scene.OBJECTS : 0;
    for (int32_t i = 0; i < objects; i++)
        if (PARTICLE_TEXTURED(scene.OBJ[i])) TX_RELEASE(scene.OBJ[i].PARTICLE.TEXTURE);
}

// The loader clears the records it allocates, so a nil field holds no block.
static void FREE_BLOCK(const void* p) {
    if (p) PLATFORM_FREEMEM(const_cast<void*>(p));
}

void SCENE_FREE(_KRV_SCENE& scene) {
    for (const _KRV_LIGHT& light : scene.LIGHT) FREE_BLOCK(light.POSITION);
    const int32_t objects = scene.OBJ ? scene.OBJECTS : 0;
    for (int32_t i = 0; i < objects; i++) {
        const _KRV_OBJECT& o = scene.OBJ[i];
        FREE_BLOCK(o.STRIP);
        FREE_BLOCK(o.VERTEX);
        FREE_BLOCK(o.FACE);
        FREE_BLOCK(o.ORIG_FACE);
        FREE_BLOCK(o.FACECENTER);
        FREE_BLOCK(o.PLANE);
        FREE_BLOCK(o.LIGHTVISIBLE);
        FREE_BLOCK(o.CONTOUR);
        FREE_BLOCK(o.NEIGHBOUR);
        FREE_BLOCK(o.FACENORMAL);
        FREE_BLOCK(o.CVERTEX);
        FREE_BLOCK(o.TEXCOORD);
        FREE_BLOCK(o.VERTEXNORMAL);
        FREE_BLOCK(o.POSITION);
        FREE_BLOCK(o.ROTATE);
        FREE_BLOCK(o.SCALE);
    }
    FREE_BLOCK(scene.CAMPOSITION);
    FREE_BLOCK(scene.CAMTARGET);
    FREE_BLOCK(scene.CAMPOSEASE);
    FREE_BLOCK(scene.CAMTARGETEASE);
    FREE_BLOCK(scene.MATERIAL);
    FREE_BLOCK(scene.OBJ);
    FREE_BLOCK(scene.VOLUMEARRAY);
    FREE_BLOCK(scene.VOLUMEARRAYINDEX);
}

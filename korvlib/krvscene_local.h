// The scene-file unit's own parts, shared by its reader, precalculation, writer and
// texture files. Not part of the engine's interface.
#pragma once
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>

#include "MISC/rtl.h"
#include "korvlib/krvtype.h"

// The one scene file: the reader and the writer share it, so one file is open at a time.
extern rtfile SCENE_FILE;

// Byte order: the file is little-endian on every host.
inline constexpr bool HOST_LE = std::endian::native == std::endian::little;

inline uint32_t LE32(const uint8_t* p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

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
static_assert(sizeof(_KRV_OBJECT::HELD) == OBJ_SLOTS * sizeof(int32_t), "one held count per array slot");

extern const std::span<const CHUNK_DEF> CHUNK_DEFS;
extern const std::array<int16_t, 256> CHUNK_OF_ID;

// A composed label goes through the zero-terminated form and back.
s255 LABEL(const s255& text);
// Work blocks of the load; GETMEM_FILLED for large blocks that are filled at once.
// Sizes are 64-bit: counts are not bounded by the array types' declared index ranges.
void* GETMEM_FILLED(int64_t size, const s255& label);
void* GETMEM_CLEARED(int64_t size, const s255& label);

// The chunk count the writer stores (id 87): 12, 22 per material, 33 per object and
// EXTRAS (optional object arrays and tracks, camera tracks, lights), counted in 64 bits;
// 203 when the sum does not fit the chunk's 32-bit value.
int32_t SAVE_CHUNK_COUNT(int64_t materials, int64_t objects, int64_t extras);

inline bool OLD_VERSION(const _KRV_SCENE& scene) { return scene.MAJORVERSION == 1 && scene.MINORVERSION < 2; }

// Whether a loaded object's original face list holds FACES faces, so that its
// neighbours can be computed from it.
inline bool ORIG_FACE_HOLDS(const _KRV_OBJECT& o) {
    return o.FACES >= 0 && (o.FACES == 0 || (o.ORIG_FACE && o.HELD[SL_ORIG_FACE] >= o.FACES));
}

// After the chunk loop and the checks: the per-face arrays, neighbours and shadow volume blocks.
void PRECALC(_KRV_SCENE& scene);

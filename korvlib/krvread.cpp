// Scene reader: the chunk loop, the stores by the id table and the checks that what
// the file gave fits before anything reads it.
#include <array>
#include <cstring>
#include <vector>

#include "MISC/memhelp.h"
#include "korvlib/krvformat.h"
#include "korvlib/krvscene.h"
#include "korvlib/krvscene_local.h"
#include "korvlib/platform.h"
#include "korvlib/z.h"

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

// Ids 5 and 6: a new block of records, cleared so that arrays no chunk fills stay nil.
// A negative count gives no block and a count of 0; a block too large to be had ends
// the program with the out-of-memory report.
static void ALLOCATE_RECORDS(_KRV_SCENE& scene, uint8_t id) {
    if (id == 5) {
        if (scene.MATERIALS < 0) {
            scene.MATERIALS = 0;
            scene.MATERIAL = nullptr;
            return;
        }
        scene.MATERIAL = (_KRV_MATERIAL*)GETMEM_CLEARED(MEM_BYTES(scene.MATERIALS, sizeof(_KRV_MATERIAL)),
                                                        LABEL(S_JOIN(scene.NAME, " materials")));
    } else {
        if (scene.OBJECTS < 0) {
            scene.OBJECTS = 0;
            scene.OBJ = nullptr;
            OBJ_BLOCKS.clear();
            return;
        }
        scene.OBJ = (_KRV_OBJECT*)GETMEM_CLEARED(MEM_BYTES(scene.OBJECTS, sizeof(_KRV_OBJECT)),
                                                 LABEL(S_JOIN(scene.NAME, " objects")));
        MEM_CLAIM(MEM_BYTES(scene.OBJECTS, sizeof(OBJ_BLOCKS[0])));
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

static int32_t KEYS_HELD(const void* block, int32_t bytes, int32_t keys, int32_t width) {
    int32_t held = block ? bytes / width : 0;
    return keys > held ? held : keys;
}

// The elements each array block of an object holds, by slot; 0 for no block.
static void RECORD_HELD(_KRV_OBJECT& o, const std::array<int32_t, OBJ_SLOTS>& b) {
    for (const CHUNK_DEF& d : CHUNK_DEFS) {
        if (d.REC != REC_OBJECT || d.SLOT == SLOT_NONE) continue;
        const void* block;
        memcpy(&block, (const uint8_t*)&o + d.OFFSET, sizeof block);
        o.HELD[d.SLOT] = block ? b[d.SLOT] / _KRV_DATALENGTH[d.TYPE] : 0;
    }
}

static bool ARRAYS_HOLD(const _KRV_OBJECT& o) {
    const int32_t nv = o.VERTICES, nf = o.FACES, ns = o.STRIPLENGTH;
    if (nv < 0 || nf < 0 || ns < 0) return false;
    auto holds = [&o](int slot, int32_t count) { return count == 0 || o.HELD[slot] >= count; };
    return holds(SL_VERTEX, nv) && holds(SL_FACE, nf) && holds(SL_STRIP, ns) &&
           (!o.NORMALS || holds(SL_VERTEXNORMAL, nv)) && (!o.TEXTURE || holds(SL_TEXCOORD, nv)) &&
           (!o.COLOR || holds(SL_CVERTEX, nv));
}

bool OBJECT_VERTICES_HELD(const _KRV_OBJECT& o) {
    return !o.BROKEN || (o.VERTICES >= 0 && o.HELD[SL_VERTEX] >= o.VERTICES);
}
bool OBJECT_FACES_HELD(const _KRV_OBJECT& o) { return !o.BROKEN || (o.FACES >= 0 && o.HELD[SL_FACE] >= o.FACES); }

// Whether an object's arrays hold its counts and its indices stay inside them.
static bool OBJECT_FITS(const _KRV_SCENE& scene, const _KRV_OBJECT& o) {
    if (!ARRAYS_HOLD(o)) return false;
    const int32_t nv = o.VERTICES, nf = o.FACES, ns = o.STRIPLENGTH;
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
// that do not fit are set aside for a save, and the object is drawn without them (the
// precalculation gives it "no neighbour" on every edge). An old file's neighbours are
// computed again, when its original faces allow it; otherwise it has none to set aside,
// and a save writes none.
static void CONNECTIVITY_CHECK(const _KRV_SCENE& scene, _KRV_OBJECT& o) {
    const int32_t nf = o.FACES;
    const bool orig_fits = ORIG_FACE_HOLDS(o);
    if (o.ORIG_FACE && !orig_fits) {
        o.KEPT_ORIG_FACE = o.ORIG_FACE;
        o.ORIG_FACE = nullptr;
    }
    bool fits = false;  // an old file's stored neighbours are never used
    if (OLD_VERSION(scene)) {
        if (orig_fits) return;  // the precalculation computes them
    } else {
        fits = nf == 0 || (o.NEIGHBOUR && o.HELD[SL_NEIGHBOUR] >= nf);
        for (int32_t i = 0; fits && i < nf; i++) {
            const _KRV_FACE& n = o.NEIGHBOUR[i];
            fits = n.A >= -1 && n.A < nf && n.B >= -1 && n.B < nf && n.C >= -1 && n.C < nf;
        }
    }
    if (!fits) {
        o.NEIGHBOUR_KEPT = 1;
        o.KEPT_NEIGHBOUR = o.NEIGHBOUR;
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
        // Before the fit test, so that what decides it is what a save writes.
        o.POSKEYS = KEYS_HELD(o.POSITION, b[SL_POSITION], o.POSKEYS, 16);
        o.ROTKEYS = KEYS_HELD(o.ROTATE, b[SL_ROTATE], o.ROTKEYS, 20);
        o.SCALEKEYS = KEYS_HELD(o.SCALE, b[SL_SCALE], o.SCALEKEYS, 16);
        // A file below 1.2 holds no neighbours the load may use: rows left in it are
        // dropped, so that neither drawing nor a save (as version 1.2) takes them up.
        if (OLD_VERSION(scene) && o.NEIGHBOUR) {
            PLATFORM_FREEMEM(o.NEIGHBOUR);
            o.NEIGHBOUR = nullptr;
        }
        RECORD_HELD(o, b);
        o.BROKEN = !OBJECT_FITS(scene, o);
        if (!o.BROKEN) CONNECTIVITY_CHECK(scene, o);
    }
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

// Scene writer: every record's chunks in table order.
#include <cstring>
#include <vector>

#include "MISC/memhelp.h"
#include "korvlib/krvformat.h"
#include "korvlib/krvscene.h"
#include "korvlib/krvscene_local.h"
#include "korvlib/platform.h"
#include "korvlib/z.h"

static void WRITE_LONGINT_LE(int32_t value) {
    uint32_t v = (uint32_t)value;
    uint8_t b[4] = {(uint8_t)v, (uint8_t)(v >> 8), (uint8_t)(v >> 16), (uint8_t)(v >> 24)};
    RT_WRITE(SCENE_FILE, b, 4);
}

// The body in file order; on a big-endian host a converted copy, so the scene keeps its own order.
static const uint8_t* FILE_ORDER(uint8_t type, const void* data, int32_t size, std::vector<uint8_t>& copy) {
    if (HOST_LE || size <= 0 || type == 1 || type == 8 || type == 13 || type > 12) return (const uint8_t*)data;
    MEM_CLAIM(size);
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

// A drawn object's original faces and neighbours that the loader set aside go out
// as the file gave them, with the elements their blocks held.
static void KEPT_CONNECTIVITY(const _KRV_OBJECT& o, int8_t slot, const void*& block, int32_t& count) {
    if (slot == SL_ORIG_FACE && o.KEPT_ORIG_FACE) {
        block = o.KEPT_ORIG_FACE;
        count = o.HELD[SL_ORIG_FACE];
    } else if (slot == SL_NEIGHBOUR && o.NEIGHBOUR_KEPT) {
        block = o.KEPT_NEIGHBOUR;
        count = block ? o.HELD[SL_NEIGHBOUR] : 0;
    }
}

// The chunks of one record in table order. Arrays go out with their record's count,
// a missing block with none. An object the loader marked BROKEN keeps what its blocks
// hold (HELD): each array with its count, or with the elements its block holds where
// that is fewer or the count is negative.
static void WRITE_RECORD(uint8_t rec, const uint8_t* record, int32_t index, const int32_t* held) {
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
        if (!block) count = 0;
        else if (held && (count < 0 || count > held[d.SLOT])) count = held[d.SLOT];
        else if (count < 0) count = 0;
        if (rec == REC_OBJECT) KEPT_CONNECTIVITY(*(const _KRV_OBJECT*)record, d.SLOT, block, count);
        CHUNK_WRITE(d.TYPE, d.ID, !d.PACKED, count, index, block);
    }
}

int32_t SAVE_CHUNK_COUNT(int64_t materials, int64_t objects, int64_t extras) {
    const int64_t n = 12 + 22 * materials + 33 * objects + extras;
    if (n > INT32_MAX) RT_ERROR(RTE_HEAP_OVERFLOW);
    return (int32_t)n;
}

void SCENE_SAVE(_KRV_SCENE& scene, const s255& filename) {
    const s255 name = filename;
    const int32_t materials = scene.MATERIAL ? scene.MATERIALS : 0;
    const int32_t objects = scene.OBJ ? scene.OBJECTS : 0;
    int64_t extras = 0;
    for (int32_t i = 0; i < objects; i++) {
        const _KRV_OBJECT& o = scene.OBJ[i];
        extras += (o.COLOR ? 1 : 0) + (o.TEXTURE ? 1 : 0) + (o.NORMALS ? 2 : 0) + (o.POSKEYS > 0) + (o.ROTKEYS > 0) +
                  (o.SCALEKEYS > 0);
    }
    extras += (scene.CAMPOSKEYS > 0) + (scene.CAMTARGETKEYS > 0);
    for (const _KRV_LIGHT& light : scene.LIGHT) extras += 7 + (light.POSKEYS > 0);
    const int32_t n = SAVE_CHUNK_COUNT(materials, objects, extras);

    if (!RT_OPEN_WRITE(SCENE_FILE, S_VIEW(name))) RT_ERROR(RTE_FILE_NOT_FOUND);
    CHUNK_WRITE(3, 87, true, 1, 0, &n);
    CHUNK_WRITE(1, 1, true, 1, 0, &FORMAT_MAJORVERSION);
    CHUNK_WRITE(1, 2, true, 1, 0, &FORMAT_MINORVERSION);
    WRITE_RECORD(REC_SCENE, (const uint8_t*)&scene, 0, nullptr);
    for (int32_t i = 0; i < materials; i++) WRITE_RECORD(REC_MATERIAL, (const uint8_t*)&scene.MATERIAL[i], i, nullptr);
    for (int32_t i = 0; i < objects; i++) {
        int32_t held[OBJ_SLOTS];  // an aligned copy: the record is packed
        memcpy(held, scene.OBJ[i].HELD, sizeof held);
        WRITE_RECORD(REC_OBJECT, (const uint8_t*)&scene.OBJ[i], i, scene.OBJ[i].BROKEN ? held : nullptr);
    }
    WRITE_RECORD(REC_CAMERA, (const uint8_t*)&scene, 0, nullptr);
    for (int32_t i = 0; i < 8; i++) WRITE_RECORD(REC_LIGHT, (const uint8_t*)&scene.LIGHT[i], i, nullptr);
    RT_CLOSE(SCENE_FILE);
}

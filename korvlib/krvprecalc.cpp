// Post-load precalculation: camera eases, per-face normals, centres and shadow arrays,
// face neighbours and the shadow volume blocks.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "MISC/memhelp.h"
#include "korvlib/krvscene.h"
#include "korvlib/krvscene_local.h"
#include "korvlib/platform.h"
#include "korvlib/spline.h"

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

void PRECALC(_KRV_SCENE& scene) {
    static const s255 PLANE_LABEL = S(" planecalc      ");
    static const s255 LIGHTVISIBLE_LABEL = S(" lightvisible calc ");
    static const s255 CONTOUR_LABEL = S(" contour calc ");
    static const s255 CENTER_LABEL = S(" face center stored ");
    static const s255 NORMAL_LABEL = S(" face normal precalc ");
    static const s255 NEIGHBOUR_LABEL = S(" neighbour calc  ");

    if (scene.CAMPOSKEYS > 0 && scene.CAMTARGETKEYS > 0) {
        scene.CAMPOSEASE = (_KRV_VECTOR*)PLATFORM_GETMEM(
            MEM_BYTES(scene.CAMPOSKEYS, 12), LABEL(S_JOIN(S_JOIN(S("scene."), scene.NAME), ".camera position ease")));
        scene.CAMTARGETEASE = (_KRV_VECTOR*)PLATFORM_GETMEM(
            MEM_BYTES(scene.CAMTARGETKEYS, 12), LABEL(S_JOIN(S_JOIN(S("scene."), scene.NAME), ".camera target ease")));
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
        total += nf;
        o.PLANE = (_KRV_PLANE*)PLATFORM_GETMEM(MEM_BYTES(nf, 16), PLANE_LABEL);
        o.LIGHTVISIBLE = (kbool*)GETMEM_CLEARED(nf, LIGHTVISIBLE_LABEL);
        o.CONTOUR = (kbool*)GETMEM_CLEARED(MEM_BYTES(nf, 3), CONTOUR_LABEL);
        o.FACECENTER = (_KRV_VECTOR*)PLATFORM_GETMEM(MEM_BYTES(nf, 12), CENTER_LABEL);
        o.FACENORMAL = (_KRV_VECTOR*)PLATFORM_GETMEM(MEM_BYTES(nf, 12), NORMAL_LABEL);
        const _KRV_VECTOR* v = o.VERTEX;
        for (int32_t f = 0; f < nf; f++) {
            const _KRV_FACE& face = o.FACE[f];
            const _KRV_VECTOR &a = v[face.A], &b = v[face.B], &c = v[face.C];
            o.FACENORMAL[f] = FACE_NORMAL(a, b, c);
            o.FACECENTER[f] = {(float)(((double)a.X + b.X + c.X) / 3.0), (float)(((double)a.Y + b.Y + c.Y) / 3.0),
                               (float)(((double)a.Z + b.Z + c.Z) / 3.0)};
        }
    }

    // Old files carry no neighbours: computed from the original face list, for an
    // object that is not drawn too, since a save keeps them. A drawn object left
    // without any gets "no neighbour" on every edge, so nothing reads nil; a save
    // writes none for it (the loader marked them kept, with no block).
    const bool old = OLD_VERSION(scene);
    for (int32_t i = 0; i < objects; i++) {
        _KRV_OBJECT& o = scene.OBJ[i];
        if (old && ORIG_FACE_HOLDS(o)) {
            o.NEIGHBOUR = (_KRV_FACE*)PLATFORM_GETMEM(MEM_BYTES(o.FACES, 12), NEIGHBOUR_LABEL);
            NEIGHBOUR_CALC(o);
            o.HELD[SL_NEIGHBOUR] = o.FACES;
        } else if (!o.BROKEN && !o.NEIGHBOUR) {
            o.NEIGHBOUR = (_KRV_FACE*)PLATFORM_GETMEM(MEM_BYTES(o.FACES, 12), NEIGHBOUR_LABEL);
            for (int32_t f = 0; f < o.FACES; f++) o.NEIGHBOUR[f] = {-1, -1, -1};
        }
    }

    scene.VOLUMEARRAY = (_KRV_VECTOR*)PLATFORM_GETMEM(MEM_BYTES(total, 144), S(" volume array "));
    scene.VOLUMEARRAYINDEX = (_KRV_FACE*)GETMEM_FILLED(MEM_BYTES(total, 72), S(" volume array index"));
    _KRV_FACE* index = scene.VOLUMEARRAYINDEX;
    // The indices are i32 in the record: beyond 2^31 vertices they wrap as the type does.
    for (int64_t q = 0; q < 3 * total; q++) {
        const uint32_t b = 4 * (uint32_t)q;
        index[2 * q] = {(int32_t)b, (int32_t)(b + 1), (int32_t)(b + 2)};
        index[2 * q + 1] = {(int32_t)(b + 2), (int32_t)(b + 3), (int32_t)b};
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

struct NEIGHBOUR_EDGE {
    uint64_t key;  // the two ends, min then max
    int64_t id;    // 3 x face + corner: past 32 bits beyond 715 million faces
};

// The sorted-edge search of NEIGHBOUR_CALC over its work arrays.
static void NEIGHBOUR_LINK(_KRV_OBJECT& object, int32_t nf, size_t ne) {
    typedef NEIGHBOUR_EDGE EDGE;
    std::vector<EDGE> edges(ne);
    for (int32_t i = 0; i < nf; i++) {
        const _KRV_FACE& f = object.ORIG_FACE[i];
        const int32_t corner[4] = {f.A, f.B, f.C, f.A};
        for (int k = 0; k < 3; k++) {
            const uint32_t lo = (uint32_t)EDGE_MIN(corner[k], corner[k + 1]);
            const uint32_t hi = (uint32_t)EDGE_MAX(corner[k], corner[k + 1]);
            edges[3 * (size_t)i + k] = {(uint64_t)lo << 32 | hi, 3 * (int64_t)i + k};
        }
    }
    std::vector<int64_t> at(ne);  // where each edge lies in sorted order
    std::vector<EDGE> sorted = edges;
    std::sort(sorted.begin(), sorted.end(),
              [](const EDGE& x, const EDGE& y) { return x.key != y.key ? x.key < y.key : x.id < y.id; });
    for (size_t p = 0; p < ne; p++) at[(size_t)sorted[p].id] = (int64_t)p;

    std::vector<int32_t> nb(ne, -1);
    for (int32_t i = 0; i < nf; i++) {
        for (int a = 0; a < 3; a++) {
            const size_t e = 3 * (size_t)i + a;
            if (nb[e] != -1) continue;
            const uint64_t key = edges[e].key;
            size_t p = (size_t)at[e] + 1;
            while (p < ne && sorted[p].key == key && sorted[p].id / 3 == i) p++;
            if (p >= ne || sorted[p].key != key) continue;
            const int32_t j = (int32_t)(sorted[p].id / 3);
            nb[e] = j;
            for (; p < ne && sorted[p].key == key && sorted[p].id / 3 == j; p++) nb[(size_t)sorted[p].id] = i;
        }
    }
    for (int32_t i = 0; i < nf; i++)
        object.NEIGHBOUR[i] = {nb[3 * (size_t)i], nb[3 * (size_t)i + 1], nb[3 * (size_t)i + 2]};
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
    // The work arrays are several times the face block: what the machine cannot hold
    // ends with the out-of-memory report, as the blocks of the file do.
    const int64_t work = MEM_BYTES((int64_t)ne, 2 * sizeof(NEIGHBOUR_EDGE) + sizeof(int64_t) + sizeof(int32_t));
    MEM_CLAIM(work);
    try {
        NEIGHBOUR_LINK(object, nf, ne);
    } catch (const std::bad_alloc&) {
        RT_ERROR(RTE_HEAP_OVERFLOW);
    }
}

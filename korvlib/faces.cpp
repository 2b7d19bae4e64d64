/*
 * Reads and writes one corner of a face's index triple, with GET serving the three read accessors.
 * Only the corner number is wrapped; the face index is used as given, so it must exist.
 */
#include "korvlib/faces.h"

// K mod 3, reduced into 0..2 for any K, so no K can select a field outside the triple.
static inline int32_t CORNER(int32_t k) { return ((k % 3) + 3) % 3; }

// K = -1 wraps to 2 and gives C; K = 4 wraps to 1 and gives B.
static int32_t GET(const _KRV_FACE& f, int32_t k) {
    switch (CORNER(k)) {
    case 0:
        return f.A;
    case 1:
        return f.B;
    default:
        return f.C;
    }
}

int32_t FACE_VERTEX(_KRV_OBJECT& object, int32_t face, int32_t k) { return GET(object.FACE[face], k); }

int32_t FACE_ORIG_VERTEX(_KRV_OBJECT& object, int32_t face, int32_t k) { return GET(object.ORIG_FACE[face], k); }

int32_t FACE_NEIGHBOUR(_KRV_OBJECT& object, int32_t face, int32_t k) { return GET(object.NEIGHBOUR[face], k); }

void FACE_SET_NEIGHBOUR(_KRV_OBJECT& object, int32_t face, int32_t k, int32_t value) {
    _KRV_FACE& f = object.NEIGHBOUR[face];
    switch (CORNER(k)) {
    case 0:
        f.A = value;
        break;
    case 1:
        f.B = value;
        break;
    default:
        f.C = value;
        break;
    }
}

/*
 * Does vector arithmetic without shared state; results are returned by value, except for the
 * clearing routine, which writes through its reference.
 */
#include "korvlib/krvmath.h"

#include <cmath>

void _KRV_VECTOR_EMPTY(_KRV_VECTOR& v) { v = {0, 0, 0}; }

// Operand order sets the sign: (1, 0, 0) with (0, 1, 0) gives (0, 0, 1), and swapped (0, 0, -1).
_KRV_VECTOR _KRV_VECTOR_CROSS(_KRV_VECTOR a, _KRV_VECTOR b) {
    return {(float)((double)a.Y * b.Z - (double)a.Z * b.Y), (float)((double)a.Z * b.X - (double)a.X * b.Z),
            (float)((double)a.X * b.Y - (double)a.Y * b.X)};
}

float _KRV_VECTOR_LENGTH(_KRV_VECTOR v) {
    return (float)std::sqrt((double)v.X * v.X + (double)v.Y * v.Y + (double)v.Z * v.Z);
}

_KRV_VECTOR _KRV_VECTOR_NORMALIZE(_KRV_VECTOR v) {
    float len = _KRV_VECTOR_LENGTH(v);
    // Keeps the divisions below from dividing by zero; (3, 0, 4) has length 5 and gives (0.6, 0,
    // 0.8).
    if (len == 0.0f) return {0, 0, 0};
    return {(float)((double)v.X / len), (float)((double)v.Y / len), (float)((double)v.Z / len)};
}

_KRV_VECTOR _KRV_VECTOR_SUB(_KRV_VECTOR a, _KRV_VECTOR b) {
    return {(float)((double)a.X - b.X), (float)((double)a.Y - b.Y), (float)((double)a.Z - b.Z)};
}

_KRV_VECTOR _KRV_VECTOR_ADD(_KRV_VECTOR a, _KRV_VECTOR b) {
    return {(float)((double)a.X + b.X), (float)((double)a.Y + b.Y), (float)((double)a.Z + b.Z)};
}

_KRV_VECTOR _KRV_VECTOR_SCALE(_KRV_VECTOR v, float f) {
    return {(float)((double)v.X * f), (float)((double)v.Y * f), (float)((double)v.Z * f)};
}

// Vector functions on _KRV_VECTOR. Each is evaluated in double precision and
// rounded to 32 bits where a value is stored.
#pragma once
#include "korvlib/krvtype.h"

void _KRV_VECTOR_EMPTY(_KRV_VECTOR& v);
_KRV_VECTOR _KRV_VECTOR_CROSS(_KRV_VECTOR v1, _KRV_VECTOR v2);
float _KRV_VECTOR_LENGTH(_KRV_VECTOR v);
_KRV_VECTOR _KRV_VECTOR_NORMALIZE(_KRV_VECTOR v);  // (0, 0, 0) for a zero vector
_KRV_VECTOR _KRV_VECTOR_SUB(_KRV_VECTOR v1, _KRV_VECTOR v2);
_KRV_VECTOR _KRV_VECTOR_ADD(_KRV_VECTOR v1, _KRV_VECTOR v2);
_KRV_VECTOR _KRV_VECTOR_SCALE(_KRV_VECTOR v, float factor);

// Face accessors over FACE, ORIG_FACE and NEIGHBOUR; K is taken modulo 3.
#pragma once
#include "korvlib/krvtype.h"

int32_t FACE_VERTEX(_KRV_OBJECT& object, int32_t face, int32_t k);
int32_t FACE_ORIG_VERTEX(_KRV_OBJECT& object, int32_t face, int32_t k);
int32_t FACE_NEIGHBOUR(_KRV_OBJECT& object, int32_t face, int32_t k);
void FACE_SET_NEIGHBOUR(_KRV_OBJECT& object, int32_t face, int32_t k, int32_t value);

// Key tracks: the camera by cubic spline through its keys, objects and lights
// by linear interpolation. Not reentrant: working values live in unit variables.
#pragma once
#include "korvlib/krvtype.h"

extern int32_t POS_KEYS, TAR_KEYS;
extern float POS_KEYMIN, POS_KEYMAX, TAR_KEYMIN, TAR_KEYMAX;
extern int32_t POS_ACT, TAR_ACT;  // current segments, kept from call to call
extern float DELTA;
extern float B0, B1, B2, B3;
extern int32_t SPLINE_I;  // the unit's loop counter

void SPLINE_INIT_EASE(_KRV_VECTOR& out, const _KRV_KEYVECTOR& vec1, const _KRV_KEYVECTOR& vec2);
// Fills CAMPOSEASE and CAMTARGETEASE. A track of one key gets a zero ease vector.
void SPLINE_INITIALIZE(_KRV_SCENE& scene);
// Camera eye and target at FRAME. A track without keys gives (0, 0, 0).
void SPLINE_CAMVECTORS(_KRV_VECTOR& position, _KRV_VECTOR& target, _KRV_SCENE& scene, float frame);
void SPLINE_LINEAR_POS(_KRV_VECTOR& position, _KRV_SCENE& scene, int32_t objnum, float frame);
void SPLINE_LIGHT_POS(_KRV_VECTOR& position, _KRV_SCENE& scene, int32_t lightnum, float frame);
void _KRV_SPLINE_init();

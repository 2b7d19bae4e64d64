// Particle pools and emitters.
#pragma once
#include "korvlib/krvtype.h"

// Gives every slot DELETED = 1, so the pool starts empty.
void PARTICLES_ALLOC(_KRV_SCENE& scene, int32_t count);
void PARTICLES_FREE(_KRV_SCENE& scene);
// For example, 5 yields 0..4 and -5 yields -4..0.
int32_t RANDOM_INT(int32_t n);
void PARTICLES_RENDER(_KRV_SCENE& scene, float frame);

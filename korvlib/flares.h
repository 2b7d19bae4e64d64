// Lens flares measured by read-back, and a texture copied from the frame buffer.
#pragma once
#include "korvlib/krvtype.h"

void FLARE_VISIBILITY(_KRV_SCENE& scene, float frame);
void FLARES_RENDER(_KRV_SCENE& scene, float frame);
void FRAMEBUFFER_TEXTURE_CREATE();
void FRAMEBUFFER_TEXTURE_GRAB();

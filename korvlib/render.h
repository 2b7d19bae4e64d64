// Scene renderer: unit state, object drawing and scene drawing.
#pragma once
#include "korvlib/krvtype.h"

extern _KRV_VECTOR CAM_POSITION;
extern _KRV_VECTOR CAM_TARGET;
extern float SCENE_SCALE;
extern bool ANISOTROPIC_FILTERING;
extern int32_t FLARE_POINT_SIZE;
extern bool SELECTION_VISIBLE;
extern int32_t FRAMEBUFFER_SIZE;
extern uint32_t FRAMEBUFFER_TEXTURE;
extern float SHADOW_INFINITY;

void RENDER_UNIT_INIT();
void SCREEN_CLEAR();
void OBJECT_RENDER(_KRV_SCENE& scene, int32_t objnum, float frame);
void SCENE_RENDER(_KRV_SCENE& scene, float frame);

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
// The five blend modes of materials and interface layers: 0 off, 1 add (ONE, ONE),
// 2 alpha, 3 inverted alpha, 4 colour; any other value keeps the blend state in force.
void BLEND_MODE_SET(uint8_t blend);
void SCREEN_CLEAR();
void OBJECT_RENDER(_KRV_SCENE& scene, int32_t objnum, float frame);
void SCENE_RENDER(_KRV_SCENE& scene, float frame);

// Object drawing variants.
void OBJECT_RENDER_SHADOWED(_KRV_SCENE& scene, int32_t objnum, float frame);
void OBJECT_RENDER_WIREFRAME(_KRV_SCENE& scene, int32_t objnum, float frame, float intensity);
void OBJECT_RENDER_FLAT(_KRV_SCENE& scene, int32_t objnum, float frame);

// Scene drawing variants, camera set-ups and editing by object name.
void SCENE_RENDER_SELECTION(_KRV_SCENE& scene, float frame);
void SCENE_RENDER_SHADOWED(_KRV_SCENE& scene, float frame);
void CAMERA_SETUP(_KRV_SCENE& scene, float frame);
void CAMERA_SETUP_FIXED(_KRV_SCENE& scene, _KRV_VECTOR position, _KRV_VECTOR target);
void SCENE_RENDER_MIRROR(_KRV_SCENE scene, float frame, float sx, float sy, float sz, float v, int32_t mirrorobj);
void OBJECT_SHOW(_KRV_SCENE& scene, s255 name);
void OBJECT_HIDE(_KRV_SCENE& scene, s255 name);
int32_t OBJECT_FIND(_KRV_SCENE& scene, s255 name);

// Scene files: reader with post-load precalculation, writer, scene textures and release.
#pragma once
#include "korvlib/krvtype.h"

extern uint8_t FORMAT_MAJORVERSION;  // 1
extern uint8_t FORMAT_MINORVERSION;  // 2
extern int32_t SCENE_FRAMEBUFFER_TEXTURE;

void SCENE_UNIT_INIT();

int32_t READ_LONGINT_LE();
void SWAP_WORDS(const void* src, uint16_t* dst, int32_t count);
void SWAP_LONGINT(const void* src, void* dst);
void SWAP_LONGINTS(const void* src, void* dst, int32_t count);

void SCENE_LOAD(_KRV_SCENE& scene, const s255& filename);
void CHUNK_READ(_KRV_SCENE& scene, uint8_t type, uint8_t id);
void NEIGHBOUR_CALC(_KRV_OBJECT& object);
// Whether the vertex block holds VERTICES elements and the face block FACES: always
// for an object the loader did not mark BROKEN; for a marked one, by what its blocks
// held at load.
bool OBJECT_VERTICES_HELD(const _KRV_OBJECT& object);
bool OBJECT_FACES_HELD(const _KRV_OBJECT& object);

void SCENE_SAVE(_KRV_SCENE& scene, const s255& filename);
void CHUNK_WRITE(uint8_t type, uint8_t id, bool raw, int32_t count, int32_t index, const void* data);

void SCENE_TEXTURES_LOAD(_KRV_SCENE& scene, const s255& directory);
void SCENE_TEXTURES_FREE(_KRV_SCENE& scene);
void SCENE_FREE(_KRV_SCENE& scene);

// The renderer's own steps, shared by the object and scene renderers, their
// variants, the flare pass and the shadow volumes. Not part of the engine's interface.
#pragma once
#include "korvlib/krvtype.h"
#include "korvlib/qgl.h"

// Objects 0 .. OBJECTS - 1 of a scene that has an object array.
bool RENDER_OBJECT_IN_RANGE(const _KRV_SCENE& scene, int32_t objnum);
// Objects a scene loop may visit: 0 without an object array.
int32_t RENDER_OBJECT_COUNT(const _KRV_SCENE& scene);
// The object's material, or nil when its index leaves the material array.
const _KRV_MATERIAL* RENDER_OBJECT_MATERIAL(const _KRV_SCENE& scene, const _KRV_OBJECT& obj);
// Index count of the object's one draw call from its vertices and indices alone,
// or -1 when it cannot be drawn.
int32_t RENDER_GEOMETRY_COUNT(const _KRV_OBJECT& obj);
// As RENDER_GEOMETRY_COUNT, and the normal, colour and texture-coordinate arrays
// that the flags and the material select must exist.
int32_t RENDER_DRAWABLE_COUNT(const _KRV_OBJECT& obj, const _KRV_MATERIAL& mat);
// The one glDrawElements of an object: strip or face list by RENDERMODE.
void RENDER_DRAW_ELEMENTS(const _KRV_OBJECT& obj, int32_t count);

// Object steps.
void RENDER_OBJECT_FOG(const _KRV_OBJECT& obj);
// Modelview push and the track offset; without the static rotation.
void RENDER_OBJECT_OFFSET(_KRV_SCENE& scene, int32_t objnum, float frame);
// The offset, then the static rotation about POS.
void RENDER_OBJECT_PLACEMENT(_KRV_SCENE& scene, int32_t objnum, float frame);
// Whether the level-of-detail test lets the object be drawn.
bool RENDER_OBJECT_LOD(const _KRV_SCENE& scene, const _KRV_OBJECT& obj);
void RENDER_OBJECT_CULLING(const _KRV_OBJECT& obj);

// How the material and array steps of an object differ between the renderers.
struct RENDER_STYLE {
    bool anisotropy;   // the anisotropy calls of the texture step
    bool scroll;       // the texture matrix scrolls with the frame
    bool shadowed;     // diffuse and specular scaled by SHADOW, diffuse current colour, no colour array
    float shadow;
    bool env_colour;   // the environment pass sets its colour and blends by ENVMODE
};
// Culling, lighting, texture, material, texture matrix, arrays, draw and the
// environment pass of one object whose level of detail passed.
void RENDER_OBJECT_STEPS(const _KRV_OBJECT& obj, const _KRV_MATERIAL& mat, int32_t count, float frame,
                         const RENDER_STYLE& style);

// Scene steps.
// Whether the camera tracks can be evaluated; MESSAGE goes to the message sink when not.
bool RENDER_CAMERA_CHECK(const _KRV_SCENE& scene, const s255& message);
// Depth test, TEXTURE identity, perspective and scene scale; ends in GL_PROJECTION.
void RENDER_PROJECTION(const _KRV_SCENE& scene);
// Camera eye and target into CAM_POSITION and CAM_TARGET.
void RENDER_CAMERA_VECTORS(_KRV_SCENE& scene, float frame);
// Modelview identity and the look-at of CAM_POSITION, CAM_TARGET, Z up.
void RENDER_LOOKAT();
void RENDER_LIGHTS(_KRV_SCENE& scene, float frame);
void RENDER_PASS_DEFAULTS();
// The numbered passes. DEPTH_FUNCTIONS: each object sets its depth function.
void RENDER_PASSES(_KRV_SCENE& scene, float frame, void (*draw)(_KRV_SCENE&, int32_t, float),
                   bool depth_functions);
void RENDER_PASSES_END();
// A scene renderer's end without a camera: nothing is placed or drawn.
void RENDER_WITHOUT_CAMERA();

// Camera-facing sprite axes: R in the X-Z plane, U upright to Y. False when
// the view runs parallel to the Y axis or the eye is on the target.
bool RENDER_SPRITE_AXES(_KRV_VECTOR& r, _KRV_VECTOR& u);
// A diamond of half-diagonal S about C on the sprite axes.
void RENDER_SPRITE(const _KRV_VECTOR& c, float s, const _KRV_VECTOR& r, const _KRV_VECTOR& u);

// The camera-track messages: the scene renderers' and the camera set-ups'.
const s255& RENDER_CAMERA_MESSAGE();
const s255& RENDER_SETUP_MESSAGE();

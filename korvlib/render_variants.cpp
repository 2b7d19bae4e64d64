// Object and scene drawing variants for special passes, camera set-ups without
// drawing and object visibility by name. The show calls none of them.
#include <cmath>

#include "korvlib/platform.h"
#include "korvlib/qgl.h"
#include "korvlib/render.h"
#include "korvlib/render_local.h"
#include "korvlib/spline.h"

const s255& RENDER_SETUP_MESSAGE() {
    static const s255 message = S("Korvane: Scene not renderable without camera animation target and position track");
    return message;
}

// As OBJECT_RENDER, without fog, anisotropy or texture scroll; shadow receivers
// lose diffuse and specular light by the scene's SHADOWVALUE.
void OBJECT_RENDER_SHADOWED(_KRV_SCENE& scene, int32_t objnum, float frame) {
    if (!RENDER_OBJECT_IN_RANGE(scene, objnum)) return;
    const _KRV_OBJECT& obj = scene.OBJ[objnum];
    RENDER_OBJECT_PLACEMENT(scene, objnum, frame);
    const _KRV_MATERIAL* mat = RENDER_OBJECT_LOD(scene, obj) ? RENDER_OBJECT_MATERIAL(scene, obj) : nullptr;
    const int32_t count = mat ? RENDER_DRAWABLE_COUNT(obj, *mat) : -1;
    if (mat && count >= 0) {
        const RENDER_STYLE style = {false, false, (bool)obj.RECEIVESHADOW, scene.SHADOWVALUE, false};
        RENDER_OBJECT_STEPS(obj, *mat, count, frame, style);
    }
    qglMatrixMode(GL_MODELVIEW);
    qglPopMatrix();
}

// Every triangle's three edges as lines at the track offset, unrotated and
// whatever the level of detail; the face list whatever RENDERMODE says.
void OBJECT_RENDER_WIREFRAME(_KRV_SCENE& scene, int32_t objnum, float frame, float intensity) {
    qglLineWidth(2.0f);
    qglDepthFunc(GL_LESS);
    if (!RENDER_OBJECT_IN_RANGE(scene, objnum)) return;
    const _KRV_OBJECT& obj = scene.OBJ[objnum];
    RENDER_OBJECT_OFFSET(scene, objnum, frame);
    qglDisable(GL_CULL_FACE);
    qglDisable(GL_LIGHTING);
    qglDisable(GL_TEXTURE_2D);
    qglColor4f(intensity, intensity, intensity, 1.0f);
    // An object whose face list cannot be read has no edges to show; one without
    // faces still gives the empty line list.
    if (!obj.BROKEN && (obj.FACES == 0 || (obj.FACES > 0 && obj.FACE && obj.VERTEX))) {
        const _KRV_VECTOR* v = obj.VERTEX;
        qglBegin(GL_LINES);
        for (int32_t i = 0; i < obj.FACES; i++) {
            const _KRV_FACE& f = obj.FACE[i];
            const int32_t corner[6] = {f.A, f.B, f.B, f.C, f.C, f.A};
            for (int32_t c : corner) qglVertex3f(v[c].X, v[c].Y, v[c].Z);
        }
        qglEnd();
    }
    qglMatrixMode(GL_MODELVIEW);
    qglPopMatrix();
}

// The geometry alone, unlit, untextured and black, at the track offset and
// whatever the level of detail: an occluder.
void OBJECT_RENDER_FLAT(_KRV_SCENE& scene, int32_t objnum, float frame) {
    if (!RENDER_OBJECT_IN_RANGE(scene, objnum)) return;
    const _KRV_OBJECT& obj = scene.OBJ[objnum];
    RENDER_OBJECT_OFFSET(scene, objnum, frame);
    RENDER_OBJECT_CULLING(obj);
    qglDisable(GL_LIGHTING);
    qglDisable(GL_TEXTURE_2D);
    qglDisableClientState(GL_NORMAL_ARRAY);
    qglDisableClientState(GL_TEXTURE_COORD_ARRAY);
    qglDisableClientState(GL_COLOR_ARRAY);
    qglEnableClientState(GL_VERTEX_ARRAY);
    qglVertexPointer(3, GL_FLOAT, 12, obj.VERTEX);
    qglColor4f(0.0f, 0.0f, 0.0f, 1.0f);
    const int32_t count = RENDER_GEOMETRY_COUNT(obj);
    if (count >= 0) RENDER_DRAW_ELEMENTS(obj, count);
    qglDisableClientState(GL_VERTEX_ARRAY);
    qglMatrixMode(GL_MODELVIEW);
    qglPopMatrix();
}

// White outlines of the selected objects, visible or not, whatever their pass.
static void selection_outlines(_KRV_SCENE& scene, float frame) {
    const int32_t objects = RENDER_OBJECT_COUNT(scene);
    for (int32_t i = 0; i < objects; i++)
        if (SELECTION_VISIBLE && scene.OBJ[i].SELECTED) OBJECT_RENDER_WIREFRAME(scene, i, frame, 1.0f);
}

// SCENE_RENDER with outlines before the passes; the objects keep the depth
// function that the drawing before them left.
void SCENE_RENDER_SELECTION(_KRV_SCENE& scene, float frame) {
    const bool renderable = RENDER_CAMERA_CHECK(scene, RENDER_CAMERA_MESSAGE());
    RENDER_PROJECTION(scene);
    if (!renderable) {
        RENDER_WITHOUT_CAMERA();
        return;
    }
    RENDER_CAMERA_VECTORS(scene, frame);
    RENDER_LOOKAT();
    RENDER_LIGHTS(scene, frame);
    RENDER_PASS_DEFAULTS();
    selection_outlines(scene, frame);
    RENDER_PASSES(scene, frame, OBJECT_RENDER, false);
    RENDER_PASSES_END();
}

// The lights are placed before the look-at, through the modelview matrix that
// the caller left; every object is drawn shadowed.
void SCENE_RENDER_SHADOWED(_KRV_SCENE& scene, float frame) {
    const bool renderable = RENDER_CAMERA_CHECK(scene, RENDER_CAMERA_MESSAGE());
    RENDER_PROJECTION(scene);
    if (!renderable) {
        RENDER_WITHOUT_CAMERA();
        return;
    }
    RENDER_CAMERA_VECTORS(scene, frame);
    RENDER_LIGHTS(scene, frame);
    RENDER_LOOKAT();
    RENDER_PASS_DEFAULTS();
    selection_outlines(scene, frame);
    RENDER_PASSES(scene, frame, OBJECT_RENDER_SHADOWED, true);
    RENDER_PASSES_END();
}

// Perspective, a scale of 1e-5 and the look-at, all on the projection matrix;
// the modelview matrix is left the identity.
static void camera_setup(const _KRV_SCENE& scene, const _KRV_VECTOR& eye, const _KRV_VECTOR& centre) {
    qglEnable(GL_DEPTH_TEST);
    qglMatrixMode(GL_TEXTURE);
    qglLoadIdentity();
    qglMatrixMode(GL_MODELVIEW);
    qglLoadIdentity();
    qglMatrixMode(GL_PROJECTION);
    qglLoadIdentity();
    qgluPerspective((double)scene.CAMFOV * 180.0 / M_PI, 4.0 / 3.0, scene.CAMNEAR, scene.CAMFAR);
    qglScalef(0.00001f, 0.00001f, 0.00001f);
    qgluLookAt(eye.X, eye.Y, eye.Z, centre.X, centre.Y, centre.Z, 0, 0, 1);
}

void CAMERA_SETUP(_KRV_SCENE& scene, float frame) {
    RENDER_CAMERA_CHECK(scene, RENDER_SETUP_MESSAGE());
    // Missing tracks evaluate to the origin; CAM_POSITION and CAM_TARGET stay.
    _KRV_VECTOR eye, centre;
    SPLINE_CAMVECTORS(eye, centre, scene, frame);
    camera_setup(scene, eye, centre);
}

void CAMERA_SETUP_FIXED(_KRV_SCENE& scene, _KRV_VECTOR position, _KRV_VECTOR target) {
    RENDER_CAMERA_CHECK(scene, RENDER_SETUP_MESSAGE());
    camera_setup(scene, position, target);
}

static void mirror_objects(_KRV_SCENE& scene, float frame, int32_t mirrorobj) {
    const int32_t objects = RENDER_OBJECT_COUNT(scene);
    for (int32_t i = 0; i < objects; i++)
        if (i != mirrorobj) OBJECT_RENDER(scene, i, frame);
}

// The scene scaled by (SX, SY, SZ) on the projection, the mirror object added
// over it at frame 0, then the scene again with Z flipped once more. No pass
// states and no VISIBLE or PASSNO test.
void SCENE_RENDER_MIRROR(_KRV_SCENE scene, float frame, float sx, float sy, float sz, float v, int32_t mirrorobj) {
    (void)v;
    RENDER_CAMERA_CHECK(scene, RENDER_SETUP_MESSAGE());
    CAMERA_SETUP(scene, frame);
    qglEnable(GL_DEPTH_TEST);
    qglDisable(GL_BLEND);
    qglMatrixMode(GL_PROJECTION);
    qglScalef(sx, sy, sz);
    qglMatrixMode(GL_MODELVIEW);
    mirror_objects(scene, frame, mirrorobj);
    qglMatrixMode(GL_PROJECTION);
    qglScalef(1, 1, -1);
    qglMatrixMode(GL_MODELVIEW);
    qglEnable(GL_BLEND);
    qglBlendFunc(GL_ONE, GL_ONE);
    OBJECT_RENDER(scene, mirrorobj, 0.0f);
    qglDisable(GL_BLEND);
    mirror_objects(scene, frame, mirrorobj);
}

static void object_visibility(_KRV_SCENE& scene, const s255& name, bool visible) {
    const int32_t objects = RENDER_OBJECT_COUNT(scene);
    for (int32_t i = 0; i < objects; i++)
        if (S_EQ(scene.OBJ[i].NAME, name)) scene.OBJ[i].VISIBLE = visible;
}

void OBJECT_SHOW(_KRV_SCENE& scene, s255 name) { object_visibility(scene, name, true); }

void OBJECT_HIDE(_KRV_SCENE& scene, s255 name) { object_visibility(scene, name, false); }

// The highest index of that name, or 65535.
int32_t OBJECT_FIND(_KRV_SCENE& scene, s255 name) {
    int32_t found = 65535;
    const int32_t objects = RENDER_OBJECT_COUNT(scene);
    for (int32_t i = 0; i < objects; i++)
        if (S_EQ(scene.OBJ[i].NAME, name)) found = i;
    return found;
}

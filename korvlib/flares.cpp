#include "korvlib/flares.h"

#include <cmath>

#include "korvlib/platform.h"
#include "korvlib/qgl.h"
#include "korvlib/render.h"
#include "korvlib/render_local.h"
#include "korvlib/spline.h"

// A source's material has a flare size; an occluder's has none. An object whose
// material cannot be read is neither.
static bool is_source(const _KRV_SCENE& scene, const _KRV_OBJECT& obj) {
    const _KRV_MATERIAL* mat = RENDER_OBJECT_MATERIAL(scene, obj);
    return mat && mat->FLARESIZE > 0;
}

static bool is_occluder(const _KRV_SCENE& scene, const _KRV_OBJECT& obj) {
    const _KRV_MATERIAL* mat = RENDER_OBJECT_MATERIAL(scene, obj);
    return mat && mat->FLARESIZE == 0;
}

static _KRV_VECTOR source_position(_KRV_SCENE& scene, int32_t i, float frame) {
    const _KRV_OBJECT& obj = scene.OBJ[i];
    _KRV_VECTOR s = obj.POS;
    if (obj.POSKEYS != 0) {
        _KRV_VECTOR offset;
        SPLINE_LINEAR_POS(offset, scene, i, frame);
        s = {(float)((double)s.X + offset.X), (float)((double)s.Y + offset.Y), (float)((double)s.Z + offset.Z)};
    }
    return s;
}

// A window coordinate as a whole pixel, kept inside the integers so that a
// wild raster position reads some pixel block instead of overflowing.
static GLint pixel_of(float w) {
    if (!(w > -1.0e9f)) return -1000000000;
    if (w > 1.0e9f) return 1000000000;
    return (GLint)std::trunc(w);
}

void FLARE_VISIBILITY(_KRV_SCENE& scene, float frame) {
    const bool renderable = RENDER_CAMERA_CHECK(scene, RENDER_CAMERA_MESSAGE());
    RENDER_PROJECTION(scene);
    const int32_t objects = RENDER_OBJECT_COUNT(scene);
    if (!renderable) {
        // Without a camera no source can be seen: sources are hidden and measure black.
        CAM_POSITION = {0, 0, 0};
        CAM_TARGET = {0, 0, 0};
        qglMatrixMode(GL_MODELVIEW);
        qglLoadIdentity();
        qglDisable(GL_BLEND);
        qglDepthMask(GL_TRUE);
        qglDisable(GL_TEXTURE_2D);
        for (int32_t i = 0; i < objects; i++) {
            _KRV_OBJECT& obj = scene.OBJ[i];
            if (!is_source(scene, obj)) continue;
            obj.VISIBLE = 0;
            obj.TEMPCOLOR = {0, 0, 0};
        }
        qglDisable(GL_ALPHA_TEST);
        qglDepthMask(GL_TRUE);
        return;
    }
    RENDER_CAMERA_VECTORS(scene, frame);
    RENDER_LOOKAT();

    qglDisable(GL_BLEND);
    qglDepthMask(GL_TRUE);
    qglDisable(GL_TEXTURE_2D);

    // Sources as points in their material's ambient colour.
    for (int32_t i = 0; i < objects; i++) {
        _KRV_OBJECT& obj = scene.OBJ[i];
        if (!is_source(scene, obj)) continue;
        obj.VISIBLE = 0;
        const _KRV_VECTOR s = source_position(scene, i, frame);
        const _KRV_RGB& c = scene.MATERIAL[obj.MATERIAL].AMBIENT;
        qglEnable(GL_POINT_SMOOTH);
        qglPointSize((float)FLARE_POINT_SIZE);
        qglColor3f(c.R, c.G, c.B);
        qglBegin(GL_POINTS);
        qglVertex3f(s.X, s.Y, s.Z);
        qglEnd();
    }

    // Every other visible object in black over them.
    for (int32_t i = 0; i < objects; i++) {
        const _KRV_OBJECT& obj = scene.OBJ[i];
        if (obj.VISIBLE && is_occluder(scene, obj)) OBJECT_RENDER_FLAT(scene, i, frame);
    }

    // What is left of each source: the brightest value per channel around its centre.
    for (int32_t i = 0; i < objects; i++) {
        _KRV_OBJECT& obj = scene.OBJ[i];
        if (!is_source(scene, obj)) continue;
        const _KRV_VECTOR s = source_position(scene, i, frame);
        qglRasterPos3f(s.X, s.Y, s.Z);
        // Behind the eye or outside the view the raster position is not valid and
        // its value is left over from an earlier one: such a source cannot be seen.
        GLint valid = GL_FALSE;
        qglGetIntegerv(GL_CURRENT_RASTER_POSITION_VALID, &valid);
        if (!valid) {
            obj.TEMPCOLOR = {0, 0, 0};
            continue;
        }
        GLfloat raster[4] = {0, 0, 0, 0};
        qglGetFloatv(GL_CURRENT_RASTER_POSITION, raster);
        // Pixels that OpenGL does not write count as black.
        GLfloat block[27] = {0};
        qglReadPixels(pixel_of(raster[0]) - 1, pixel_of(raster[1]) - 1, 3, 3, GL_RGB, GL_FLOAT, block);
        float c[3] = {0, 0, 0};
        for (int p = 0; p < 9; p++)
            for (int k = 0; k < 3; k++)
                if (block[3 * p + k] > c[k]) c[k] = block[3 * p + k];
        obj.TEMPCOLOR = {c[0], c[1], c[2]};
    }

    qglDisable(GL_ALPHA_TEST);
    qglDepthMask(GL_TRUE);
}

void FLARES_RENDER(_KRV_SCENE& scene, float frame) {
    qglEnable(GL_TEXTURE_2D);
    qglDepthMask(GL_FALSE);
    // A view along the Y axis gives the sprites no axes: no flare is drawn.
    _KRV_VECTOR R, U;
    const bool axes = RENDER_SPRITE_AXES(R, U);
    const int32_t objects = axes ? RENDER_OBJECT_COUNT(scene) : 0;
    for (int32_t i = 0; i < objects; i++) {
        const _KRV_OBJECT& obj = scene.OBJ[i];
        if (!is_source(scene, obj)) continue;
        const _KRV_MATERIAL& mat = scene.MATERIAL[obj.MATERIAL];
        qglBindTexture(GL_TEXTURE_2D, (GLuint)mat.TEXTURE);
        const float size = mat.FLARESIZE;
        const _KRV_VECTOR s = source_position(scene, i, frame);
        qglDisable(GL_CULL_FACE);
        qglDisable(GL_DEPTH_TEST);
        qglDisable(GL_LIGHTING);
        qglEnable(GL_BLEND);
        qglBlendFunc(GL_ONE, GL_ONE);
        qglColor3f(obj.TEMPCOLOR.R, obj.TEMPCOLOR.G, obj.TEMPCOLOR.B);
        RENDER_SPRITE(s, size, R, U);
    }
    qglDepthMask(GL_TRUE);
}

void FRAMEBUFFER_TEXTURE_CREATE() {
    FRAMEBUFFER_SIZE = 256;
    static const s255 label = S(" temporary texture data for framebuffer ");
    void* block = PLATFORM_GETMEM(FRAMEBUFFER_SIZE * FRAMEBUFFER_SIZE * 4, label);
    qglEnable(GL_TEXTURE_2D);
    GLuint name = 0;
    qglGenTextures(1, &name);
    FRAMEBUFFER_TEXTURE = name;
    qglBindTexture(GL_TEXTURE_2D, FRAMEBUFFER_TEXTURE);
    qglTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    qglTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    qglTexImage2D(GL_TEXTURE_2D, 0, 4, FRAMEBUFFER_SIZE, FRAMEBUFFER_SIZE, 0, GL_RGBA, GL_UNSIGNED_BYTE, block);
    PLATFORM_FREEMEM(block);
}

// The lower-left corner of the read buffer. TinyGL has nothing to copy with.
void FRAMEBUFFER_TEXTURE_GRAB() {
#ifndef KORV_MORPHOS
    qglEnable(GL_TEXTURE_2D);
    qglBindTexture(GL_TEXTURE_2D, FRAMEBUFFER_TEXTURE);
    qglCopyTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 0, 0, FRAMEBUFFER_SIZE, FRAMEBUFFER_SIZE, 0);
#endif
}

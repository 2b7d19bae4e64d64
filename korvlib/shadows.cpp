#include "korvlib/shadows.h"

#include "MISC/rtl.h"
#include "korvlib/faces.h"
#include "korvlib/krvmath.h"
#include "korvlib/qgl.h"
#include "korvlib/render.h"
#include "korvlib/render_local.h"
#include "korvlib/spline.h"

// The light lies in front of a face's counter-clockwise side: the stored normal
// points to its back.
void SHADOW_LIGHTVISIBLE_CALC(_KRV_OBJECT& object, _KRV_VECTOR lightpos, _KRV_VECTOR objpos) {
    if (object.FACES <= 0 || !object.FACECENTER || !object.FACENORMAL || !object.LIGHTVISIBLE) return;
    for (int32_t i = 0; i < object.FACES; i++) {
        const _KRV_VECTOR c = _KRV_VECTOR_ADD(object.FACECENTER[i], objpos);
        const _KRV_VECTOR& n = object.FACENORMAL[i];
        // With the light at Z 10, a face centre at Z 0 and a normal of (0, 0, -1), d is -1 * (0 -
        // 10) = 10, so the face is lit. An edge-on face gives 0 and counts as unlit.
        const float d = (float)((double)n.X * ((double)c.X - lightpos.X) + (double)n.Y * ((double)c.Y - lightpos.Y) +
                                (double)n.Z * ((double)c.Z - lightpos.Z));
        object.LIGHTVISIBLE[i] = d > 0;
    }
}

// Silhouette edges: those of a lit face whose neighbour is missing or unlit. A
// neighbour index outside the faces counts as missing.
void SHADOW_CONTOUR_CALC(_KRV_OBJECT& object) {
    if (object.FACES <= 0 || !object.CONTOUR || !object.LIGHTVISIBLE || !object.NEIGHBOUR) return;
    const int32_t faces = object.FACES;
    // The loop below skips unlit faces, so marks from the previous light or frame must go first.
    for (int64_t e = 0; e < 3 * (int64_t)faces; e++) object.CONTOUR[e] = 0;
    for (int32_t i = 0; i < faces; i++) {
        if (!object.LIGHTVISIBLE[i]) continue;
        for (int32_t k = 0; k < 3; k++) {
            const int32_t n = FACE_NEIGHBOUR(object, i, k);
            // Marking from the lit side alone gives a border between a lit and an unlit face one
            // quad, not two.
            if (n < 0 || n >= faces || !object.LIGHTVISIBLE[n]) object.CONTOUR[3 * (int64_t)i + k] = 1;
        }
    }
}

// Quads the scene's volume array holds: three for every face of the objects
// that the loader prepared.
static int64_t volume_capacity(const _KRV_SCENE& scene) {
    int64_t faces = 0;
    const int32_t objects = RENDER_OBJECT_COUNT(scene);
    for (int32_t i = 0; i < objects; i++) {
        const _KRV_OBJECT& o = scene.OBJ[i];
        if (!o.BROKEN && o.FACES > 0) faces += o.FACES;
    }
    // The quad count is a 32-bit field: an object with more silhouette edges stops there.
    const int64_t quads = scene.VOLUMEARRAY ? 3 * faces : 0;
    return quads < INT32_MAX ? quads : INT32_MAX;
}

// Pushes V away from the light by SHADOW_INFINITY times its distance: with the light at 0, V at 2
// and a factor of 10, the copy lies at 2 + 20 = 22.
static _KRV_VECTOR far_copy(const _KRV_VECTOR& v, const _KRV_VECTOR& lightpos) {
    return _KRV_VECTOR_ADD(_KRV_VECTOR_SCALE(_KRV_VECTOR_SUB(v, lightpos), SHADOW_INFINITY), v);
}

// One quad per silhouette edge: its two vertices and their copies far along the
// light's rays.
void SHADOW_VOLUME_BUILD(_KRV_SCENE& scene, _KRV_OBJECT& object, _KRV_VECTOR lightpos, _KRV_VECTOR objpos) {
    if (object.BROKEN || object.FACES <= 0 || !object.CONTOUR || !object.FACE || !object.VERTEX) return;
    const int64_t capacity = volume_capacity(scene);
    for (int32_t i = 0; i < object.FACES; i++) {
        for (int32_t k = 0; k < 3; k++) {
            if (!object.CONTOUR[3 * (int64_t)i + k]) continue;
            if (scene.VOLUMEARRAYLENGTH < 0 || scene.VOLUMEARRAYLENGTH >= capacity) return;
            const int32_t a = FACE_VERTEX(object, i, k);
            const int32_t b = FACE_VERTEX(object, i, (k + 1) % 3);
            const _KRV_VECTOR va = _KRV_VECTOR_ADD(object.VERTEX[a], objpos);
            const _KRV_VECTOR ea = far_copy(va, lightpos);
            const _KRV_VECTOR vb = _KRV_VECTOR_ADD(object.VERTEX[b], objpos);
            const _KRV_VECTOR eb = far_copy(vb, lightpos);
            _KRV_VECTOR* quad = &scene.VOLUMEARRAY[4 * (int64_t)scene.VOLUMEARRAYLENGTH];
            // For a lit face this order runs counter-clockwise seen from outside the volume, which
            // the two culled draws rely on.
            quad[0] = va;
            quad[1] = ea;
            quad[2] = eb;
            quad[3] = vb;
            scene.VOLUMEARRAYLENGTH++;
        }
    }
}

// Whether an object has the per-face arrays the loader prepares for shadows.
static bool casts_volume(const _KRV_OBJECT& o) {
    if (!o.VISIBLE || !o.CASTSHADOW || o.BROKEN || o.FACES < 0) return false;
    if (o.FACES == 0) return true;
    return o.FACE && o.VERTEX && o.FACENORMAL && o.FACECENTER && o.NEIGHBOUR && o.LIGHTVISIBLE && o.CONTOUR;
}

int32_t SHADOW_INDEX_COUNT(int64_t quads) {
    if (quads <= 0) return 0;
    if (quads > INT32_MAX / 6) RT_ERROR(RTE_HEAP_OVERFLOW);
    return (int32_t)(6 * quads);
}

void SHADOW_VOLUMES_RENDER(_KRV_SCENE& scene, _KRV_VECTOR lightpos, float frame) {
    SHADOW_INFINITY = scene.INFINITY_;
    qglEnable(GL_CULL_FACE);
    qglEnable(GL_DEPTH_TEST);
    qglEnable(GL_STENCIL_TEST);
    qglDepthMask(GL_FALSE);
    qglDepthFunc(GL_LEQUAL);
    qglDisable(GL_LIGHTING);
    qglDisable(GL_TEXTURE_2D);
    qglDisable(GL_BLEND);
    qglStencilFunc(GL_ALWAYS, 0, 0xFFFFFFFF);
    qglColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    scene.VOLUMEARRAYLENGTH = 0;

    const int32_t objects = RENDER_OBJECT_COUNT(scene);
    for (int32_t i = 0; i < objects; i++) {
        _KRV_OBJECT& obj = scene.OBJ[i];
        if (!casts_volume(obj)) continue;
        scene.VOLUMEARRAYLENGTH = 0;
        _KRV_VECTOR objpos;
        _KRV_VECTOR_EMPTY(objpos);
        if (obj.POSKEYS != 0) SPLINE_LINEAR_POS(objpos, scene, i, frame);
        SHADOW_LIGHTVISIBLE_CALC(obj, lightpos, objpos);
        SHADOW_CONTOUR_CALC(obj);
        SHADOW_VOLUME_BUILD(scene, obj, lightpos, objpos);
        // A scene without prepared volume arrays has nothing to draw them with.
        const int32_t count =
            scene.VOLUMEARRAY && scene.VOLUMEARRAYINDEX ? SHADOW_INDEX_COUNT(scene.VOLUMEARRAYLENGTH) : 0;
        qglEnableClientState(GL_VERTEX_ARRAY);
        qglVertexPointer(3, GL_FLOAT, 12, scene.VOLUMEARRAY);
        qglStencilOp(GL_KEEP, GL_KEEP, GL_INCR);
        qglCullFace(GL_BACK);
        qglDrawElements(GL_TRIANGLES, count, GL_UNSIGNED_INT, scene.VOLUMEARRAYINDEX);
        qglStencilOp(GL_KEEP, GL_KEEP, GL_DECR);
        qglCullFace(GL_FRONT);
        qglDrawElements(GL_TRIANGLES, count, GL_UNSIGNED_INT, scene.VOLUMEARRAYINDEX);
        qglDisableClientState(GL_VERTEX_ARRAY);
    }

    qglCullFace(GL_BACK);
    qglColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    qglStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    qglDepthMask(GL_TRUE);
    qglEnable(GL_TEXTURE_2D);
}

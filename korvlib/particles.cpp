#include "korvlib/particles.h"

#include <cmath>
#include <cstdlib>

#include "korvlib/platform.h"
#include "korvlib/qgl.h"
#include "korvlib/random.h"
#include "korvlib/render.h"
#include "korvlib/spline.h"

void PARTICLES_ALLOC(_KRV_SCENE& scene, int32_t count) {
    // No slots: no block, so nothing can address one.
    if (count <= 0) {
        scene.PARTICLE = nullptr;
        scene.PARTICLES = 0;
        return;
    }
    if (count > INT32_MAX / (int32_t)sizeof(_KRV_PARTICLE)) exit(1);
    void* block = PLATFORM_GETMEM(count * (int32_t)sizeof(_KRV_PARTICLE), S(""));
    if (!block) exit(1);
    scene.PARTICLE = (_KRV_PARTICLE*)block;
    scene.PARTICLES = count;
    for (int32_t i = 0; i < count; i++) scene.PARTICLE[i].DELETED = 1;
}

void PARTICLES_FREE(_KRV_SCENE& scene) { PLATFORM_FREEMEM(scene.PARTICLE); }

int32_t RANDOM_INT(int32_t n) {
    if (n == 0) return 0;
    // A negative bound mirrors the positive one: n + 1 .. 0.
    if (n < 0) return -RANDOM(n == INT32_MIN ? INT32_MAX : -n);
    return RANDOM(n);
}

// A uniform offset of about -S/2 .. +S/2 in steps of 0.0001.
static double SPREAD(float s) {
    double wide = (double)s * 10000.0, half = (double)s * 5000.0;
    // Spreads too large to count in steps (or not numbers) add nothing.
    if (!(std::fabs(wide) < 4.0e18)) return 0.0;
    int64_t n = RT_ROUND(wide);
    int64_t h = RT_ROUND(half);
    int64_t r = RANDOM_INT((int32_t)(uint32_t)(uint64_t)n);
    return (double)(r - h) / 10000.0;
}

void PARTICLES_RENDER(_KRV_SCENE& scene, float frame) {
    qglDisable(GL_CULL_FACE);
    qglEnable(GL_DEPTH_TEST);
    qglDepthMask(GL_FALSE);
    qglEnable(GL_BLEND);
    qglBlendFunc(GL_ONE, GL_ONE);
    qglEnable(GL_TEXTURE_2D);

    // Sprite axes facing the camera, upright to the Y axis.
    const float dx = CAM_POSITION.X - CAM_TARGET.X;
    const float dy = CAM_POSITION.Y - CAM_TARGET.Y;
    const float dz = CAM_POSITION.Z - CAM_TARGET.Z;
    const float h = (float)std::sqrt((double)dz * dz + (double)dx * dx);
    const _KRV_VECTOR up = {(float)(-(double)dx * dy), (float)((double)dx * dx + (double)dz * dz),
                            (float)(-(double)dz * dy)};
    const float u = (float)std::sqrt((double)up.X * up.X + (double)up.Y * up.Y + (double)up.Z * up.Z);
    if (h == 0.0f || u == 0.0f) {
        qglDepthMask(GL_TRUE);
        return;
    }
    const _KRV_VECTOR R = {(float)(-dz / (double)h), 0.0f, (float)(dx / (double)h)};
    const _KRV_VECTOR U = {(float)(up.X / (double)u), (float)(up.Y / (double)u), (float)(up.Z / (double)u)};

    _KRV_PARTICLE* pool = scene.PARTICLE;
    const int32_t slots = pool ? (scene.PARTICLES > 0 ? scene.PARTICLES : 0) : 0;
    const int32_t objects = scene.OBJ ? scene.OBJECTS : 0;

    // Emission. Slots are freed only by the motion below, so within one call the
    // lowest free slot only moves up: the search resumes where it stopped.
    int32_t free_from = 0;
    for (int32_t i = 0; i < objects && slots > 0; i++) {
        const _KRV_OBJECT& obj = scene.OBJ[i];
        const _KRV_PARTICLEDATA& em = obj.PARTICLE;
        if (!em.ENABLED) continue;
        _KRV_VECTOR e = obj.POS;
        if (obj.POSKEYS != 0) {
            _KRV_VECTOR offset;
            SPLINE_LINEAR_POS(offset, scene, i, frame);
            e = {(float)((double)e.X + offset.X), (float)((double)e.Y + offset.Y), (float)((double)e.Z + offset.Z)};
        }
        for (int32_t k = 0; k < em.NEWPARTICLE; k++) {
            while (free_from < slots && !pool[free_from].DELETED) free_from++;
            _KRV_PARTICLE& p = pool[free_from < slots ? free_from : slots - 1];
            p.DELETED = 0;
            p.COLORATTRIB = em.COLORATTRIB;
            p.POWER = em.POWER;
            p.DELTAPOWER = em.DELTAPOWER;
            p.SOURCE = i;
            p.POS = e;
            p.COLOR.R = (float)((double)em.COLOR.R + SPREAD(em.COLORSPREAD.R));
            p.COLOR.G = (float)((double)em.COLOR.G + SPREAD(em.COLORSPREAD.G));
            p.COLOR.B = (float)((double)em.COLOR.B + SPREAD(em.COLORSPREAD.B));
            p.DELTAVECTOR.X = (float)((double)em.DELTAVECTOR.X + SPREAD(em.DELTAVECTORSPREAD.X));
            p.DELTAVECTOR.Y = (float)((double)em.DELTAVECTOR.Y + SPREAD(em.DELTAVECTORSPREAD.Y));
            p.DELTAVECTOR.Z = (float)((double)em.DELTAVECTOR.Z + SPREAD(em.DELTAVECTORSPREAD.Z));
        }
    }

    // Drawing and one step of motion for every live particle.
    for (int32_t j = 0; j < slots; j++) {
        _KRV_PARTICLE& p = pool[j];
        if (p.DELETED) continue;
        // A particle whose emitter is gone has nothing to be drawn with.
        if (p.SOURCE < 0 || p.SOURCE >= objects) {
            p.DELETED = 1;
            continue;
        }
        const _KRV_PARTICLEDATA& em = scene.OBJ[p.SOURCE].PARTICLE;
        qglBindTexture(GL_TEXTURE_2D, (GLuint)em.TEXTURE);
        float s = em.SIZE;
        qglColor3f(p.COLOR.R, p.COLOR.G, p.COLOR.B);
        // An emitter without power gives its particles no life left to show.
        const float r = em.POWER != 0.0f ? p.POWER / em.POWER : 0.0f;
        const float q = 1.0f - r;
        if (p.COLORATTRIB & 1) qglColor3f(p.COLOR.R * r, p.COLOR.G * r, p.COLOR.B * r);
        if (p.COLORATTRIB & 2) s = em.SIZE * r;
        if (p.COLORATTRIB & 4) qglColor3f(p.COLOR.R * q, p.COLOR.G * q, p.COLOR.B * q);
        if (p.COLORATTRIB & 8) s = em.SIZE * q;

        const _KRV_VECTOR& c = p.POS;
        const double sd = s;
        qglBegin(GL_TRIANGLE_STRIP);
        qglTexCoord2f(0, 0);
        qglVertex3f((float)(c.X - sd * R.X), (float)(c.Y - sd * R.Y), (float)(c.Z - sd * R.Z));
        qglTexCoord2f(1, 0);
        qglVertex3f((float)(c.X - sd * U.X), (float)(c.Y - sd * U.Y), (float)(c.Z - sd * U.Z));
        qglTexCoord2f(0, 1);
        qglVertex3f((float)(c.X + sd * U.X), (float)(c.Y + sd * U.Y), (float)(c.Z + sd * U.Z));
        qglTexCoord2f(1, 1);
        qglVertex3f((float)(c.X + sd * R.X), (float)(c.Y + sd * R.Y), (float)(c.Z + sd * R.Z));
        qglEnd();

        p.POWER = p.POWER - p.DELTAPOWER;
        p.POS.X = p.POS.X + p.DELTAVECTOR.X;
        p.POS.Y = p.POS.Y + p.DELTAVECTOR.Y;
        p.POS.Z = p.POS.Z + p.DELTAVECTOR.Z;
        if (p.POWER <= 0) p.DELETED = 1;
    }

    qglDepthMask(GL_TRUE);
}

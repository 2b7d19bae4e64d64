#include "korvlib/particles.h"

#include <cmath>
#include <cstdlib>

#include "korvlib/platform.h"
#include "korvlib/qgl.h"
#include "korvlib/random.h"
#include "korvlib/render.h"
#include "korvlib/render_local.h"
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

// Replacements of the last slot of a full pool made one by one in one call.
enum { REPLACEMENTS_PER_CALL = 65536 };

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
    _KRV_VECTOR R, U;
    if (!RENDER_SPRITE_AXES(R, U)) {
        qglDepthMask(GL_TRUE);
        return;
    }

    _KRV_PARTICLE* pool = scene.PARTICLE;
    const int32_t slots = pool ? (scene.PARTICLES > 0 ? scene.PARTICLES : 0) : 0;
    const int32_t objects = scene.OBJ ? scene.OBJECTS : 0;

    // Emission. Slots are freed only by the motion below, so within one call the
    // lowest free slot only moves up: the search resumes where it stopped.
    int32_t free_from = 0;
    int64_t replaced = 0;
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
            // A full pool has each new particle replace the last slot again. Up to a
            // budget per call every one is made, with its random spreads; past it only
            // the emitter's last one is, so that a file asking for billions of
            // particles a frame cannot stall the show.
            if (free_from >= slots && ++replaced > REPLACEMENTS_PER_CALL) k = em.NEWPARTICLE - 1;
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

        RENDER_SPRITE(p.POS, s, R, U);

        p.POWER = p.POWER - p.DELTAPOWER;
        p.POS.X = p.POS.X + p.DELTAVECTOR.X;
        p.POS.Y = p.POS.Y + p.DELTAVECTOR.Y;
        p.POS.Z = p.POS.Z + p.DELTAVECTOR.Z;
        if (p.POWER <= 0) p.DELETED = 1;
    }

    qglDepthMask(GL_TRUE);
}

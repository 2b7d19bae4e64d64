// Scene textures and the release of a loaded scene.
#include "korvlib/krvscene.h"
#include "korvlib/platform.h"
#include "korvlib/texture.h"

static s255 TEXTURE_PATH(const s255& directory, const s255& name) { return S_JOIN(S_JOIN(directory, "/"), name); }

// Loading and release both ask this, so ENABLED and TEXTURENAME must stay unchanged between the
// two, or the releases no longer match the loads.
static bool PARTICLE_TEXTURED(const _KRV_OBJECT& o) { return o.PARTICLE.ENABLED && o.PARTICLE.TEXTURENAME.len > 0; }

void SCENE_TEXTURES_LOAD(_KRV_SCENE& scene, const s255& directory) {
    // Without a material array the count is taken as 0, whatever MATERIALS says, so the loop never
    // indexes a nil pointer.
    const int32_t materials = scene.MATERIAL ? scene.MATERIALS : 0;
    for (int32_t i = 0; i < materials; i++) {
        _KRV_MATERIAL& m = scene.MATERIAL[i];
        if (m.TEXTURED) {
            // This reserved name takes the shared framebuffer texture: no file is read, and
            // TEXTURETYPE keeps its value.
            if (S_EQ(m.TEXTNAME, "$framebuffer$.jpg")) {
                m.TEXTURE = SCENE_FRAMEBUFFER_TEXTURE;
            } else {
                // With directory "data" and TEXTNAME "wood.jpg" the path is "data/wood.jpg".
                m.TEXTURE = TX_LOAD(TEXTURE_PATH(directory, m.TEXTNAME), m.MAGTYPE);
                m.TEXTURETYPE = (uint8_t)TX_GETBITS(m.TEXTURE);
            }
        }
        if (m.ENVMAP) m.ENVTEXTURE = TX_LOAD(TEXTURE_PATH(directory, m.ENVTEXTNAME), 3);
    }
    const int32_t objects = scene.OBJ ? scene.OBJECTS : 0;
    for (int32_t i = 0; i < objects; i++) {
        _KRV_OBJECT& o = scene.OBJ[i];
        if (PARTICLE_TEXTURED(o)) o.PARTICLE.TEXTURE = TX_LOAD(TEXTURE_PATH(directory, o.PARTICLE.TEXTURENAME), 3);
    }
}

// Picks textures by the same flags as the load. The handles stay in the records, so each load
// allows one call.
void SCENE_TEXTURES_FREE(_KRV_SCENE& scene) {
    const int32_t materials = scene.MATERIAL ? scene.MATERIALS : 0;
    for (int32_t i = 0; i < materials; i++) {
        const _KRV_MATERIAL& m = scene.MATERIAL[i];
        if (m.TEXTURED) TX_RELEASE(m.TEXTURE);
        if (m.ENVMAP) TX_RELEASE(m.ENVTEXTURE);
    }
    const int32_t objects = scene.OBJ ? scene.OBJECTS : 0;
    for (int32_t i = 0; i < objects; i++)
        if (PARTICLE_TEXTURED(scene.OBJ[i])) TX_RELEASE(scene.OBJ[i].PARTICLE.TEXTURE);
}

// The loader clears the records it allocates, so a nil field holds no block.
static void FREE_BLOCK(const void* p) {
    if (p) PLATFORM_FREEMEM(const_cast<void*>(p));
}

// Fields and counts keep their old values, so the scene must not be used or freed again before it
// is refilled. Textures are not released here: SCENE_TEXTURES_FREE reads MATERIAL and OBJ and so
// has to run first.
void SCENE_FREE(_KRV_SCENE& scene) {
    for (const _KRV_LIGHT& light : scene.LIGHT) FREE_BLOCK(light.POSITION);
    const int32_t objects = scene.OBJ ? scene.OBJECTS : 0;
    for (int32_t i = 0; i < objects; i++) {
        const _KRV_OBJECT& o = scene.OBJ[i];
        FREE_BLOCK(o.STRIP);
        FREE_BLOCK(o.VERTEX);
        FREE_BLOCK(o.FACE);
        FREE_BLOCK(o.ORIG_FACE);
        FREE_BLOCK(o.FACECENTER);
        FREE_BLOCK(o.PLANE);
        FREE_BLOCK(o.LIGHTVISIBLE);
        FREE_BLOCK(o.CONTOUR);
        FREE_BLOCK(o.NEIGHBOUR);
        FREE_BLOCK(o.KEPT_ORIG_FACE);
        FREE_BLOCK(o.KEPT_NEIGHBOUR);
        FREE_BLOCK(o.FACENORMAL);
        FREE_BLOCK(o.CVERTEX);
        FREE_BLOCK(o.TEXCOORD);
        FREE_BLOCK(o.VERTEXNORMAL);
        FREE_BLOCK(o.POSITION);
        FREE_BLOCK(o.ROTATE);
        FREE_BLOCK(o.SCALE);
    }
    FREE_BLOCK(scene.CAMPOSITION);
    FREE_BLOCK(scene.CAMTARGET);
    FREE_BLOCK(scene.CAMPOSEASE);
    FREE_BLOCK(scene.CAMTARGETEASE);
    FREE_BLOCK(scene.MATERIAL);
    // Freed only after the loop, which reads every object's block pointers out of this array.
    FREE_BLOCK(scene.OBJ);
    // The particle pool is not among these blocks; PARTICLES_FREE releases it.
    FREE_BLOCK(scene.VOLUMEARRAY);
    FREE_BLOCK(scene.VOLUMEARRAYINDEX);
}

/*
 * Draws one frame of a scene through fixed-function OpenGL: projection, camera, lights, then the
 * objects pass by pass. SCENE_RENDER fixes that order, which matters because OpenGL state carries
 * over from step to step: lights are placed by the camera matrix, and each object works on a
 * pushed copy of it. The pass loop sets alpha, blend and depth state from the material and calls a
 * draw function, here OBJECT_RENDER, which checks the arrays before any are handed to OpenGL. The
 * camera globals are shared with the distance test and with the sprite helpers that the particle
 * code uses.
 */
#include "korvlib/render.h"

#include <cmath>

#include "korvlib/platform.h"
#include "korvlib/qgl.h"
#include "korvlib/render_local.h"
#include "korvlib/spline.h"

// Eye and target of the current frame. RENDER_CAMERA_VECTORS or RENDER_WITHOUT_CAMERA sets them;
// the look-at, the distance test and the sprite axes read them afterwards.
_KRV_VECTOR CAM_POSITION = {0, 0, 0};
_KRV_VECTOR CAM_TARGET = {0, 0, 0};
float SCENE_SCALE = 0;
bool ANISOTROPIC_FILTERING = false;
int32_t FLARE_POINT_SIZE = 0;
bool SELECTION_VISIBLE = true;
int32_t FRAMEBUFFER_SIZE = 0;
uint32_t FRAMEBUFFER_TEXTURE = 0;
float SHADOW_INFINITY = 0;

// Must run before the first frame: until then SCENE_SCALE is 0 and the projection would flatten
// everything to a point.
void RENDER_UNIT_INIT() {
    SCENE_SCALE = 1.0f;
    FLARE_POINT_SIZE = 5;
    ANISOTROPIC_FILTERING = true;
}

void SCREEN_CLEAR() {
    qglClearColor(0, 0, 0, 0);
    // glClear obeys the depth mask, so depth is cleared only while the mask is on;
    // RENDER_PASSES_END turns it back on.
    qglClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    qglClear(GL_STENCIL_BUFFER_BIT);
}

bool RENDER_OBJECT_IN_RANGE(const _KRV_SCENE& scene, int32_t objnum) {
    // Widened to 64 bits so that OBJECTS - 1 cannot overflow.
    return !((int64_t)objnum > (int64_t)scene.OBJECTS - 1 || objnum < 0 || !scene.OBJ);
}

int32_t RENDER_OBJECT_COUNT(const _KRV_SCENE& scene) { return scene.OBJ ? scene.OBJECTS : 0; }

// Returns a pointer into the scene's own array, or null for a missing array or an index outside
// 0..MATERIALS - 1.
const _KRV_MATERIAL* RENDER_OBJECT_MATERIAL(const _KRV_SCENE& scene, const _KRV_OBJECT& obj) {
    if (!scene.MATERIAL || obj.MATERIAL < 0 || obj.MATERIAL >= scene.MATERIALS) return nullptr;
    return &scene.MATERIAL[obj.MATERIAL];
}

// Number of indices to draw: 0 means an empty object, -1 one that cannot be drawn. The product is
// taken in 64 bits: 12 faces give 36, while 715827883 faces give 2147483649, which is over
// INT32_MAX and so returns -1.
int32_t RENDER_GEOMETRY_COUNT(const _KRV_OBJECT& obj) {
    if (obj.BROKEN) return -1;
    int64_t count = obj.RENDERMODE == 1 ? (int64_t)obj.STRIPLENGTH : (int64_t)obj.FACES * 3;
    if (count < 0 || count > INT32_MAX) return -1;
    if (count == 0) return 0;
    const void* indices = obj.RENDERMODE == 1 ? (const void*)obj.STRIP : (const void*)obj.FACE;
    if (!indices || !obj.VERTEX) return -1;
    return (int32_t)count;
}

// Adds the optional arrays to the geometry check. An array is required only when its flag would
// make the draw use it, so missing texture coordinates do not matter under an untextured material.
int32_t RENDER_DRAWABLE_COUNT(const _KRV_OBJECT& obj, const _KRV_MATERIAL& mat) {
    const int32_t count = RENDER_GEOMETRY_COUNT(obj);
    if (count <= 0) return count;
    if (obj.NORMALS && !obj.VERTEXNORMAL) return -1;
    if (obj.COLOR && !obj.CVERTEX) return -1;
    if (obj.TEXTURE && mat.TEXTURED && !obj.TEXCOORD) return -1;
    return count;
}

void RENDER_DRAW_ELEMENTS(const _KRV_OBJECT& obj, int32_t count) {
    // Strip indices are 16 bits wide and face indices 32 bits, so the type passed must follow the
    // array chosen.
    if (obj.RENDERMODE == 1) qglDrawElements(GL_TRIANGLE_STRIP, count, GL_UNSIGNED_SHORT, obj.STRIP);
    else qglDrawElements(GL_TRIANGLES, count, GL_UNSIGNED_INT, obj.FACE);
}

static void material_colour(GLenum pname, float r, float g, float b) {
    const GLfloat v[4] = {r, g, b, 1.0f};
    qglMaterialfv(GL_FRONT_AND_BACK, pname, v);
}

void RENDER_OBJECT_CULLING(const _KRV_OBJECT& obj) {
    if (obj.BACKFACECULL) {
        qglEnable(GL_CULL_FACE);
        qglCullFace(GL_BACK);
    } else {
        qglDisable(GL_CULL_FACE);
    }
}

// Draws one object in the matrices already in force. Pass a count that RENDER_DRAWABLE_COUNT
// accepted for the same object and material, since the arrays are not checked again here.
void RENDER_OBJECT_STEPS(const _KRV_OBJECT& obj, const _KRV_MATERIAL& mat, int32_t count, float frame,
                         const RENDER_STYLE& style) {
    RENDER_OBJECT_CULLING(obj);
    if (mat.RECEIVELIGHT) qglEnable(GL_LIGHTING);
    else qglDisable(GL_LIGHTING);

    // Main texture. The anisotropy is set without asking for the extension.
    const bool textured = mat.TEXTURED;
    if (textured) {
        qglEnable(GL_TEXTURE_2D);
        qglBindTexture(GL_TEXTURE_2D, (GLuint)mat.TEXTURE);
        if (style.anisotropy) {
            GLfloat max_aniso[16] = {0};
            qglGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, max_aniso);
            qglTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, max_aniso[0]);
        }
        // Wrapping is stored with the texture, so it is set on each draw: two materials may share
        // a texture and wrap it differently.
        GLint wrap = mat.TEXTUREWRAP == 1 ? GL_CLAMP_TO_EDGE : GL_REPEAT;
        qglTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
        qglTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
    } else {
        qglDisable(GL_TEXTURE_2D);
    }

    // Material; a shadowed receiver loses diffuse and specular light.
    const bool shadowed = style.shadowed;
    const float s = style.shadow;
    material_colour(GL_AMBIENT, mat.AMBIENT.R, mat.AMBIENT.G, mat.AMBIENT.B);
    if (shadowed) {
        // Ambient is left whole. With a shadow factor of 0.4, a diffuse value of 0.5 becomes 0.2.
        material_colour(GL_DIFFUSE, mat.DIFFUSE.R * s, mat.DIFFUSE.G * s, mat.DIFFUSE.B * s);
        material_colour(GL_SPECULAR, mat.SPECULAR.R * s, mat.SPECULAR.G * s, mat.SPECULAR.B * s);
    } else {
        material_colour(GL_DIFFUSE, mat.DIFFUSE.R, mat.DIFFUSE.G, mat.DIFFUSE.B);
        material_colour(GL_SPECULAR, mat.SPECULAR.R, mat.SPECULAR.G, mat.SPECULAR.B);
    }
    qglShadeModel(GL_SMOOTH);
#ifdef KORV_MORPHOS
    qglMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, (float)mat.SHINE);
#else
    qglMateriali(GL_FRONT_AND_BACK, GL_SHININESS, mat.SHINE);
#endif

    // Tiling and a scroll that grows with the frame; left in force after the object.
    qglMatrixMode(GL_TEXTURE);
    qglLoadIdentity();
    // The transform given last acts first, so the scroll is added before tiling: with UTILE 2,
    // UVDELTA.X 0.01 and frame 50, u becomes 2 * (u + 0.5).
    qglScalef(mat.UTILE, mat.VTILE, 1.0f);
    if (style.scroll)
        qglTranslatef((float)((double)obj.UVDELTA.X * frame), (float)((double)obj.UVDELTA.Y * frame),
                      (float)((double)obj.UVDELTA.Z * frame));

    // Arrays and the object colour.
    const bool normals = obj.NORMALS;
    const bool texcoords = obj.TEXTURE && textured;
    const bool colours = obj.COLOR && !shadowed;
    qglEnableClientState(GL_VERTEX_ARRAY);
    // A stride of 12 bytes is three packed floats; the texture coordinates below use 8 for two.
    qglVertexPointer(3, GL_FLOAT, 12, obj.VERTEX);
    if (normals) {
        qglEnableClientState(GL_NORMAL_ARRAY);
        qglNormalPointer(GL_FLOAT, 12, obj.VERTEXNORMAL);
    }
    if (texcoords) {
        qglEnableClientState(GL_TEXTURE_COORD_ARRAY);
        qglTexCoordPointer(2, GL_FLOAT, 8, obj.TEXCOORD);
    }
    if (colours) {
        qglEnableClientState(GL_COLOR_ARRAY);
        qglColorPointer(3, GL_FLOAT, 12, obj.CVERTEX);
    }
    // While the colour array is enabled, it supplies the vertex colours in place of this one.
    if (shadowed) qglColor4f(mat.DIFFUSE.R, mat.DIFFUSE.G, mat.DIFFUSE.B, mat.CONSTANTALPHA);
    else qglColor4f(mat.AMBIENT.R, mat.AMBIENT.G, mat.AMBIENT.B, mat.CONSTANTALPHA);

    RENDER_DRAW_ELEMENTS(obj, count);
    // Switched off again so that the next object cannot read through this object's pointers.
    qglDisableClientState(GL_VERTEX_ARRAY);
    if (normals) qglDisableClientState(GL_NORMAL_ARRAY);
    if (texcoords) qglDisableClientState(GL_TEXTURE_COORD_ARRAY);
    if (colours) qglDisableClientState(GL_COLOR_ARRAY);

    // Sphere-mapped environment pass over exactly the pixels just drawn.
    if (mat.ENVMAP) {
        qglEnable(GL_TEXTURE_2D);
        qglBindTexture(GL_TEXTURE_2D, (GLuint)mat.ENVTEXTURE);
        qglEnable(GL_TEXTURE_GEN_S);
        qglEnable(GL_TEXTURE_GEN_T);
        // Generated coordinates also pass through the texture matrix, so the tiling and scroll set
        // above apply to the environment map too.
        qglTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
        qglTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
        // The same vertices under the same matrices give the same depths, so equality holds where
        // this surface is in front. Changing a matrix between the two draws would break the match.
        qglDepthFunc(GL_EQUAL);
        qglEnable(GL_BLEND);
        if (style.env_colour && mat.ENVMODE) qglBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        else qglBlendFunc(GL_ONE, GL_ONE);
        if (style.env_colour)
            qglColor4f(mat.ENVMAPCOLOR.R, mat.ENVMAPCOLOR.G, mat.ENVMAPCOLOR.B, mat.ENVMAPALPHA);
        qglEnableClientState(GL_VERTEX_ARRAY);
        qglVertexPointer(3, GL_FLOAT, 12, obj.VERTEX);
        if (normals) {
            qglEnableClientState(GL_NORMAL_ARRAY);
            qglNormalPointer(GL_FLOAT, 12, obj.VERTEXNORMAL);
        }
        RENDER_DRAW_ELEMENTS(obj, count);
        qglDisableClientState(GL_VERTEX_ARRAY);
        if (normals) qglDisableClientState(GL_NORMAL_ARRAY);
        // Leaves GL_LEQUAL and no blending, whatever was set before the object; RENDER_PASSES sets
        // the blend mode anew for the next one.
        qglDepthFunc(GL_LEQUAL);
        qglDisable(GL_TEXTURE_GEN_S);
        qglDisable(GL_TEXTURE_GEN_T);
        qglDisable(GL_BLEND);
    }
}

// Fog per object; a mode outside 0..2 keeps the one OpenGL last had.
void RENDER_OBJECT_FOG(const _KRV_OBJECT& obj) {
    if (obj.USEFOG) {
        qglEnable(GL_FOG);
#ifdef KORV_MORPHOS
#define FOG_MODE(mode) qglFogf(GL_FOG_MODE, (float)(mode))
#else
#define FOG_MODE(mode) qglFogi(GL_FOG_MODE, mode)
#endif
        if (obj.FOGMODE == 0) FOG_MODE(GL_LINEAR);
        else if (obj.FOGMODE == 1) FOG_MODE(GL_EXP);
        else if (obj.FOGMODE == 2) FOG_MODE(GL_EXP2);
#undef FOG_MODE
        qglFogf(GL_FOG_DENSITY, obj.FOGPARAM.DENSITY);
        qglFogf(GL_FOG_START, obj.FOGPARAM.FOGSTART);
        qglFogf(GL_FOG_END, obj.FOGPARAM.FOGEND);
        const GLfloat colour[4] = {obj.FOGCOLOR.R, obj.FOGCOLOR.G, obj.FOGCOLOR.B, obj.FOGCOLOR.A};
        qglFogfv(GL_FOG_COLOR, colour);
    } else {
        qglDisable(GL_FOG);
    }
}

// Pushes the modelview matrix and leaves it pushed; the caller must pop it. The index must already
// be in range.
void RENDER_OBJECT_OFFSET(_KRV_SCENE& scene, int32_t objnum, float frame) {
    const _KRV_OBJECT& obj = scene.OBJ[objnum];
    qglMatrixMode(GL_MODELVIEW);
    qglPushMatrix();
    if (obj.POSKEYS != 0) {
        _KRV_VECTOR offset;
        SPLINE_LINEAR_POS(offset, scene, objnum, frame);
        qglTranslatef(offset.X, offset.Y, offset.Z);
    }
}

// Turns the object about POS, not about the origin. Read from the last call up: move POS to the
// origin, rotate by Z, then Y, then X in degrees, and move back. With POS (10, 0, 0) and a Z angle
// of 90, vertex (11, 0, 0) goes to (1, 0, 0), (0, 1, 0) and finally (10, 1, 0).
void RENDER_OBJECT_PLACEMENT(_KRV_SCENE& scene, int32_t objnum, float frame) {
    RENDER_OBJECT_OFFSET(scene, objnum, frame);
    const _KRV_OBJECT& obj = scene.OBJ[objnum];
    qglTranslatef(obj.POS.X, obj.POS.Y, obj.POS.Z);
    qglRotatef(obj.STATICROTATE.X, 1, 0, 0);
    qglRotatef(obj.STATICROTATE.Y, 0, 1, 0);
    qglRotatef(obj.STATICROTATE.Z, 0, 0, 1);
    qglTranslatef(-obj.POS.X, -obj.POS.Y, -obj.POS.Z);
}

// Measured to POS without the track offset.
bool RENDER_OBJECT_LOD(const _KRV_SCENE& scene, const _KRV_OBJECT& obj) {
    double dx = (float)(CAM_POSITION.X - obj.POS.X);
    double dy = (float)(CAM_POSITION.Y - obj.POS.Y);
    double dz = (float)(CAM_POSITION.Z - obj.POS.Z);
    float d = (float)std::sqrt(dx * dx + dy * dy + dz * dz);
    // LOD 0 draws at any distance and 1 up to and including DRAWDISTANCE; any other value is not
    // drawn.
    return obj.LOD == 0 || (obj.LOD == 1 && d <= scene.DRAWDISTANCE);
}

void OBJECT_RENDER(_KRV_SCENE& scene, int32_t objnum, float frame) {
    if (!RENDER_OBJECT_IN_RANGE(scene, objnum)) return;
    const _KRV_OBJECT& obj = scene.OBJ[objnum];
    RENDER_OBJECT_FOG(obj);
    // Pushes a matrix, so every path from here on must reach the pop at the end.
    RENDER_OBJECT_PLACEMENT(scene, objnum, frame);
    const bool drawn = RENDER_OBJECT_LOD(scene, obj);

    // Objects whose material or arrays cannot be read take the same path as
    // those out of range.
    const _KRV_MATERIAL* mat = drawn ? RENDER_OBJECT_MATERIAL(scene, obj) : nullptr;
    int32_t count = mat ? RENDER_DRAWABLE_COUNT(obj, *mat) : -1;
    if (mat && count >= 0) {
        const RENDER_STYLE style = {ANISOTROPIC_FILTERING, true, false, 1.0f, true};
        RENDER_OBJECT_STEPS(obj, *mat, count, frame, style);
    }

    qglMatrixMode(GL_MODELVIEW);
    qglPopMatrix();
    qglDisable(GL_FOG);
}

// With a source alpha of 0.25, mode 2 mixes a quarter of the new colour with three quarters of the
// old, and mode 3 does the reverse. Mode 1 adds the two.
void BLEND_MODE_SET(uint8_t blend) {
    switch (blend) {
        case 0: qglDisable(GL_BLEND); break;
        case 1: qglEnable(GL_BLEND); qglBlendFunc(GL_ONE, GL_ONE); break;
        case 2: qglEnable(GL_BLEND); qglBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA); break;
        case 3: qglEnable(GL_BLEND); qglBlendFunc(GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA); break;
        case 4: qglEnable(GL_BLEND); qglBlendFunc(GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR); break;
        default: break;  // the blend state in force stays
    }
}

// 0 tests and writes, 1 tests only, 2 and 3 do not test. OpenGL writes no depth while the test is
// off, so 2 and 3 differ only in the mask they leave. Larger values keep the state in force.
static void depth_state(uint8_t depthtest) {
    if (depthtest > 3) return;
    qglDepthMask(depthtest == 0 || depthtest == 2 ? GL_TRUE : GL_FALSE);
    if (depthtest < 2) qglEnable(GL_DEPTH_TEST);
    else qglDisable(GL_DEPTH_TEST);
}

static GLenum depth_function(uint8_t depthmode) {
    switch (depthmode) {
        case 1: return GL_LEQUAL;
        case 2: return GL_EQUAL;
        case 3: return GL_GREATER;
        case 4: return GL_GEQUAL;
        default: return GL_LESS;
    }
}

static void light_colour(GLenum light, GLenum pname, const _KRV_RGB& c) {
    const GLfloat v[4] = {c.R, c.G, c.B, 1.0f};
    qglLightfv(light, pname, v);
}

// Both tracks need an array and at least one key. The message goes out on every failing call, so
// once per frame in SCENE_RENDER.
bool RENDER_CAMERA_CHECK(const _KRV_SCENE& scene, const s255& message) {
    const bool renderable = scene.CAMPOSITION && scene.CAMPOSKEYS > 0 && scene.CAMTARGET && scene.CAMTARGETKEYS > 0;
    if (!renderable) PLATFORM_MESSAGE(message);
    return renderable;
}

// Fixed 4/3 aspect whatever the window's shape.
void RENDER_PROJECTION(const _KRV_SCENE& scene) {
    qglEnable(GL_DEPTH_TEST);
    qglMatrixMode(GL_TEXTURE);
    qglLoadIdentity();
    qglMatrixMode(GL_PROJECTION);
    qglLoadIdentity();
    // CAMFOV is in radians: pi / 4 becomes 45 degrees.
    qgluPerspective((double)scene.CAMFOV * 180.0 / M_PI, 4.0 / 3.0, scene.CAMNEAR, scene.CAMFAR);
    // Scales eye space ahead of the perspective, so the picture keeps its shape but depths shift
    // against the near and far planes: at scale 2, a point 50 away is clipped as if at 100.
    qglScalef(SCENE_SCALE, SCENE_SCALE, SCENE_SCALE);
}

void RENDER_CAMERA_VECTORS(_KRV_SCENE& scene, float frame) {
    SPLINE_CAMVECTORS(CAM_POSITION, CAM_TARGET, scene, frame);
}

// Z-up.
void RENDER_LOOKAT() {
    qglMatrixMode(GL_MODELVIEW);
    qglLoadIdentity();
    qgluLookAt(CAM_POSITION.X, CAM_POSITION.Y, CAM_POSITION.Z, CAM_TARGET.X, CAM_TARGET.Y, CAM_TARGET.Z, 0, 0, 1);
}

// Eight point lights, positioned through the modelview matrix in force.
void RENDER_LIGHTS(_KRV_SCENE& scene, float frame) {
    for (int i = 0; i < 8; i++) {
        const _KRV_LIGHT& l = scene.LIGHT[i];
        const GLenum light = GL_LIGHT0 + i;
        if (!l.ENABLED) {
            qglDisable(light);
            continue;
        }
        qglEnable(light);
        light_colour(light, GL_AMBIENT, l.AMBIENT);
        light_colour(light, GL_DIFFUSE, l.DIFFUSE);
        light_colour(light, GL_SPECULAR, l.SPECULAR);
        // A cutoff of 180 makes the light shine in all directions.
        qglLightf(light, GL_SPOT_CUTOFF, 180.0f);
        _KRV_VECTOR p = l.POS;
        // The static POS stands unless the light has a position track with keys.
        if (l.POSKEYS > 0 && l.POSITION) SPLINE_LIGHT_POS(p, scene, i, frame);
        const GLfloat pos[4] = {p.X, p.Y, p.Z, 1.0f};
        // OpenGL transforms the position by the modelview matrix at this call, so RENDER_LOOKAT
        // must come first and no object's placement may be in force.
        qglLightfv(light, GL_POSITION, pos);
    }
}

void RENDER_PASS_DEFAULTS() {
    qglDisable(GL_BLEND);
    qglDepthMask(GL_TRUE);
    qglDisable(GL_LIGHTING);
    qglColor3f(1, 1, 1);
}

// Passes 0 to MAXPASS in order, objects in index order within a pass. Passes
// that no object names are stepped over, which draws the same as visiting
// them and keeps a huge MAXPASS from spinning.
void RENDER_PASSES(_KRV_SCENE& scene, float frame, void (*draw)(_KRV_SCENE&, int32_t, float),
                   bool depth_functions) {
    const int64_t maxpass = scene.MAXPASS;
    int64_t pass = 0;
    while (pass <= maxpass) {
        // Lowest pass above the current one, with INT64_MAX for none. Objects in passes 0, 3 and
        // 1000000 take three sweeps when MAXPASS is 1000000. Hidden objects still count here, and
        // a negative PASSNO matches no pass.
        int64_t next = INT64_MAX;
        const int32_t objects = RENDER_OBJECT_COUNT(scene);
        for (int32_t i = 0; i < objects; i++) {
            const _KRV_OBJECT& obj = scene.OBJ[i];
            const int64_t passno = obj.PASSNO;
            if (passno > pass) {
                if (passno < next) next = passno;
                continue;
            }
            if (passno != pass || !obj.VISIBLE) continue;
            // An object whose material cannot be read has no pass states: never drawn.
            const _KRV_MATERIAL* mat = RENDER_OBJECT_MATERIAL(scene, obj);
            if (!mat) continue;
            // A threshold of 0 turns the test off, so fully transparent fragments still go
            // through; otherwise only alpha above the threshold is kept.
            if (mat->ALPHATEST == 0.0f) {
                qglDisable(GL_ALPHA_TEST);
            } else {
                qglEnable(GL_ALPHA_TEST);
                qglAlphaFunc(GL_GREATER, mat->ALPHATEST);
            }
            // Needed for each object, since an environment pass in RENDER_OBJECT_STEPS ends with
            // blending off.
            BLEND_MODE_SET(mat->BLEND);
            depth_state(mat->DEPTHTEST);
            if (depth_functions) {
                qglDepthFunc(GL_LESS);
                qglDepthFunc(depth_function(mat->DEPTHMODE));
            }
            draw(scene, i, frame);
        }
        pass = next;
    }
}

void RENDER_PASSES_END() {
    qglDisable(GL_ALPHA_TEST);
    qglDepthMask(GL_TRUE);
}

// No camera to evaluate: no look-at, lights or objects. The eye on the target
// makes the particle pass skip its call as well.
void RENDER_WITHOUT_CAMERA() {
    CAM_POSITION = {0, 0, 0};
    CAM_TARGET = {0, 0, 0};
    qglMatrixMode(GL_MODELVIEW);
    qglLoadIdentity();
    RENDER_PASS_DEFAULTS();
    RENDER_PASSES_END();
}

const s255& RENDER_CAMERA_MESSAGE() {
    // Built on the first call and kept, so the returned reference stays valid.
    static const s255 message = S("KORVANE: Scene not renderable without camera animation target and position track");
    return message;
}

void SCENE_RENDER(_KRV_SCENE& scene, float frame) {
    const bool renderable = RENDER_CAMERA_CHECK(scene, RENDER_CAMERA_MESSAGE());
    // Set even without a camera, so that whatever is drawn afterwards has a defined projection.
    RENDER_PROJECTION(scene);
    if (!renderable) {
        RENDER_WITHOUT_CAMERA();
        return;
    }
    RENDER_CAMERA_VECTORS(scene, frame);
    RENDER_LOOKAT();
    RENDER_LIGHTS(scene, frame);
    RENDER_PASS_DEFAULTS();
    RENDER_PASSES(scene, frame, OBJECT_RENDER, true);
    RENDER_PASSES_END();
}

// Builds two unit vectors at right angles to the line of sight, with R level in the XZ plane. For
// an eye 3 along X and 4 along Y from the target, h is 3, up is (-12, 9, 0) and u is 15, giving R
// (0, 0, 1) and U (-0.8, 0.6, 0).
bool RENDER_SPRITE_AXES(_KRV_VECTOR& R, _KRV_VECTOR& U) {
    const float dx = CAM_POSITION.X - CAM_TARGET.X;
    const float dy = CAM_POSITION.Y - CAM_TARGET.Y;
    const float dz = CAM_POSITION.Z - CAM_TARGET.Z;
    const float h = (float)std::sqrt((double)dz * dz + (double)dx * dx);
    const _KRV_VECTOR up = {(float)(-(double)dx * dy), (float)((double)dx * dx + (double)dz * dz),
                            (float)(-(double)dz * dy)};
    const float u = (float)std::sqrt((double)up.X * up.X + (double)up.Y * up.Y + (double)up.Z * up.Z);
    // With eye and target together, or the view straight along Y, no level direction exists; R and
    // U stay unset and must not be used.
    if (h == 0.0f || u == 0.0f) return false;
    R = {(float)(-dz / (double)h), 0.0f, (float)(dx / (double)h)};
    U = {(float)(up.X / (double)u), (float)(up.Y / (double)u), (float)(up.Z / (double)u)};
    return true;
}

// Draws a diamond whose four tips lie s from the centre along R and U, so s is half the diagonal.
// The texture's corners sit on the tips. The two triangles of the strip share the edge from -U to
// +U, which fixes the vertex order.
void RENDER_SPRITE(const _KRV_VECTOR& c, float s, const _KRV_VECTOR& R, const _KRV_VECTOR& U) {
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
}

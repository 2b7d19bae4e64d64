#include "korvlib/render.h"

#include <cmath>

#include "korvlib/platform.h"
#include "korvlib/qgl.h"
#include "korvlib/spline.h"

_KRV_VECTOR CAM_POSITION = {0, 0, 0};
_KRV_VECTOR CAM_TARGET = {0, 0, 0};
float SCENE_SCALE = 0;
bool ANISOTROPIC_FILTERING = false;
int32_t FLARE_POINT_SIZE = 0;
bool SELECTION_VISIBLE = true;
int32_t FRAMEBUFFER_SIZE = 0;
uint32_t FRAMEBUFFER_TEXTURE = 0;
float SHADOW_INFINITY = 0;

void RENDER_UNIT_INIT() {
    SCENE_SCALE = 1.0f;
    FLARE_POINT_SIZE = 5;
    ANISOTROPIC_FILTERING = true;
}

void SCREEN_CLEAR() {
    qglClearColor(0, 0, 0, 0);
    qglClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    qglClear(GL_STENCIL_BUFFER_BIT);
}

// The object's material, or nil when its index leaves the material array.
static const _KRV_MATERIAL* object_material(const _KRV_SCENE& scene, const _KRV_OBJECT& obj) {
    if (!scene.MATERIAL || obj.MATERIAL < 0 || obj.MATERIAL >= scene.MATERIALS) return nullptr;
    return &scene.MATERIAL[obj.MATERIAL];
}

// Index count of the object's one draw call, or -1 when the arrays its flags
// select are missing or the count cannot be drawn: such an object is skipped.
static int32_t drawable_count(const _KRV_OBJECT& obj, const _KRV_MATERIAL& mat) {
    if (obj.BROKEN) return -1;
    int64_t count = obj.RENDERMODE == 1 ? (int64_t)obj.STRIPLENGTH : (int64_t)obj.FACES * 3;
    if (count < 0 || count > INT32_MAX) return -1;
    if (count == 0) return 0;
    const void* indices = obj.RENDERMODE == 1 ? (const void*)obj.STRIP : (const void*)obj.FACE;
    if (!indices || !obj.VERTEX) return -1;
    if (obj.NORMALS && !obj.VERTEXNORMAL) return -1;
    if (obj.COLOR && !obj.CVERTEX) return -1;
    if (obj.TEXTURE && mat.TEXTURED && !obj.TEXCOORD) return -1;
    return (int32_t)count;
}

static void draw_elements(const _KRV_OBJECT& obj, int32_t count) {
    if (obj.RENDERMODE == 1) qglDrawElements(GL_TRIANGLE_STRIP, count, GL_UNSIGNED_SHORT, obj.STRIP);
    else qglDrawElements(GL_TRIANGLES, count, GL_UNSIGNED_INT, obj.FACE);
}

static void material_colour(GLenum pname, const _KRV_RGB& c) {
    const GLfloat v[4] = {c.R, c.G, c.B, 1.0f};
    qglMaterialfv(GL_FRONT_AND_BACK, pname, v);
}

static void draw_object(const _KRV_OBJECT& obj, const _KRV_MATERIAL& mat, int32_t count, float frame) {
    // Culling and lighting.
    if (obj.BACKFACECULL) {
        qglEnable(GL_CULL_FACE);
        qglCullFace(GL_BACK);
    } else {
        qglDisable(GL_CULL_FACE);
    }
    if (mat.RECEIVELIGHT) qglEnable(GL_LIGHTING);
    else qglDisable(GL_LIGHTING);

    // Main texture. The anisotropy is set without asking for the extension.
    const bool textured = mat.TEXTURED;
    if (textured) {
        qglEnable(GL_TEXTURE_2D);
        qglBindTexture(GL_TEXTURE_2D, (GLuint)mat.TEXTURE);
        if (ANISOTROPIC_FILTERING) {
            GLfloat max_aniso[16] = {0};
            qglGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, max_aniso);
            qglTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, max_aniso[0]);
        }
        GLint wrap = mat.TEXTUREWRAP == 1 ? GL_CLAMP_TO_EDGE : GL_REPEAT;
        qglTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
        qglTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
    } else {
        qglDisable(GL_TEXTURE_2D);
    }

    // Material.
    material_colour(GL_AMBIENT, mat.AMBIENT);
    material_colour(GL_DIFFUSE, mat.DIFFUSE);
    material_colour(GL_SPECULAR, mat.SPECULAR);
    qglShadeModel(GL_SMOOTH);
    qglMateriali(GL_FRONT_AND_BACK, GL_SHININESS, mat.SHINE);

    // Tiling and a scroll that grows with the frame; left in force after the object.
    qglMatrixMode(GL_TEXTURE);
    qglLoadIdentity();
    qglScalef(mat.UTILE, mat.VTILE, 1.0f);
    qglTranslatef((float)((double)obj.UVDELTA.X * frame), (float)((double)obj.UVDELTA.Y * frame),
                  (float)((double)obj.UVDELTA.Z * frame));

    // Arrays and the object colour.
    const bool normals = obj.NORMALS;
    const bool texcoords = obj.TEXTURE && textured;
    const bool colours = obj.COLOR;
    qglEnableClientState(GL_VERTEX_ARRAY);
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
    qglColor4f(mat.AMBIENT.R, mat.AMBIENT.G, mat.AMBIENT.B, mat.CONSTANTALPHA);

    draw_elements(obj, count);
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
        qglTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
        qglTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
        qglDepthFunc(GL_EQUAL);
        qglEnable(GL_BLEND);
        if (mat.ENVMODE) qglBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        else qglBlendFunc(GL_ONE, GL_ONE);
        qglColor4f(mat.ENVMAPCOLOR.R, mat.ENVMAPCOLOR.G, mat.ENVMAPCOLOR.B, mat.ENVMAPALPHA);
        qglEnableClientState(GL_VERTEX_ARRAY);
        qglVertexPointer(3, GL_FLOAT, 12, obj.VERTEX);
        if (normals) {
            qglEnableClientState(GL_NORMAL_ARRAY);
            qglNormalPointer(GL_FLOAT, 12, obj.VERTEXNORMAL);
        }
        draw_elements(obj, count);
        qglDisableClientState(GL_VERTEX_ARRAY);
        if (normals) qglDisableClientState(GL_NORMAL_ARRAY);
        qglDepthFunc(GL_LEQUAL);
        qglDisable(GL_TEXTURE_GEN_S);
        qglDisable(GL_TEXTURE_GEN_T);
        qglDisable(GL_BLEND);
    }
}

void OBJECT_RENDER(_KRV_SCENE& scene, int32_t objnum, float frame) {
    if ((int64_t)objnum > (int64_t)scene.OBJECTS - 1 || objnum < 0 || !scene.OBJ) return;
    const _KRV_OBJECT& obj = scene.OBJ[objnum];

    // Fog per object; a mode outside 0..2 keeps the one OpenGL last had.
    if (obj.USEFOG) {
        qglEnable(GL_FOG);
        if (obj.FOGMODE == 0) qglFogi(GL_FOG_MODE, GL_LINEAR);
        else if (obj.FOGMODE == 1) qglFogi(GL_FOG_MODE, GL_EXP);
        else if (obj.FOGMODE == 2) qglFogi(GL_FOG_MODE, GL_EXP2);
        qglFogf(GL_FOG_DENSITY, obj.FOGPARAM.DENSITY);
        qglFogf(GL_FOG_START, obj.FOGPARAM.FOGSTART);
        qglFogf(GL_FOG_END, obj.FOGPARAM.FOGEND);
        const GLfloat colour[4] = {obj.FOGCOLOR.R, obj.FOGCOLOR.G, obj.FOGCOLOR.B, obj.FOGCOLOR.A};
        qglFogfv(GL_FOG_COLOR, colour);
    } else {
        qglDisable(GL_FOG);
    }

    // Placement: track offset, then the static rotation about POS.
    qglMatrixMode(GL_MODELVIEW);
    qglPushMatrix();
    if (obj.POSKEYS != 0) {
        _KRV_VECTOR offset;
        SPLINE_LINEAR_POS(offset, scene, objnum, frame);
        qglTranslatef(offset.X, offset.Y, offset.Z);
    }
    qglTranslatef(obj.POS.X, obj.POS.Y, obj.POS.Z);
    qglRotatef(obj.STATICROTATE.X, 1, 0, 0);
    qglRotatef(obj.STATICROTATE.Y, 0, 1, 0);
    qglRotatef(obj.STATICROTATE.Z, 0, 0, 1);
    qglTranslatef(-obj.POS.X, -obj.POS.Y, -obj.POS.Z);

    // Level of detail, measured to POS without the track offset.
    double dx = (float)(CAM_POSITION.X - obj.POS.X);
    double dy = (float)(CAM_POSITION.Y - obj.POS.Y);
    double dz = (float)(CAM_POSITION.Z - obj.POS.Z);
    float d = (float)std::sqrt(dx * dx + dy * dy + dz * dz);
    bool drawn = obj.LOD == 0 || (obj.LOD == 1 && d <= scene.DRAWDISTANCE);

    // Objects whose material or arrays cannot be read take the same path as
    // those out of range.
    const _KRV_MATERIAL* mat = drawn ? object_material(scene, obj) : nullptr;
    int32_t count = mat ? drawable_count(obj, *mat) : -1;
    if (mat && count >= 0) draw_object(obj, *mat, count, frame);

    qglMatrixMode(GL_MODELVIEW);
    qglPopMatrix();
    qglDisable(GL_FOG);
}

static void blend_state(uint8_t blend) {
    switch (blend) {
        case 0: qglDisable(GL_BLEND); break;
        case 1: qglEnable(GL_BLEND); qglBlendFunc(GL_ONE, GL_ONE); break;
        case 2: qglEnable(GL_BLEND); qglBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA); break;
        case 3: qglEnable(GL_BLEND); qglBlendFunc(GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA); break;
        case 4: qglEnable(GL_BLEND); qglBlendFunc(GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR); break;
        default: break;  // the blend state in force stays
    }
}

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

static bool camera_renderable(const _KRV_SCENE& scene) {
    return scene.CAMPOSITION && scene.CAMPOSKEYS > 0 && scene.CAMTARGET && scene.CAMTARGETKEYS > 0;
}

void SCENE_RENDER(_KRV_SCENE& scene, float frame) {
    const bool renderable = camera_renderable(scene);
    if (!renderable)
        PLATFORM_MESSAGE(S("KORVANE: Scene not renderable without camera animation target and position track"));

    // Projection: fixed 4/3 aspect whatever the window's shape.
    qglEnable(GL_DEPTH_TEST);
    qglMatrixMode(GL_TEXTURE);
    qglLoadIdentity();
    qglMatrixMode(GL_PROJECTION);
    qglLoadIdentity();
    qgluPerspective((double)scene.CAMFOV * 180.0 / M_PI, 4.0 / 3.0, scene.CAMNEAR, scene.CAMFAR);
    qglScalef(SCENE_SCALE, SCENE_SCALE, SCENE_SCALE);

    if (!renderable) {
        // No camera to evaluate: no look-at, lights or objects. The eye on the
        // target makes the particle pass skip its call as well.
        CAM_POSITION = {0, 0, 0};
        CAM_TARGET = {0, 0, 0};
        qglMatrixMode(GL_MODELVIEW);
        qglLoadIdentity();
        qglDisable(GL_BLEND);
        qglDepthMask(GL_TRUE);
        qglDisable(GL_LIGHTING);
        qglColor3f(1, 1, 1);
        qglDisable(GL_ALPHA_TEST);
        qglDepthMask(GL_TRUE);
        return;
    }

    // Camera, Z-up.
    SPLINE_CAMVECTORS(CAM_POSITION, CAM_TARGET, scene, frame);
    qglMatrixMode(GL_MODELVIEW);
    qglLoadIdentity();
    qgluLookAt(CAM_POSITION.X, CAM_POSITION.Y, CAM_POSITION.Z, CAM_TARGET.X, CAM_TARGET.Y, CAM_TARGET.Z, 0, 0, 1);

    // Eight point lights, positioned in scene coordinates.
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
        qglLightf(light, GL_SPOT_CUTOFF, 180.0f);
        _KRV_VECTOR p = l.POS;
        if (l.POSKEYS > 0 && l.POSITION) SPLINE_LIGHT_POS(p, scene, i, frame);
        const GLfloat pos[4] = {p.X, p.Y, p.Z, 1.0f};
        qglLightfv(light, GL_POSITION, pos);
    }

    qglDisable(GL_BLEND);
    qglDepthMask(GL_TRUE);
    qglDisable(GL_LIGHTING);
    qglColor3f(1, 1, 1);

    // Passes 0 to MAXPASS in order, objects in index order within a pass. Passes
    // that no object names are stepped over, which draws the same as visiting
    // them and keeps a huge MAXPASS from spinning.
    const int64_t maxpass = scene.MAXPASS;
    int64_t pass = 0;
    while (pass <= maxpass) {
        int64_t next = INT64_MAX;
        const int32_t objects = scene.OBJ ? scene.OBJECTS : 0;
        for (int32_t i = 0; i < objects; i++) {
            const _KRV_OBJECT& obj = scene.OBJ[i];
            const int64_t passno = obj.PASSNO;
            if (passno > pass) {
                if (passno < next) next = passno;
                continue;
            }
            if (passno != pass || !obj.VISIBLE) continue;
            // An object whose material cannot be read has no pass states: never drawn.
            const _KRV_MATERIAL* mat = object_material(scene, obj);
            if (!mat) continue;
            if (mat->ALPHATEST == 0.0f) {
                qglDisable(GL_ALPHA_TEST);
            } else {
                qglEnable(GL_ALPHA_TEST);
                qglAlphaFunc(GL_GREATER, mat->ALPHATEST);
            }
            blend_state(mat->BLEND);
            depth_state(mat->DEPTHTEST);
            qglDepthFunc(GL_LESS);
            qglDepthFunc(depth_function(mat->DEPTHMODE));
            OBJECT_RENDER(scene, i, frame);
        }
        pass = next;
    }

    qglDisable(GL_ALPHA_TEST);
    qglDepthMask(GL_TRUE);
}

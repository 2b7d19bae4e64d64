// The renderer on a real OpenGL context (Mesa under Xvfb): pixels where the camera puts them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include <cstdlib>
#include <memory>
#include <vector>

#include "korvlib/particles.h"
#include "korvlib/qgl.h"
#include "korvlib/render.h"
#include "korvlib/spline.h"
#include "tests/support/glrec.h"
#include "tests/support/need.h"
#include "tests/support/scenes.h"

namespace {

constexpr int kWidth = 640, kHeight = 480;

// A square of side 2 x HALF; on the plane y = 0 facing -Y (AXIS 'y'), or on the
// plane x = 0 facing +X (AXIS 'x'); two triangles of a face list.
struct Fixture {
    _KRV_SCENE scene{};
    _KRV_OBJECT obj[2]{};
    _KRV_MATERIAL mat[1]{};
    _KRV_VECTOR vert[4];
    _KRV_VECTOR norm[4];
    _KRV_TEXTCOORD tc[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    _KRV_FACE face[2] = {{0, 1, 2}, {0, 2, 3}};
    _KRV_KEYVECTOR campos[2], camtar[2];
    _KRV_VECTOR posease[2], tarease[2];

    Fixture(char axis, float cx, float half, _KRV_VECTOR eye0, _KRV_VECTOR eye1) {
        for (int i = 0; i < 4; i++) {
            float a = (i == 0 || i == 3) ? -half : half, b = i < 2 ? -half : half;
            vert[i] = axis == 'y' ? _KRV_VECTOR{cx + a, 0, b} : _KRV_VECTOR{0, a, b};
            norm[i] = axis == 'y' ? _KRV_VECTOR{0, -1, 0} : _KRV_VECTOR{1, 0, 0};
        }
        // The eye moves from EYE0 to EYE1 over frames 0 to 100; the target moves with it.
        campos[0] = {0, eye0.X, eye0.Y, eye0.Z};
        campos[1] = {100, eye1.X, eye1.Y, eye1.Z};
        const bool along_y = axis == 'y';
        camtar[0] = {0, along_y ? eye0.X : 0, 0, 0};
        camtar[1] = {100, along_y ? eye1.X : 0, 0, 0};
        TEST_CAMERA(scene, campos, camtar, posease, tarease);
        scene.OBJECTS = 1;
        scene.MATERIALS = 1;
        scene.OBJ = obj;
        scene.MATERIAL = mat;
        _KRV_OBJECT& o = obj[0];
        o.VISIBLE = 1;
        o.VERTICES = 4;
        o.FACES = 2;
        o.VERTEX = vert;
        o.FACE = face;
        o.BACKFACECULL = 1;
        mat[0].UTILE = mat[0].VTILE = 1;
        mat[0].CONSTANTALPHA = 1;
    }
};

GLuint make_texture(const unsigned char* rgb, int w, int h) {
    GLuint t = 0;
    qglGenTextures(1, &t);
    qglBindTexture(GL_TEXTURE_2D, t);
    qglPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    qglTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, w, h, 0, GL_RGB, GL_UNSIGNED_BYTE, rgb);
    qglTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    qglTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    return t;
}

// The main program's reset between a scene and its particles.
void pass_reset() {
    qglDepthFunc(GL_LEQUAL);
    qglDisable(GL_LIGHTING);
    qglMatrixMode(GL_TEXTURE);
    qglLoadIdentity();
    qglEnable(GL_DEPTH_TEST);
}

struct Px {
    int r, g, b;
};
Px pixel(int x, int y) {
    unsigned char c[3];
    GLWIN_PIXEL(x, y, c);
    return {c[0], c[1], c[2]};
}
::testing::AssertionResult near(Px got, Px want, int tol = 6) {
    if (std::abs(got.r - want.r) <= tol && std::abs(got.g - want.g) <= tol && std::abs(got.b - want.b) <= tol)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel (" << got.r << ", " << got.g << ", " << got.b << "), want ("
                                         << want.r << ", " << want.g << ", " << want.b << ")";
}

GLint get_int(GLenum pname) {
    GLint v[4] = {0};
    qglGetIntegerv(pname, v);
    return v[0];
}

bool open() {
    if (!GLWIN_OPEN(kWidth, kHeight)) return false;
    RENDER_UNIT_INIT();
    qglViewport(0, 0, kWidth, kHeight);
    return true;
}

}  // namespace

// A red-and-green textured square lit by a light at the eye, right of centre, then
// centred by the camera's track: the pixels move with the eye.
TEST(RenderGL, TexturedLitObjectLandsWhereItsCameraPutsIt) {
    NEED(open(), "no display");
    // Red left half, green right half; wide enough that filtering (the renderer turns
    // anisotropy on) mixes the two only along the seam.
    std::vector<unsigned char> texels(64 * 64 * 3, 0);
    for (int i = 0; i < 64 * 64; i++) texels[i * 3 + (i % 64 < 32 ? 0 : 1)] = 255;
    GLuint tex = make_texture(texels.data(), 64, 64);
    // The square spans x 1..3, z -1..1; the eye stands 10 in front of it.
    Fixture f('y', 2, 1, {0, -10, 0}, {2, -10, 0});
    f.obj[0].NORMALS = 1;
    f.obj[0].VERTEXNORMAL = f.norm;
    f.obj[0].TEXTURE = 1;
    f.obj[0].TEXCOORD = f.tc;
    _KRV_MATERIAL& m = f.mat[0];
    m.TEXTURED = 1;
    m.TEXTURE = (int32_t)tex;
    m.RECEIVELIGHT = 1;
    m.DIFFUSE = {1, 1, 1};
    _KRV_LIGHT& l = f.scene.LIGHT[0];
    l.ENABLED = 1;
    l.DIFFUSE = {1, 1, 1};
    l.POS = {2, -10, 0};

    // Frame 0: x = 1..3 at depth 10 lands at pixels 378..494 (45 degrees, 4/3), y 182..298.
    SCREEN_CLEAR();
    SCENE_RENDER(f.scene, 0);
    EXPECT_TRUE(near(pixel(395, 240), {250, 0, 0}, 10));
    EXPECT_TRUE(near(pixel(478, 240), {0, 250, 0}, 10));
    EXPECT_TRUE(near(pixel(330, 240), {0, 0, 0}));  // left of the square
    EXPECT_TRUE(near(pixel(436, 320), {0, 0, 0}));  // above it
    // Its edges within a few pixels of where the projection puts them.
    EXPECT_TRUE(near(pixel(372, 240), {0, 0, 0}));
    EXPECT_TRUE(near(pixel(384, 240), {250, 0, 0}, 10));
    EXPECT_TRUE(near(pixel(400, 292), {250, 0, 0}, 10));
    EXPECT_TRUE(near(pixel(400, 304), {0, 0, 0}));
    // Frame 100: the camera has moved 2 to the right, so the square is centred.
    SCREEN_CLEAR();
    SCENE_RENDER(f.scene, 100);
    EXPECT_TRUE(near(pixel(280, 240), {250, 0, 0}, 10));
    EXPECT_TRUE(near(pixel(360, 240), {0, 250, 0}, 10));
    EXPECT_TRUE(near(pixel(250, 240), {0, 0, 0}));
    // Unlit, the same pixels are dark: the light is what shows them.
    f.scene.LIGHT[0].ENABLED = 0;
    SCREEN_CLEAR();
    SCENE_RENDER(f.scene, 100);
    EXPECT_LT(pixel(280, 240).r, 60);

    // What the scene pass leaves behind.
    EXPECT_EQ(get_int(GL_MATRIX_MODE), GL_MODELVIEW);
    EXPECT_EQ(get_int(GL_ALPHA_TEST), 0);
    EXPECT_EQ(get_int(GL_DEPTH_WRITEMASK), 1);
    EXPECT_EQ(get_int(GL_FOG), 0);
    EXPECT_EQ(get_int(GL_TEXTURE_BINDING_2D), (GLint)tex);
    // Where the software rasteriser's anisotropic filtering is hidden (the test
    // environment does that), the anisotropy query and setting are unknown enums.
    const char* hidden = getenv("MESA_EXTENSION_OVERRIDE");
    GLenum error = qglGetError();
    if (hidden && strstr(hidden, "-GL_EXT_texture_filter_anisotropic"))
        EXPECT_TRUE(error == GL_NO_ERROR || error == GL_INVALID_ENUM) << error;
    else
        EXPECT_EQ(error, (GLenum)GL_NO_ERROR);
}

// Grey wall at x = 0 seen from +X; an additive red particle in front of it.
TEST(RenderGL, AdditiveParticleBrightensWhatLiesUnder) {
    NEED(open(), "no display");
    const unsigned char white[3] = {255, 255, 255};
    GLuint tex = make_texture(white, 1, 1);
    Fixture f('x', 0, 3, {10, 0, 0}, {10, 0, 0});
    f.mat[0].AMBIENT = {0.25f, 0.25f, 0.25f};
    f.scene.OBJECTS = 2;
    _KRV_OBJECT& emitter = f.obj[1];  // invisible, but emits
    emitter.POS = {1, 0, 0};
    emitter.PARTICLE.ENABLED = 1;
    emitter.PARTICLE.NEWPARTICLE = 1;
    emitter.PARTICLE.POWER = 1;
    emitter.PARTICLE.DELTAPOWER = 1;
    emitter.PARTICLE.COLOR = {0.5f, 0, 0};
    emitter.PARTICLE.SIZE = 0.5f;
    emitter.PARTICLE.TEXTURE = (int32_t)tex;
    PARTICLES_ALLOC(f.scene, 4);

    SCREEN_CLEAR();
    SCENE_RENDER(f.scene, 0);
    pass_reset();
    EXPECT_TRUE(near(pixel(320, 240), {64, 64, 64}));
    PARTICLES_RENDER(f.scene, 0);
    EXPECT_TRUE(near(pixel(320, 240), {192, 64, 64}));  // grey plus red
    EXPECT_TRUE(near(pixel(320, 300), {64, 64, 64}));   // beside the diamond: the wall alone
    // What the particle pass leaves behind.
    EXPECT_EQ(get_int(GL_BLEND), 1);
    EXPECT_EQ(get_int(GL_BLEND_SRC), GL_ONE);
    EXPECT_EQ(get_int(GL_BLEND_DST), GL_ONE);
    EXPECT_EQ(get_int(GL_DEPTH_WRITEMASK), 1);
    EXPECT_EQ(get_int(GL_CULL_FACE), 0);
    EXPECT_EQ(get_int(GL_TEXTURE_2D), 1);
    EXPECT_EQ(qglGetError(), (GLenum)GL_NO_ERROR);
    PARTICLES_FREE(f.scene);
    f.scene.PARTICLE = nullptr;
}

TEST(RenderGL, FoggedObjectTakesTheFogColour) {
    NEED(open(), "no display");
    Fixture f('y', 0, 1, {0, -10, 0}, {0, -10, 0});
    f.mat[0].AMBIENT = {1, 0, 0};
    SCREEN_CLEAR();
    SCENE_RENDER(f.scene, 0);
    EXPECT_TRUE(near(pixel(320, 240), {255, 0, 0}));
    // Linear fog ending at 1: everything at depth 10 is fog.
    f.obj[0].USEFOG = 1;
    f.obj[0].FOGMODE = 0;
    f.obj[0].FOGPARAM = {1, 0, 1};
    f.obj[0].FOGCOLOR = {0, 0.5f, 1, 1};
    SCREEN_CLEAR();
    SCENE_RENDER(f.scene, 0);
    EXPECT_TRUE(near(pixel(320, 240), {0, 128, 255}));
    EXPECT_TRUE(near(pixel(100, 240), {0, 0, 0}));  // the cleared background is not fogged
    EXPECT_EQ(get_int(GL_FOG), 0);
    EXPECT_EQ(qglGetError(), (GLenum)GL_NO_ERROR);
}

// Flare read-back, the framebuffer grab and shadow volumes on a real OpenGL
// context with a stencil buffer (Mesa under Xvfb).
#include <gtest/gtest.h>

#include <vector>

#include "korvlib/flares.h"
#include "korvlib/krvmath.h"
#include "korvlib/krvscene.h"
#include "korvlib/qgl.h"
#include "korvlib/render.h"
#include "korvlib/shadows.h"
#include "korvlib/spline.h"
#include "tests/support/glrec.h"
#include "tests/support/need.h"

namespace {

constexpr int kWidth = 640, kHeight = 480;

// A scene of up to four objects with a camera from EYE to the origin.
constexpr int kObjects = 4;
struct Scene {
    _KRV_SCENE scene{};
    _KRV_OBJECT obj[kObjects]{};
    _KRV_MATERIAL mat[kObjects]{};
    _KRV_KEYVECTOR campos[1], camtar[1] = {{0, 0, 0, 0}};
    _KRV_VECTOR posease[1], tarease[1];
    std::vector<_KRV_VECTOR> vert[kObjects];
    std::vector<_KRV_FACE> face[kObjects];

    explicit Scene(_KRV_VECTOR eye) {
        campos[0] = {0, eye.X, eye.Y, eye.Z};
        scene.CAMFOV = 0.785398f;
        scene.CAMNEAR = 1;
        scene.CAMFAR = 100;
        scene.CAMPOSKEYS = scene.CAMTARGETKEYS = 1;
        scene.CAMPOSITION = campos;
        scene.CAMTARGET = camtar;
        scene.CAMPOSEASE = posease;
        scene.CAMTARGETEASE = tarease;
        SPLINE_INITIALIZE(scene);
        scene.OBJ = obj;
        scene.MATERIAL = mat;
        scene.MATERIALS = kObjects;
        scene.DRAWDISTANCE = 1000;
        for (int i = 0; i < kObjects; i++) {
            obj[i].MATERIAL = i;
            obj[i].VISIBLE = 1;
            mat[i].UTILE = mat[i].VTILE = mat[i].CONSTANTALPHA = 1;
        }
    }
    // Object I gets the mesh V, F.
    void mesh(int i, std::vector<_KRV_VECTOR> v, std::vector<_KRV_FACE> f) {
        vert[i] = v;
        face[i] = f;
        obj[i].VERTICES = (int32_t)v.size();
        obj[i].FACES = (int32_t)f.size();
        obj[i].VERTEX = vert[i].data();
        obj[i].FACE = face[i].data();
        if (i >= scene.OBJECTS) scene.OBJECTS = i + 1;
    }
};

// A square on the plane y = Y, x in X0..X1, z in Z0..Z1.
void square_y(Scene& s, int i, float y, float x0, float x1, float z0, float z1) {
    s.mesh(i, {{x0, y, z0}, {x1, y, z0}, {x1, y, z1}, {x0, y, z1}}, {{0, 1, 2}, {0, 2, 3}});
}

bool open_window() { return GLWIN_OPEN(kWidth, kHeight, true); }

void clear_all() {
    qglClearColor(0, 0, 0, 0);
    qglClearStencil(0);
    qglClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
}

int stencil_at(int x, int y) {
    unsigned char v = 0;
    qglFinish();
    qglPixelStorei(GL_PACK_ALIGNMENT, 1);
    qglReadPixels(x, y, 1, 1, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, &v);
    return v;
}

}  // namespace

// A source in the open reads back its own colour; one behind a black occluder
// reads back black.
TEST(FlaresGl, SourceBrightnessAndOcclusion) {
    NEED(open_window(), "no display");
    RENDER_UNIT_INIT();
    Scene s({0, -10, 0});
    s.mesh(0, {{0, 0, 0}}, {});
    s.obj[0].POS = {0, 0, 0};
    s.mat[0].FLARESIZE = 1;
    s.mat[0].AMBIENT = {1, 0.5, 0.25};
    s.mesh(1, {{0, 0, 0}}, {});
    s.obj[1].POS = {2, 0, 0};
    s.mat[1].FLARESIZE = 1;
    s.mat[1].AMBIENT = {1, 1, 1};
    // At half the distance, x = 1 lies on the line to (2, 0, 0).
    square_y(s, 2, -5, 0.6f, 1.4f, -0.4f, 0.4f);
    clear_all();
    FLARE_VISIBILITY(s.scene, 0);
    EXPECT_NEAR(+s.obj[0].TEMPCOLOR.R, 1.0, 0.01);
    EXPECT_NEAR(+s.obj[0].TEMPCOLOR.G, 0.5, 0.01);
    EXPECT_NEAR(+s.obj[0].TEMPCOLOR.B, 0.25, 0.01);
    EXPECT_EQ(s.obj[1].TEMPCOLOR.R + s.obj[1].TEMPCOLOR.G + s.obj[1].TEMPCOLOR.B, 0.0f);
    EXPECT_FALSE(s.obj[0].VISIBLE || s.obj[1].VISIBLE);
    EXPECT_EQ(qglGetError(), (GLenum)GL_NO_ERROR);
}

// Measured after a visible source, one behind the eye, one left of the view and
// one just right of it are black (OpenGL keeps the last valid raster position,
// which would read the first source's pixels), and their flares, large enough to
// reach into the window, add nothing; the visible one keeps its colour.
TEST(FlaresGl, UnseenSourcesAreBlackAndGetNoFlare) {
    NEED(open_window(), "no display");
    RENDER_UNIT_INIT();
    // Looking along -X: window x is world +Y (5.52 at the origin's distance), window y is +Z.
    Scene s({10, 0, 0});
    const struct {
        _KRV_VECTOR pos;
        float flare;
    } sources[kObjects] = {{{0, 0, 0}, 1}, {{20, 0, 0}, 4}, {{0, -20, 0}, 16}, {{0, 5.54f, 0}, 2}};
    const unsigned char white[3] = {255, 255, 255};
    GLuint tex = 0;
    qglGenTextures(1, &tex);
    qglBindTexture(GL_TEXTURE_2D, tex);
    qglTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 1, 1, 0, GL_RGB, GL_UNSIGNED_BYTE, white);
    qglTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    qglTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    for (int i = 0; i < kObjects; i++) {
        s.mesh(i, {{0, 0, 0}}, {});
        s.obj[i].POS = sources[i].pos;
        s.mat[i].FLARESIZE = sources[i].flare;
        s.mat[i].AMBIENT = {1, 0.5, 0.25};
        s.mat[i].TEXTURE = (int32_t)tex;
        s.obj[i].TEMPCOLOR = {1, 1, 1};
    }
    qglDisable(GL_LIGHTING);
    qglDisable(GL_FOG);
    clear_all();
    FLARE_VISIBILITY(s.scene, 0);
    // The read-back of an 8-bit channel: 0.5 and 0.25 as the frame buffer holds them.
    EXPECT_EQ(+s.obj[0].TEMPCOLOR.R, 1.0f);
    EXPECT_EQ(+s.obj[0].TEMPCOLOR.G, 128 / 255.0f);
    EXPECT_EQ(+s.obj[0].TEMPCOLOR.B, 64 / 255.0f);
    for (int i = 1; i < kObjects; i++)
        EXPECT_EQ(s.obj[i].TEMPCOLOR.R + s.obj[i].TEMPCOLOR.G + s.obj[i].TEMPCOLOR.B, 0.0f) << i;

    clear_all();
    FLARES_RENDER(s.scene, 0);
    auto at = [](int x, int y) {
        unsigned char c[3];
        GLWIN_PIXEL(x, y, c);
        return std::vector<int>{c[0], c[1], c[2]};
    };
    EXPECT_EQ(at(320, 240), (std::vector<int>{255, 128, 64}));  // the visible source's flare
    EXPECT_EQ(at(40, 240), (std::vector<int>{0, 0, 0}));        // where the left one's would reach
    EXPECT_EQ(at(600, 240), (std::vector<int>{0, 0, 0}));       // where the right one's would reach
    EXPECT_EQ(qglGetError(), (GLenum)GL_NO_ERROR);
    qglDeleteTextures(1, &tex);
}

// The grab copies the lower-left 256 x 256 pixels of the frame buffer.
TEST(FramebufferTextureGl, GrabCopiesTheLowerLeftCorner) {
    NEED(open_window(), "no display");
    qglClearColor(1, 0, 0, 1);
    qglClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    qglDisable(GL_DEPTH_TEST);
    qglDisable(GL_TEXTURE_2D);
    qglDisable(GL_LIGHTING);
    qglDisable(GL_BLEND);
    qglMatrixMode(GL_PROJECTION);
    qglLoadIdentity();
    qgluOrtho2D(0, kWidth, 0, kHeight);
    qglMatrixMode(GL_MODELVIEW);
    qglLoadIdentity();
    auto rect = [](float x0, float y0, float x1, float y1, float r, float g, float b) {
        qglColor3f(r, g, b);
        qglBegin(GL_TRIANGLE_STRIP);
        qglVertex2f(x0, y0);
        qglVertex2f(x1, y0);
        qglVertex2f(x0, y1);
        qglVertex2f(x1, y1);
        qglEnd();
    };
    rect(0, 0, 10, 10, 0, 1, 0);        // inside the corner
    rect(256, 0, 640, 480, 0, 0, 1);    // right of it
    rect(0, 256, 256, 480, 1, 1, 0);    // above it
    FRAMEBUFFER_TEXTURE_CREATE();
    FRAMEBUFFER_TEXTURE_GRAB();
    std::vector<unsigned char> tex(256 * 256 * 4);
    qglPixelStorei(GL_PACK_ALIGNMENT, 1);
    qglGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, tex.data());
    auto texel = [&](int x, int y) {
        const unsigned char* p = &tex[4 * (256 * (size_t)y + x)];
        return std::vector<int>{p[0], p[1], p[2]};
    };
    EXPECT_EQ(texel(5, 5), (std::vector<int>{0, 255, 0}));
    EXPECT_EQ(texel(100, 100), (std::vector<int>{255, 0, 0}));
    EXPECT_EQ(texel(255, 255), (std::vector<int>{255, 0, 0}));
    EXPECT_EQ(qglGetError(), (GLenum)GL_NO_ERROR);
}

// A triangle over a floor, lit from straight above: the floor under it is
// marked in the stencil buffer, the rest of the floor is not, and nothing
// shows in the colour buffer.
TEST(ShadowVolumesGl, StencilMarksTheShadow) {
    NEED(open_window(), "no display");
    GLint bits = 0;
    qglGetIntegerv(GL_STENCIL_BITS, &bits);
    NEED(bits != 0, "no stencil bits");
    RENDER_UNIT_INIT();
    Scene s({0, -12, 12});
    s.mesh(0, {{-20, -20, 0}, {20, -20, 0}, {20, 20, 0}, {-20, 20, 0}}, {{0, 1, 2}, {0, 2, 3}});
    s.mat[0].AMBIENT = {0.5, 0.5, 0.5};
    // The caster, counter-clockwise seen from the light, with its per-face arrays.
    s.mesh(1, {{-1, -1, 2}, {1, -1, 2}, {0, 1, 2}}, {{0, 1, 2}});
    _KRV_OBJECT& c = s.obj[1];
    c.CASTSHADOW = 1;
    _KRV_VECTOR normal = _KRV_VECTOR_NORMALIZE(_KRV_VECTOR_CROSS(_KRV_VECTOR_SUB(s.vert[1][0], s.vert[1][1]),
                                                                 _KRV_VECTOR_SUB(s.vert[1][2], s.vert[1][1])));
    _KRV_VECTOR centre = {0, -1.0f / 3, 2};
    _KRV_FACE neighbour = {-1, -1, -1};
    kbool lightvisible = 0, contour[3] = {0, 0, 0};
    c.FACENORMAL = &normal;
    c.FACECENTER = &centre;
    c.NEIGHBOUR = &neighbour;
    c.LIGHTVISIBLE = &lightvisible;
    c.CONTOUR = contour;
    // Room for three quads a face of the two objects.
    std::vector<_KRV_VECTOR> volume(4 * 3 * 3);
    std::vector<_KRV_FACE> index;
    for (int32_t q = 0; q < 9; q++) {
        index.push_back({4 * q, 4 * q + 1, 4 * q + 2});
        index.push_back({4 * q + 2, 4 * q + 3, 4 * q});
    }
    s.scene.VOLUMEARRAY = volume.data();
    s.scene.VOLUMEARRAYINDEX = index.data();
    s.scene.INFINITY_ = 1000;

    clear_all();
    SCENE_RENDER(s.scene, 0);
    unsigned char before[3];
    GLWIN_PIXEL(320, 50, before);
    SHADOW_VOLUMES_RENDER(s.scene, {0, 0, 10}, 0);
    EXPECT_EQ(+s.scene.VOLUMEARRAYLENGTH, 3);
    // The screen centre sees the origin of the floor, under the caster.
    EXPECT_EQ(stencil_at(320, 240), 1);
    // Near and far floor outside the shadow.
    EXPECT_EQ(stencil_at(320, 50), 0);
    EXPECT_EQ(stencil_at(320, 400), 0);
    unsigned char after[3];
    GLWIN_PIXEL(320, 50, after);
    EXPECT_EQ(std::vector<int>(before, before + 3), std::vector<int>(after, after + 3));
    EXPECT_GT(before[0], 100);  // the floor is there
    EXPECT_EQ(qglGetError(), (GLenum)GL_NO_ERROR);
    qglDisable(GL_STENCIL_TEST);
}

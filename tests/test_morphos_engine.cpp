// The engine as the MorphOS program builds it: the calls it makes where TinyGL
// differs, through the context-first entry points, and its checked opens.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "demo/font.h"
#include "ife/ife.h"
#include "korvlib/flares.h"
#include "korvlib/qgl.h"
#include "korvlib/render.h"
#include "korvlib/texture.h"
#include "morphos_sys/tinygl.h"
#include "tests/support/glrec.h"

namespace {

// mkdtemp writes the final name over the X's, so the template has to be a writable array and not a
// string literal. The result points into that local array and is copied into the returned string
// before the array goes away.
std::string temp_dir() {
    char tmpl[] = "/tmp/korvmosXXXXXX";
    return mkdtemp(tmpl);
}

// The tests that use it depend on the size alone; each byte is 7.
void write_file(const std::string& path, size_t size) {
    std::vector<char> bytes(size, 7);
    std::ofstream(path, std::ios::binary).write(bytes.data(), (std::streamsize)size);
}

// The recorder sits behind the GL context: every qgl call is one context call.
TEST(MorphosBinding, EngineCallsReachTheContext) {
    GLREC_BIND();
    ASSERT_NE(QGL_CONTEXT, nullptr);
    qglEnable(GL_FOG);
    qglEnd();
    // This call skips the qgl layer and passes the context itself, yet has to land in the same log
    // as the two before it.
    TGL_glDisable(QGL_CONTEXT, GL_FOG);
    // Comparing the whole list checks order and count as well, so a doubled or additional context
    // call fails here.
    EXPECT_EQ(GLREC.calls, (std::vector<std::string>{C("glEnable", GL_FOG), C("glEnd"), C("glDisable", GL_FOG)}));
}

// No mipmaps: types 0 and 2 take GL_NEAREST, 1 and 3 GL_LINEAR, all level 0 only.
TEST(MorphosTextures, FilterTypesWithoutMipmaps) {
    const std::string dir = temp_dir();
    // 196608 is 256 * 256 * 3, one byte each for red, green and blue, which matches the 256 by 256
    // GL_RGB upload expected below.
    write_file(dir + "/rgb.raw", 196608);
    GLREC_BIND();
    GLREC.next_texture = 1;
    TX_INIT();
    const int filters[] = {GL_NEAREST, GL_LINEAR, GL_NEAREST, GL_LINEAR};
    // Type 4 lies past the end of filters, so the type <= 3 test below guards the index. For type
    // 4 the texture is expected to be generated and bound, but given no filters and no image.
    for (int type = 0; type <= 4; type++) {
        GLREC.clear();
        // The directory holds rgb.raw, while the name passed ends in .jpg: the upload expected
        // below depends on the loader turning one into the other.
        const int32_t ref = TX_LOAD(S(dir + "/rgb.jpg"), type);
        std::vector<std::string> expected = {C("glGenTextures", 1), C("glBindTexture", GL_TEXTURE_2D, ref)};
        if (type <= 3) {
            expected.push_back(C("glTexParameteri", GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filters[type]));
            expected.push_back(C("glTexParameteri", GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filters[type]));
            expected.push_back(C("glTexImage2D", GL_TEXTURE_2D, 0, 3, 256, 256, 0, GL_RGB, GL_UNSIGNED_BYTE, (void*)0));
        }
        EXPECT_EQ(GLREC.calls, expected) << "type " << type;
    }
    // rmdir removes empty directories only, so the file has to go first.
    unlink((dir + "/rgb.raw").c_str());
    rmdir(dir.c_str());
}

// Checked opens: the program ends at the open, with no name line before the report.
TEST(MorphosCheckedOpens, MissingTextureOrLayerFileEndsAtTheOpen) {
    GLREC_BIND();
    TX_INIT();
    // EXPECT_EXIT runs the statement in a child process and matches its stderr. dup2 sends the
    // child's stdout there too, so the anchored pattern also fails if something is printed to
    // stdout ahead of the report. The exit code must be 2.
    EXPECT_EXIT((dup2(2, 1), TX_LOAD(S("/nonexistent/tex.jpg"), 1)), testing::ExitedWithCode(2),
                "^Runtime error 2\n$");
    ife_interface layer{};
    EXPECT_EXIT((dup2(2, 1), IFE_LOAD(layer, S("/nonexistent/layer.ife"), S("data"))), testing::ExitedWithCode(2),
                "^Runtime error 2\n$");
}

// Fog mode and shininess go as floats; the values are those of the Linux program.
TEST(MorphosObjects, FogModeAndShininessAsFloats) {
    RENDER_UNIT_INIT();
    // The camera looks along y from 10 units away at a triangle lying in the plane y = 0, so it
    // faces the camera well within the DRAWDISTANCE of 100.
    CAM_POSITION = {0, -10, 0};
    CAM_TARGET = {0, 0, 0};
    _KRV_VECTOR vert[3] = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}};
    _KRV_FACE face[1] = {{0, 1, 2}};
    _KRV_MATERIAL mat{};
    mat.UTILE = mat.VTILE = 1;
    mat.CONSTANTALPHA = 1;
    mat.SHINE = 20;
    _KRV_OBJECT obj{};
    obj.VISIBLE = 1;
    obj.VERTICES = 3;
    obj.FACES = 1;
    obj.VERTEX = vert;
    obj.FACE = face;
    obj.USEFOG = 1;
    _KRV_SCENE scene{};
    scene.OBJECTS = 1;
    scene.MATERIALS = 1;
    scene.OBJ = &obj;
    scene.MATERIAL = &mat;
    scene.DRAWDISTANCE = 100;
    const struct {
        int32_t mode;
        GLenum gl;
    } modes[] = {{0, GL_LINEAR}, {1, GL_EXP}, {2, GL_EXP2}};
    for (const auto& m : modes) {
        obj.FOGMODE = m.mode;
        GLREC_BIND();
        OBJECT_RENDER(scene, 0, 0);
        // The enum value travels as a number: GL_LINEAR is 0x2601, so 9729.0 is sent, which a
        // float holds exactly.
        EXPECT_GE(GLREC.find(C("glFogf", GL_FOG_MODE, (float)m.gl)), 0) << "fog mode " << m.mode;
        EXPECT_GE(GLREC.find(C("glMaterialf", GL_FRONT_AND_BACK, GL_SHININESS, 20.0)), 0);
        // The integer forms must not appear at all, since in this build calling either one ends
        // the program.
        EXPECT_TRUE(GLREC.named("glFogi").empty());
        EXPECT_TRUE(GLREC.named("glMateriali").empty());
    }
}

// Layers: the same projection by glOrtho and corners in the plane z = 0.
TEST(MorphosLayers, OrthoProjectionAndCornersWithZero) {
    ife_keys key{};
    key.x = 100;
    key.y = 200;
    key.width = 64;
    key.height = 32;
    key.r = key.g = key.b = key.a = 255;
    ife_layer layer{};
    layer.texture = 5;
    layer.keycount = 1;
    layer.keys = &key;
    ife_interface iface{};
    iface.layercount = 1;
    iface.layers = &layer;
    GLREC_BIND();
    IFE_DRAW(iface, 0);
    // gluOrtho2D is defined as glOrtho with near -1 and far 1, so this is the same projection, and
    // corners at z = 0 lie midway in its depth range.
    EXPECT_GE(GLREC.find(C("glOrtho", 0.0, 1024.0, 0.0, 768.0, -1.0, 1.0)), 0);
    EXPECT_TRUE(GLREC.named("gluOrtho2D").empty());
    EXPECT_TRUE(GLREC.named("glVertex2f").empty());
    // The corners are half the key's size around the origin: 64 / 2 = 32 and 32 / 2 = 16. The
    // key's position of 100, 200 does not show in them.
    EXPECT_EQ(GLREC.named("glVertex3f"),
              (std::vector<std::string>{C("glVertex3f", 32.0, 16.0, 0.0), C("glVertex3f", 32.0, -16.0, 0.0),
                                        C("glVertex3f", -32.0, -16.0, 0.0), C("glVertex3f", -32.0, 16.0, 0.0)}));
}

// Text: the Linux quad of "A" at cell (0, 0), its corners sent with z = 0.
TEST(MorphosFont, CharacterCornersInThePlaneZZero) {
    GLREC_BIND();
    DRAW_CHAR('A', 0, 0, 0);
    // The texture corners fit a grid of 16 columns that starts at the space character: 'A' is 65,
    // 65 - 32 = 33 = 2 * 16 + 1, so column 1 gives 1 / 16 = 0.0625 and row 2 gives 2 * 0.09375 =
    // 0.1875.
    EXPECT_EQ(GLREC.calls, (std::vector<std::string>{
                               C("glBegin", GL_QUADS),
                               C("glTexCoord2f", 0.0625, 0.1875),
                               C("glVertex3f", -1.0, 1.0, 0.0),
                               C("glTexCoord2f", 0.125, 0.1875),
                               C("glVertex3f", -1.0f + 0.0125f, 1.0, 0.0),
                               C("glTexCoord2f", 0.125, 0.28125),
                               C("glVertex3f", -1.0f + 0.0125f, 1.0f - 0.025f, 0.0),
                               C("glTexCoord2f", 0.0625, 0.28125),
                               C("glVertex3f", -1.0, 1.0f - 0.025f, 0.0),
                               C("glEnd"),
                           }));
}

// What TinyGL lacks ends the program with the reason, whatever stands behind the
// context; the same operations without a mipmap go through.
TEST(MorphosTinygl, WhatTinyglLacksEndsTheProgram) {
    // In this style the death test's child runs the test binary anew up to the statement, instead
    // of going on from a bare fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    GLREC_BIND();
    // Static storage lets the lambdas below use the array without a capture, and a lambda without
    // captures is what converts to the plain function pointer in Case. One RGB texel takes 3
    // bytes, 4 with the default row alignment.
    static unsigned char pixels[4];
    struct Case {
        const char* name;
        void (*call)();
        const char* message;
    } refused[] = {
        {"mipmaps", [] { qgluBuild2DMipmaps(GL_TEXTURE_2D, 3, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, pixels); },
         "has no gluBuild2DMipmaps"},
        {"texture copy", [] { qglCopyTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 0, 0, 256, 256, 0); },
         "has no glCopyTexImage2D"},
        {"integer fog mode", [] { qglFogi(GL_FOG_MODE, GL_LINEAR); }, "has no glFogi"},
        {"integer shininess", [] { qglMateriali(GL_FRONT_AND_BACK, GL_SHININESS, 20); }, "has no glMateriali"},
        {"2D vertex", [] { qglVertex2f(1, 2); }, "has no glVertex2f"},
        {"GLU ortho", [] { qgluOrtho2D(0, 1024, 0, 768); }, "has no gluOrtho2D"},
        {"mipmap filter",
         [] { qglTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR); },
         "builds no mipmaps: GL_TEXTURE_MIN_FILTER in glTexParameteri 0x2703"},
        {"mipmap filter as a float",
         [] { qglTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, (float)GL_NEAREST_MIPMAP_NEAREST); },
         "builds no mipmaps: GL_TEXTURE_MIN_FILTER in glTexParameterf 0x2700"},
        {"level 1", [] { qglTexImage2D(GL_TEXTURE_2D, 1, 3, 1, 1, 0, GL_RGB, GL_UNSIGNED_BYTE, pixels); },
         "builds no mipmaps: a level other than 0 in glTexImage2D 0x1"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        // The message is searched for as a regular expression in the child's stderr, so it may be
        // a part of the full text. The death happens in the child, and the loop goes on here with
        // the next case.
        EXPECT_DEATH(c.call(), std::string("tinygl.library: ") + c.message);
    }
    GLREC.clear();
    qglTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    qglTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    qglTexImage2D(GL_TEXTURE_2D, 0, 3, 1, 1, 0, GL_RGB, GL_UNSIGNED_BYTE, pixels);
    qglFogf(GL_FOG_MODE, (float)GL_LINEAR);
    qglVertex3f(1, 2, 0);
    // One context call for each of the five calls above shows that none was refused or dropped;
    // their arguments are not compared here.
    EXPECT_EQ(GLREC.calls.size(), 5u);
}

TEST(MorphosFramebuffer, GrabDoesNothing) {
    GLREC_BIND();
    // Copying the screen to a texture with glCopyTexImage2D would end the program here, so an
    // empty log is the required result.
    FRAMEBUFFER_TEXTURE_GRAB();
    EXPECT_TRUE(GLREC.calls.empty());
}

}  // namespace

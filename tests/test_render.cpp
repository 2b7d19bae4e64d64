// Object drawing against the recording GL table.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "korvlib/qgl.h"
#include "korvlib/render.h"
#include "tests/support/glrec.h"

namespace {

// One scene of up to three objects sharing a one-triangle mesh, two materials.
struct Fixture {
    // The struct points into itself: the scene holds the address of obj and mat, and the objects
    // hold the addresses of the arrays below. A copied or moved fixture would still refer to the
    // old one, so make() keeps it on the heap behind a unique_ptr. The empty braces zero the
    // fields the constructor doesn't set, and that is why flags such as NORMALS and USEFOG start
    // off.
    _KRV_SCENE scene{};
    _KRV_OBJECT obj[3]{};
    _KRV_MATERIAL mat[2]{};
    _KRV_VECTOR vert[3] = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}};
    _KRV_VECTOR norm[3] = {{0, -1, 0}, {0, -1, 0}, {0, -1, 0}};
    _KRV_TEXTCOORD tc[3] = {{0, 0}, {1, 0}, {0, 1}};
    _KRV_RGB col[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    _KRV_FACE face[1] = {{0, 1, 2}};
    uint16_t strip[3] = {0, 1, 2};
    // A key is a frame number followed by X, Y, Z. Halfway through, at frame 5, the track stands
    // at (5, 10, 15).
    _KRV_KEYVECTOR track[2] = {{0, 0, 0, 0}, {10, 10, 20, 30}};

    // Builds the plainest object that still gets drawn: visible, one face, no optional arrays, no
    // fog, no texture. A test then turns on just the feature it is about.
    Fixture() {
        scene.OBJECTS = 1;
        scene.MATERIALS = 2;
        scene.OBJ = obj;
        scene.MATERIAL = mat;
        // The camera set by make() stands 10 from the origin, so an object with LOD 1 is well
        // inside this distance until a case lowers it.
        scene.DRAWDISTANCE = 100;
        // All three objects get the same mesh, yet the scene counts one. The other two stay valid
        // memory behind an index that is out of range.
        for (_KRV_OBJECT& o : obj) {
            o.VISIBLE = 1;
            o.VERTICES = 3;
            o.FACES = 1;
            o.STRIPLENGTH = 3;
            o.VERTEX = vert;
            o.FACE = face;
            o.STRIP = strip;
        }
        for (_KRV_MATERIAL& m : mat) {
            // Tiling of 1 makes the texture matrix scale the identity. Left at zero, it would
            // collapse the texture coordinates to one point.
            m.UTILE = 1;
            m.VTILE = 1;
            m.AMBIENT = {0.25, 0.5, 0.75};
            m.CONSTANTALPHA = 1;
        }
    }
};

// Gives a test a known start: unit globals initialised, camera placed, recorder bound with an
// empty log, then a new fixture. The camera is set after RENDER_UNIT_INIT so that these values are
// the ones in force. Anything a test changes in the globals or in GLREC.floats has to come after
// this call.
std::unique_ptr<Fixture> make() {
    RENDER_UNIT_INIT();
    CAM_POSITION = {0, -10, 0};
    CAM_TARGET = {0, 0, 0};
    GLREC_BIND();
    // These are the answers the recorder gives to glGetFloatv. They are cleared so that a value
    // from an earlier test can't reach this one.
    GLREC.floats.clear();
    return std::make_unique<Fixture>();
}

// Each of WANT appears in the log, in this order.
::testing::AssertionResult in_order(const std::vector<std::string>& want) {
    // Index where the next search begins. It moves one past each match, so an entry listed twice
    // in WANT needs two separate calls in the log. Calls that aren't listed may stand in between.
    size_t at = 0;
    for (const std::string& w : want) {
        int i = GLREC.find(w, at);
        // The recorder's find returns a negative index when nothing matches. The message names the
        // first entry that was not found after its predecessors, even if the same call occurs
        // earlier in the log.
        if (i < 0) return ::testing::AssertionFailure() << "missing (in order): " << w;
        at = (size_t)i + 1;
    }
    return ::testing::AssertionSuccess();
}

}  // namespace

// The first group of checks reads the globals before RENDER_UNIT_INIT, so it sees their static
// start values. That holds only while no earlier test in the same process has changed them.
TEST(RenderUnit, StartValuesAndInit) {
    EXPECT_TRUE(SELECTION_VISIBLE);
    EXPECT_EQ(FRAMEBUFFER_SIZE, 0);
    EXPECT_EQ(FRAMEBUFFER_TEXTURE, 0u);
    EXPECT_EQ(SHADOW_INFINITY, 0.0f);
    EXPECT_EQ(CAM_POSITION.X, 0.0f);
    EXPECT_EQ(CAM_TARGET.Z, 0.0f);
    RENDER_UNIT_INIT();
    EXPECT_EQ(SCENE_SCALE, 1.0f);
    EXPECT_EQ(FLARE_POINT_SIZE, 5);
    EXPECT_TRUE(ANISOTROPIC_FILTERING);
}

// The clear colour must come before glClear, which uses the colour current at that moment. The
// stencil buffer gets a call of its own, and the exact comparison fails if the two clears are
// merged.
TEST(RenderUnit, ScreenClearIsTwoClears) {
    GLREC_BIND();
    SCREEN_CLEAR();
    EXPECT_EQ(GLREC.calls, (std::vector<std::string>{
                               C("glClearColor", 0, 0, 0, 0),
                               C("glClear", GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT),
                               C("glClear", GL_STENCIL_BUFFER_BIT),
                           }));
}

// The whole call sequence of one fully featured object pins the thirteen steps.
TEST(ObjectRender, FullSequence) {
    // Turns on nearly every feature of one object and compares the complete log, so an added,
    // dropped or moved call fails here. The Cases test below checks single features with looser,
    // ordered searches.
    auto f = make();
    _KRV_OBJECT& o = f->obj[0];
    _KRV_MATERIAL& m = f->mat[1];
    // Material 1 instead of 0 shows that the object's own index is used: mat[0] has no texture, no
    // light and a tiling of 1.
    o.MATERIAL = 1;
    o.USEFOG = 1;
    o.FOGMODE = 1;
    // In the expected calls these three are density, start and end. All three are sent although
    // GL_EXP uses just the density.
    o.FOGPARAM = {0.5, 2, 8};
    o.FOGCOLOR = {0.1f, 0.2f, 0.3f, 0.4f};
    // POS is the pivot of the rotation: translate to it, rotate about X, Y and Z in turn, then
    // translate back by (-1, -2, -3). With no position keys there is no further translation.
    o.POS = {1, 2, 3};
    o.STATICROTATE = {10, 20, 30};
    o.BACKFACECULL = 1;
    o.NORMALS = o.TEXTURE = o.COLOR = 1;
    o.VERTEXNORMAL = f->norm;
    o.TEXCOORD = f->tc;
    o.CVERTEX = f->col;
    // Scroll per frame. At frame 500 this gives 0.01 x 500 = 5 and 0.02 x 500 = 10, which round to
    // exactly 5 and 10 as floats and so match the log's last-bit format.
    o.UVDELTA = {0.01f, 0.02f, 0};
    m.RECEIVELIGHT = 1;
    m.TEXTURED = 1;
    m.TEXTURE = 7;
    m.TEXTUREWRAP = 1;
    m.DIFFUSE = {0.5, 0.5, 0.5};
    m.SPECULAR = {1, 1, 1};
    m.SHINE = 20;
    // Tiling is the scale (2, 3, 1), issued before the scroll translation. OpenGL applies the
    // later call to the coordinates first, so a scroll of 5 in U shifts the tiled result by 2 x 5
    // = 10.
    m.UTILE = 2;
    m.VTILE = 3;
    // This alpha goes into the fourth value of glColor4f. The material colours keep an alpha of 1.
    m.CONSTANTALPHA = 0.5;
    // The recorder hands this 8 back for the anisotropy query, and the same 8 must turn up in the
    // glTexParameterf call. It has to follow make(), which empties the table.
    GLREC.floats[GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT] = {8};

    OBJECT_RENDER(f->scene, 0, 500);
    EXPECT_EQ(GLREC.calls, (std::vector<std::string>{
                               C("glEnable", GL_FOG),
                               C("glFogi", GL_FOG_MODE, GL_EXP),
                               C("glFogf", GL_FOG_DENSITY, 0.5),
                               C("glFogf", GL_FOG_START, 2.0),
                               C("glFogf", GL_FOG_END, 8.0),
                               CV("glFogfv", {GL_FOG_COLOR}, {0.1, 0.2, 0.3, 0.4}),
                               C("glMatrixMode", GL_MODELVIEW),
                               C("glPushMatrix"),
                               C("glTranslatef", 1.0, 2.0, 3.0),
                               C("glRotatef", 10.0, 1.0, 0.0, 0.0),
                               C("glRotatef", 20.0, 0.0, 1.0, 0.0),
                               C("glRotatef", 30.0, 0.0, 0.0, 1.0),
                               C("glTranslatef", -1.0, -2.0, -3.0),
                               C("glEnable", GL_CULL_FACE),
                               C("glCullFace", GL_BACK),
                               C("glEnable", GL_LIGHTING),
                               C("glEnable", GL_TEXTURE_2D),
                               C("glBindTexture", GL_TEXTURE_2D, 7),
                               C("glGetFloatv", GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT),
                               C("glTexParameterf", GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, 8.0),
                               C("glTexParameteri", GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE),
                               C("glTexParameteri", GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE),
                               CV("glMaterialfv", {GL_FRONT_AND_BACK, GL_AMBIENT}, {0.25, 0.5, 0.75, 1}),
                               CV("glMaterialfv", {GL_FRONT_AND_BACK, GL_DIFFUSE}, {0.5, 0.5, 0.5, 1}),
                               CV("glMaterialfv", {GL_FRONT_AND_BACK, GL_SPECULAR}, {1, 1, 1, 1}),
                               C("glShadeModel", GL_SMOOTH),
                               C("glMateriali", GL_FRONT_AND_BACK, GL_SHININESS, 20),
                               C("glMatrixMode", GL_TEXTURE),
                               C("glLoadIdentity"),
                               C("glScalef", 2.0, 3.0, 1.0),
                               C("glTranslatef", 5.0, 10.0, 0.0),
                               C("glEnableClientState", GL_VERTEX_ARRAY),
                               C("glVertexPointer", 3, GL_FLOAT, 12, (void*)0),
                               C("glEnableClientState", GL_NORMAL_ARRAY),
                               C("glNormalPointer", GL_FLOAT, 12, (void*)0),
                               C("glEnableClientState", GL_TEXTURE_COORD_ARRAY),
                               C("glTexCoordPointer", 2, GL_FLOAT, 8, (void*)0),
                               C("glEnableClientState", GL_COLOR_ARRAY),
                               C("glColorPointer", 3, GL_FLOAT, 12, (void*)0),
                               C("glColor4f", 0.25, 0.5, 0.75, 0.5),
                               C("glDrawElements", GL_TRIANGLES, 3, GL_UNSIGNED_INT, (void*)0),
                               C("glDisableClientState", GL_VERTEX_ARRAY),
                               C("glDisableClientState", GL_NORMAL_ARRAY),
                               C("glDisableClientState", GL_TEXTURE_COORD_ARRAY),
                               C("glDisableClientState", GL_COLOR_ARRAY),
                               C("glMatrixMode", GL_MODELVIEW),
                               C("glPopMatrix"),
                               C("glDisable", GL_FOG),
                           }));
    // The log shows a pointer as (void*)0 whatever its address, so the calls above can't tell
    // which index array was passed. last_pointer keeps the real one, here that of glDrawElements,
    // the last call to take a pointer.
    EXPECT_EQ(GLREC.last_pointer, (const void*)f->face);
}

// One row of the table below. SETUP alters a fresh fixture, FRAME is the time passed to
// OBJECT_RENDER, and the two lists are matched against the log of that single call.
struct ObjectCase {
    const char* name;
    std::function<void(Fixture&)> setup;
    float frame;
    std::vector<std::string> want;     // present, in this order
    std::vector<std::string> absent;   // never issued
};

TEST(ObjectRender, Cases) {
    // Three indices are one triangle. The face list is drawn with 32-bit indices and the strip
    // with 16-bit ones, so the type has to change together with the array.
    const std::string draw_faces = C("glDrawElements", GL_TRIANGLES, 3, GL_UNSIGNED_INT, (void*)0);
    const std::string draw_strip = C("glDrawElements", GL_TRIANGLE_STRIP, 3, GL_UNSIGNED_SHORT, (void*)0);
    // An object without fog begins and ends with fog_off, while a fogged one begins with fog_on. A
    // plain search for fog_off therefore says nothing about which end it came from.
    const std::string fog_on = C("glEnable", GL_FOG), fog_off = C("glDisable", GL_FOG);
    const std::string pop = C("glPopMatrix");
    const ObjectCase cases[] = {
        {"fog linear", [](Fixture& f) { f.obj[0].USEFOG = 1; }, 0,
         {fog_on, C("glFogi", GL_FOG_MODE, GL_LINEAR), draw_faces, fog_off}, {}},
        {"fog exp2", [](Fixture& f) { f.obj[0].USEFOG = 1, f.obj[0].FOGMODE = 2; }, 0,
         {fog_on, C("glFogi", GL_FOG_MODE, GL_EXP2), C("glFogf", GL_FOG_DENSITY, 0.0)}, {}},
        {"fog mode 3 keeps the mode", [](Fixture& f) { f.obj[0].USEFOG = 1, f.obj[0].FOGMODE = 3; }, 0,
         {fog_on, C("glFogf", GL_FOG_DENSITY, 0.0)},
         {C("glFogi", GL_FOG_MODE, GL_LINEAR), C("glFogi", GL_FOG_MODE, GL_EXP), C("glFogi", GL_FOG_MODE, GL_EXP2)}},
        {"no fog", [](Fixture&) {}, 0, {fog_off, C("glMatrixMode", GL_MODELVIEW), draw_faces, pop, fog_off}, {fog_on}},
        {"track offset before the pivot",
         [](Fixture& f) {
             // Frame 2.5 is a quarter of the way to the key at frame 10, so the offset is a
             // quarter of (10, 20, 30), or (2.5, 5, 7.5). It must be issued ahead of the pivot
             // translation to (1, 1, 1).
             f.obj[0].POSKEYS = 2, f.obj[0].POSITION = f.track, f.obj[0].POS = {1, 1, 1};
             f.obj[0].STATICROTATE = {0, 0, 90};
         },
         2.5f,
         {C("glPushMatrix"), C("glTranslatef", 2.5, 5.0, 7.5), C("glTranslatef", 1.0, 1.0, 1.0),
          C("glRotatef", 0.0, 1.0, 0.0, 0.0), C("glRotatef", 0.0, 0.0, 1.0, 0.0), C("glRotatef", 90.0, 0.0, 0.0, 1.0),
          C("glTranslatef", -1.0, -1.0, -1.0), draw_faces},
         {}},
        {"LOD 1 exactly at the distance", [](Fixture& f) { f.obj[0].LOD = 1, f.scene.DRAWDISTANCE = 10; }, 0,
         {draw_faces}, {}},
        {"LOD 1 a hair farther: fog still switched",
         [](Fixture& f) { f.obj[0].LOD = 1, f.scene.DRAWDISTANCE = 9.9999f, f.obj[0].USEFOG = 1; }, 0,
         {fog_on, C("glPushMatrix"), C("glMatrixMode", GL_MODELVIEW), pop, fog_off},
         {draw_faces, C("glDisable", GL_CULL_FACE)}},
        {"LOD 1 measured to POS, not to the track offset",
         [](Fixture& f) {
             // POS is the origin, exactly 10 from the eye, so the object is drawn. Measured to the
             // track's position (10, 20, 30) the distance would be about 43.6 and it would be left
             // out.
             f.obj[0].LOD = 1, f.scene.DRAWDISTANCE = 10;
             f.obj[0].POSKEYS = 2, f.obj[0].POSITION = f.track;
         },
         10, {C("glTranslatef", 10.0, 20.0, 30.0), draw_faces}, {}},
        {"LOD 2 never drawn", [](Fixture& f) { f.obj[0].LOD = 2; }, 0, {pop, fog_off}, {draw_faces}},
        {"no culling, unlit, untextured coordinates ignored",
         [](Fixture& f) { f.obj[0].TEXTURE = 1, f.obj[0].TEXCOORD = f.tc; }, 0,
         {C("glDisable", GL_CULL_FACE), C("glDisable", GL_LIGHTING), C("glDisable", GL_TEXTURE_2D), draw_faces},
         {C("glEnableClientState", GL_TEXTURE_COORD_ARRAY), C("glBindTexture", GL_TEXTURE_2D, 0)}},
        {"wrap 0 and 2 repeat, anisotropy off",
         [](Fixture& f) {
             // This is a global of the render unit, not part of the fixture, so it is set here,
             // after make() has run RENDER_UNIT_INIT, which leaves filtering on.
             ANISOTROPIC_FILTERING = false;
             f.mat[0].TEXTURED = 1, f.mat[0].TEXTUREWRAP = 2, f.mat[0].TEXTURE = 3;
         },
         0,
         {C("glEnable", GL_TEXTURE_2D), C("glBindTexture", GL_TEXTURE_2D, 3),
          C("glTexParameteri", GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT),
          C("glTexParameteri", GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT)},
         {C("glGetFloatv", GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT)}},
        {"no flags: vertex array only", [](Fixture&) {}, 0,
         {C("glEnableClientState", GL_VERTEX_ARRAY), draw_faces, C("glDisableClientState", GL_VERTEX_ARRAY)},
         {C("glEnableClientState", GL_NORMAL_ARRAY), C("glEnableClientState", GL_COLOR_ARRAY),
          C("glEnableClientState", GL_TEXTURE_COORD_ARRAY)}},
        {"strip", [](Fixture& f) { f.obj[0].RENDERMODE = 1; }, 0, {draw_strip}, {draw_faces}},
        {"render mode 2 is the face list", [](Fixture& f) { f.obj[0].RENDERMODE = 2; }, 0, {draw_faces}, {draw_strip}},
        {"scroll at frame 0", [](Fixture& f) { f.obj[0].UVDELTA = {0.01f, 0, 0}; }, 0,
         {C("glScalef", 1.0, 1.0, 1.0), C("glTranslatef", 0.0, 0.0, 0.0)}, {}},
        {"environment pass adds",
         [](Fixture& f) {
             f.mat[0].ENVMAP = 1, f.mat[0].ENVTEXTURE = 9, f.mat[0].ENVMAPCOLOR = {1, 0.5, 0.25};
             f.mat[0].ENVMAPALPHA = 0.75;
             // Sphere mapping derives its coordinates from normals, so both passes need that
             // array. The colour array belongs to the first pass alone: while enabled, it would
             // override the environment colour set by glColor4f.
             f.obj[0].NORMALS = 1, f.obj[0].VERTEXNORMAL = f.norm, f.obj[0].COLOR = 1, f.obj[0].CVERTEX = f.col;
             // Strip mode shows that the second pass repeats the object's own kind of draw call
             // instead of falling back to the face list.
             f.obj[0].RENDERMODE = 1;
         },
         0,
         {draw_strip, C("glDisableClientState", GL_COLOR_ARRAY), C("glEnable", GL_TEXTURE_2D),
          C("glBindTexture", GL_TEXTURE_2D, 9), C("glEnable", GL_TEXTURE_GEN_S), C("glEnable", GL_TEXTURE_GEN_T),
          C("glTexGeni", GL_S, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP),
          C("glTexGeni", GL_T, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP), C("glDepthFunc", GL_EQUAL),
          C("glEnable", GL_BLEND), C("glBlendFunc", GL_ONE, GL_ONE), C("glColor4f", 1.0, 0.5, 0.25, 0.75),
          C("glEnableClientState", GL_VERTEX_ARRAY), C("glVertexPointer", 3, GL_FLOAT, 12, (void*)0),
          C("glEnableClientState", GL_NORMAL_ARRAY), C("glNormalPointer", GL_FLOAT, 12, (void*)0), draw_strip,
          C("glDisableClientState", GL_VERTEX_ARRAY), C("glDisableClientState", GL_NORMAL_ARRAY),
          C("glDepthFunc", GL_LEQUAL), C("glDisable", GL_TEXTURE_GEN_S), C("glDisable", GL_TEXTURE_GEN_T),
          C("glDisable", GL_BLEND), C("glMatrixMode", GL_MODELVIEW), pop, fog_off},
         {}},
        {"environment pass blends by alpha", [](Fixture& f) { f.mat[0].ENVMAP = 1, f.mat[0].ENVMODE = 1; }, 0,
         {draw_faces, C("glBlendFunc", GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA), draw_faces}, {}},
    };
    for (const ObjectCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own fixture and log, so rows can be added or reordered without
        // affecting one another.
        auto f = make();
        c.setup(*f);
        OBJECT_RENDER(f->scene, 0, c.frame);
        EXPECT_TRUE(in_order(c.want));
        // Searches the complete log from its start, so an unwanted call is caught wherever it was
        // made.
        for (const std::string& a : c.absent) EXPECT_EQ(GLREC.find(a), -1) << a;
        // Every call that passed the bound ends in the modelview with fog off.
        ASSERT_GE(GLREC.calls.size(), 3u);
        // Counted from the end: the third last call selects the modelview, ahead of the
        // glPopMatrix that must act on that stack, and the last turns fog off. The size check
        // above keeps these indices inside the log.
        EXPECT_EQ(GLREC.calls.end()[-3], C("glMatrixMode", GL_MODELVIEW));
        EXPECT_EQ(GLREC.calls.end()[-1], fog_off);
    }
}

TEST(ObjectRender, EnvironmentPassDrawsTwice) {
    auto f = make();
    f->mat[0].ENVMAP = 1;
    OBJECT_RENDER(f->scene, 0, 0);
    // One draw for the object and one for the environment. With no optional flags set, each pass
    // enables just the vertex array, which makes the two glEnableClientState calls checked next.
    EXPECT_EQ(GLREC.named("glDrawElements").size(), 2u);
    // The environment pass sets no texture-coordinate or colour array of its own.
    EXPECT_EQ(GLREC.named("glEnableClientState").size(), 2u);
}

// Objects past the end, before the start, or whose data cannot be read.
TEST(ObjectRender, BadDataIsNeverDrawn) {
    {
        // An index outside the scene, or a scene without objects, returns before any GL call. The
        // three calls share one log, so a single check for emptiness covers them.
        auto f = make();
        // obj[1] exists and is fully set up, so only the comparison with OBJECTS can stop it from
        // being drawn.
        OBJECT_RENDER(f->scene, 1, 0);  // OBJNUM = OBJECTS
        OBJECT_RENDER(f->scene, -1, 0);
        f->scene.OBJ = nullptr;
        OBJECT_RENDER(f->scene, 0, 0);
        EXPECT_TRUE(GLREC.calls.empty());
    }
    // Each entry spoils one thing in an object that would otherwise be drawn. For the large face
    // count, 0x40000000 x 3 is 3221225472, beyond the 2147483647 a signed 32-bit index count can
    // hold. The last entry needs TEXTURED as well, because coordinates of an untextured material
    // are ignored.
    const std::function<void(Fixture&)> bad[] = {
        [](Fixture& f) { f.obj[0].BROKEN = 1; },
        [](Fixture& f) { f.obj[0].MATERIAL = 2; },  // = MATERIALS
        [](Fixture& f) { f.obj[0].MATERIAL = -1; },
        [](Fixture& f) { f.scene.MATERIAL = nullptr; },
        [](Fixture& f) { f.obj[0].FACE = nullptr; },
        [](Fixture& f) { f.obj[0].FACES = -1; },
        [](Fixture& f) { f.obj[0].FACES = 0x40000000; },  // x 3 leaves the count's range
        [](Fixture& f) { f.obj[0].RENDERMODE = 1, f.obj[0].STRIP = nullptr; },
        [](Fixture& f) { f.obj[0].NORMALS = 1; },  // flag without its array
        [](Fixture& f) { f.obj[0].COLOR = 1; },
        [](Fixture& f) { f.obj[0].TEXTURE = 1, f.mat[0].TEXTURED = 1; },
    };
    for (size_t i = 0; i < std::size(bad); i++) {
        SCOPED_TRACE(i);
        auto f = make();
        // With fog on, the log shows that the fog switching at both ends still happens for an
        // object that is not drawn.
        f->obj[0].USEFOG = 1;
        bad[i](*f);
        OBJECT_RENDER(f->scene, 0, 0);
        // The not-drawn path: fog switched, matrix pushed and popped, fog off.
        EXPECT_TRUE(in_order({C("glEnable", GL_FOG), C("glPushMatrix"), C("glPopMatrix"), C("glDisable", GL_FOG)}));
        // Beyond the missing draw, no array may be enabled and no material set, so the data is
        // judged before that state is touched.
        EXPECT_TRUE(GLREC.named("glDrawElements").empty());
        EXPECT_TRUE(GLREC.named("glEnableClientState").empty());
        EXPECT_TRUE(GLREC.named("glMaterialfv").empty());
    }
}

// Object and scene drawing variants, camera set-ups and editing by name, against
// the recording GL table.
#include <gtest/gtest.h>

#include <memory>

#include "korvlib/platform.h"
#include "korvlib/qgl.h"
#include "korvlib/render.h"
#include "korvlib/spline.h"
#include "tests/support/glrec.h"
#include "tests/support/scenes.h"

namespace {

using Calls = std::vector<std::string>;
// Sizes both OBJ and MATERIAL in the fixture and bounds the search in drawn_order, so it is also
// the first material index that is out of range.
constexpr int kObjects = 3;

// A camera at (0, -10, 0) looking at the origin; objects share a one-triangle
// mesh and are told apart by POS.X; object I has material I.
struct Fixture {
    // The constructor stores pointers to the arrays below in this member, so a Fixture must stay
    // at one address; make() hands it out on the heap.
    _KRV_SCENE scene{};
    _KRV_OBJECT obj[kObjects]{};
    _KRV_MATERIAL mat[kObjects]{};
    _KRV_VECTOR vert[3] = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}};
    _KRV_VECTOR norm[3] = {{0, -1, 0}, {0, -1, 0}, {0, -1, 0}};
    _KRV_TEXTCOORD tc[3] = {{0, 0}, {1, 0}, {0, 1}};
    _KRV_RGB col[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    _KRV_FACE face[1] = {{0, 1, 2}};
    uint16_t strip[3] = {0, 1, 2};
    // Each key is a frame followed by X, Y, Z. Frame 5 lies halfway between the keys at 0 and 10,
    // which gives the (5, 10, 15) seen in the logs.
    _KRV_KEYVECTOR track[2] = {{0, 0, 0, 0}, {10, 10, 20, 30}};
    // Both keys hold the same point, as do those of camtar, so at frame 50 the camera still stands
    // at (0, -10, 0) and looks at the origin.
    _KRV_KEYVECTOR campos[2] = {{0, 0, -10, 0}, {100, 0, -10, 0}};
    _KRV_KEYVECTOR camtar[2] = {{0, 0, 0, 0}, {100, 0, 0, 0}};
    _KRV_VECTOR posease[2], tarease[2];

    Fixture() {
        TEST_CAMERA(scene, campos, camtar, posease, tarease);
        // Only object 0 counts at first, though all three entries are filled below. Tests that
        // need more raise this, and index 1 serves as an index past the end.
        scene.OBJECTS = 1;
        scene.MATERIALS = kObjects;
        scene.OBJ = obj;
        scene.MATERIAL = mat;
        scene.DRAWDISTANCE = 100;
        // Halves a receiver's lit colours: diffuse (0.5, 0.25, 1) is logged as (0.25, 0.125, 0.5)
        // and specular (1, 1, 0.5) as (0.5, 0.5, 0.25).
        scene.SHADOWVALUE = 0.5f;
        for (int i = 0; i < kObjects; i++) {
            _KRV_OBJECT& o = obj[i];
            o.VISIBLE = 1;
            o.VERTICES = 3;
            o.FACES = 1;
            o.STRIPLENGTH = 3;
            // The geometry is shared, so a test breaks a single object by changing that object's
            // pointers or counts, never the array contents.
            o.VERTEX = vert;
            o.FACE = face;
            o.STRIP = strip;
            o.MATERIAL = i;
            o.POS = {(float)i, 0, 0};
            // A tiling of 1 still logs a glScalef for each textured-path draw, which the mirror
            // test relies on when it counts calls.
            mat[i].UTILE = mat[i].VTILE = 1;
            // Ambient, diffuse and specular all differ, so a logged colour shows which of the
            // three a routine picked.
            mat[i].AMBIENT = {0.25, 0.5, 0.75};
            mat[i].DIFFUSE = {0.5, 0.25, 1};
            mat[i].SPECULAR = {1, 1, 0.5};
            mat[i].CONSTANTALPHA = 1;
        }
    }
    // Every feature of the object steps on object 0.
    void full_object() {
        _KRV_OBJECT& o = obj[0];
        _KRV_MATERIAL& m = mat[0];
        // Replaces the POS.X marker, so drawn_order no longer recognises object 0 after this call.
        // The pivot shows up as a translation by (1, 2, 3) before the rotations and by (-1, -2,
        // -3) after them.
        o.POS = {1, 2, 3};
        o.STATICROTATE = {10, 20, 30};
        o.POSKEYS = 2;
        o.POSITION = track;
        o.BACKFACECULL = 1;
        o.NORMALS = o.TEXTURE = o.COLOR = 1;
        o.VERTEXNORMAL = norm;
        o.TEXCOORD = tc;
        o.CVERTEX = col;
        // Scroll and fog are switched on so that a routine which must leave them out is seen to do
        // so, rather than having nothing to leave out.
        o.UVDELTA = {0.01f, 0.02f, 0};
        o.USEFOG = 1;
        m.RECEIVELIGHT = m.TEXTURED = 1;
        m.TEXTURE = 7;
        m.TEXTUREWRAP = 1;
        m.SHINE = 20;
        m.UTILE = 2;
        m.VTILE = 3;
        // Reaches the log as the alpha of glColor4f only; the glMaterialfv colours keep an alpha
        // of 1.
        m.CONSTANTALPHA = 0.5;
        m.ENVMAP = m.ENVMODE = 1;
        m.ENVTEXTURE = 9;
        m.ENVMAPCOLOR = {1, 1, 1};
    }
};

// Filled by count_message and reset by make(), not by GLREC.clear(), so the count runs on through
// a test that clears the log halfway.
int messages = 0;
std::string last_message;
void count_message(const s255& m) {
    messages++;
    last_message = S_STR(m);
}

// Starts each test, and each case of a table, from known state. The camera, the recorder and the
// message hook are globals that outlive a fixture, so a loop that reused them without this call
// would carry one case into the next.
std::unique_ptr<Fixture> make() {
    RENDER_UNIT_INIT();
    CAM_POSITION = {0, -10, 0};
    CAM_TARGET = {0, 0, 0};
    GLREC_BIND();
    // Drops the answers left by an earlier test, then offers an anisotropy limit of 8, so a
    // missing anisotropy call is the routine's own choice and not a lack of support.
    GLREC.floats.clear();
    GLREC.floats[GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT] = {8};
    messages = 0;
    PLATFORM_MESSAGE_HOOK = count_message;
    return std::make_unique<Fixture>();
}

::testing::AssertionResult in_order(const Calls& want, size_t from = 0) {
    // Each search starts just after the previous match, so gaps are allowed but one logged call
    // cannot satisfy two entries. Wanting A, B in the log B, A, B matches positions 1 and 2. Extra
    // calls go unnoticed, which is why callers add counts.
    size_t at = from;
    for (const std::string& w : want) {
        int i = GLREC.find(w, at);
        if (i < 0) return ::testing::AssertionFailure() << "missing (in order): " << w;
        at = (size_t)i + 1;
    }
    return ::testing::AssertionSuccess();
}

// Counts calls of one GL function whatever their arguments.
size_t count(const std::string& name) { return GLREC.named(name).size(); }

// Catches a whole family of functions, such as every call whose name starts with glFog. Enabling
// GL_FOG is logged under glEnable and has to be looked for separately.
bool has_prefix(const std::string& prefix) {
    for (const std::string& c : GLREC.calls)
        if (c.compare(0, prefix.size(), prefix) == 0) return true;
    return false;
}

// Objects drawn by OBJECT_RENDER, in order, by the pivot translation after the push.
std::vector<int> drawn_order() {
    std::vector<int> order;
    // Written as i + 1 < size() because size() - 1 would wrap round on an empty log. Only a
    // translation right after the push counts: an object with a position track logs its track
    // offset there instead, and an outline has no pivot step, so neither is listed unless its
    // offset happens to equal (k, 0, 0).
    for (size_t i = 0; i + 1 < GLREC.calls.size(); i++)
        if (GLREC.calls[i] == C("glPushMatrix"))
            for (int k = 0; k < kObjects; k++)
                if (GLREC.calls[i + 1] == C("glTranslatef", (double)k, 0.0, 0.0)) order.push_back(k);
    return order;
}

// The expected logs therefore check counts, types and strides, but not which array a routine
// handed over.
const void* const kPtr = nullptr;  // any pointer logs as "p"
// White is set after both the look-at and the lights, whichever comes first, and before the first
// outline, so it marks the end of the set-up.
const Calls kCameraEnd = {C("glColor3f", 1.0, 1.0, 1.0)};
// The two texts differ only in the case of the first word, which tells the message of the
// selection and shadowed scene routines from that of the camera set-up.
const std::string kUpper = "KORVANE: Scene not renderable without camera animation target and position track";
const std::string kMixed = "Korvane: Scene not renderable without camera animation target and position track";

}  // namespace

// A shadow receiver: no fog, no anisotropy, no scroll; diffuse and specular
// scaled, the diffuse current colour, no colour array, an additive environment
// pass in that colour.
TEST(ObjectRenderShadowed, ReceiverSequence) {
    auto f = make();
    f->full_object();
    // Turns on the receiver path; without it the diffuse and specular would not be scaled and the
    // colour array would be used.
    f->obj[0].RECEIVESHADOW = 1;
    OBJECT_RENDER_SHADOWED(f->scene, 0, 5);
    // Compares the whole log, so one extra, missing or moved call fails. The environment pass
    // draws the same triangle again under GL_EQUAL, which touches only the pixels the first pass
    // left in front, and then puts GL_LEQUAL back. It needs normals but no texture coordinates, as
    // the sphere map generates them.
    EXPECT_EQ(GLREC.calls, (Calls{
                               C("glMatrixMode", GL_MODELVIEW),
                               C("glPushMatrix"),
                               C("glTranslatef", 5.0, 10.0, 15.0),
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
                               C("glTexParameteri", GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE),
                               C("glTexParameteri", GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE),
                               CV("glMaterialfv", {GL_FRONT_AND_BACK, GL_AMBIENT}, {0.25, 0.5, 0.75, 1}),
                               CV("glMaterialfv", {GL_FRONT_AND_BACK, GL_DIFFUSE}, {0.25, 0.125, 0.5, 1}),
                               CV("glMaterialfv", {GL_FRONT_AND_BACK, GL_SPECULAR}, {0.5, 0.5, 0.25, 1}),
                               C("glShadeModel", GL_SMOOTH),
                               C("glMateriali", GL_FRONT_AND_BACK, GL_SHININESS, 20),
                               C("glMatrixMode", GL_TEXTURE),
                               C("glLoadIdentity"),
                               C("glScalef", 2.0, 3.0, 1.0),
                               C("glEnableClientState", GL_VERTEX_ARRAY),
                               C("glVertexPointer", 3, GL_FLOAT, 12, kPtr),
                               C("glEnableClientState", GL_NORMAL_ARRAY),
                               C("glNormalPointer", GL_FLOAT, 12, kPtr),
                               C("glEnableClientState", GL_TEXTURE_COORD_ARRAY),
                               C("glTexCoordPointer", 2, GL_FLOAT, 8, kPtr),
                               C("glColor4f", 0.5, 0.25, 1.0, 0.5),
                               C("glDrawElements", GL_TRIANGLES, 3, GL_UNSIGNED_INT, kPtr),
                               C("glDisableClientState", GL_VERTEX_ARRAY),
                               C("glDisableClientState", GL_NORMAL_ARRAY),
                               C("glDisableClientState", GL_TEXTURE_COORD_ARRAY),
                               C("glEnable", GL_TEXTURE_2D),
                               C("glBindTexture", GL_TEXTURE_2D, 9),
                               C("glEnable", GL_TEXTURE_GEN_S),
                               C("glEnable", GL_TEXTURE_GEN_T),
                               C("glTexGeni", GL_S, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP),
                               C("glTexGeni", GL_T, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP),
                               C("glDepthFunc", GL_EQUAL),
                               C("glEnable", GL_BLEND),
                               C("glBlendFunc", GL_ONE, GL_ONE),
                               C("glEnableClientState", GL_VERTEX_ARRAY),
                               C("glVertexPointer", 3, GL_FLOAT, 12, kPtr),
                               C("glEnableClientState", GL_NORMAL_ARRAY),
                               C("glNormalPointer", GL_FLOAT, 12, kPtr),
                               C("glDrawElements", GL_TRIANGLES, 3, GL_UNSIGNED_INT, kPtr),
                               C("glDisableClientState", GL_VERTEX_ARRAY),
                               C("glDisableClientState", GL_NORMAL_ARRAY),
                               C("glDepthFunc", GL_LEQUAL),
                               C("glDisable", GL_TEXTURE_GEN_S),
                               C("glDisable", GL_TEXTURE_GEN_T),
                               C("glDisable", GL_BLEND),
                               C("glMatrixMode", GL_MODELVIEW),
                               C("glPopMatrix"),
                           }));
}

// One row per mix of receiver flag and shadow value. The current colour and the use of the colour
// array follow from the flag alone, not from the value.
struct ShadedCase {
    const char* name;
    bool receive;
    float shadow;
    Calls want;  // material colours, then the current colour
    bool colour_array;
};

// The shadow value multiplies a receiver's diffuse and specular: 0 turns both black, 1 leaves them
// as they are. Ambient is untouched, and an object that receives no shadow keeps its full colours
// even at 0.
TEST(ObjectRenderShadowed, MaterialByShadowValue) {
    const auto amb = CV("glMaterialfv", {GL_FRONT_AND_BACK, GL_AMBIENT}, {0.25, 0.5, 0.75, 1});
    const auto dif = CV("glMaterialfv", {GL_FRONT_AND_BACK, GL_DIFFUSE}, {0.5, 0.25, 1, 1});
    const auto spe = CV("glMaterialfv", {GL_FRONT_AND_BACK, GL_SPECULAR}, {1, 1, 0.5, 1});
    const auto black_dif = CV("glMaterialfv", {GL_FRONT_AND_BACK, GL_DIFFUSE}, {0, 0, 0, 1});
    const auto black_spe = CV("glMaterialfv", {GL_FRONT_AND_BACK, GL_SPECULAR}, {0, 0, 0, 1});
    // A receiver's current colour is the unscaled diffuse, even in full shadow; other objects use
    // the ambient colour.
    const auto diffuse_colour = C("glColor4f", 0.5, 0.25, 1.0, 1.0);
    const auto ambient_colour = C("glColor4f", 0.25, 0.5, 0.75, 1.0);
    const std::vector<ShadedCase> cases = {
        {"receiver in full shadow", true, 0, {amb, black_dif, black_spe, diffuse_colour}, false},
        {"receiver without shadow", true, 1, {amb, dif, spe, diffuse_colour}, false},
        {"no receiver ignores the value", false, 0, {amb, dif, spe, ambient_colour}, true},
    };
    for (const ShadedCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto f = make();
        f->obj[0].RECEIVESHADOW = c.receive;
        // Every case has vertex colours to offer, so a colour array missing from the log is due to
        // the receiver path.
        f->obj[0].COLOR = 1;
        f->obj[0].CVERTEX = f->col;
        f->scene.SHADOWVALUE = c.shadow;
        OBJECT_RENDER_SHADOWED(f->scene, 0, 5);
        EXPECT_TRUE(in_order(c.want));
        // in_order would accept further material or colour calls between the wanted ones; the
        // exact counts rule them out.
        EXPECT_EQ(count("glMaterialfv"), 3u);
        EXPECT_EQ(count("glColor4f"), 1u);
        EXPECT_EQ(GLREC.find(C("glEnableClientState", GL_COLOR_ARRAY)) >= 0, c.colour_array);
        EXPECT_EQ(GLREC.find(C("glDisableClientState", GL_COLOR_ARRAY)) >= 0, c.colour_array);
    }
}

// The environment pass of a non-receiver blends additively whatever ENVMODE
// says and keeps the ambient colour current.
TEST(ObjectRenderShadowed, EnvironmentPassIgnoresEnvMode) {
    auto f = make();
    f->mat[0].ENVMAP = f->mat[0].ENVMODE = 1;
    // Red appears nowhere in the expected calls. Together with the single glColor4f below, this
    // shows that the pass takes no colour from the material's environment settings.
    f->mat[0].ENVMAPCOLOR = {1, 0, 0};
    OBJECT_RENDER_SHADOWED(f->scene, 0, 5);
    EXPECT_TRUE(in_order({C("glColor4f", 0.25, 0.5, 0.75, 1.0), C("glDepthFunc", GL_EQUAL),
                          C("glBlendFunc", GL_ONE, GL_ONE), C("glDepthFunc", GL_LEQUAL)}));
    EXPECT_EQ(count("glColor4f"), 1u);
    EXPECT_EQ(count("glBlendFunc"), 1u);
}

// A face (0, 1, 2) gives the segments 0-1, 1-2, 2-0, at the track offset alone:
// no rotation, no level of detail, the face list of a strip object.
TEST(ObjectRenderWireframe, Sequence) {
    auto f = make();
    f->full_object();
    // The strip mode, the level of detail and a camera 1000 units away, against a draw distance of
    // 100, would each change the result if the routine looked at them.
    f->obj[0].RENDERMODE = 1;
    f->obj[0].LOD = 1;
    CAM_POSITION = {1000, 0, 0};
    // Frame 5 gives the offset (5, 10, 15), and the last argument becomes the grey (0.5, 0.5,
    // 0.5). GL_LINES takes vertices in pairs, so three edges need six vertices and each corner
    // appears twice.
    OBJECT_RENDER_WIREFRAME(f->scene, 0, 5, 0.5f);
    EXPECT_EQ(GLREC.calls, (Calls{
                               C("glLineWidth", 2.0),
                               C("glDepthFunc", GL_LESS),
                               C("glMatrixMode", GL_MODELVIEW),
                               C("glPushMatrix"),
                               C("glTranslatef", 5.0, 10.0, 15.0),
                               C("glDisable", GL_CULL_FACE),
                               C("glDisable", GL_LIGHTING),
                               C("glDisable", GL_TEXTURE_2D),
                               C("glColor4f", 0.5, 0.5, 0.5, 1.0),
                               C("glBegin", GL_LINES),
                               C("glVertex3f", 0.0, 0.0, 0.0),
                               C("glVertex3f", 1.0, 0.0, 0.0),
                               C("glVertex3f", 1.0, 0.0, 0.0),
                               C("glVertex3f", 0.0, 0.0, 1.0),
                               C("glVertex3f", 0.0, 0.0, 1.0),
                               C("glVertex3f", 0.0, 0.0, 0.0),
                               C("glEnd"),
                               C("glMatrixMode", GL_MODELVIEW),
                               C("glPopMatrix"),
                           }));
}

// A drawable object without faces still issues the begin and end of its lines.
TEST(ObjectRenderWireframe, NoFacesGiveAnEmptyLineList) {
    auto f = make();
    f->full_object();
    // With a count of 0 the null list is never read, so the object still counts as drawable. A
    // null list with FACES left at 1 is a different case: BadDataIsNotDrawn expects no glBegin for
    // it.
    f->obj[0].FACES = 0;
    f->obj[0].FACE = nullptr;
    OBJECT_RENDER_WIREFRAME(f->scene, 0, 0, 1);
    const int begin = GLREC.find(C("glBegin", GL_LINES));
    // Stops the test here if glBegin is missing, since begin is used as an index on the next line.
    ASSERT_GE(begin, 0);
    EXPECT_EQ(GLREC.calls[(size_t)begin + 1], C("glEnd"));
    EXPECT_EQ(count("glVertex3f"), 0u);
}

// Black, unlit and untextured whatever the material, beyond the draw distance,
// at the track offset without rotation.
TEST(ObjectRenderFlat, Sequence) {
    auto f = make();
    f->full_object();
    // Unlike the wireframe, this routine honours the strip mode: the log has a GL_TRIANGLE_STRIP
    // of 3 short indices instead of a triangle list of ints.
    f->obj[0].RENDERMODE = 1;
    f->obj[0].LOD = 1;
    CAM_POSITION = {1000, 0, 0};
    OBJECT_RENDER_FLAT(f->scene, 0, 5);
    // The normal, texture and colour arrays are switched off before the draw although nothing here
    // switched them on, so arrays left enabled by an earlier draw cannot take part.
    EXPECT_EQ(GLREC.calls, (Calls{
                               C("glMatrixMode", GL_MODELVIEW),
                               C("glPushMatrix"),
                               C("glTranslatef", 5.0, 10.0, 15.0),
                               C("glEnable", GL_CULL_FACE),
                               C("glCullFace", GL_BACK),
                               C("glDisable", GL_LIGHTING),
                               C("glDisable", GL_TEXTURE_2D),
                               C("glDisableClientState", GL_NORMAL_ARRAY),
                               C("glDisableClientState", GL_TEXTURE_COORD_ARRAY),
                               C("glDisableClientState", GL_COLOR_ARRAY),
                               C("glEnableClientState", GL_VERTEX_ARRAY),
                               C("glVertexPointer", 3, GL_FLOAT, 12, kPtr),
                               C("glColor4f", 0.0, 0.0, 0.0, 1.0),
                               C("glDrawElements", GL_TRIANGLE_STRIP, 3, GL_UNSIGNED_SHORT, kPtr),
                               C("glDisableClientState", GL_VERTEX_ARRAY),
                               C("glMatrixMode", GL_MODELVIEW),
                               C("glPopMatrix"),
                           }));
}

struct BadCase {
    const char* name;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*spoil)(Fixture&);
    int objnum;
    // What each routine draws: shadowed, wireframe, flat.
    bool shadowed, wireframe, flat;
};

// Out of range, broken or with a material that cannot be read: the routines
// draw nothing they cannot read. The flat occluder reads no material.
TEST(ObjectVariants, BadDataIsNotDrawn) {
    // The results differ by what each routine reads. Only the shadowed draw needs the material.
    // The wireframe needs the face list even for a strip object, so a missing strip does not stop
    // it, while the other two need whichever index list the mode selects.
    const std::vector<BadCase> cases = {
        {"past the last object", [](Fixture&) {}, 1, false, false, false},
        {"broken arrays", [](Fixture& f) { f.obj[0].BROKEN = 1; }, 0, false, false, false},
        {"material out of range", [](Fixture& f) { f.obj[0].MATERIAL = kObjects; }, 0, false, true, true},
        {"no face list", [](Fixture& f) { f.obj[0].FACE = nullptr; }, 0, false, false, false},
        {"strip object without its strip", [](Fixture& f) { f.obj[0].RENDERMODE = 1, f.obj[0].STRIP = nullptr; },
         0, false, true, false},
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto f = make();
        c.spoil(*f);
        OBJECT_RENDER_SHADOWED(f->scene, c.objnum, 0);
        EXPECT_EQ(count("glDrawElements") > 0, c.shadowed);
        // Empties the log between routines so that each count belongs to one of them.
        GLREC.clear();
        OBJECT_RENDER_WIREFRAME(f->scene, c.objnum, 0, 1);
        EXPECT_EQ(count("glBegin") > 0, c.wireframe);
        // Index 1 lies past OBJECTS but inside the fixture's array, so a routine that skipped the
        // range check would draw a complete object. The wireframe sets its line width and depth
        // function before that check, hence exactly these two calls; the flat draw checks first
        // and logs nothing.
        if (c.objnum > 0) {
            EXPECT_EQ(GLREC.calls, (Calls{C("glLineWidth", 2.0), C("glDepthFunc", GL_LESS)}));
        }
        GLREC.clear();
        OBJECT_RENDER_FLAT(f->scene, c.objnum, 0);
        EXPECT_EQ(count("glDrawElements") > 0, c.flat);
        if (c.objnum > 0) {
            EXPECT_TRUE(GLREC.calls.empty());
        } else {
            // Whether the object is drawn or turned down, the matrix stack has to end at the depth
            // it started from.
            EXPECT_EQ(count("glPushMatrix"), count("glPopMatrix"));
        }
    }
}

// Outlines of the selected objects, the invisible one too, after the defaults
// and before the passes, which then set no depth function of their own.
TEST(SceneRenderSelection, OutlinesAndNoDepthFunctions) {
    auto f = make();
    f->scene.OBJECTS = 3;
    f->obj[0].SELECTED = 1;
    // Selected but invisible: the object gets its outline, yet must be absent from the solid draws
    // below.
    f->obj[0].VISIBLE = 0;
    f->obj[1].SELECTED = 0;
    // Depth modes that would show up as depth functions in the passes if this variant applied
    // them.
    f->mat[1].DEPTHMODE = 2;
    f->obj[2].SELECTED = 1;
    f->mat[2].DEPTHMODE = 1;
    SCENE_RENDER_SELECTION(f->scene, 50);
    EXPECT_EQ(messages, 0);
    EXPECT_TRUE(in_order({C("gluLookAt", 0.0, -10.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 1.0), C("glDisable", GL_LIGHT0 + 7),
                          kCameraEnd[0], C("glLineWidth", 2.0), C("glColor4f", 1.0, 1.0, 1.0, 1.0),
                          C("glLineWidth", 2.0), C("glColor4f", 1.0, 1.0, 1.0, 1.0), C("glDisable", GL_FOG)}));
    // One glBegin per outline, for objects 0 and 2. The solid draws use glDrawElements and add
    // none.
    EXPECT_EQ(count("glBegin"), 2u);
    EXPECT_EQ(drawn_order(), (std::vector<int>{1, 2}));
    // One GL_LESS per outline and nothing more, so the passes set no depth function.
    EXPECT_EQ(GLREC.named("glDepthFunc"), (Calls{C("glDepthFunc", GL_LESS), C("glDepthFunc", GL_LESS)}));
    const Calls tail(GLREC.calls.end() - 2, GLREC.calls.end());
    EXPECT_EQ(tail, (Calls{C("glDisable", GL_ALPHA_TEST), C("glDepthMask", GL_TRUE)}));

    // Nothing selected: no outline at all.
    f->obj[0].SELECTED = f->obj[2].SELECTED = 0;
    GLREC.clear();
    SCENE_RENDER_SELECTION(f->scene, 50);
    EXPECT_EQ(count("glLineWidth"), 0u);
    EXPECT_EQ(count("glDepthFunc"), 0u);
}

// Lights before the look-at, in the caller's modelview frame; objects drawn
// shadowed (no fog) with their depth functions; outlines as in the selection.
TEST(SceneRenderShadowed, LightsBeforeCameraAndShadowedObjects) {
    auto f = make();
    f->scene.OBJECTS = 2;
    f->scene.LIGHT[0].ENABLED = 1;
    f->scene.LIGHT[0].POS = {0, 0, 10};
    // Asks for fog so that its absence from the log means something.
    f->obj[0].USEFOG = 1;
    f->mat[0].DEPTHMODE = 1;
    f->obj[1].SELECTED = 1;
    SCENE_RENDER_SHADOWED(f->scene, 50);
    EXPECT_EQ(messages, 0);
    const int light = GLREC.find(CV("glLightfv", {GL_LIGHT0, GL_POSITION}, {0, 0, 10, 1}));
    const int look = GLREC.find(C("gluLookAt", 0.0, -10.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 1.0));
    ASSERT_GE(light, 0);
    ASSERT_GE(look, 0);
    // GL transforms a light position by the modelview matrix current at the time of the glLightfv
    // call. Placing the light after the look-at would move it into the camera's frame.
    EXPECT_LT(light, look);
    // This is the first switch to the modelview matrix in the whole log, with only glLoadIdentity
    // between it and the look-at, so the caller's matrix is still in place when the lights are
    // set.
    EXPECT_EQ(GLREC.find(C("glMatrixMode", GL_MODELVIEW)), look - 2);
    EXPECT_EQ(GLREC.calls[(size_t)look - 1], C("glLoadIdentity"));
    EXPECT_EQ(CAM_POSITION.Y, -10.0f);
    // The outline of object 1 accounts for one GL_LESS only. The second GL_LESS and the GL_LEQUAL
    // therefore come from the passes, unlike in the selection variant.
    EXPECT_TRUE(in_order({C("glScalef", 1.0, 1.0, 1.0), C("glEnable", GL_LIGHT0), C("glDisable", GL_LIGHT0 + 7),
                          C("gluLookAt", 0.0, -10.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 1.0), kCameraEnd[0],
                          C("glLineWidth", 2.0), C("glDepthFunc", GL_LESS), C("glDepthFunc", GL_LESS),
                          C("glDepthFunc", GL_LEQUAL), C("glPushMatrix")}));
    EXPECT_FALSE(has_prefix("glFog"));
    EXPECT_EQ(GLREC.find(C("glEnable", GL_FOG)), -1);
    EXPECT_EQ(GLREC.find(C("glDisable", GL_FOG)), -1);
    EXPECT_EQ(drawn_order(), (std::vector<int>{0, 1}));
}

// Without a camera track the scene variants report in upper case and draw nothing.
TEST(SceneRenderVariants, WithoutCameraTrack) {
    // Both routines share one signature, so the same checks run through a function pointer.
    for (auto render : {SCENE_RENDER_SELECTION, SCENE_RENDER_SHADOWED}) {
        auto f = make();
        // A selected object and an enabled light are there to be drawn, so the zero counts below
        // show that the routine gave up early. One missing track is enough; the position track is
        // still in place.
        f->obj[0].SELECTED = 1;
        f->scene.CAMTARGETKEYS = 0;
        f->scene.LIGHT[0].ENABLED = 1;
        render(f->scene, 50);
        EXPECT_EQ(messages, 1);
        EXPECT_EQ(last_message, kUpper);
        EXPECT_EQ(count("glDrawElements") + count("glBegin") + count("glLightfv") + count("gluLookAt"), 0u);
        // The closing state is restored even when nothing was drawn.
        EXPECT_EQ(GLREC.calls.back(), C("glDepthMask", GL_TRUE));
    }
}

// The eye and target come from the tracks at the given frame, and the look-at goes onto the
// projection matrix: no glMatrixMode follows the switch to GL_PROJECTION.
TEST(CameraSetup, PerspectiveScaleAndLookAtOnTheProjection) {
    auto f = make();
    // Chosen to differ from the tracks, so that reading these globals would change the look-at.
    // The checks below also show that they are left unchanged.
    CAM_POSITION = {7, 8, 9};
    CAM_TARGET = {1, 2, 3};
    CAMERA_SETUP(f->scene, 50);
    const Calls head = {
        C("glEnable", GL_DEPTH_TEST), C("glMatrixMode", GL_TEXTURE),    C("glLoadIdentity"),
        C("glMatrixMode", GL_MODELVIEW), C("glLoadIdentity"),            C("glMatrixMode", GL_PROJECTION),
        C("glLoadIdentity"),             TEST_PERSPECTIVE(),
        C("glScalef", 1e-5f, 1e-5f, 1e-5f),
    };
    Calls want = head;
    want.push_back(C("gluLookAt", 0.0, -10.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 1.0));
    EXPECT_EQ(GLREC.calls, want);
    EXPECT_EQ(messages, 0);
    EXPECT_EQ(CAM_POSITION.X, 7.0f);
    EXPECT_EQ(CAM_TARGET.Z, 3.0f);

    // The fixed camera checks the tracks all the same, then looks from the given eye.
    f->scene.CAMPOSKEYS = f->scene.CAMTARGETKEYS = 0;
    GLREC.clear();
    CAMERA_SETUP_FIXED(f->scene, {1, 2, 3}, {4, 5, 6});
    want = head;
    want.push_back(C("gluLookAt", 1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 0.0, 0.0, 1.0));
    EXPECT_EQ(GLREC.calls, want);
    // A missing track is reported but does not stop the fixed camera, whose full sequence is still
    // logged. The first call left the count at 0, so this message is its own.
    EXPECT_EQ(messages, 1);
    EXPECT_EQ(last_message, kMixed);
}

// Mirrored draw without the mirror object, the mirror object additively at
// frame 0, then the plain draw; no VISIBLE test and no pass states.
TEST(SceneRenderMirror, ThreeDrawsAroundTheMirror) {
    auto f = make();
    f->scene.OBJECTS = 3;
    // Still expected in both plain draws below, because this routine does not look at VISIBLE.
    f->obj[2].VISIBLE = 0;
    f->track[0] = {0, 0, 0, 5};  // frame 50 would give (10, 20, 30)
    f->obj[1].POSKEYS = 2;
    f->obj[1].POSITION = f->track;
    SCENE_RENDER_MIRROR(f->scene, 50, 1, 1, -1, 123, 1);
    EXPECT_EQ(messages, 0);
    const int scale = GLREC.find(C("glScalef", 1.0, 1.0, -1.0));
    ASSERT_GE(scale, 0);
    // A window of six calls, from four before the mirror scale to one after it. The scale is
    // applied to the projection matrix, and the mode then returns to modelview for the objects.
    EXPECT_EQ(Calls(GLREC.calls.begin() + scale - 4, GLREC.calls.begin() + scale + 2),
              (Calls{C("gluLookAt", 0.0, -10.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 1.0), C("glEnable", GL_DEPTH_TEST),
                     C("glDisable", GL_BLEND), C("glMatrixMode", GL_PROJECTION), C("glScalef", 1.0, 1.0, -1.0),
                     C("glMatrixMode", GL_MODELVIEW)}));
    // Objects 0 and 2 once mirrored and once plain. Mirror object 1 is drawn too, but its push is
    // followed by the track offset (0, 0, 5), so drawn_order passes over it.
    EXPECT_EQ(drawn_order(), (std::vector<int>{0, 2, 0, 2}));
    // The mirror object between the second flip and the blend switch-off, at frame 0.
    EXPECT_TRUE(in_order({C("glMatrixMode", GL_PROJECTION), C("glScalef", 1.0, 1.0, -1.0), C("glMatrixMode", GL_MODELVIEW),
                          C("glEnable", GL_BLEND), C("glBlendFunc", GL_ONE, GL_ONE), C("glPushMatrix"),
                          C("glTranslatef", 0.0, 0.0, 5.0), C("glTranslatef", 1.0, 0.0, 0.0), C("glPopMatrix"),
                          C("glDisable", GL_FOG), C("glDisable", GL_BLEND)},
                         (size_t)scale + 1));
    // That is 1 + 2 + 5 = 8: two mirrored objects, the mirror itself and two plain ones make the
    // five draws. The second flip cancels the first, as -1 times -1 is 1.
    EXPECT_EQ(count("glScalef"), 8u);  // set-up scale, mirror, flip and the tiling of five draws
    EXPECT_EQ(count("glDepthFunc") + count("glAlphaFunc") + count("glDepthMask"), 0u);
    EXPECT_EQ(GLREC.calls.back(), C("glDisable", GL_FOG));
}

TEST(SceneRenderMirror, MirrorIndexPastTheObjectsAndMissingTrack) {
    auto f = make();
    f->scene.OBJECTS = 3;
    // Index 3 equals OBJECTS, so no object is left out of the two draws, and nothing is drawn
    // between switching blending on and off.
    SCENE_RENDER_MIRROR(f->scene, 50, 1, 1, 1, 0, 3);
    EXPECT_EQ(drawn_order(), (std::vector<int>{0, 1, 2, 0, 1, 2}));
    const int on = GLREC.find(C("glBlendFunc", GL_ONE, GL_ONE));
    ASSERT_GE(on, 0);
    EXPECT_EQ(GLREC.calls[(size_t)on + 1], C("glDisable", GL_BLEND));

    // The routine checks the tracks, then CAMERA_SETUP checks them again.
    f->scene.CAMPOSKEYS = 0;
    GLREC.clear();
    SCENE_RENDER_MIRROR(f->scene, 50, 1, 1, -1, 0, 0);
    EXPECT_EQ(messages, 2);
    EXPECT_EQ(last_message, kMixed);
}

struct NameCase {
    const char* name;
    std::string look_for;
    // The expected result is 65535, not -1, when no object has the name.
    int32_t found;
    std::vector<bool> hidden;  // after OBJECT_HIDE
};

// Names compare exactly; every object of the name changes; the highest index is found.
TEST(ObjectByName, ShowHideFind) {
    // In the first row the name sits on objects 0 and 2: both are hidden, and the search returns
    // 2, the higher index.
    const std::vector<NameCase> cases = {
        {"two of one name", "lamp", 2, {true, false, true}},
        {"case differs", "Lamp", 65535, {false, false, false}},
        {"empty name", "", 1, {false, true, false}},
        {"no such name", "lamp2", 65535, {false, false, false}},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto f = make();
        f->scene.OBJECTS = 3;
        f->obj[0].NAME = S("lamp");
        f->obj[1].NAME = S("");
        f->obj[2].NAME = S("lamp");
        EXPECT_EQ(OBJECT_FIND(f->scene, S(c.look_for)), c.found);
        OBJECT_HIDE(f->scene, S(c.look_for));
        for (int i = 0; i < 3; i++) EXPECT_EQ(f->obj[i].VISIBLE == 0, c.hidden[i]) << i;
        // Showing by the same name undoes the hiding, and the other objects were never hidden, so
        // all three must be visible again.
        OBJECT_SHOW(f->scene, S(c.look_for));
        for (int i = 0; i < 3; i++) EXPECT_TRUE(f->obj[i].VISIBLE) << i;
        // Finding, hiding and showing work on the scene data alone and issue no GL calls.
        EXPECT_TRUE(GLREC.calls.empty());
    }
}

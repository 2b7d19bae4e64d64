// Lens flares and the framebuffer texture against the recording GL table.
#include <gtest/gtest.h>

#include <memory>

#include "korvlib/flares.h"
#include "korvlib/platform.h"
#include "korvlib/qgl.h"
#include "korvlib/render.h"
#include "korvlib/spline.h"
#include "tests/support/glrec.h"
#include "tests/support/scenes.h"

namespace {

using Calls = std::vector<std::string>;
// The arrays in Fixture and the scene's own counts take their size from this. The flare list in
// the constructor holds one value per object, so a larger count would leave the new objects with
// size 0, as occluders.
constexpr int kObjects = 5;
const void* const kPtr = nullptr;  // any pointer logs as "p"

// Object 0: a source on a track; 1: an occluder; 2: neither (negative flare size);
// 3: an invisible occluder; 4: a source that starts invisible. Object I has material I.
struct Fixture {
    // The scene keeps raw pointers to the arrays below it, so a copied Fixture would still point
    // into the first one. make() hands it out on the heap, where it stays put.
    _KRV_SCENE scene{};
    _KRV_OBJECT obj[kObjects]{};
    _KRV_MATERIAL mat[kObjects]{};
    _KRV_VECTOR vert[3] = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}};
    _KRV_FACE face[1] = {{0, 1, 2}};
    // Each key is a time followed by x, y, z. Time 5 is halfway, which gives (5, 10, 15); added to
    // POS (1, 2, 3) that is the (6, 12, 18) expected in the tests.
    _KRV_KEYVECTOR track[2] = {{0, 0, 0, 0}, {10, 10, 20, 30}};
    // Both keys hold the same point, as do those of the target, so the camera stands at (0, -10,
    // 0) and looks at the origin at any time between 0 and 100.
    _KRV_KEYVECTOR campos[2] = {{0, 0, -10, 0}, {100, 0, -10, 0}};
    _KRV_KEYVECTOR camtar[2] = {{0, 0, 0, 0}, {100, 0, 0, 0}};
    _KRV_VECTOR posease[2], tarease[2];

    Fixture() {
        TEST_CAMERA(scene, campos, camtar, posease, tarease);
        scene.OBJECTS = kObjects;
        scene.MATERIALS = kObjects;
        scene.OBJ = obj;
        scene.MATERIAL = mat;
        scene.DRAWDISTANCE = 100;
        // The sign picks the role: above zero a source, zero an occluder. For a source the value
        // is also the distance from the diamond's centre to its corners, 2 for object 0 and 1 for
        // object 4.
        const float flare[kObjects] = {2, 0, -1, 0, 1};
        for (int i = 0; i < kObjects; i++) {
            _KRV_OBJECT& o = obj[i];
            o.VISIBLE = i != 3 && i != 4;
            o.VERTICES = 3;
            o.FACES = 1;
            o.VERTEX = vert;
            o.FACE = face;
            o.MATERIAL = i;
            mat[i].FLARESIZE = flare[i];
            // These fractions are exact in binary, so they can be compared as logged numbers. They
            // return as the glColor3f of a source's point.
            mat[i].AMBIENT = {1, 0.5, 0.25};
            mat[i].TEXTURE = 10 + i;
        }
        obj[0].POS = {1, 2, 3};
        // Only object 0 has a track. The others have no keys and a zero POS, which is why object 4
        // is expected at the origin.
        obj[0].POSKEYS = 2;
        obj[0].POSITION = track;
    }
};

int messages = 0;
std::string last_message;
void count_message(const s255& m) {
    messages++;
    last_message = S_STR(m);
}

// GLREC is global, so values scripted by one test would answer the next one's queries if they were
// not emptied here. The tests also count on an empty call log when this returns.
std::unique_ptr<Fixture> make() {
    RENDER_UNIT_INIT();
    GLREC_BIND();
    GLREC.floats.clear();
    GLREC.ints.clear();
    GLREC.read_floats.clear();
    // The first glGenTextures then yields name 1, which the framebuffer test expects.
    GLREC.next_texture = 1;
    // last_message is not reset with the counter, so it means something only once messages is
    // above zero.
    messages = 0;
    PLATFORM_MESSAGE_HOOK = count_message;
    return std::make_unique<Fixture>();
}

size_t count(const std::string& name) { return GLREC.named(name).size(); }

Calls point(double x, double y, double z) {
    return {C("glEnable", GL_POINT_SMOOTH), C("glPointSize", 5.0), C("glColor3f", 1.0, 0.5, 0.25),
            C("glBegin", GL_POINTS),        C("glVertex3f", x, y, z), C("glEnd")};
}

}  // namespace

// Camera, sources as points, visible occluders flat, then one 3 x 3 read-back
// per source whose brightest value per channel becomes TEMPCOLOR.
TEST(FlareVisibility, PointsOccludersAndReadBack) {
    auto f = make();
    GLREC.floats[GL_CURRENT_RASTER_POSITION] = {10.7f, 20.2f, 0.5f, 1};
    // Nine pixels of three channels, indexed as 3 * pixel + channel. The three maxima sit in
    // different pixels, so the expected colour (0.9, 0.6, 0.3) is that of no single pixel, and the
    // weaker red of 0.5 would show up in a sum or a first-hit search.
    GLREC.read_floats.assign(27, 0.0f);
    GLREC.read_floats[3 * 4 + 0] = 0.9f;  // red brightest in the centre
    GLREC.read_floats[3 * 8 + 1] = 0.6f;  // green in the last pixel
    GLREC.read_floats[3 * 0 + 2] = 0.3f;  // blue in the first
    GLREC.read_floats[3 * 2 + 0] = 0.5f;
    FLARE_VISIBILITY(f->scene, 5);
    EXPECT_EQ(messages, 0);
    Calls want = {
        C("glEnable", GL_DEPTH_TEST),
        C("glMatrixMode", GL_TEXTURE),
        C("glLoadIdentity"),
        C("glMatrixMode", GL_PROJECTION),
        C("glLoadIdentity"),
        TEST_PERSPECTIVE(),
        C("glScalef", 1.0, 1.0, 1.0),
        C("glMatrixMode", GL_MODELVIEW),
        C("glLoadIdentity"),
        C("gluLookAt", 0.0, -10.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 1.0),
        C("glDisable", GL_BLEND),
        C("glDepthMask", GL_TRUE),
        C("glDisable", GL_TEXTURE_2D),
    };
    // Objects 0 and 4, in that order: a source is drawn as a point even when it starts invisible.
    for (const Calls& part : {point(6, 12, 18), point(0, 0, 0)}) want.insert(want.end(), part.begin(), part.end());
    // One block only, for object 1, since object 2 has a negative size and object 3 is invisible.
    // Black faces drawn with the depth test on blot out the points behind them.
    const Calls flat = {
        C("glMatrixMode", GL_MODELVIEW),
        C("glPushMatrix"),
        C("glDisable", GL_CULL_FACE),
        C("glDisable", GL_LIGHTING),
        C("glDisable", GL_TEXTURE_2D),
        C("glDisableClientState", GL_NORMAL_ARRAY),
        C("glDisableClientState", GL_TEXTURE_COORD_ARRAY),
        C("glDisableClientState", GL_COLOR_ARRAY),
        C("glEnableClientState", GL_VERTEX_ARRAY),
        C("glVertexPointer", 3, GL_FLOAT, 12, kPtr),
        C("glColor4f", 0.0, 0.0, 0.0, 1.0),
        C("glDrawElements", GL_TRIANGLES, 3, GL_UNSIGNED_INT, kPtr),
        C("glDisableClientState", GL_VERTEX_ARRAY),
        C("glMatrixMode", GL_MODELVIEW),
        C("glPopMatrix"),
    };
    want.insert(want.end(), flat.begin(), flat.end());
    // The reading must follow all the drawing, or a hidden source would still show its point. The
    // recorder gives both sources the same raster position, hence the same corner (9, 19).
    for (const Calls& part : {Calls{C("glRasterPos3f", 6.0, 12.0, 18.0)}, Calls{C("glRasterPos3f", 0.0, 0.0, 0.0)}}) {
        want.push_back(part[0]);
        want.push_back(C("glGetIntegerv", GL_CURRENT_RASTER_POSITION_VALID));
        want.push_back(C("glGetFloatv", GL_CURRENT_RASTER_POSITION));
        want.push_back(C("glReadPixels", 9, 19, 3, 3, GL_RGB, GL_FLOAT, kPtr));
    }
    want.push_back(C("glDisable", GL_ALPHA_TEST));
    want.push_back(C("glDepthMask", GL_TRUE));
    EXPECT_EQ(GLREC.calls, want);

    for (int i : {0, 4}) {
        EXPECT_FALSE(f->obj[i].VISIBLE) << i;
        // The unary plus passes a copy of the value, so the macro binds no reference to the member
        // itself.
        EXPECT_FLOAT_EQ(+f->obj[i].TEMPCOLOR.R, 0.9f) << i;
        EXPECT_FLOAT_EQ(+f->obj[i].TEMPCOLOR.G, 0.6f) << i;
        EXPECT_FLOAT_EQ(+f->obj[i].TEMPCOLOR.B, 0.3f) << i;
    }
    EXPECT_TRUE(f->obj[1].VISIBLE && f->obj[2].VISIBLE);
    // The pass leaves the camera in the global CAM_POSITION, which is also where FLARES_RENDER
    // gets its view from.
    EXPECT_EQ(CAM_POSITION.Y, -10.0f);
}

// A source whose raster position is not valid (behind the eye, outside the view)
// is black without a read-back, whatever the position left over says.
TEST(FlareVisibility, InvalidRasterPositionIsBlackAndReadsNothing) {
    auto f = make();
    // A start value other than black shows that the colour is really written. The 0.75 pixels
    // below would likewise betray a read-back.
    f->obj[0].TEMPCOLOR = {1, 1, 1};
    GLREC.floats[GL_CURRENT_RASTER_POSITION] = {10.7f, 20.2f, 0.5f, 1};
    GLREC.ints[GL_CURRENT_RASTER_POSITION_VALID] = {GL_FALSE};
    GLREC.read_floats.assign(27, 0.75f);
    FLARE_VISIBILITY(f->scene, 5);
    const int from = GLREC.find(C("glRasterPos3f", 6.0, 12.0, 18.0));
    // Without this stop a call that was not found would put the iterator below before the start of
    // the log.
    ASSERT_GE(from, 0);
    const Calls tail(GLREC.calls.begin() + from, GLREC.calls.end());
    EXPECT_EQ(tail, (Calls{C("glRasterPos3f", 6.0, 12.0, 18.0), C("glGetIntegerv", GL_CURRENT_RASTER_POSITION_VALID),
                           C("glRasterPos3f", 0.0, 0.0, 0.0), C("glGetIntegerv", GL_CURRENT_RASTER_POSITION_VALID),
                           C("glDisable", GL_ALPHA_TEST), C("glDepthMask", GL_TRUE)}));
    for (int i : {0, 4}) {
        EXPECT_FALSE(f->obj[i].VISIBLE) << i;
        EXPECT_EQ(f->obj[i].TEMPCOLOR.R + f->obj[i].TEMPCOLOR.G + f->obj[i].TEMPCOLOR.B, 0.0f) << i;
    }
}

struct RasterCase {
    float x, y;
    int px, py;
};

// The block's corner is the truncated window position less one, also past the
// window's lower-left edge; a wild raster position stays a pixel position.
TEST(FlareVisibility, BlockCorner) {
    // Truncation goes towards zero: -0.5 becomes 0 and then -1, where rounding down would give -2.
    // The wild values are held to plus or minus 1000000000 before the one is taken off, as
    // converting 1e30 straight to int is undefined.
    const std::vector<RasterCase> cases = {
        {10.7f, 20.2f, 9, 19}, {0.3f, 0.9f, -1, -1}, {-0.5f, 639.99f, -1, 638}, {1e30f, -1e30f, 999999999, -1000000001}};
    for (const RasterCase& c : cases) {
        auto f = make();
        f->scene.OBJECTS = 1;
        GLREC.floats[GL_CURRENT_RASTER_POSITION] = {c.x, c.y, 0, 1};
        FLARE_VISIBILITY(f->scene, 0);
        EXPECT_EQ(GLREC.named("glReadPixels"), (Calls{C("glReadPixels", c.px, c.py, 3, 3, GL_RGB, GL_FLOAT, kPtr)}))
            << c.x << ", " << c.y;
        // Nothing read back counts as black.
        EXPECT_EQ(f->obj[0].TEMPCOLOR.R + f->obj[0].TEMPCOLOR.G + f->obj[0].TEMPCOLOR.B, 0.0f);
    }
}

// Without sources: occluders only, no read-back; FLARES_RENDER draws nothing.
// Without a camera track: the message, no measurement, sources hidden and black.
TEST(FlareVisibility, NoSourcesAndNoCamera) {
    auto f = make();
    // Size 0 turns every object into an occluder, the former sources and object 2 included. Object
    // 4 still starts invisible, so it is not drawn either.
    for (_KRV_MATERIAL& m : f->mat) m.FLARESIZE = 0;
    FLARE_VISIBILITY(f->scene, 0);
    EXPECT_EQ(count("glReadPixels") + count("glPointSize"), 0u);
    EXPECT_EQ(count("glDrawElements"), 3u);  // objects 0, 1 and 2; 3 is invisible
    GLREC.clear();
    // This view has valid sprite axes, so the missing diamonds can only come from the missing
    // sources.
    CAM_POSITION = {0, 0, 10};
    FLARES_RENDER(f->scene, 0);
    EXPECT_EQ(GLREC.calls, (Calls{C("glEnable", GL_TEXTURE_2D), C("glDepthMask", GL_FALSE), C("glDepthMask", GL_TRUE)}));

    f = make();
    // Losing the position track alone is enough for the message; the target track is still in
    // place.
    f->scene.CAMPOSKEYS = 0;
    f->obj[0].TEMPCOLOR = {1, 1, 1};
    FLARE_VISIBILITY(f->scene, 0);
    EXPECT_EQ(messages, 1);
    EXPECT_EQ(last_message, "KORVANE: Scene not renderable without camera animation target and position track");
    EXPECT_EQ(count("glReadPixels") + count("glBegin") + count("glDrawElements") + count("gluLookAt"), 0u);
    EXPECT_FALSE(f->obj[0].VISIBLE);
    EXPECT_EQ(+f->obj[0].TEMPCOLOR.R, 0.0f);
    // Depth writes are switched back on even when nothing was measured.
    EXPECT_EQ(GLREC.calls.back(), C("glDepthMask", GL_TRUE));
}

// One additive diamond per source in its measured colour, over everything,
// whether the source is visible or not.
TEST(FlaresRender, Diamonds) {
    auto f = make();
    CAM_POSITION = {0, 0, 10};  // R = (-1, 0, 0), U = (0, 1, 0)
    CAM_TARGET = {0, 0, 0};
    f->obj[0].TEMPCOLOR = {0.5, 0.25, 1};
    // A source measured as black still gets its diamond; with GL_ONE, GL_ONE it adds nothing to
    // the picture.
    f->obj[4].TEMPCOLOR = {0, 0, 0};
    FLARES_RENDER(f->scene, 5);
    // The corners run centre - R*s, - U*s, + U*s, + R*s, and the strip's two triangles share the
    // edge along U. For object 0 that is (8, 12, 18), (6, 10, 18), (6, 14, 18), (4, 12, 18).
    auto diamond = [](int texture, double r, double g, double b, double x, double y, double z, double s) {
        return Calls{C("glBindTexture", GL_TEXTURE_2D, texture),
                     C("glDisable", GL_CULL_FACE),
                     C("glDisable", GL_DEPTH_TEST),
                     C("glDisable", GL_LIGHTING),
                     C("glEnable", GL_BLEND),
                     C("glBlendFunc", GL_ONE, GL_ONE),
                     C("glColor3f", r, g, b),
                     C("glBegin", GL_TRIANGLE_STRIP),
                     C("glTexCoord2f", 0.0, 0.0),
                     C("glVertex3f", x + s, y, z),
                     C("glTexCoord2f", 1.0, 0.0),
                     C("glVertex3f", x, y - s, z),
                     C("glTexCoord2f", 0.0, 1.0),
                     C("glVertex3f", x, y + s, z),
                     C("glTexCoord2f", 1.0, 1.0),
                     C("glVertex3f", x - s, y, z),
                     C("glEnd")};
    };
    Calls want = {C("glEnable", GL_TEXTURE_2D), C("glDepthMask", GL_FALSE)};
    for (const Calls& part : {diamond(10, 0.5, 0.25, 1, 6, 12, 18, 2), diamond(14, 0, 0, 0, 0, 0, 0, 1)})
        want.insert(want.end(), part.begin(), part.end());
    want.push_back(C("glDepthMask", GL_TRUE));
    EXPECT_EQ(GLREC.calls, want);

    // A view along the Y axis gives no sprite axes: no diamond.
    CAM_POSITION = {0, -10, 0};
    // CAM_TARGET is still the origin, so only the position had to move. The calls that remain are
    // those made once around the loop over the sources.
    GLREC.clear();
    FLARES_RENDER(f->scene, 5);
    EXPECT_EQ(GLREC.calls, (Calls{C("glEnable", GL_TEXTURE_2D), C("glDepthMask", GL_FALSE), C("glDepthMask", GL_TRUE)}));
}

TEST(FramebufferTexture, CreateAndGrab) {
    // Only the reset is wanted here; the fixture itself is dropped at once.
    make();
    FRAMEBUFFER_TEXTURE_CREATE();
    EXPECT_EQ(FRAMEBUFFER_SIZE, 256);
    EXPECT_EQ(FRAMEBUFFER_TEXTURE, 1u);
    EXPECT_EQ(GLREC.calls, (Calls{
                               C("glEnable", GL_TEXTURE_2D),
                               C("glGenTextures", 1),
                               C("glBindTexture", GL_TEXTURE_2D, 1),
                               C("glTexParameteri", GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR),
                               C("glTexParameteri", GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR),
                               C("glTexImage2D", GL_TEXTURE_2D, 0, 4, 256, 256, 0, GL_RGBA, GL_UNSIGNED_BYTE, kPtr),
                           }));
    // The log shows any pointer as "p", null included, so this is the check that the texture is
    // created from a real buffer.
    EXPECT_NE(GLREC.last_pointer, nullptr);
    GLREC.clear();
    FRAMEBUFFER_TEXTURE_GRAB();
    // The grab specifies the whole image anew from the window's lower-left 256 x 256 pixels, into
    // the texture made above.
    EXPECT_EQ(GLREC.calls, (Calls{C("glEnable", GL_TEXTURE_2D), C("glBindTexture", GL_TEXTURE_2D, 1),
                                  C("glCopyTexImage2D", GL_TEXTURE_2D, 0, GL_RGBA, 0, 0, 256, 256, 0)}));
    // A second texture; the first one's name is lost.
    FRAMEBUFFER_TEXTURE_CREATE();
    EXPECT_EQ(FRAMEBUFFER_TEXTURE, 2u);
}

// Scene drawing against the recording GL table: projection, camera, lights, passes.
#include <gtest/gtest.h>

#include <climits>
#include <memory>

#include "korvlib/platform.h"
#include "korvlib/qgl.h"
#include "korvlib/render.h"
#include "korvlib/spline.h"
#include "tests/support/glrec.h"
#include "tests/support/scenes.h"

namespace {

// Also the number of materials, so an index of kObjects is the first one past their end.
constexpr int kObjects = 6;

// A camera at (0, -10, 0) looking at the origin; objects told apart by their POS.X.
struct Fixture {
    // As the scene and objects point at arrays in this same struct, it must stay where it was
    // built. make() returns it by unique_ptr for that reason.
    _KRV_SCENE scene{};
    _KRV_OBJECT obj[kObjects]{};
    _KRV_MATERIAL mat[kObjects]{};
    _KRV_VECTOR vert[3] = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}};
    _KRV_FACE face[1] = {{0, 1, 2}};
    // Both keys hold the same place, so the eye is at (0, -10, 0) at whatever frame from 0 to 100
    // a test picks.
    _KRV_KEYVECTOR campos[2] = {{0, 0, -10, 0}, {100, 0, -10, 0}};
    _KRV_KEYVECTOR camtar[2] = {{0, 0, 0, 0}, {100, 0, 0, 0}};
    _KRV_VECTOR posease[2], tarease[2];
    // Used for lights. At frame 2.5, a quarter of the way, it stands at (2.5, 5, 7.5).
    _KRV_KEYVECTOR lighttrack[2] = {{0, 0, 0, 0}, {10, 10, 20, 30}};

    Fixture() {
        TEST_CAMERA(scene, campos, camtar, posease, tarease);
        // Six objects are prepared but one is counted. Tests that need more raise OBJECTS.
        scene.OBJECTS = 1;
        scene.MATERIALS = kObjects;
        scene.OBJ = obj;
        scene.MATERIAL = mat;
        scene.DRAWDISTANCE = 100;
        for (int i = 0; i < kObjects; i++) {
            _KRV_OBJECT& o = obj[i];
            o.VISIBLE = 1;
            o.VERTICES = 3;
            o.FACES = 1;
            o.VERTEX = vert;
            o.FACE = face;
            // Each object has a material of its own, so a test can change the pass state of one
            // object without touching the others.
            o.MATERIAL = i;
            // The X value is the object's identity in the log: drawn_order() looks for the pivot
            // translation to (i, 0, 0). A test that changes POS or adds position keys loses that.
            o.POS = {(float)i, 0, 0};
            mat[i].UTILE = mat[i].VTILE = 1;
        }
    }
};

// Sets no camera, because SCENE_RENDER works it out from the scene's tracks. RENDER_UNIT_INIT also
// puts SCENE_SCALE back to 1 after a test that changed it.
std::unique_ptr<Fixture> make() {
    RENDER_UNIT_INIT();
    GLREC_BIND();
    return std::make_unique<Fixture>();
}

::testing::AssertionResult in_order(const std::vector<std::string>& want, size_t from = 0) {
    // The search can begin at a later index, and each match moves it one further, so repeated
    // entries need repeated calls.
    size_t at = from;
    for (const std::string& w : want) {
        int i = GLREC.find(w, at);
        if (i < 0) return ::testing::AssertionFailure() << "missing (in order): " << w;
        at = (size_t)i + 1;
    }
    return ::testing::AssertionSuccess();
}

// The calls from FIRST (inclusive) to the first LAST after it (exclusive).
std::vector<std::string> between(const std::string& first, const std::string& last) {
    // When either end is missing, the result is a single marker naming it. The caller's comparison
    // then fails with a readable message, and no iterator is formed from a negative index.
    int a = GLREC.find(first);
    if (a < 0) return {"<no " + first + ">"};
    int b = GLREC.find(last, (size_t)a + 1);
    if (b < 0) return {"<no " + last + ">"};
    return std::vector<std::string>(GLREC.calls.begin() + a, GLREC.calls.begin() + b);
}

// Order in which objects were drawn, by the pivot translation of each.
std::vector<int> drawn_order() {
    // Relies on the pivot translation coming directly after glPushMatrix. The numbers 0 to 5 are
    // exact as float and as double, so the expected text built from doubles matches the logged
    // floats.
    std::vector<int> order;
    // Writing i + 1 on the left keeps the lookahead inside the log and also handles an empty one,
    // where size() - 1 would wrap round.
    for (size_t i = 0; i + 1 < GLREC.calls.size(); i++)
        if (GLREC.calls[i] == C("glPushMatrix"))
            for (int k = 0; k < kObjects; k++)
                if (GLREC.calls[i + 1] == C("glTranslatef", (double)k, 0.0, 0.0)) order.push_back(k);
    return order;
}

// Filled by count_message() while it is installed as the platform's message hook. The counter runs
// on between scenes, so a test sets it to zero before it counts.
int messages = 0;
std::string last_message;
void count_message(const s255& m) {
    messages++;
    last_message = S_STR(m);
}

// The last default set before the passes, and the first call for an object without fog. The calls
// between them are the pass states, which is how PassStateTables cuts them out. A fogged object
// would begin with glEnable and not be found this way.
const std::string kDefaultsEnd = C("glColor3f", 1.0, 1.0, 1.0);
const std::string kObjectStart = C("glDisable", GL_FOG);

}  // namespace

TEST(SceneRender, ProjectionCameraAndEnd) {
    auto f = make();
    // Has to come after make(), since RENDER_UNIT_INIT sets the scale to 1. It shows up as a scale
    // on the projection matrix, after the perspective.
    SCENE_SCALE = 2;
    SCENE_RENDER(f->scene, 50);
    // The first nine calls are compared exactly, which fixes the camera as the tenth. Lights
    // follow it, as they must: OpenGL transforms a light's position by the modelview matrix
    // current when it is set.
    const std::vector<std::string> head(GLREC.calls.begin(), GLREC.calls.begin() + 9);
    EXPECT_EQ(head, (std::vector<std::string>{
                        C("glEnable", GL_DEPTH_TEST),
                        C("glMatrixMode", GL_TEXTURE),
                        C("glLoadIdentity"),
                        C("glMatrixMode", GL_PROJECTION),
                        C("glLoadIdentity"),
                        TEST_PERSPECTIVE(),
                        C("glScalef", 2.0, 2.0, 2.0),
                        C("glMatrixMode", GL_MODELVIEW),
                        C("glLoadIdentity"),
                    }));
    EXPECT_EQ(GLREC.calls[9], C("gluLookAt", 0.0, -10.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 1.0));
    // The eye and target of the frame stay behind in these globals, where OBJECT_RENDER finds them
    // for its distance test.
    EXPECT_EQ(CAM_POSITION.Y, -10.0f);
    EXPECT_EQ(CAM_TARGET.Y, 0.0f);
    // Lights all off here, then the defaults before the passes.
    EXPECT_TRUE(in_order({C("glDisable", GL_LIGHT0 + 7), C("glDisable", GL_BLEND), C("glDepthMask", GL_TRUE),
                          C("glDisable", GL_LIGHTING), kDefaultsEnd, kObjectStart}));
    // Alpha testing off and depth writes on are restored last, whatever the final object had
    // chosen.
    const std::vector<std::string> tail(GLREC.calls.end() - 2, GLREC.calls.end());
    EXPECT_EQ(tail, (std::vector<std::string>{C("glDisable", GL_ALPHA_TEST), C("glDepthMask", GL_TRUE)}));
    // The aspect stays 4/3 whatever the window: it is a constant of the call.
    EXPECT_NE(GLREC.calls[5].find("1.33333"), std::string::npos);
}

TEST(SceneRender, Lights) {
    auto f = make();
    // Light 0 is plain, 2 follows a track, 3 has a key count that is not usable, and the remaining
    // five stay off. Each sets the fields in which it should differ from the others.
    _KRV_LIGHT* L = f->scene.LIGHT;
    L[0].ENABLED = 1;
    L[0].POS = {1, 2, 3};
    L[0].AMBIENT = {0.1f, 0.2f, 0.3f};
    L[0].DIFFUSE = {0.4f, 0.5f, 0.6f};
    L[0].SPECULAR = {0.7f, 0.8f, 0.9f};
    L[2].ENABLED = 1;  // keyed: the track wins over POS
    L[2].POS = {9, 9, 9};
    L[2].POSKEYS = 2;
    L[2].POSITION = f->lighttrack;
    L[3].ENABLED = 1;  // a negative key count stands at POS
    L[3].POS = {4, 5, 6};
    L[3].POSKEYS = -1;
    L[3].POSITION = f->lighttrack;
    // At this frame light 2 must appear at (2.5, 5, 7.5) and not at its POS of (9, 9, 9).
    SCENE_RENDER(f->scene, 2.5f);
    // Lists the complete light block in index order, including a glDisable for each light that is
    // off, so a light left on by an earlier scene can't persist. The fourth value of 1 in
    // GL_POSITION makes the light positional, and a cutoff of 180 makes it shine in all
    // directions.
    const std::vector<std::string> want = {
        C("glEnable", GL_LIGHT0),
        CV("glLightfv", {GL_LIGHT0, GL_AMBIENT}, {0.1, 0.2, 0.3, 1}),
        CV("glLightfv", {GL_LIGHT0, GL_DIFFUSE}, {0.4, 0.5, 0.6, 1}),
        CV("glLightfv", {GL_LIGHT0, GL_SPECULAR}, {0.7, 0.8, 0.9, 1}),
        C("glLightf", GL_LIGHT0, GL_SPOT_CUTOFF, 180.0),
        CV("glLightfv", {GL_LIGHT0, GL_POSITION}, {1, 2, 3, 1}),
        C("glDisable", GL_LIGHT0 + 1),
        C("glEnable", GL_LIGHT0 + 2),
        CV("glLightfv", {GL_LIGHT0 + 2, GL_AMBIENT}, {0, 0, 0, 1}),
        CV("glLightfv", {GL_LIGHT0 + 2, GL_DIFFUSE}, {0, 0, 0, 1}),
        CV("glLightfv", {GL_LIGHT0 + 2, GL_SPECULAR}, {0, 0, 0, 1}),
        C("glLightf", GL_LIGHT0 + 2, GL_SPOT_CUTOFF, 180.0),
        CV("glLightfv", {GL_LIGHT0 + 2, GL_POSITION}, {2.5, 5, 7.5, 1}),
        C("glEnable", GL_LIGHT0 + 3),
        CV("glLightfv", {GL_LIGHT0 + 3, GL_AMBIENT}, {0, 0, 0, 1}),
        CV("glLightfv", {GL_LIGHT0 + 3, GL_DIFFUSE}, {0, 0, 0, 1}),
        CV("glLightfv", {GL_LIGHT0 + 3, GL_SPECULAR}, {0, 0, 0, 1}),
        C("glLightf", GL_LIGHT0 + 3, GL_SPOT_CUTOFF, 180.0),
        CV("glLightfv", {GL_LIGHT0 + 3, GL_POSITION}, {4, 5, 6, 1}),
        C("glDisable", GL_LIGHT0 + 4),
        C("glDisable", GL_LIGHT0 + 5),
        C("glDisable", GL_LIGHT0 + 6),
        C("glDisable", GL_LIGHT0 + 7),
        C("glDisable", GL_BLEND),
    };
    EXPECT_EQ(between(C("glEnable", GL_LIGHT0), C("glDepthMask", GL_TRUE)), want);
}

// The four inputs are material fields, and CALLS is what they must produce between the defaults
// and the drawing of the object.
struct StateCase {
    uint8_t blend, depthtest, depthmode;
    float alphatest;
    std::vector<std::string> calls;  // the pass states of the one object
};

TEST(SceneRender, PassStateTables) {
    const std::string alpha_off = C("glDisable", GL_ALPHA_TEST);
    const std::string blend_off = C("glDisable", GL_BLEND);
    const std::string mask_on = C("glDepthMask", GL_TRUE), mask_off = C("glDepthMask", GL_FALSE);
    const std::string test_on = C("glEnable", GL_DEPTH_TEST), test_off = C("glDisable", GL_DEPTH_TEST);
    const std::string less = C("glDepthFunc", GL_LESS);
    // Blending is enabled and its function set as a pair. An unknown BLEND yields neither call.
    auto blend = [](GLenum s, GLenum d) {
        return std::vector<std::string>{C("glEnable", GL_BLEND), C("glBlendFunc", s, d)};
    };
    auto join = [](std::initializer_list<std::vector<std::string>> parts) {
        std::vector<std::string> out;
        for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    // The depth function is issued twice: GL_LESS first, then the one chosen by DEPTHMODE, which
    // for mode 0 is GL_LESS again. With mode 1 the second is GL_LEQUAL.
    const std::vector<std::string> depth0 = {mask_on, test_on, less, less};
    // Values outside the known ones differ by field. BLEND 7 issues no blend call and DEPTHTEST 4
    // touches neither mask nor test, so both keep the state they find, but DEPTHMODE 9 behaves
    // like mode 0. DEPTHTEST 1 stops depth writes, 2 stops the test and 3 stops both.
    const StateCase cases[] = {
        {0, 0, 0, 0, join({{alpha_off, blend_off}, depth0})},
        {1, 0, 0, 0, join({{alpha_off}, blend(GL_ONE, GL_ONE), depth0})},
        {2, 0, 0, 0, join({{alpha_off}, blend(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA), depth0})},
        {3, 0, 0, 0, join({{alpha_off}, blend(GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA), depth0})},
        {4, 0, 0, 0, join({{alpha_off}, blend(GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR), depth0})},
        {7, 0, 0, 0, join({{alpha_off}, depth0})},
        {0, 1, 0, 0, {alpha_off, blend_off, mask_off, test_on, less, less}},
        {0, 2, 0, 0, {alpha_off, blend_off, mask_on, test_off, less, less}},
        {0, 3, 0, 0, {alpha_off, blend_off, mask_off, test_off, less, less}},
        {0, 4, 0, 0, {alpha_off, blend_off, less, less}},
        {0, 0, 1, 0, {alpha_off, blend_off, mask_on, test_on, less, C("glDepthFunc", GL_LEQUAL)}},
        {0, 0, 2, 0, {alpha_off, blend_off, mask_on, test_on, less, C("glDepthFunc", GL_EQUAL)}},
        {0, 0, 3, 0, {alpha_off, blend_off, mask_on, test_on, less, C("glDepthFunc", GL_GREATER)}},
        {0, 0, 4, 0, {alpha_off, blend_off, mask_on, test_on, less, C("glDepthFunc", GL_GEQUAL)}},
        {0, 0, 9, 0, join({{alpha_off, blend_off}, depth0})},
        {0, 0, 0, 0.5f,
         join({{C("glEnable", GL_ALPHA_TEST), C("glAlphaFunc", GL_GREATER, 0.5), blend_off}, depth0})},
    };
    for (const StateCase& c : cases) {
        // The casts are needed because a uint8_t would be printed as a character.
        SCOPED_TRACE(testing::Message() << "blend " << (int)c.blend << " depthtest " << (int)c.depthtest
                                        << " depthmode " << (int)c.depthmode << " alpha " << c.alphatest);
        auto f = make();
        f->mat[0].BLEND = c.blend;
        f->mat[0].DEPTHTEST = c.depthtest;
        f->mat[0].DEPTHMODE = c.depthmode;
        f->mat[0].ALPHATEST = c.alphatest;
        SCENE_RENDER(f->scene, 0);
        std::vector<std::string> got = between(kDefaultsEnd, kObjectStart);
        // between() includes its first call, here the default colour, which is not a pass state.
        // It returns at least one entry even when a search fails, so there is always one to erase.
        got.erase(got.begin());
        EXPECT_EQ(got, c.calls);
    }
}

TEST(SceneRender, UnknownBlendKeepsThePreviousObjects) {
    auto f = make();
    f->scene.OBJECTS = 2;
    f->mat[0].BLEND = 1;
    f->mat[1].BLEND = 7;
    SCENE_RENDER(f->scene, 0);
    // One blend function for two objects: the second is drawn with the additive blending that the
    // first left on.
    EXPECT_EQ(GLREC.named("glBlendFunc"), (std::vector<std::string>{C("glBlendFunc", GL_ONE, GL_ONE)}));
    EXPECT_EQ(drawn_order(), (std::vector<int>{0, 1}));
    // The second object meets no blend call between its pass states and its drawing.
    int second = GLREC.find(C("glDisable", GL_ALPHA_TEST), (size_t)GLREC.find(C("glPopMatrix")));
    ASSERT_GE(second, 0);
    // In the pass states a blend call would stand right after the alpha test. Finding the depth
    // mask there shows that none was made for object 1.
    EXPECT_EQ(GLREC.calls[second + 1], C("glDepthMask", GL_TRUE));
}

TEST(SceneRender, PassOrderVisibilityAndRange) {
    auto f = make();
    f->scene.OBJECTS = kObjects;
    f->scene.MAXPASS = 2;
    // With passes 0 to 2, object 1 goes first, then 2, then 0. Object 3 shares pass 0 but is
    // hidden, and objects 4 and 5 fall outside at -1 and 3.
    const int32_t passno[kObjects] = {2, 0, 1, 0, -1, 3};
    for (int i = 0; i < kObjects; i++) f->obj[i].PASSNO = passno[i];
    f->obj[3].VISIBLE = 0;
    SCENE_RENDER(f->scene, 0);
    EXPECT_EQ(drawn_order(), (std::vector<int>{1, 2, 0}));

    // Index order inside a pass.
    GLREC.clear();
    // Now all but object 4 share pass 1. Object 4 leads from pass 0 and the others follow by
    // index, since nothing sorts them further.
    for (int i = 0; i < kObjects; i++) f->obj[i].PASSNO = 1, f->obj[i].VISIBLE = 1;
    f->obj[4].PASSNO = 0;
    SCENE_RENDER(f->scene, 0);
    EXPECT_EQ(drawn_order(), (std::vector<int>{4, 0, 1, 2, 3, 5}));
}

TEST(SceneRender, NothingToDrawLeavesIdentityTextureMatrix) {
    for (int variant = 0; variant < 2; variant++) {
        SCOPED_TRACE(variant);
        auto f = make();
        // A scene with nothing to draw must still place its camera and lights, and this light
        // makes the second part visible in the log.
        f->scene.LIGHT[1].ENABLED = 1;
        if (variant == 0) f->scene.MAXPASS = -1;
        else f->scene.OBJECTS = 0;
        SCENE_RENDER(f->scene, 0);
        EXPECT_GE(GLREC.find(C("gluLookAt", 0.0, -10.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 1.0)), 0);
        EXPECT_GE(GLREC.find(C("glEnable", GL_LIGHT0 + 1)), 0);
        EXPECT_TRUE(drawn_order().empty());
        EXPECT_EQ(GLREC.named("glMatrixMode")[0], C("glMatrixMode", GL_TEXTURE));
        // Drawing an object would select the texture matrix again and scale it by the material's
        // tiling. The single glScalef below shows that no such step happened.
        EXPECT_EQ(GLREC.named("glMatrixMode").back(), C("glMatrixMode", GL_MODELVIEW));
        EXPECT_TRUE(GLREC.named("glScalef").size() == 1);  // only the projection's scale
    }
}

// A huge MAXPASS must not spin through empty passes, and its last pass still draws.
TEST(SceneRender, HighestPassNumbersDraw) {
    // The second object has the lower pass, so the expected order is the reverse of the index
    // order. Counting up one pass at a time would mean over two billion rounds, and a 32-bit
    // counter could not go past INT32_MAX to end the loop.
    auto f = make();
    f->scene.OBJECTS = 2;
    f->scene.MAXPASS = INT32_MAX;
    f->obj[0].PASSNO = INT32_MAX;
    f->obj[1].PASSNO = 1000000000;
    SCENE_RENDER(f->scene, 0);
    EXPECT_EQ(drawn_order(), (std::vector<int>{1, 0}));
}

TEST(SceneRender, MaterialOutsideTheMaterialsIsSkipped) {
    auto f = make();
    f->scene.OBJECTS = 3;
    f->obj[0].MATERIAL = kObjects;
    f->obj[1].MATERIAL = -1;
    SCENE_RENDER(f->scene, 0);
    // Objects 0 and 1 don't even reach the matrix push, and the scene goes on to object 2 instead
    // of stopping at the first bad index.
    EXPECT_EQ(drawn_order(), (std::vector<int>{2}));
    EXPECT_EQ(GLREC.named("glDepthFunc").size(), 2u);  // the pass states of object 2 only
}

TEST(SceneRender, SceneWithoutCameraTrack) {
    PLATFORM_MESSAGE_HOOK = count_message;
    // The three variants remove the target keys, the position keys, and the target array while its
    // key count stays. Each alone must be enough to stop the scene from being drawn.
    for (int variant = 0; variant < 3; variant++) {
        SCOPED_TRACE(variant);
        auto f = make();
        if (variant == 0) f->scene.CAMTARGETKEYS = 0;
        if (variant == 1) f->scene.CAMPOSKEYS = 0;
        if (variant == 2) f->scene.CAMTARGET = nullptr;
        // A stale camera, so that the check for 0 further down proves the globals are reset and
        // not merely left alone.
        CAM_POSITION = {5, 5, 5};
        messages = 0;
        SCENE_RENDER(f->scene, 0);
        // The second call shows that the message comes with each rendering and is not limited to
        // the first, hence a count of 2.
        SCENE_RENDER(f->scene, 0);
        EXPECT_EQ(messages, 2);
        EXPECT_EQ(last_message, "KORVANE: Scene not renderable without camera animation target and position track");
        // The projection is set; nothing that needs the camera is drawn or lit.
        EXPECT_GE(GLREC.find(TEST_PERSPECTIVE()), 0);
        EXPECT_TRUE(GLREC.named("gluLookAt").empty());
        EXPECT_TRUE(GLREC.named("glLightfv").empty());
        EXPECT_TRUE(drawn_order().empty());
        EXPECT_EQ(CAM_POSITION.X, 0.0f);
        // The early way out must leave the same final state as a drawn scene.
        const std::vector<std::string> tail(GLREC.calls.end() - 2, GLREC.calls.end());
        EXPECT_EQ(tail, (std::vector<std::string>{C("glDisable", GL_ALPHA_TEST), C("glDepthMask", GL_TRUE)}));
        EXPECT_EQ(GLREC.named("glMatrixMode").back(), C("glMatrixMode", GL_MODELVIEW));
    }
    // The counterpart: a scene with both tracks renders without a message. The hook is still
    // installed here, otherwise the count of 0 would prove nothing.
    messages = 0;
    auto f = make();
    SCENE_RENDER(f->scene, 0);
    EXPECT_EQ(messages, 0);
    // The hook is global and outlives the test, so it is removed to keep later tests from
    // reporting into these counters.
    PLATFORM_MESSAGE_HOOK = nullptr;
}

// Large scenes: counts past the array types' declared index ranges load whole, draw
// and save again unchanged; a count whose block cannot be had ends with the
// out-of-memory report.
#include "korvlib/krvscene_local.h"
#include "korvlib/render.h"
#include "korvlib/z.h"
#include "tests/support/glrec.h"
#include "test_scene_fixture.h"

template <typename T>
static T* ITEMS(int64_t n, T (*item)(int64_t)) {
    T* p = (T*)PLATFORM_GETMEM(n * (int64_t)sizeof(T), S("test items"));
    for (int64_t i = 0; i < n; i++) p[i] = item(i);
    return p;
}

// A well-mixed 32-bit value of I: a lost or moved element shows.
static uint32_t MIX(int64_t i) {
    uint64_t x = (uint64_t)i * 0x9E3779B97F4A7C15ull;
    x ^= x >> 29;
    x *= 0xBF58476D1CE4E5B9ull;
    return (uint32_t)(x >> 32);
}
static float MIXF(int64_t i) { return (float)(MIX(i) % 100000) / 64.0f; }

// Object I: NV vertices with normals, colours and coordinates, NF faces over them and
// a strip of NS indices.
static int32_t NV;
static void LARGE_OBJECT(_KRV_OBJECT& o, int32_t i, int32_t nv, int32_t nf, int32_t ns, int32_t material) {
    o.NAME = S("object " + std::to_string(i));
    o.VISIBLE = 1;
    o.NORMALS = o.TEXTURE = o.COLOR = 1;
    o.VERTICES = nv;
    o.FACES = nf;
    o.STRIPLENGTH = ns;
    o.MATERIAL = material;
    o.PASSNO = i % 3;
    o.VERTEX = ITEMS<_KRV_VECTOR>(nv, [](int64_t v) {
        return _KRV_VECTOR{MIXF(3 * v), MIXF(3 * v + 1), MIXF(3 * v + 2)};
    });
    o.VERTEXNORMAL = ITEMS<_KRV_VECTOR>(nv, [](int64_t v) { return _KRV_VECTOR{MIXF(-v), 0, 1}; });
    o.CVERTEX = ITEMS<_KRV_RGB>(nv, [](int64_t v) { return _KRV_RGB{MIXF(v + 7), 0.5f, 1}; });
    o.TEXCOORD = ITEMS<_KRV_TEXTCOORD>(nv, [](int64_t v) { return _KRV_TEXTCOORD{MIXF(v + 9), MIXF(v + 11)}; });
    NV = nv;
    o.FACE = ITEMS<_KRV_FACE>(nf, [](int64_t f) {
        return _KRV_FACE{(int32_t)(MIX(3 * f) % NV), (int32_t)(MIX(3 * f + 1) % NV), (int32_t)(MIX(3 * f + 2) % NV)};
    });
    o.ORIG_FACE = ITEMS<_KRV_FACE>(nf, [](int64_t f) { return _KRV_FACE{(int32_t)MIX(f), (int32_t)MIX(-f), 0}; });
    o.NEIGHBOUR = ITEMS<_KRV_FACE>(nf, [](int64_t f) { return _KRV_FACE{(int32_t)f - 1, -1, -1}; });
    o.STRIP = ITEMS<uint16_t>(ns, [](int64_t k) { return (uint16_t)(MIX(k) % NV % 65536); });
}

static void LARGE_SCENE(_KRV_SCENE& s, int32_t materials, int32_t objects, int32_t nv, int32_t nf, int32_t ns) {
    s.NAME = S("large");
    s.MATERIALS = materials;
    s.MATERIAL = (_KRV_MATERIAL*)calloc((size_t)materials, sizeof(_KRV_MATERIAL));
    for (int32_t m = 0; m < materials; m++) {
        s.MATERIAL[m].NAME = S("material " + std::to_string(m));
        s.MATERIAL[m].TEXTURETYPE = 24;
        s.MATERIAL[m].CONSTANTALPHA = 1;
    }
    s.OBJECTS = objects;
    s.OBJ = (_KRV_OBJECT*)calloc((size_t)objects, sizeof(_KRV_OBJECT));
    // The objects point at the last material, past the old bound of 5001 where there are more.
    for (int32_t i = 0; i < objects; i++) LARGE_OBJECT(s.OBJ[i], i, nv, nf, ns, materials - 1);
}

#define SAME_ARRAY(a, b, field, n) \
    ASSERT_EQ(0, memcmp((a).field, (b).field, (size_t)(n) * sizeof(*(a).field))) << #field << " of object " << i

struct LARGE_CASE {
    int32_t materials, objects, vertices, faces, strip;
};

// Saves the scene, loads it, draws every object and saves it again.
static void LOAD_DRAW_SAVE(const LARGE_CASE& c) {
    RENDER_UNIT_INIT();
    // Packing at level 1 keeps the test quick; the stream format is the same.
    ZSETLEVEL(1);
    struct RESTORE {
        ~RESTORE() { ZSETLEVEL(9); }
    } restore;
    SceneBox src;
    LARGE_SCENE(*src, c.materials, c.objects, c.vertices, c.faces, c.strip);
    const std::string first = TEMP_FILE("large.krv"), again = TEMP_FILE("large-again.krv");
    SCENE_SAVE(*src, S(first));

    SceneBox s;
    SCENE_LOAD(*s, S(first));
    ASSERT_EQ(int32_t(s->MATERIALS), c.materials);
    ASSERT_EQ(int32_t(s->OBJECTS), c.objects);
    ASSERT_NE(V(s->MATERIAL), nullptr);
    ASSERT_NE(V(s->OBJ), nullptr);
    EXPECT_TRUE(S_EQ(s->MATERIAL[c.materials - 1].NAME, "material " + std::to_string(c.materials - 1)));
    EXPECT_EQ(int32_t(s->MAXFACES), c.faces);
    for (int32_t i = 0; i < c.objects; i++) {
        const _KRV_OBJECT &o = s->OBJ[i], &w = src->OBJ[i];
        ASSERT_FALSE(o.BROKEN) << i;
        ASSERT_EQ(int32_t(o.VERTICES), c.vertices) << i;
        ASSERT_EQ(int32_t(o.FACES), c.faces) << i;
        ASSERT_EQ(int32_t(o.STRIPLENGTH), c.strip) << i;
        ASSERT_EQ(int32_t(o.MATERIAL), c.materials - 1) << i;
        SAME_ARRAY(o, w, VERTEX, c.vertices);
        SAME_ARRAY(o, w, VERTEXNORMAL, c.vertices);
        SAME_ARRAY(o, w, CVERTEX, c.vertices);
        SAME_ARRAY(o, w, TEXCOORD, c.vertices);
        SAME_ARRAY(o, w, FACE, c.faces);
        SAME_ARRAY(o, w, ORIG_FACE, c.faces);
        SAME_ARRAY(o, w, NEIGHBOUR, c.faces);
        SAME_ARRAY(o, w, STRIP, c.strip);
        ASSERT_NE(V(o.FACENORMAL), nullptr) << i;
    }
    ASSERT_NE(V(s->VOLUMEARRAYINDEX), nullptr);
    const int64_t quads = 3 * (int64_t)c.faces * c.objects;
    EXPECT_EQ(V(s->VOLUMEARRAYINDEX[2 * quads - 1].B), int32_t(4 * quads - 1));

    // Every object is drawn with all its faces.
    GLREC_BIND();
    for (int32_t i = 0; i < c.objects; i++) OBJECT_RENDER(*s, i, 0);
    const std::vector<std::string> draws = GLREC.named("glDrawElements");
    ASSERT_EQ(draws.size(), (size_t)c.objects);
    EXPECT_EQ(draws.back(), C("glDrawElements", GL_TRIANGLES, 3 * c.faces, GL_UNSIGNED_INT, (void*)0));
    EXPECT_EQ(GLREC.last_pointer, (const void*)s->OBJ[c.objects - 1].FACE);
    GLREC.clear();

    SCENE_SAVE(*s, S(again));
    SAME_ARRAY_CHUNKS(READ_FILE(first), READ_FILE(again));
    SCENE_FREE(*s);
    SCENE_FREE(*src);
}

TEST_F(SceneFiles, LargeScene5002Materials) { LOAD_DRAW_SAVE({5002, 2, 3, 1, 3}); }
TEST_F(SceneFiles, LargeScene8002Objects) { LOAD_DRAW_SAVE({1, 8002, 3, 1, 3}); }
// The strip too has more indices than the old bound.
TEST_F(SceneFiles, LargeSceneObjectOf500002Vertices) { LOAD_DRAW_SAVE({1, 1, 500002, 2, 500002}); }
TEST_F(SceneFiles, LargeSceneObjectOf600000Faces) { LOAD_DRAW_SAVE({1, 1, 1000, 600000, 0}); }

// A count whose block is larger than the machine's memory is no silent drop: the load
// ends with the out-of-memory report.
TEST_F(SceneFiles, CountsBeyondTheMachineEndWithTheOutOfMemoryReport) {
    struct Case {
        const char* what;
        uint8_t id;
    } cases[] = {{"materials", 5}, {"objects", 6}};
    for (const Case& c : cases) {
        const std::string path = TEMP_FILE(std::string("huge-") + c.what + ".krv");
        WRITE_FILE(path, CHUNKS({{3, c.id, 1, 0, I32({INT32_MAX})}}));
        auto load = [&] {
            REDIRECT_STDOUT_TO_STDERR();
            SceneBox s;
            SCENE_LOAD(*s, S(path));
        };
        EXPECT_EXIT(load(), testing::ExitedWithCode(203), "Runtime error 203") << c.what;
    }
}

// The chunk count the writer stores is one 32-bit value: 33 chunks an object reach it
// at about 65 million objects, where the count cannot be stored and the save ends with
// the out-of-memory report instead of a wrapped count.
TEST(SceneChunkCount, SumsInSixtyFourBitsAndStopsAtTheFieldsRange) {
    const struct {
        int64_t materials, objects, extras;
        int32_t n;
    } cases[] = {
        {0, 0, 56, 68},                // the lights alone
        {1, 1, 4 + 2 + 56, 129},       // TEXTURE, NORMALS and one track; both camera tracks
        {0, 65075261, 0, 2147483625},  // the most objects that fit
        {97612892, 0, 11, 2147483647},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SAVE_CHUNK_COUNT(c.materials, c.objects, c.extras), c.n) << c.objects;
    const struct {
        int64_t materials, objects, extras;
    } beyond[] = {{0, 65075262, 0}, {0, 65075261, 23}, {97612893, 0, 0}, {2, INT32_MAX, 8 * (int64_t)INT32_MAX}};
    for (const auto& c : beyond) {
        EXPECT_EXIT((REDIRECT_STDOUT_TO_STDERR(), SAVE_CHUNK_COUNT(c.materials, c.objects, c.extras)),
                    testing::ExitedWithCode(203), "Runtime error 203")
            << c.objects;
    }
}

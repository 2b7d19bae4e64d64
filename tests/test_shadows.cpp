// Shadow volumes: silhouettes, extruded quads and the stencil passes against
// the recording GL table.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "korvlib/faces.h"
#include "korvlib/krvmath.h"
#include "korvlib/krvscene.h"
#include "korvlib/qgl.h"
#include "korvlib/render.h"
#include "korvlib/shadows.h"
#include "tests/support/glrec.h"

namespace {

using Calls = std::vector<std::string>;
const void* const kPtr = nullptr;  // any pointer logs as "p"

// One object with the per-face arrays the loader prepares, and the scene's volume arrays.
struct Mesh {
    _KRV_SCENE scene{};
    _KRV_OBJECT obj{};
    std::vector<_KRV_VECTOR> vert, normal, centre, volume;
    std::vector<_KRV_FACE> face, neighbour, index;
    std::vector<kbool> lightvisible, contour;
    _KRV_KEYVECTOR track[2] = {{0, 0, 0, 0}, {10, 10, 20, 30}};

    Mesh(std::vector<_KRV_VECTOR> v, std::vector<_KRV_FACE> f) : vert(v), face(f) {
        const int32_t nf = (int32_t)face.size();
        for (const _KRV_FACE& t : face) {
            const _KRV_VECTOR &a = vert[t.A], &b = vert[t.B], &c = vert[t.C];
            normal.push_back(_KRV_VECTOR_NORMALIZE(_KRV_VECTOR_CROSS(_KRV_VECTOR_SUB(a, b), _KRV_VECTOR_SUB(c, b))));
            centre.push_back({(a.X + b.X + c.X) / 3, (a.Y + b.Y + c.Y) / 3, (a.Z + b.Z + c.Z) / 3});
        }
        neighbour.assign(nf, {-1, -1, -1});
        lightvisible.assign(nf, 0);
        contour.assign(3 * nf, 0);
        volume.assign(12 * nf, {0, 0, 0});
        for (int32_t q = 0; q < 3 * nf; q++) {
            index.push_back({4 * q, 4 * q + 1, 4 * q + 2});
            index.push_back({4 * q + 2, 4 * q + 3, 4 * q});
        }
        obj.VISIBLE = obj.CASTSHADOW = 1;
        obj.VERTICES = (int32_t)vert.size();
        obj.FACES = nf;
        obj.VERTEX = vert.data();
        obj.FACE = face.data();
        obj.ORIG_FACE = face.data();
        obj.FACENORMAL = normal.data();
        obj.FACECENTER = centre.data();
        obj.NEIGHBOUR = neighbour.data();
        obj.LIGHTVISIBLE = lightvisible.data();
        obj.CONTOUR = contour.data();
        NEIGHBOUR_CALC(obj);
        scene.OBJECTS = 1;
        scene.OBJ = &obj;
        scene.VOLUMEARRAY = volume.data();
        scene.VOLUMEARRAYINDEX = index.data();
        scene.INFINITY_ = 1000;
    }
    _KRV_VECTOR at(int quad, int corner) const { return volume[4 * quad + corner]; }
};

// A triangle counter-clockwise seen from +Z.
std::unique_ptr<Mesh> triangle() {
    return std::make_unique<Mesh>(std::vector<_KRV_VECTOR>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}},
                                  std::vector<_KRV_FACE>{{0, 1, 2}});
}

// A closed tetrahedron, every face counter-clockwise seen from outside:
// z = 0, y = 0, x = 0 and the slanted face x + y + z = 1.
std::unique_ptr<Mesh> tetrahedron() {
    return std::make_unique<Mesh>(std::vector<_KRV_VECTOR>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
                                  std::vector<_KRV_FACE>{{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}});
}

void expect_vec(const _KRV_VECTOR& v, float x, float y, float z) {
    EXPECT_FLOAT_EQ(v.X, x);
    EXPECT_FLOAT_EQ(v.Y, y);
    EXPECT_FLOAT_EQ(v.Z, z);
}

const Calls kStates = {
    C("glEnable", GL_CULL_FACE),
    C("glEnable", GL_DEPTH_TEST),
    C("glEnable", GL_STENCIL_TEST),
    C("glDepthMask", GL_FALSE),
    C("glDepthFunc", GL_LEQUAL),
    C("glDisable", GL_LIGHTING),
    C("glDisable", GL_TEXTURE_2D),
    C("glDisable", GL_BLEND),
    C("glStencilFunc", GL_ALWAYS, 0, 0xFFFFFFFFu),
    C("glColorMask", GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE),
};
const Calls kEnd = {
    C("glCullFace", GL_BACK),
    C("glColorMask", GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE),
    C("glStencilOp", GL_KEEP, GL_KEEP, GL_KEEP),
    C("glDepthMask", GL_TRUE),
    C("glEnable", GL_TEXTURE_2D),
};

}  // namespace

TEST(FaceVertex, CornerModuloThree) {
    _KRV_FACE f[2] = {{4, 5, 6}, {7, 8, 9}};
    _KRV_OBJECT o{};
    o.FACE = f;
    EXPECT_EQ(FACE_VERTEX(o, 1, 0), 7);
    EXPECT_EQ(FACE_VERTEX(o, 1, 1), 8);
    EXPECT_EQ(FACE_VERTEX(o, 1, 2), 9);
    EXPECT_EQ(FACE_VERTEX(o, 0, 4), 5);
}

// A free triangle facing the light: three quads (near edge, far edge), each
// far copy a thousand times the light distance beyond its vertex.
TEST(ShadowVolume, FreeTriangleFacingTheLight) {
    auto m = triangle();
    SHADOW_VOLUMES_RENDER(m->scene, {0, 0, 1}, 0);
    EXPECT_EQ(SHADOW_INFINITY, 1000.0f);
    ASSERT_EQ(+m->scene.VOLUMEARRAYLENGTH, 3);
    expect_vec(m->at(0, 0), 0, 0, 0);
    expect_vec(m->at(0, 1), 0, 0, -1000);  // distance 1 from the light, far copy at 1001
    expect_vec(m->at(0, 2), 1001, 0, -1000);
    expect_vec(m->at(0, 3), 1, 0, 0);
    expect_vec(m->at(1, 0), 1, 0, 0);
    expect_vec(m->at(1, 3), 0, 1, 0);
    expect_vec(m->at(2, 0), 0, 1, 0);
    expect_vec(m->at(2, 2), 0, 0, -1000);
    expect_vec(m->at(2, 3), 0, 0, 0);
    const _KRV_VECTOR e = m->at(0, 2);
    EXPECT_NEAR(std::sqrt(e.X * e.X + e.Y * e.Y + (e.Z - 1) * (e.Z - 1)), 1001 * std::sqrt(2.0), 1e-2);

    // Turned away from the light: nothing.
    SHADOW_VOLUMES_RENDER(m->scene, {0, 0, -1}, 0);
    EXPECT_EQ(+m->scene.VOLUMEARRAYLENGTH, 0);
    EXPECT_FALSE(m->lightvisible[0]);
}

struct SilhouetteCase {
    const char* name;
    _KRV_VECTOR light;
    int quads;
};

// A closed mesh: quads only on edges between a lit and an unlit face, each once
// and from the lit side.
TEST(ShadowVolume, ClosedMeshSilhouette) {
    const std::vector<SilhouetteCase> cases = {
        {"slanted face lit", {5, 5, 5}, 3},
        {"two faces lit", {5, 5, -5}, 4},
        {"three faces lit", {-5, -5, -5}, 3},
        {"light inside", {0.1f, 0.1f, 0.1f}, 0},
    };
    for (const SilhouetteCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = tetrahedron();
        SHADOW_VOLUMES_RENDER(m->scene, c.light, 0);
        ASSERT_EQ(+m->scene.VOLUMEARRAYLENGTH, c.quads);
        std::vector<std::pair<int, int>> edges;
        for (int q = 0; q < c.quads; q++) {
            // The near edge runs along a lit face's corners k -> k + 1.
            bool from_lit = false;
            for (size_t i = 0; i < m->face.size(); i++) {
                if (!m->lightvisible[i]) continue;
                const int32_t v[4] = {m->face[i].A, m->face[i].B, m->face[i].C, m->face[i].A};
                for (int k = 0; k < 3; k++) {
                    const _KRV_VECTOR &a = m->vert[v[k]], &b = m->vert[v[k + 1]];
                    const _KRV_VECTOR &p = m->at(q, 0), &r = m->at(q, 3);
                    if (a.X == p.X && a.Y == p.Y && a.Z == p.Z && b.X == r.X && b.Y == r.Y && b.Z == r.Z) {
                        from_lit = true;
                        edges.push_back({std::min(v[k], v[k + 1]), std::max(v[k], v[k + 1])});
                    }
                }
            }
            EXPECT_TRUE(from_lit) << q;
        }
        std::sort(edges.begin(), edges.end());
        EXPECT_EQ(std::unique(edges.begin(), edges.end()), edges.end());
        EXPECT_EQ((int)edges.size(), c.quads);
    }
}

// With a track the whole volume moves by its position at FRAME; the light stays.
TEST(ShadowVolume, TrackMovesTheVolume) {
    auto m = triangle();
    m->obj.POSKEYS = 2;
    m->obj.POSITION = m->track;
    m->scene.INFINITY_ = 1;
    SHADOW_VOLUMES_RENDER(m->scene, {0, 0, 100}, 1);  // offset (1, 2, 3)
    ASSERT_EQ(+m->scene.VOLUMEARRAYLENGTH, 3);
    expect_vec(m->at(0, 0), 1, 2, 3);
    expect_vec(m->at(0, 1), 2, 4, -94);  // (V - L) x 1 + V
    expect_vec(m->at(0, 3), 2, 2, 3);
}

// Two stencil passes per caster: increment on front faces, decrement on back
// faces, over the volume's index array; the state before and after.
TEST(ShadowVolumesRender, CallSequence) {
    auto m = triangle();
    GLREC_BIND();
    SHADOW_VOLUMES_RENDER(m->scene, {0, 0, 1}, 0);
    Calls want = kStates;
    const Calls object = {
        C("glEnableClientState", GL_VERTEX_ARRAY),
        C("glVertexPointer", 3, GL_FLOAT, 12, kPtr),
        C("glStencilOp", GL_KEEP, GL_KEEP, GL_INCR),
        C("glCullFace", GL_BACK),
        C("glDrawElements", GL_TRIANGLES, 18, GL_UNSIGNED_INT, kPtr),
        C("glStencilOp", GL_KEEP, GL_KEEP, GL_DECR),
        C("glCullFace", GL_FRONT),
        C("glDrawElements", GL_TRIANGLES, 18, GL_UNSIGNED_INT, kPtr),
        C("glDisableClientState", GL_VERTEX_ARRAY),
    };
    want.insert(want.end(), object.begin(), object.end());
    want.insert(want.end(), kEnd.begin(), kEnd.end());
    EXPECT_EQ(GLREC.calls, want);
    EXPECT_EQ(GLREC.last_pointer, (const void*)m->scene.VOLUMEARRAYINDEX);
}

struct CasterCase {
    const char* name;
    void (*spoil)(Mesh&);
};

// No visible caster (or one without its arrays): only the states, and no quads.
TEST(ShadowVolumesRender, NothingToCast) {
    const std::vector<CasterCase> cases = {
        {"invisible", [](Mesh& m) { m.obj.VISIBLE = 0; }},
        {"casts no shadow", [](Mesh& m) { m.obj.CASTSHADOW = 0; }},
        {"broken", [](Mesh& m) { m.obj.BROKEN = 1; }},
        {"no neighbours", [](Mesh& m) { m.obj.NEIGHBOUR = nullptr; }},
        {"no objects", [](Mesh& m) { m.scene.OBJECTS = 0; }},
    };
    for (const CasterCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = triangle();
        c.spoil(*m);
        m->scene.VOLUMEARRAYLENGTH = 99;
        GLREC_BIND();
        SHADOW_VOLUMES_RENDER(m->scene, {0, 0, 1}, 0);
        Calls want = kStates;
        want.insert(want.end(), kEnd.begin(), kEnd.end());
        EXPECT_EQ(GLREC.calls, want);
        EXPECT_EQ(+m->scene.VOLUMEARRAYLENGTH, 0);
    }
}

// A neighbour index outside the faces counts as no neighbour; quads never run
// past the volume array the loader sized.
TEST(ShadowVolume, HostileConnectivityAndCapacity) {
    auto m = triangle();
    m->neighbour[0] = {7, -5, 0};
    SHADOW_LIGHTVISIBLE_CALC(m->obj, {0, 0, 1}, {0, 0, 0});
    SHADOW_CONTOUR_CALC(m->obj);
    EXPECT_EQ(m->contour, (std::vector<kbool>{1, 1, 0}));
    m->contour = {1, 1, 1};
    m->scene.VOLUMEARRAYLENGTH = 1;
    SHADOW_VOLUME_BUILD(m->scene, m->obj, {0, 0, 1}, {0, 0, 0});
    SHADOW_VOLUME_BUILD(m->scene, m->obj, {0, 0, 1}, {0, 0, 0});
    EXPECT_EQ(+m->scene.VOLUMEARRAYLENGTH, 3);
}

// The stencil passes draw six indices per quad in one call, whose count is 32-bit:
// past 357,913,941 quads (an object of about 119 million faces, every edge on the
// silhouette) the count cannot be given, and the program ends with the out-of-memory report.
TEST(ShadowVolume, IndexCountOfLargeVolumes) {
    const struct {
        int64_t quads;
        int32_t count;
    } cases[] = {{0, 0}, {1, 6}, {3 * 119304647ll, 2147483646}};
    for (const auto& c : cases) EXPECT_EQ(SHADOW_INDEX_COUNT(c.quads), c.count) << c.quads;
    const int64_t beyond[] = {3 * 119304647ll + 1, 3 * 119304648ll, INT32_MAX};
    for (int64_t quads : beyond) {
        EXPECT_EXIT((dup2(2, 1), SHADOW_INDEX_COUNT(quads)), testing::ExitedWithCode(203), "Runtime error 203")
            << quads;
    }
}

// Cost of the shadow-volume pass and the outline variant on a closed torus of
// 2000 faces through a GL table that does nothing: the engine's own work
// (silhouette, extrusion, immediate-mode lines).
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "korvlib/krvmath.h"
#include "korvlib/krvscene.h"
#include "korvlib/render.h"
#include "korvlib/shadows.h"
#include "tests/support/glrec.h"

namespace {

constexpr int kU = 50, kV = 20, kFaces = 2 * kU * kV;

// The scene points to obj and obj into the vectors beside it, so a Torus must stay where it was
// built; a copy would still point into the first one. Each face gets room for three edges: 12
// volume vertices, four corners per edge, and 3 contour flags.
struct Torus {
    _KRV_SCENE scene{};
    _KRV_OBJECT obj{};
    std::vector<_KRV_VECTOR> vert, normal, centre, volume = std::vector<_KRV_VECTOR>(12 * kFaces);
    std::vector<_KRV_FACE> face, neighbour = std::vector<_KRV_FACE>(kFaces), index;
    std::vector<kbool> lightvisible = std::vector<kbool>(kFaces), contour = std::vector<kbool>(3 * kFaces);

    Torus() {
        for (int i = 0; i < kU; i++)
            for (int j = 0; j < kV; j++) {
                const double a = 2 * M_PI * i / kU, b = 2 * M_PI * j / kV, r = 3 + std::cos(b);
                vert.push_back({(float)(r * std::cos(a)), (float)(r * std::sin(a)), (float)std::sin(b)});
            }
        // Wraps both ways round, so the last ring joins the first: at(50, 20) is vertex 0. On the
        // closed surface each edge then has two faces.
        auto at = [](int i, int j) { return (i % kU) * kV + (j % kV); };
        for (int i = 0; i < kU; i++)
            for (int j = 0; j < kV; j++) {
                face.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1)});
                face.push_back({at(i, j), at(i + 1, j + 1), at(i, j + 1)});
            }
        for (const _KRV_FACE& t : face) {
            const _KRV_VECTOR &p = vert[t.A], &q = vert[t.B], &s = vert[t.C];
            normal.push_back(_KRV_VECTOR_NORMALIZE(_KRV_VECTOR_CROSS(_KRV_VECTOR_SUB(p, q), _KRV_VECTOR_SUB(s, q))));
            centre.push_back({(p.X + q.X + s.X) / 3, (p.Y + q.Y + s.Y) / 3, (p.Z + q.Z + s.Z) / 3});
        }
        // Splits quad q into two triangles over its vertices 4q to 4q + 3: quad 1 gives (4, 5, 6)
        // and (6, 7, 4).
        for (int32_t q = 0; q < 3 * kFaces; q++) {
            index.push_back({4 * q, 4 * q + 1, 4 * q + 2});
            index.push_back({4 * q + 2, 4 * q + 3, 4 * q});
        }
        obj.VISIBLE = obj.CASTSHADOW = obj.SELECTED = 1;
        obj.VERTICES = (int32_t)vert.size();
        obj.FACES = kFaces;
        obj.VERTEX = vert.data();
        obj.FACE = obj.ORIG_FACE = face.data();
        obj.FACENORMAL = normal.data();
        obj.FACECENTER = centre.data();
        obj.NEIGHBOUR = neighbour.data();
        obj.LIGHTVISIBLE = lightvisible.data();
        obj.CONTOUR = contour.data();
        // Works through the pointers in obj, so the faces and the neighbour array must be attached
        // by now.
        NEIGHBOUR_CALC(obj);
        scene.OBJECTS = 1;
        scene.OBJ = &obj;
        scene.VOLUMEARRAY = volume.data();
        scene.VOLUMEARRAYINDEX = index.data();
        scene.INFINITY_ = 1000;
    }
};

void BM_ShadowVolumes_NullGL(benchmark::State& state) {
    Torus t;
    GLREC_BIND(false);
    float angle = 0;
    for (auto _ : state) {
        // The light circles at radius 10, outside the torus, whose outer radius is 4, so each
        // iteration meets a new light position and not a repeated silhouette.
        angle += 0.01f;
        SHADOW_VOLUMES_RENDER(t.scene, {10 * std::cos(angle), 10 * std::sin(angle), 5}, 0);
        benchmark::DoNotOptimize(t.scene.VOLUMEARRAYLENGTH);
    }
    // Reports the last iteration's value, since each pass moves the light.
    state.counters["quads"] = t.scene.VOLUMEARRAYLENGTH;
}
BENCHMARK(BM_ShadowVolumes_NullGL);

void BM_Wireframe_NullGL(benchmark::State& state) {
    Torus t;
    GLREC_BIND(false);
    for (auto _ : state) OBJECT_RENDER_WIREFRAME(t.scene, 0, 0, 1.0f);
}
BENCHMARK(BM_Wireframe_NullGL);

}  // namespace

BENCHMARK_MAIN();

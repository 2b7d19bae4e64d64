// The builder's mesh routines against the engine: neighbour lists equal to the
// engine's pairwise search on awkward face lists, strips that draw the grid's own
// triangles with the same winding, and closed surfaces without open edges.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <tuple>
#include <vector>

#include "korvlib/krvscene.h"
#include "tools/mkmesh.cpp"  // the builder's mesh unit, built into this test

namespace {

std::vector<_KRV_FACE> search_neighbours(std::vector<_KRV_FACE> faces) {
    std::vector<_KRV_FACE> nb(faces.size());
    _KRV_OBJECT o{};
    o.FACES = (int32_t)faces.size();
    o.ORIG_FACE = faces.data();
    o.NEIGHBOUR = nb.data();
    NEIGHBOUR_CALC(o);
    return nb;
}

void expect_same(const std::vector<_KRV_FACE>& a, const std::vector<_KRV_FACE>& b) {
    ASSERT_EQ(a.size(), b.size());
    for (size_t f = 0; f < a.size(); f++)
        EXPECT_TRUE(a[f].A == b[f].A && a[f].B == b[f].B && a[f].C == b[f].C)
            << "face " << f << ": " << a[f].A << " " << a[f].B << " " << a[f].C << " against " << b[f].A << " "
            << b[f].B << " " << b[f].C;
}

TEST(DataMesh, NeighboursFollowThePairwiseSearchOnAwkwardFaces) {
    const std::vector<std::vector<_KRV_FACE>> cases = {
        {{0, 1, 2}, {2, 1, 3}},                          // two faces on one edge
        {{0, 1, 2}, {1, 0, 3}, {0, 1, 4}, {4, 1, 0}},    // four faces on one edge
        {{0, 0, 1}, {1, 0, 2}, {0, 1, 3}},               // a face with a repeated corner
        {{0, 1, 2}, {0, 1, 2}, {2, 1, 0}},               // the same face three times
        {{5, 5, 5}, {5, 5, 6}},                          // collapsed faces
        {},
    };
    for (const auto& faces : cases) expect_same(MESH_NEIGHBOURS(faces), search_neighbours(faces));
    // Random faces over few vertices: every kind of shared, repeated and collapsed edge.
    uint32_t seed = 7;
    auto next = [&](int n) {
        seed = seed * 1103515245u + 12345u;
        return (int32_t)((seed >> 16) % n);
    };
    for (int round = 0; round < 200; round++) {
        std::vector<_KRV_FACE> faces(1 + next(30));
        int span = 2 + next(7);
        for (auto& f : faces) f = {next(span), next(span), next(span)};
        expect_same(MESH_NEIGHBOURS(faces), search_neighbours(faces));
    }
}

// A triangle as its corners turned so the smallest index comes first: equal for
// the same triangle with the same winding.
std::tuple<int, int, int> canonical(int a, int b, int c) {
    while (a > b || a > c) std::tie(a, b, c) = std::make_tuple(b, c, a);
    return {a, b, c};
}

TEST(DataMesh, GridStripDrawsTheFaceListWithItsWinding) {
    for (auto [cols, rows] : {std::pair{4, 3}, std::pair{32, 16}, std::pair{1, 1}}) {
        MESH m = MESH_TORUS(5, 1, cols, rows);
        MESH_GRID_STRIP(m, cols, rows);
        std::set<std::tuple<int, int, int>> faces, drawn;
        for (const _KRV_FACE& f : m.F) faces.insert(canonical(f.A, f.B, f.C));
        for (size_t n = 0; n + 2 < m.STRIP.size(); n++) {
            int a = m.STRIP[n], b = m.STRIP[n + 1], c = m.STRIP[n + 2];
            if (a == b || b == c || a == c) continue;  // the joins between rows
            if (n % 2) std::swap(a, b);  // odd strip triangles are turned round
            drawn.insert(canonical(a, b, c));
        }
        EXPECT_EQ(drawn, faces) << cols << " x " << rows;
    }
}

TEST(DataMesh, ClosedSurfacesHaveNoOpenEdgeAcrossTheirSeams) {
    const MESH meshes[] = {MESH_SPHERE(3, 16, 8), MESH_TORUS(5, 1, 24, 8), MESH_TORUSKNOT(2, 0.5f, 2, 3, 64, 8),
                           MESH_BOX({0, 0, 0}, {1, 2, 3})};
    for (const MESH& m : meshes) {
        std::vector<_KRV_FACE> nb = MESH_NEIGHBOURS(MESH_WELDED_FACES(m));
        int open = 0;
        for (const _KRV_FACE& f : nb) open += (f.A == -1) + (f.B == -1) + (f.C == -1);
        EXPECT_EQ(open, 0) << m.V.size() << " vertices";
        // Counter-clockwise from outside: each face's normal points along its vertex normals.
        for (const _KRV_FACE& f : m.F) {
            _KRV_VECTOR n = vcross(vsub(m.V[f.B], m.V[f.A]), vsub(m.V[f.C], m.V[f.A]));
            ASSERT_GT(vdot(n, vadd(vadd(m.N[f.A], m.N[f.B]), m.N[f.C])), 0);
        }
    }
}

}  // namespace

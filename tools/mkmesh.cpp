/*
 * Builds triangle meshes from formulas, edits them in place and works out which faces touch. The
 * grid generators lay out (cols + 1) x (rows + 1) vertices, repeating the seam with its own
 * texture coordinates, and then add faces over them. MESH_WELDED_FACES undoes that repetition by
 * matching positions bit for bit; smooth_normals relies on it, and its result is also the input
 * with which MESH_NEIGHBOURS can link faces across a seam. The generators therefore have to give
 * both sides of a seam exactly equal coordinates.
 */
#include "tools/mkmesh.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

static const double PI = 3.141592653589793;

static _KRV_VECTOR vsub(_KRV_VECTOR a, _KRV_VECTOR b) { return {a.X - b.X, a.Y - b.Y, a.Z - b.Z}; }
static _KRV_VECTOR vadd(_KRV_VECTOR a, _KRV_VECTOR b) { return {a.X + b.X, a.Y + b.Y, a.Z + b.Z}; }
static _KRV_VECTOR vmul(_KRV_VECTOR a, double f) {
    return {(float)(a.X * f), (float)(a.Y * f), (float)(a.Z * f)};
}
// The products are taken in double and narrowed only at the end, which limits the loss when two
// nearly equal products are subtracted.
static _KRV_VECTOR vcross(_KRV_VECTOR a, _KRV_VECTOR b) {
    return {(float)((double)a.Y * b.Z - (double)a.Z * b.Y), (float)((double)a.Z * b.X - (double)a.X * b.Z),
            (float)((double)a.X * b.Y - (double)a.Y * b.X)};
}
static double vdot(_KRV_VECTOR a, _KRV_VECTOR b) { return (double)a.X * b.X + (double)a.Y * b.Y + (double)a.Z * b.Z; }
static _KRV_VECTOR vnorm(_KRV_VECTOR a) {
    double l = std::sqrt(vdot(a, a));
    // A zero-length vector has no direction, so straight up is returned instead of dividing by
    // zero.
    return l > 0 ? vmul(a, 1.0 / l) : _KRV_VECTOR{0, 0, 1};
}

// The faces of a (cols + 1) x (rows + 1) grid, counter-clockwise when the u x v
// direction faces the viewer. Rows 0 and ROWS - 1 lose the triangle that would
// collapse at a pole when POLES is set.
static void grid_faces(MESH& m, int cols, int rows, bool poles) {
    int w = cols + 1;
    for (int j = 0; j < rows; j++)
        for (int i = 0; i < cols; i++) {
            // The corners of one cell, row by row: with cols = 4 a row holds 5 vertices, so the
            // first cell is 0, 1, 6, 5 and gives the faces (0, 1, 6) and (0, 6, 5).
            int a = j * w + i, b = a + 1, c = a + w + 1, d = a + w;
            // In row 0 of a sphere a and b are the same pole point, and in the last row c and d
            // are, so the skipped triangles would have no area. A sphere ends up with 2 * cols *
            // (rows - 1) faces.
            if (!(poles && j == 0)) m.F.push_back({a, b, c});
            if (!(poles && j == rows - 1)) m.F.push_back({a, c, d});
        }
}

// Vertex normals as the area-weighted mean of the face normals around each vertex,
// joined across seams (vertices at the same position share their normal).
static void smooth_normals(MESH& m) {
    std::vector<_KRV_FACE> w = MESH_WELDED_FACES(m);
    std::vector<_KRV_VECTOR> acc(m.V.size(), {0, 0, 0});
    for (size_t f = 0; f < m.F.size(); f++) {
        const _KRV_FACE& t = m.F[f];
        // Left unnormalised on purpose: its length is twice the triangle's area, which is what
        // weights the sum.
        _KRV_VECTOR n = vcross(vsub(m.V[t.B], m.V[t.A]), vsub(m.V[t.C], m.V[t.A]));
        acc[w[f].A] = vadd(acc[w[f].A], n);
        acc[w[f].B] = vadd(acc[w[f].B], n);
        acc[w[f].C] = vadd(acc[w[f].C], n);
    }
    m.N.resize(m.V.size());
    // Every vertex takes the normal gathered at its welded representative.
    for (size_t f = 0; f < m.F.size(); f++) {
        m.N[m.F[f].A] = vnorm(acc[w[f].A]);
        m.N[m.F[f].B] = vnorm(acc[w[f].B]);
        m.N[m.F[f].C] = vnorm(acc[w[f].C]);
    }
}

MESH MESH_SPHERE(float radius, int cols, int rows) {
    MESH m;
    for (int j = 0; j <= rows; j++)
        for (int i = 0; i <= cols; i++) {
            // The modulo gives the last column the very angle of the first, so their positions
            // match to the bit. Using 2 * PI directly would leave tiny differences and the seam
            // would not weld.
            double u = 2 * PI * (i % cols) / cols, v = -PI / 2 + PI * j / rows;
            _KRV_VECTOR n = {(float)(std::cos(v) * std::cos(u)), (float)(std::cos(v) * std::sin(u)),
                             (float)std::sin(v)};
            // The cosine of PI / 2 is not exactly zero in floating point, so each column would get
            // a slightly different pole; fixed values make the whole row one point.
            if (j == 0) n = {0, 0, -1};
            if (j == rows) n = {0, 0, 1};
            m.V.push_back(vmul(n, radius));
            m.N.push_back(n);
            m.T.push_back({(float)i / cols, 1.0f - (float)j / rows});
        }
    grid_faces(m, cols, rows, true);
    return m;
}

MESH MESH_TORUS(float major, float minor, int cols, int rows) {
    MESH m;
    for (int j = 0; j <= rows; j++)
        for (int i = 0; i <= cols; i++) {
            // Both directions close on themselves here, so the row index wraps as well as the
            // column.
            double u = 2 * PI * (i % cols) / cols, v = 2 * PI * (j % rows) / rows;
            _KRV_VECTOR n = {(float)(std::cos(v) * std::cos(u)), (float)(std::cos(v) * std::sin(u)),
                             (float)std::sin(v)};
            double rr = major + minor * std::cos(v);
            m.V.push_back({(float)(rr * std::cos(u)), (float)(rr * std::sin(u)), (float)(minor * std::sin(v))});
            m.N.push_back(n);
            m.T.push_back({(float)i / cols * 4, (float)j / rows});
        }
    grid_faces(m, cols, rows, false);
    return m;
}

static _KRV_VECTOR knot_point(double t, float size, int p, int q) {
    // Between 1 and 3, so the curve keeps a distance of SIZE to 3 * SIZE from the Z axis while it
    // circles it p times and rises and falls q times.
    double r = std::cos(q * t) + 2.0;
    return {(float)(size * r * std::cos(p * t)), (float)(size * r * std::sin(p * t)),
            (float)(-size * std::sin(q * t))};
}

MESH MESH_TORUSKNOT(float size, float r, int p, int q, int cols, int rows) {
    MESH m;
    for (int i = 0; i <= cols; i++) {
        double t = 2 * PI * (i % cols) / cols;
        // The tangent comes from a second point slightly further along the curve. The sum of the
        // two points, roughly twice the position, then serves as the reference for the sideways
        // axes. The frame thus depends on t alone, and the last ring meets the first without a
        // twist.
        _KRV_VECTOR c = knot_point(t, size, p, q), c2 = knot_point(t + 0.001, size, p, q);
        _KRV_VECTOR tan = vnorm(vsub(c2, c));
        _KRV_VECTOR bin = vnorm(vcross(tan, vadd(c2, c)));
        _KRV_VECTOR nor = vnorm(vcross(bin, tan));
        for (int j = 0; j <= rows; j++) {
            double v = 2 * PI * (j % rows) / rows;
            // nor and bin are perpendicular unit vectors, so this walks a circle around the curve
            // and gives the outward normal directly.
            _KRV_VECTOR n = vnorm(vadd(vmul(nor, std::cos(v)), vmul(bin, std::sin(v))));
            m.V.push_back(vadd(c, vmul(n, r)));
            m.N.push_back(n);
            m.T.push_back({(float)i / cols * 16, (float)j / rows});
        }
    }
    // Vertices run along the tube first here, so the grid is rows x cols.
    int w = rows + 1;
    for (int i = 0; i < cols; i++)
        for (int j = 0; j < rows; j++) {
            // Vertex (i, j) is at i * w + j, so a + w is the same place around the tube one ring
            // further on.
            int a = i * w + j, b = a + w, c = b + 1, d = a + 1;
            _KRV_FACE f1 = {a, b, c}, f2 = {a, c, d};
            _KRV_VECTOR fn = vcross(vsub(m.V[b], m.V[a]), vsub(m.V[c], m.V[a]));
            // Compares the face's own normal with the stored outward one and turns both triangles
            // of the cell round if they disagree.
            if (vdot(fn, m.N[a]) < 0) {
                f1 = {a, c, b};
                f2 = {a, d, c};
            }
            m.F.push_back(f1);
            m.F.push_back(f2);
        }
    return m;
}

MESH MESH_TERRAIN(float x0, float y0, float x1, float y1, int cols, int rows, float (*height)(float, float),
                  float uvscale) {
    MESH m;
    for (int j = 0; j <= rows; j++)
        for (int i = 0; i <= cols; i++) {
            float x = x0 + (x1 - x0) * i / cols, y = y0 + (y1 - y0) * j / rows;
            // A null HEIGHT gives a flat grid at Z = 0. Faces and normals point up as long as x1 >
            // x0 and y1 > y0.
            m.V.push_back({x, y, height ? height(x, y) : 0.0f});
            m.T.push_back({(float)i / cols * uvscale, (float)j / rows * uvscale});
        }
    grid_faces(m, cols, rows, false);
    smooth_normals(m);
    return m;
}

MESH MESH_QUAD(_KRV_VECTOR a, _KRV_VECTOR b, _KRV_VECTOR c, _KRV_VECTOR d) {
    MESH m;
    // Only a, b and c set the normal, so d should lie in their plane.
    _KRV_VECTOR n = vnorm(vcross(vsub(b, a), vsub(c, a)));
    m.V = {a, b, c, d};
    m.N = {n, n, n, n};
    m.T = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    m.F = {{0, 1, 2}, {0, 2, 3}};
    return m;
}

MESH MESH_BOX(_KRV_VECTOR lo, _KRV_VECTOR hi) {
    MESH m;
    _KRV_VECTOR p[8];
    // Bit 0 of the corner number picks high X, bit 1 high Y and bit 2 high Z: corner 5 is high X,
    // low Y, high Z. LO must be below HI on each axis, or sides turn inwards.
    for (int k = 0; k < 8; k++) p[k] = {(k & 1) ? hi.X : lo.X, (k & 2) ? hi.Y : lo.Y, (k & 4) ? hi.Z : lo.Z};
    // Corners of each side, counter-clockwise seen from outside.
    static const int sides[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                                    {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    // Each side brings its own four vertices, 24 in all, so that normals stay flat and the edges
    // sharp.
    for (auto& s : sides) MESH_APPEND(m, MESH_QUAD(p[s[0]], p[s[1]], p[s[2]], p[s[3]]));
    return m;
}

void MESH_APPEND(MESH& dst, const MESH& src) {
    // Taken before anything is appended, since it shifts the new face indices: onto 4 vertices,
    // face (0, 1, 2) arrives as (4, 5, 6). STRIP is left as it is.
    int32_t base = (int32_t)dst.V.size();
    // Colours stay one per vertex: the side without them counts as white.
    if (!src.C.empty() || !dst.C.empty()) {
        // Fills with white only if DST had no colours so far; otherwise the size already fits.
        dst.C.resize(base, {1, 1, 1});
        if (src.C.empty())
            dst.C.insert(dst.C.end(), src.V.size(), {1, 1, 1});
        else
            dst.C.insert(dst.C.end(), src.C.begin(), src.C.end());
    }
    dst.V.insert(dst.V.end(), src.V.begin(), src.V.end());
    dst.N.insert(dst.N.end(), src.N.begin(), src.N.end());
    dst.T.insert(dst.T.end(), src.T.begin(), src.T.end());
    for (const _KRV_FACE& f : src.F) dst.F.push_back({f.A + base, f.B + base, f.C + base});
}

void MESH_MOVE(MESH& m, _KRV_VECTOR o) {
    for (auto& v : m.V) v = vadd(v, o);
}

void MESH_SCALE(MESH& m, _KRV_VECTOR f) {
    for (auto& v : m.V) v = {v.X * f.X, v.Y * f.Y, v.Z * f.Z};
    // Normals are divided by the factor and made unit length again, which keeps them perpendicular
    // to a surface stretched unevenly. With factor (2, 1, 1) a 45 degree normal becomes about
    // (0.45, 0.89, 0). No factor may be zero.
    for (auto& n : m.N) n = vnorm({n.X / f.X, n.Y / f.Y, n.Z / f.Z});
}

// Takes radians and applies the X, Y and Z turns one after another, each to the result of the
// last, so swapping them changes the outcome. A positive quarter turn about Z takes +X to +Y.
static _KRV_VECTOR turn(_KRV_VECTOR v, double ax, double ay, double az) {
    double c = std::cos(ax), s = std::sin(ax);
    v = {v.X, (float)(c * v.Y - s * v.Z), (float)(s * v.Y + c * v.Z)};
    c = std::cos(ay), s = std::sin(ay);
    v = {(float)(c * v.X + s * v.Z), v.Y, (float)(-s * v.X + c * v.Z)};
    c = std::cos(az), s = std::sin(az);
    return {(float)(c * v.X - s * v.Y), (float)(s * v.X + c * v.Y), v.Z};
}

void MESH_ROTATE(MESH& m, _KRV_VECTOR origin, float ax, float ay, float az) {
    double k = PI / 180.0;
    for (auto& v : m.V) v = vadd(turn(vsub(v, origin), ax * k, ay * k, az * k), origin);
    // Normals are directions, so they turn without the shift by ORIGIN.
    for (auto& n : m.N) n = turn(n, ax * k, ay * k, az * k);
}

void MESH_COLOR(MESH& m, _KRV_RGB (*color)(const _KRV_VECTOR&)) {
    m.C.resize(m.V.size());
    // COLOR sees the positions as they are now, so moving or scaling before or after this call
    // gives different colours.
    for (size_t i = 0; i < m.V.size(); i++) m.C[i] = color(m.V[i]);
}

void MESH_FLIP(MESH& m) {
    // Swapping two corners reverses the winding, which has to change together with the normals.
    for (auto& f : m.F) std::swap(f.B, f.C);
    for (auto& n : m.N) n = {-n.X, -n.Y, -n.Z};
}

// Expects vertex (i, j) at j * (cols + 1) + i. For a 2 x 2 grid it gives 3 0 4 1 5 2, the join 2
// 6, then 6 3 7 4 8 5. Each row and each join adds an even number of indices, so every row starts
// with the same winding, that of grid_faces.
void MESH_GRID_STRIP(MESH& m, int cols, int rows) {
    int w = cols + 1;
    m.STRIP.clear();
    for (int j = 0; j < rows; j++) {
        if (j > 0) {
            m.STRIP.push_back(m.STRIP.back());
            m.STRIP.push_back((uint16_t)((j + 1) * w));
        }
        for (int i = 0; i <= cols; i++) {
            m.STRIP.push_back((uint16_t)((j + 1) * w + i));
            m.STRIP.push_back((uint16_t)(j * w + i));
        }
    }
}

std::vector<_KRV_FACE> MESH_WELDED_FACES(const MESH& m) {
    struct Key {
        uint32_t x, y, z;
        bool operator==(const Key& o) const { return x == o.x && y == o.y && z == o.z; }
    };
    struct Hash {
        size_t operator()(const Key& k) const {
            uint64_t h = k.x * 0x9E3779B97F4A7C15ull;
            h ^= k.y + 0x632BE59BD9B4E019ull + (h << 6) + (h >> 2);
            h ^= k.z + 0x8CB92BA72F3D8DD7ull + (h << 6) + (h >> 2);
            return (size_t)h;
        }
    };
    std::unordered_map<Key, int32_t, Hash> first;
    first.reserve(m.V.size() * 2);
    std::vector<int32_t> rep(m.V.size());
    for (size_t i = 0; i < m.V.size(); i++) {
        // Positions are compared by their bits, so the two zeros, equal as numbers, must be made
        // one pattern first.
        float c[3] = {m.V[i].X + 0.0f, m.V[i].Y + 0.0f, m.V[i].Z + 0.0f};  // -0 joins +0
        Key k;
        std::memcpy(&k.x, &c[0], 4);
        std::memcpy(&k.y, &c[1], 4);
        std::memcpy(&k.z, &c[2], 4);
        // emplace keeps an existing entry, so the lowest index at a position represents it. On a
        // sphere with 4 columns vertex 9, the end of the second row, maps to 5.
        rep[i] = first.emplace(k, (int32_t)i).first->second;
    }
    std::vector<_KRV_FACE> out(m.F.size());
    for (size_t f = 0; f < m.F.size(); f++) out[f] = {rep[m.F[f].A], rep[m.F[f].B], rep[m.F[f].C]};
    return out;
}

std::vector<_KRV_FACE> MESH_NEIGHBOURS(const std::vector<_KRV_FACE>& faces) {
    // Every edge, keyed by its two vertex indices in either direction. An edge only
    // ever links faces that share its key, so each key is settled on its own, in
    // face order, exactly as the pairwise search visits it.
    struct Edge {
        uint64_t key;
        int32_t face;
        int32_t k;
    };
    std::vector<Edge> edges;
    edges.reserve(faces.size() * 3);
    for (size_t f = 0; f < faces.size(); f++) {
        const int32_t c[3] = {faces[f].A, faces[f].B, faces[f].C};
        for (int k = 0; k < 3; k++) {
            uint32_t p = (uint32_t)c[k], q = (uint32_t)c[(k + 1) % 3];
            // The smaller index goes in the upper half, so an edge walked 3 to 7 by one face and 7
            // to 3 by the next gets the same key.
            uint64_t key = ((uint64_t)std::min((int32_t)p, (int32_t)q) << 32) ^ (uint32_t)std::max((int32_t)p, (int32_t)q);
            edges.push_back({key, (int32_t)f, k});
        }
    }
    // Puts equal edges side by side, and within them the faces in rising order, which the search
    // for the first later face depends on.
    std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) {
        if (a.key != b.key) return a.key < b.key;
        if (a.face != b.face) return a.face < b.face;
        return a.k < b.k;
    });
    std::vector<_KRV_FACE> nb(faces.size(), {-1, -1, -1});
    auto get = [&](int32_t f, int32_t k) -> int32_t& { return k == 0 ? nb[f].A : k == 1 ? nb[f].B : nb[f].C; };
    for (size_t g = 0; g < edges.size();) {
        size_t end = g;
        while (end < edges.size() && edges[end].key == edges[g].key) end++;
        for (size_t e = g; e < end; e++) {
            int32_t i = edges[e].face;
            // Already linked by an earlier face. If faces 2, 5 and 9 share an edge, 2 and 5 pair
            // up, 5 is skipped here, and 9 finds no later face and keeps -1.
            if (get(i, edges[e].k) != -1) continue;
            // The first later face on this edge.
            size_t n = e + 1;
            while (n < end && edges[n].face == i) n++;
            if (n == end) continue;
            int32_t j = edges[n].face;
            get(i, edges[e].k) = j;
            // Writes the link back into J, at each of its sides that lies on this edge.
            for (size_t o = n; o < end && edges[o].face == j; o++) get(j, edges[o].k) = i;
        }
        g = end;
    }
    return nb;
}

// Mesh generators of the data-set builder: plain vertex and face lists in scene
// coordinates (Z up), and the face connectivity the scene files carry.
#pragma once
#include <cstdint>
#include <vector>

#include "korvlib/krvtype.h"

struct MESH {
    std::vector<_KRV_VECTOR> V;      // positions
    std::vector<_KRV_VECTOR> N;      // vertex normals
    std::vector<_KRV_TEXTCOORD> T;   // texture coordinates
    std::vector<_KRV_RGB> C;         // vertex colours (empty: none)
    std::vector<_KRV_FACE> F;        // triangles
    std::vector<uint16_t> STRIP;     // one triangle strip (empty: draw F)
};

// Surfaces made of a (cols + 1) x (rows + 1) vertex grid; u runs along cols, v along rows.
MESH MESH_SPHERE(float radius, int cols, int rows);
MESH MESH_TORUS(float major, float minor, int cols, int rows);
// A tube of radius R around the (p, q) torus knot of the given size.
MESH MESH_TORUSKNOT(float size, float r, int p, int q, int cols, int rows);
// A flat grid in the X-Y plane from (x0, y0) to (x1, y1), heights from HEIGHT(x, y).
MESH MESH_TERRAIN(float x0, float y0, float x1, float y1, int cols, int rows, float (*height)(float, float),
                  float uvscale);
MESH MESH_BOX(_KRV_VECTOR lo, _KRV_VECTOR hi);
// A quad through four corners (counter-clockwise seen from the front), UV 0..1.
MESH MESH_QUAD(_KRV_VECTOR a, _KRV_VECTOR b, _KRV_VECTOR c, _KRV_VECTOR d);

void MESH_APPEND(MESH& dst, const MESH& src);
void MESH_MOVE(MESH& m, _KRV_VECTOR offset);
void MESH_SCALE(MESH& m, _KRV_VECTOR factor);
// Turns about the axis through ORIGIN: angle in degrees about X, then Y, then Z.
void MESH_ROTATE(MESH& m, _KRV_VECTOR origin, float ax, float ay, float az);
void MESH_COLOR(MESH& m, _KRV_RGB (*color)(const _KRV_VECTOR&));
void MESH_FLIP(MESH& m);  // turns every face round and every normal

// Rebuilds a grid surface as one triangle strip (rows joined by degenerate
// triangles); the mesh must come from a grid generator with at most 65536 vertices.
void MESH_GRID_STRIP(MESH& m, int cols, int rows);

// Faces with the vertex indices of the first vertex at each distinct position, so
// that seams of the texture layout still join their neighbours.
std::vector<_KRV_FACE> MESH_WELDED_FACES(const MESH& m);
// For each face and edge k (corners k, k + 1), the face across that edge or -1:
// the first later face that shares an edge wins it, and the later face's entry is
// overwritten by every earlier face that claims it, in face order.
std::vector<_KRV_FACE> MESH_NEIGHBOURS(const std::vector<_KRV_FACE>& faces);

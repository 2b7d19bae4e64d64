/*
 * Builds six animated scenes from generated meshes and writes each to its own file.
 * SCENE_BUILD_ALL clears the shared state once; each build function then adds materials, objects,
 * lights and camera keys to the static lists and ends with scene_write, which saves the lists and
 * clears them for the next scene. Helpers hand back indices into MATS and OBJS rather than
 * pointers, because those vectors move as they grow. The arrays an object or light points to are
 * copied into BLOCKS, which holds them until that clearing.
 */
#include "tools/mkscene.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <vector>

#include "korvlib/krvscene.h"
#include "tools/mkmesh.h"
#include "tools/mktex.h"

static const double PI = 3.141592653589793;

// The scene being built. Arrays live in BLOCKS until the scene is written.
static std::vector<_KRV_MATERIAL> MATS;
static std::vector<_KRV_OBJECT> OBJS;
static std::vector<_KRV_KEYVECTOR> CAMPOS, CAMTAR;
static _KRV_LIGHT LIGHTS[8];
// Growing a deque leaves its existing elements in place, so pointers handed out by keep stay valid
// until scene_begin clears it.
static std::deque<std::vector<uint8_t>> BLOCKS;

// Copies raw bytes, so T must be a plain structure without owning members. The copy lets callers
// pass temporaries; the pointer returned lasts until the next scene_begin.
template <typename T>
static T* keep(const std::vector<T>& v) {
    // Never an empty block: the writer packs zero elements from a valid address.
    BLOCKS.emplace_back(std::max<size_t>(1, v.size() * sizeof(T)), 0);
    if (!v.empty()) std::memcpy(BLOCKS.back().data(), v.data(), v.size() * sizeof(T));
    return (T*)BLOCKS.back().data();
}

static _KRV_VECTOR V3(double x, double y, double z) { return {(float)x, (float)y, (float)z}; }
static _KRV_RGB RGB(double r, double g, double b) { return {(float)r, (float)g, (float)b}; }

// Clearing BLOCKS invalidates every pointer held by objects, lights and camera tracks, so this may
// run only when the scene has been saved or nothing has been built yet. All eight lights get a
// name but stay disabled until light() sets them up.
static void scene_begin() {
    MATS.clear();
    OBJS.clear();
    CAMPOS.clear();
    CAMTAR.clear();
    BLOCKS.clear();
    std::memset(LIGHTS, 0, sizeof LIGHTS);
    for (int i = 0; i < 8; i++) {
        LIGHTS[i].NAME = S("light" + std::to_string(i));
        LIGHTS[i].POSITION = nullptr;
    }
}

// A lit, untextured, opaque material drawn with depth test and depth writes.
static int mat_new(const char* name, _KRV_RGB diffuse) {
    _KRV_MATERIAL m;
    std::memset(&m, 0, sizeof m);
    m.NAME = S(name);
    m.TEXTNAME = S("");
    m.ENVTEXTNAME = S("");
    m.UTILE = m.VTILE = 1;
    m.TEXTURETYPE = 24;
    // The ambient colour is a quarter of the diffuse one, so a red of 0.95 gives 0.2375. Builders
    // that want darker shadows overwrite it afterwards.
    m.AMBIENT = RGB(diffuse.R * 0.25, diffuse.G * 0.25, diffuse.B * 0.25);
    m.DIFFUSE = diffuse;
    m.SPECULAR = RGB(0, 0, 0);
    m.SHINE = 10;
    m.MAGTYPE = 3;
    m.RECEIVELIGHT = 1;
    m.CONSTANTALPHA = 1;
    m.ENVMAPCOLOR = RGB(1, 1, 1);
    m.ENVMAPALPHA = 1;
    MATS.push_back(m);
    return (int)MATS.size() - 1;
}
// An unlit material: COLOR is the plain colour (and the texture's tint).
static int mat_flat(const char* name, _KRV_RGB color) {
    int i = mat_new(name, color);
    MATS[i].AMBIENT = color;
    MATS[i].RECEIVELIGHT = 0;
    return i;
}
// Sets MAGTYPE as well, so a call without the third argument puts it back to 3.
static void mat_texture(int i, const char* file, int magtype = 3) {
    MATS[i].TEXTURED = 1;
    MATS[i].TEXTNAME = S(file);
    MATS[i].MAGTYPE = magtype;
}
static void mat_env(int i, const char* file, bool alpha, _KRV_RGB color, float a) {
    MATS[i].ENVMAP = 1;
    MATS[i].ENVTEXTNAME = S(file);
    MATS[i].ENVMODE = alpha ? 1 : 0;
    MATS[i].ENVMAPCOLOR = color;
    MATS[i].ENVMAPALPHA = a;
}
static void mat_shine(int i, _KRV_RGB spec, int shine) {
    MATS[i].SPECULAR = spec;
    MATS[i].SHINE = shine;
}
// Blending and depth: blend mode, depth mask/test mode, depth function.
static void mat_pass(int i, int blend, int depthtest, int depthmode, float alpha = 1) {
    MATS[i].BLEND = (uint8_t)blend;
    MATS[i].DEPTHTEST = (uint8_t)depthtest;
    MATS[i].DEPTHMODE = (uint8_t)depthmode;
    MATS[i].CONSTANTALPHA = alpha;
}

// Turns a mesh into a scene object whose arrays live in BLOCKS. The result is therefore good only
// until the next scene_begin, which scene_write also calls. MAT is an index into the materials of
// the scene it will join.
_KRV_OBJECT SCENE_OBJECT(const char* name, const MESH& m, int mat, int passno) {
    _KRV_OBJECT o;
    std::memset(&o, 0, sizeof o);
    o.NAME = S(name);
    o.VISIBLE = 1;
    o.BACKFACECULL = 1;
    o.MATERIAL = mat;
    o.PASSNO = passno;
    o.VERTICES = (int32_t)m.V.size();
    o.FACES = (int32_t)m.F.size();
    // An attribute counts only if it has exactly one entry per vertex; otherwise its flag is 0 and
    // its pointer stays null from the memset. Colours must also be non-empty, so a mesh without
    // vertices does not claim them.
    o.NORMALS = m.N.size() == m.V.size() ? 1 : 0;
    o.TEXTURE = m.T.size() == m.V.size() ? 1 : 0;
    o.COLOR = (!m.C.empty() && m.C.size() == m.V.size()) ? 1 : 0;
    o.RENDERMODE = m.STRIP.empty() ? 0 : 1;
    o.STRIPLENGTH = (int32_t)m.STRIP.size();
    // The memset left the matrix all zero; ones on the diagonal make it the identity.
    for (int k = 0; k < 4; k++) o.INITMATRIX.M[k][k] = 1;
    o.PARTICLE.TEXTURENAME = S("");
    o.FOGCOLOR = {0, 0, 0, 1};
    o.STRIP = keep(m.STRIP);
    o.VERTEX = keep(m.V);
    o.FACE = keep(m.F);
    // The neighbours are worked out from the same welded faces that are stored as ORIG_FACE, so
    // the two arrays agree. Faces taken straight from the mesh could treat doubled vertices along
    // a seam as separate edges.
    std::vector<_KRV_FACE> welded = MESH_WELDED_FACES(m);
    o.ORIG_FACE = keep(welded);
    o.NEIGHBOUR = keep(MESH_NEIGHBOURS(welded));
    if (o.NORMALS) o.VERTEXNORMAL = keep(m.N);
    if (o.TEXTURE) o.TEXCOORD = keep(m.T);
    if (o.COLOR) o.CVERTEX = keep(m.C);
    return o;
}

// The index returned is also the object's place in the saved scene, so the order of these calls is
// part of the output.
static int obj_new(const char* name, const MESH& m, int mat, int passno = 0) {
    OBJS.push_back(SCENE_OBJECT(name, m, mat, passno));
    return (int)OBJS.size() - 1;
}
// Copies the keys, so a braced list or a temporary from orbit can be passed. Callers give them in
// rising frame order.
static void obj_track(int i, const std::vector<_KRV_KEYVECTOR>& keys) {
    OBJS[i].POSKEYS = (int32_t)keys.size();
    OBJS[i].POSITION = keep(keys);
}
static void obj_fog(int i, int mode, float density, float start, float end, _KRV_RGBA color) {
    OBJS[i].USEFOG = 1;
    OBJS[i].FOGMODE = (uint8_t)mode;
    OBJS[i].FOGPARAM = {density, start, end};
    OBJS[i].FOGCOLOR = color;
}
static void obj_emitter(int i, int count, float power, float deltapower, _KRV_VECTOR dir, _KRV_VECTOR spread,
                        _KRV_RGB color, _KRV_RGB colorspread, int attrib, float size) {
    // The reference is good only while OBJS does not grow, so nothing may be added to it inside
    // this function.
    _KRV_PARTICLEDATA& p = OBJS[i].PARTICLE;
    p.ENABLED = 1;
    p.NEWPARTICLE = count;
    p.POWER = power;
    p.DELTAPOWER = deltapower;
    p.DELTAVECTOR = dir;
    p.DELTAVECTORSPREAD = spread;
    p.COLOR = color;
    p.COLORSPREAD = colorspread;
    p.COLORATTRIB = (uint8_t)attrib;
    p.SIZE = size;
    p.TEXTURENAME = S("spark.jpg");
}

static void light(int i, _KRV_VECTOR pos, _KRV_RGB ambient, _KRV_RGB diffuse, _KRV_RGB specular,
                  const std::vector<_KRV_KEYVECTOR>& keys = {}) {
    LIGHTS[i].ENABLED = 1;
    LIGHTS[i].POS = pos;
    LIGHTS[i].AMBIENT = ambient;
    LIGHTS[i].DIFFUSE = diffuse;
    LIGHTS[i].SPECULAR = specular;
    LIGHTS[i].POSKEYS = (int32_t)keys.size();
    LIGHTS[i].POSITION = keys.empty() ? nullptr : keep(keys);
}

// Position and target always get a key together, so both tracks have the same length and the same
// frames.
static void cam(int key, _KRV_VECTOR pos, _KRV_VECTOR target) {
    CAMPOS.push_back({key, pos.X, pos.Y, pos.Z});
    CAMTAR.push_back({key, target.X, target.Y, target.Z});
}

// Keys round a circle about the Z axis: COUNT + 1 keys from frame 0 to LAST.
static std::vector<_KRV_KEYVECTOR> orbit(int count, int last, double radius, double z, double phase, double zwave) {
    std::vector<_KRV_KEYVECTOR> k;
    for (int n = 0; n <= count; n++) {
        double a = phase + 2 * PI * n / count;
        // Integer arithmetic that multiplies before it divides: with LAST 1000 and COUNT 6 the
        // frames are 0, 166, 333, 500, 666, 833 and 1000. Dividing first would turn n / count into
        // 0 for all but the last key.
        k.push_back({last * n / count, (float)(radius * std::cos(a)), (float)(radius * std::sin(a)),
                     (float)(z + zwave * std::sin(a * 2))});
    }
    return k;
}

// Gathers the static lists into one structure, saves it and resets them. The angle comes in
// degrees and is stored in radians, so 60 becomes about 1.047.
static void scene_write(const std::string& dir, const char* file, const char* name, int frames, double fov_deg,
                        float cnear, float cfar, float drawdistance) {
    _KRV_SCENE s;
    std::memset(&s, 0, sizeof s);
    s.NAME = S(name);
    s.FRAMES = frames;
    s.MATERIALS = (int32_t)MATS.size();
    s.OBJECTS = (int32_t)OBJS.size();
    // These point straight into the vectors, so no material or object may be added between here
    // and the save.
    s.MATERIAL = MATS.data();
    s.OBJ = OBJS.data();
    s.CAMFOV = (float)(fov_deg * PI / 180.0);
    s.CAMNEAR = cnear;
    s.CAMFAR = cfar;
    s.CAMPOSKEYS = (int32_t)CAMPOS.size();
    s.CAMTARGETKEYS = (int32_t)CAMTAR.size();
    s.CAMPOSITION = keep(CAMPOS);
    s.CAMTARGET = keep(CAMTAR);
    std::memcpy(s.LIGHT, LIGHTS, sizeof LIGHTS);
    s.DRAWDISTANCE = drawdistance;
    s.SHADOWVALUE = 0.5f;
    SCENE_SAVE(s, S(dir + "/" + file));
    // Comes after the save because it frees everything s points to. It also hands the next builder
    // an empty scene.
    scene_begin();
}

// ---- part 1: the logo -------------------------------------------------------

static _KRV_RGB floor_color(const _KRV_VECTOR& v) {
    double r = std::sqrt((double)v.X * v.X + (double)v.Y * v.Y);
    // Rings about 12.6 units apart, fading with distance. At the centre ripple and fall are both
    // 1, which gives the colour 0.75, 0.12, 0.85.
    double ripple = 0.5 + 0.5 * std::cos(r * 0.5), fall = std::exp(-r / 45);
    return RGB((0.25 + 0.5 * ripple) * fall, 0.08 * fall + 0.04 * ripple * fall, (0.45 + 0.4 * ripple) * fall);
}
static _KRV_RGB glow_color(const _KRV_VECTOR& v) {
    // An ellipse 30 wide and 14 high on each side of its centre at z 5. F is 1 in the middle and
    // clamped to 0 outside, so an added surface has no visible edge.
    double dx = v.X / 30.0, dz = (v.Z - 5) / 14.0, f = std::max(0.0, 1 - std::sqrt(dx * dx + dz * dz));
    return RGB(f * f * 0.9, f * f * 0.45, f * f * 0.15);
}

static MESH logo_mesh(const char* text) {
    MESH m;
    // Each letter takes 5 columns and a gap of 1, less the gap after the last letter. Six letters
    // are 35 wide and so start at x -17.5.
    int n = (int)std::strlen(text), width = n * 6 - 1;
    for (int c = 0; c < n; c++) {
        const char* d = TEX_GLYPH(text[c]);
        for (int row = 0; row < 7; row++)
            for (int col = 0; col < 5; col++)
                if (d[row * 5 + col] == '#') {
                    // Row 0 is the top of the glyph, so it is turned over: row 0 lands at z 7.5
                    // and row 6 at 1.5. Cubes of 0.92 on a grid of 1 leave thin gaps between them.
                    double x = c * 6 + col - width / 2.0, z = (6 - row) + 1.5;
                    MESH_APPEND(m, MESH_BOX(V3(x, -0.7, z), V3(x + 0.92, 0.7, z + 0.92)));
                }
    }
    return m;
}

static void build_tdlogo(const std::string& dir) {
    MESH logo = logo_mesh("RI-DA1");
    int gold = mat_new("gold", RGB(0.95, 0.68, 0.22));
    mat_shine(gold, RGB(1, 0.9, 0.6), 40);
    obj_new("logo", logo, gold);

    MESH floor = MESH_TERRAIN(-90, -90, 90, 90, 72, 72, nullptr, 1);
    MESH_COLOR(floor, floor_color);
    // The strip takes the same grid counts as the terrain. The other calls in these builders pair
    // the same way, so change both sides together.
    MESH_GRID_STRIP(floor, 72, 72);
    int fl = mat_flat("floor", RGB(1, 1, 1));
    mat_pass(fl, 0, 0, 1);
    int f = obj_new("floor", floor, fl);
    obj_fog(f, 0, 0.01f, 30, 150, {0, 0, 0, 1});

    MESH ring = MESH_TORUS(24, 0.45f, 96, 8);
    // The turn is about the origin, so it comes before the move; the other way round the ring
    // would swing away from the letters.
    MESH_ROTATE(ring, V3(0, 0, 0), 14, 0, 0);
    MESH_MOVE(ring, V3(0, 0, 5));
    int cyan = mat_new("cyan", RGB(0.2, 0.75, 1.0));
    mat_shine(cyan, RGB(1, 1, 1), 60);
    int r1 = obj_new("ring", ring, cyan);
    // The keys stay near zero because the mesh itself already sits at z 5. POS is set to that same
    // centre.
    obj_track(r1, {{0, 0, 0, -3}, {1000, 0, 0, 2}, {2000, 0, 0, -1}});
    OBJS[r1].POS = V3(0, 0, 5);

    MESH ring2 = MESH_TORUS(27, 0.3f, 96, 6);
    MESH_ROTATE(ring2, V3(0, 0, 0), -10, 8, 0);
    MESH_MOVE(ring2, V3(0, 0, 5));
    MESH_GRID_STRIP(ring2, 96, 6);
    int violet = mat_new("violet", RGB(0.7, 0.3, 1.0));
    mat_shine(violet, RGB(0.8, 0.8, 1), 30);
    int r2 = obj_new("ring2", ring2, violet);
    obj_track(r2, {{0, 0, 0, 2}, {1000, 0, 0, -2}, {2000, 0, 0, 1}});
    OBJS[r2].POS = V3(0, 0, 5);

    // A glow behind the letters, added over the floor.
    MESH glow = MESH_TERRAIN(-30, -15, 30, 15, 30, 15, nullptr, 1);
    MESH_ROTATE(glow, V3(0, 0, 0), 90, 0, 0);
    MESH_MOVE(glow, V3(0, 4, 5));
    // Colours are set after the turn and the move because glow_color reads final X and Z and
    // expects the centre at z 5. The rim lies on or beyond the ellipse, so its vertices are black.
    MESH_COLOR(glow, glow_color);
    int gm = mat_flat("glow", RGB(1, 1, 1));
    mat_pass(gm, 1, 1, 1);
    int g = obj_new("glow", glow, gm, 1);
    OBJS[g].BACKFACECULL = 0;

    // The letters once more, added where they already lie: a warm sheen.
    int sheen = mat_flat("sheen", RGB(0.3, 0.16, 0.04));
    mat_pass(sheen, 1, 1, 2);
    // Uses the very same mesh as the logo, so both have identical vertices and depths. Moving one
    // without the other would part the sheen from the letters.
    obj_new("sheen", logo, sheen, 2);

    light(0, V3(-40, -60, 50), RGB(0.1, 0.1, 0.12), RGB(0.9, 0.9, 0.85), RGB(1, 1, 1));
    // The light circles the letters once in the 2000 frames and ends where it began.
    light(1, V3(40, 0, 20), RGB(0, 0, 0), RGB(0.8, 0.4, 0.1), RGB(0.6, 0.3, 0.1), orbit(4, 2000, 40, 18, -PI / 2, 4));
    light(2, V3(0, 60, 20), RGB(0, 0, 0), RGB(0.25, 0.35, 0.9), RGB(0.3, 0.3, 0.8));

    cam(0, V3(0, -170, 70), V3(0, 0, 3));
    cam(500, V3(45, -85, 28), V3(0, 0, 5));
    cam(1000, V3(-38, -52, 10), V3(0, 0, 5));
    cam(1500, V3(16, -40, 3), V3(0, 0, 5));
    cam(2000, V3(0, -35, 6), V3(0, 0, 5));
    scene_write(dir, "tdlogo.krv", "tdlogo", 2000, 60, 0.5f, 1000, 100);
}

// ---- part 2: the canyon -----------------------------------------------------

static double canyon_centre(double y) { return 14 * std::sin(y * 0.018); }
static float canyon_height(float x, float y) {
    double w = std::fabs(x - canyon_centre(y));
    // T is 0 within 10 units of the centre line and 1 from 50 outwards, and the smoothstep below
    // turns it into a wall 45 high. At 30 units t is 0.5, so the wall is 22.5 high and the bumps
    // count 0.7; on the bed they count only 0.2.
    double t = std::clamp((w - 10) / 40, 0.0, 1.0);
    double n = 3 * std::sin(x * 0.21 + y * 0.13) + 2 * std::sin(y * 0.31 - x * 0.17) + 1.5 * std::sin((x + y) * 0.5);
    return (float)(45 * t * t * (3 - 2 * t) + n * (0.2 + t));
}
static float flat_height(float, float) { return 0.8f; }

static void build_part2(const std::string& dir) {
    MESH sky = MESH_SPHERE(600, 32, 16);
    // The camera is inside the sphere, so its faces are turned inwards.
    MESH_FLIP(sky);
    int skym = mat_flat("sky", RGB(1, 1, 1));
    mat_texture(skym, "skydome.jpg", 1);
    mat_pass(skym, 0, 3, 0);
    MATS[skym].UTILE = 2;
    int s = obj_new("sky", sky, skym);
    OBJS[s].BACKFACECULL = 0;

    MESH land = MESH_TERRAIN(-120, -220, 120, 220, 80, 160, canyon_height, 10);
    int rock = mat_new("rock", RGB(0.95, 0.85, 0.75));
    mat_texture(rock, "rock.jpg");
    int l = obj_new("canyon", land, rock);
    const _KRV_RGBA dusk = {0.55f, 0.35f, 0.4f, 1};
    obj_fog(l, 0, 0.01f, 70, 330, dusk);

    MESH water = MESH_TERRAIN(-16, -220, 16, 220, 4, 80, flat_height, 1);
    // The strip is made straight and each vertex is then shifted by the centre line at its own y,
    // so the river follows the bends. More rows along y would follow them more closely.
    for (auto& v : water.V) v.X += (float)canyon_centre(v.Y);
    int wm = mat_flat("water", RGB(0.75, 0.9, 1));
    mat_texture(wm, "water.png");
    mat_pass(wm, 2, 1, 1, 0.85f);
    MATS[wm].VTILE = 20;
    MATS[wm].UTILE = 2;
    int w = obj_new("river", water, wm, 1);
    OBJS[w].UVDELTA = V3(0, -0.006, 0);
    obj_fog(w, 0, 0.01f, 70, 330, dusk);

    MESH crystals;
    for (int k = 0; k < 9; k++) {
        // Nine groups from y -170 to 166, on alternate banks 11 units from the centre line.
        double y = -170 + k * 42, side = (k % 2) ? 11 : -11;
        for (int c = 0; c < 3; c++) {
            MESH cr = MESH_SPHERE(1, 6, 4);
            // Scaled, then tilted, then moved, so each crystal is stretched along its own axis and
            // leans about its own middle. The three in a group get heights of 7, 5.5 and 4 and
            // lean further in turn.
            MESH_SCALE(cr, V3(1.6 + c * 0.3, 1.6 + c * 0.3, 7 - c * 1.5));
            MESH_ROTATE(cr, V3(0, 0, 0), c * 12 - 12, (side > 0 ? 1 : -1) * (10 + c * 8), k * 40);
            // All three take the ground height at the group's own point, not under each crystal,
            // so they rise from one level.
            MESH_MOVE(cr, V3(canyon_centre(y) + side + c * 2.5 - 2.5, y + c * 3, canyon_height((float)(canyon_centre(y) + side), (float)y) + 3));
            MESH_APPEND(crystals, cr);
        }
    }
    int cm = mat_new("crystal", RGB(0.55, 0.7, 0.95));
    mat_texture(cm, "glass.jpg");
    mat_env(cm, "crystalenv.jpg", false, RGB(0.7, 0.55, 0.9), 1);
    mat_shine(cm, RGB(1, 1, 1), 50);
    int c = obj_new("crystals", crystals, cm);
    obj_fog(c, 0, 0.01f, 70, 330, dusk);

    int am = mat_flat("arch", RGB(0.6, 0.9, 1));
    mat_texture(am, "glass.jpg");
    mat_pass(am, 3, 1, 0, 0.6f);
    for (double y : {60.0, -60.0}) {
        // Each arch is its own mesh, since its centre follows the bend at its y, while both share
        // one material.
        MESH arch = MESH_TORUS(32, 1.6f, 64, 10);
        MESH_ROTATE(arch, V3(0, 0, 0), 90, 0, 0);
        MESH_MOVE(arch, V3(canyon_centre(y), y, 2));
        MESH_GRID_STRIP(arch, 64, 10);
        obj_new(y > 0 ? "arch1" : "arch2", arch, am, 1);
    }

    // Lanterns by the river, drawn only near the camera.
    int lm = mat_flat("lantern", RGB(1, 0.85, 0.4));
    for (int k = 0; k < 6; k++) {
        double y = -150 + k * 60, x = canyon_centre(y) + ((k % 2) ? 7 : -7);
        MESH lan = MESH_BOX(V3(x - 0.5, y - 0.5, 1), V3(x + 0.5, y + 0.5, 4));
        MESH_APPEND(lan, MESH_BOX(V3(x - 0.9, y - 0.9, 4), V3(x + 0.9, y + 0.9, 5.2)));
        // One object for each lantern, not one merged mesh as for the crystals, because LOD and
        // POS belong to the object. POS is the lantern's own place.
        int o = obj_new(("lantern" + std::to_string(k)).c_str(), lan, lm);
        OBJS[o].LOD = 1;
        OBJS[o].POS = V3(x, y, 3);
    }

    // Spark fountains on hidden emitters, and a firefly that leaves a trail.
    int em = mat_flat("emitter", RGB(1, 1, 1));
    for (double y : {-100.0, 80.0}) {
        double x = canyon_centre(y);
        int o = obj_new("fountain", MESH_BOX(V3(x - 0.2, y - 0.2, 0.8), V3(x + 0.2, y + 0.2, 1.2)), em);
        // The box gives the object some geometry but is not shown; only its particles are wanted.
        // The same material serves both fountains.
        OBJS[o].VISIBLE = 0;
        OBJS[o].POS = V3(x, y, 1);
        obj_emitter(o, 3, 1, 0.008f, V3(0, 0, 0.3), V3(0.25, 0.25, 0.15), RGB(1, 0.55, 0.25), RGB(0.2, 0.3, 0.1), 1, 1.0f);
    }
    std::vector<_KRV_KEYVECTOR> fly;
    for (int n = 0; n <= 10; n++) {
        double y = -190 + n * 38;
        // Eleven keys, 100 frames and 38 units of y apart, the same pace as the camera below but
        // 10 units ahead of it, so the firefly stays just in front of the view.
        fly.push_back({n * 100, (float)(canyon_centre(y) + 6 * std::sin(n * 1.7)), (float)y, (float)(6 + 3 * std::sin(n * 2.3))});
    }
    int ff = mat_flat("firefly", RGB(0.8, 1, 1));
    int o = obj_new("firefly", MESH_SPHERE(0.5f, 8, 4), ff);
    obj_track(o, fly);
    obj_emitter(o, 2, 1, 0.02f, V3(0, 0, 0.02), V3(0.06, 0.06, 0.06), RGB(0.6, 0.9, 1), RGB(0.1, 0.1, 0), 3, 0.9f);

    light(0, V3(300, -200, 400), RGB(0.16, 0.1, 0.12), RGB(1, 0.85, 0.7), RGB(0.5, 0.4, 0.3));
    light(1, V3(-300, 100, 200), RGB(0, 0, 0), RGB(0.25, 0.3, 0.5), RGB(0, 0, 0));
    // Follows the same keys as the firefly, so its light travels along the river with it.
    light(2, V3(0, 0, 10), RGB(0, 0, 0), RGB(0.35, 0.55, 0.7), RGB(0.3, 0.5, 0.6), fly);

    for (int n = 0; n <= 10; n++) {
        double y = -200 + n * 38, ty = y + 45;
        // The camera goes from y -200 to 180 and looks 45 units ahead along the centre line, so it
        // turns into each bend before reaching it.
        cam(n * 100, V3(canyon_centre(y) - 4 * std::cos(n * 0.9), y, 20 + 6 * std::sin(n * 0.7)),
            V3(canyon_centre(ty), ty, 8 + 3 * std::sin(n * 1.1)));
    }
    scene_write(dir, "part2.krv", "part2", 1000, 65, 1, 2000, 90);
}

// ---- part 3: the butterfly --------------------------------------------------

static float meadow_height(float x, float y) { return (float)(1.2 * std::sin(x * 0.08) * std::cos(y * 0.06)); }

// The single source of the butterfly's position: body, wings, trail and camera all call it or use
// keys made from it. Halfway, at t 0.5, it gives x -10, y 0 and z 12.
static _KRV_VECTOR flight(double t) {  // t 0..1 across the part
    return V3(10 * std::sin(t * 2 * PI * 1.5), -60 + 120 * t, 9 + 3 * std::sin(t * 2 * PI * 2.5));
}

// Four phases make a full beat, so 3 gives one beat every 12 frames.
static const int FLAP_STEP = 3;  // frames of one phase of the wing beat

static void build_lepke(const std::string& dir) {
    MESH ground = MESH_TERRAIN(-100, -100, 100, 100, 50, 50, meadow_height, 16);
    MESH_GRID_STRIP(ground, 50, 50);
    int gm = mat_new("grass", RGB(0.6, 0.9, 0.5));
    mat_texture(gm, "leaf.jpg");
    int g = obj_new("meadow", ground, gm);
    obj_fog(g, 2, 0.011f, 0, 1, {0.7f, 0.78f, 0.9f, 1});

    // The flight, keyed every frame like the wings, so the parts stay together.
    std::vector<_KRV_KEYVECTOR> path;
    // Runs to 1000 inclusive, so there are 1001 keys and the last frame has its own.
    for (int f = 0; f <= 1000; f++) {
        _KRV_VECTOR p = flight(f / 1000.0);
        path.push_back({f, p.X, p.Y, p.Z});
    }
    MESH body = MESH_SPHERE(1, 12, 8);
    MESH_SCALE(body, V3(0.32, 2.2, 0.32));
    for (int side : {-1, 1}) {
        MESH a = MESH_BOX(V3(-0.04, 0, -0.04), V3(0.04, 2.2, 0.04));
        // The two feelers are mirrored by the sign of SIDE and turned at their base before being
        // moved to the head.
        MESH_ROTATE(a, V3(0, 0, 0), 35, 0, side * 25);
        MESH_MOVE(a, V3(side * 0.1, 1.9, 0.1));
        MESH_APPEND(body, a);
    }
    int bm = mat_new("body", RGB(0.25, 0.15, 0.1));
    mat_shine(bm, RGB(0.4, 0.4, 0.4), 20);
    int b = obj_new("body", body, bm);
    obj_track(b, path);

    // Three wing poses, each shown in its own phase of the wing beat and kept below
    // the meadow in the others, where it drops to within a frame.
    int wm = mat_flat("wing", RGB(1, 1, 1));
    mat_texture(wm, "wing.png");
    // Lets the texture's alpha cut out the wing shape, so the wings need no blending pass.
    MATS[wm].ALPHATEST = 0.5f;
    const float raise[3] = {52, 22, -12};
    const int beat[4] = {0, 1, 2, 1};  // the pose of each phase: up, middle, down, middle
    for (int pose = 0; pose < 3; pose++) {
        MESH wings;
        for (int side : {-1, 1}) {
            // Fore and hind wing: u from the body out, v from front to back.
            MESH fore = MESH_QUAD(V3(side * 0.3, -0.2, 0), V3(side * 6.2, -0.8, 0), V3(side * 5.6, 4.2, 0), V3(side * 0.3, 1.6, 0));
            MESH hind = MESH_QUAD(V3(side * 0.3, -2.8, 0), V3(side * 4.2, -3.6, 0), V3(side * 4.4, 0.2, 0), V3(side * 0.3, 0.0, 0));
            MESH_APPEND(fore, hind);
            // Turned about the body's axis while still at the origin; the minus sign and SIDE
            // raise both wings by the same angle. Moving the wings first would shift the hinge.
            MESH_ROTATE(fore, V3(0, 0, 0), 0, -side * raise[pose], 0);
            MESH_APPEND(wings, fore);
        }
        int w = obj_new(("wings" + std::to_string(pose)).c_str(), wings, wm);
        // The left and right quads are mirrored but list their corners in the same order, so they
        // face opposite ways. With culling on, one side would vanish.
        OBJS[w].BACKFACECULL = 0;
        // A key every frame. A pose is up from the first frame of its phase to the
        // first frame of the next, so the next pose has risen before it drops.
        std::vector<_KRV_KEYVECTOR> keys;
        for (int f = 0; f <= 1000; f++) {
            // Pose 0 is up in frames 0 to 2 and also in frame 3, where pose 1 is already up, and
            // then stays down until frame 12. Pose 1 serves two phases, so it is up in frames 3 to
            // 6 and 9 to 12.
            bool shown = beat[(f / FLAP_STEP) % 4] == pose ||
                         (f > 0 && f % FLAP_STEP == 0 && beat[((f - 1) / FLAP_STEP) % 4] == pose);
            _KRV_VECTOR p = flight(f / 1000.0);
            keys.push_back({f, p.X, p.Y, shown ? p.Z : p.Z - 500});
        }
        obj_track(w, keys);
    }

    int tm = mat_flat("trail", RGB(1, 1, 1));
    int t = obj_new("trail", MESH_BOX(V3(-0.1, -0.1, -0.1), V3(0.1, 0.1, 0.1)), tm);
    OBJS[t].VISIBLE = 0;
    // Uses the body's own keys, so the particles start where the butterfly is.
    obj_track(t, path);
    obj_emitter(t, 1, 1, 0.1f, V3(0, 0, -0.05), V3(0.12, 0.12, 0.06), RGB(1, 0.9, 0.5), RGB(0, 0.1, 0.3), 2, 0.6f);

    // Flowers along the flight.
    MESH stems, petals, pollen;
    for (int k = 0; k < 28; k++) {
        double y = -80 + k * 6, x = 10 * std::sin(k * 2.1) + ((k % 3) - 1) * 9, h = 3 + (k % 4);
        double z0 = meadow_height((float)x, (float)y);
        // The stem starts 0.5 below the meadow, so no gap shows where the ground slopes.
        MESH st = MESH_BOX(V3(x - 0.08, y - 0.08, z0 - 0.5), V3(x + 0.08, y + 0.08, z0 + h));
        MESH_APPEND(stems, st);
        for (int p = 0; p < 6; p++) {
            // Six petals 60 degrees apart. Adding K, in radians, turns each flower differently.
            double a = 2 * PI * p / 6 + k;
            _KRV_VECTOR c = V3(x, y, z0 + h);
            // DIR points outwards and slightly up, and SIDE is level and at right angles to it. A
            // petal is thus 1.8 wide and its tip lies 0.77 above its base.
            _KRV_VECTOR dir = V3(std::cos(a), std::sin(a), 0.35), side = V3(-std::sin(a), std::cos(a), 0);
            double len = 2.2, wd = 0.9;
            _KRV_VECTOR tip = V3(c.X + dir.X * len, c.Y + dir.Y * len, c.Z + dir.Z * len);
            MESH_APPEND(petals, MESH_QUAD(V3(c.X - side.X * wd, c.Y - side.Y * wd, c.Z), V3(tip.X - side.X * wd, tip.Y - side.Y * wd, tip.Z),
                                          V3(tip.X + side.X * wd, tip.Y + side.Y * wd, tip.Z), V3(c.X + side.X * wd, c.Y + side.Y * wd, c.Z)));
        }
        MESH pc = MESH_SPHERE(0.6f, 8, 4);
        MESH_MOVE(pc, V3(x, y, z0 + h + 0.1));
        MESH_APPEND(pollen, pc);
    }
    int sm = mat_new("stem", RGB(0.3, 0.7, 0.25));
    obj_new("stems", stems, sm);
    int pm = mat_flat("petal", RGB(1, 1, 1));
    mat_texture(pm, "petal.png");
    mat_pass(pm, 2, 1, 1, 0.9f);
    MATS[pm].ALPHATEST = 0.05f;
    int p = obj_new("petals", petals, pm, 1);
    OBJS[p].BACKFACECULL = 0;
    int yel = mat_flat("pollen", RGB(1, 0.8, 0.2));
    mat_pass(yel, 4, 1, 1);
    obj_new("pollen", pollen, yel, 2);

    light(0, V3(100, -50, 150), RGB(0.2, 0.2, 0.2), RGB(1, 0.95, 0.8), RGB(0.8, 0.8, 0.7));
    light(1, V3(-100, 100, 80), RGB(0, 0, 0), RGB(0.3, 0.4, 0.6), RGB(0, 0, 0));
    light(2, V3(0, 0, 30), RGB(0, 0, 0), RGB(0.4, 0.3, 0.2), RGB(0, 0, 0), orbit(4, 1000, 60, 30, 0, 5));

    for (int n = 0; n <= 10; n++) {
        double tt = n / 10.0;
        _KRV_VECTOR f = flight(tt);
        double sw = std::sin(tt * PI * 2);
        // The camera trails the butterfly, swaying from side to side, and looks 3 units ahead of
        // it. At the start it stands 14 to the left, 14 behind and 5 above.
        cam(n * 100, V3(f.X - 14 + 8 * sw, f.Y - 18 + 4 * std::cos(tt * PI * 3), f.Z + 5), V3(f.X, f.Y + 3, f.Z - 0.5));
    }
    scene_write(dir, "lepke.krv", "lepke", 1000, 55, 0.5f, 600, 100);
}

// ---- part 4: the planet -----------------------------------------------------

static void build_earth(const std::string& dir) {
    int em = mat_new("earth", RGB(1, 1, 1));
    mat_texture(em, "earth.jpg");
    mat_shine(em, RGB(0.3, 0.35, 0.4), 25);
    // Replaces the quarter-strength ambient from mat_new with a much lower one, so the side away
    // from the light stays dark.
    MATS[em].AMBIENT = RGB(0.05, 0.05, 0.08);
    int e = obj_new("earth", MESH_SPHERE(50, 64, 32), em);
    OBJS[e].UVDELTA = V3(0.0004, 0, 0);

    int cm = mat_new("clouds", RGB(1, 1, 1));
    mat_texture(cm, "clouds.png");
    mat_pass(cm, 2, 1, 1, 0.9f);
    MATS[cm].AMBIENT = RGB(0.05, 0.05, 0.05);
    // The shells grow outwards, 50, 51.2 and 53.5, and use passes 0, 1 and 2 in the same order.
    // Keep radius and pass in step when adding a layer.
    int c = obj_new("clouds", MESH_SPHERE(51.2f, 64, 32), cm, 1);
    // The clouds scroll faster than the ground, 0.0007 against 0.0004, so they drift over it.
    OBJS[c].UVDELTA = V3(0.0007, 0, 0);

    // The atmosphere: a black shell added (so it shows nothing itself) that writes
    // depth, and a rim glow from its environment pass.
    int am = mat_flat("atmosphere", RGB(0, 0, 0));
    mat_pass(am, 1, 0, 0);
    mat_env(am, "rimenv.png", true, RGB(0.6, 0.8, 1.0), 1);
    obj_new("atmosphere", MESH_SPHERE(53.5f, 64, 32), am, 2);

    int mm = mat_new("moon", RGB(0.9, 0.9, 0.9));
    mat_texture(mm, "moon.jpg");
    MATS[mm].AMBIENT = RGB(0.04, 0.04, 0.04);
    MESH moon = MESH_SPHERE(9, 32, 16);
    MESH_GRID_STRIP(moon, 32, 16);
    int m = obj_new("moon", moon, mm);
    obj_track(m, orbit(8, 1000, 115, 15, -0.5, 10));

    MESH station = MESH_TORUS(6, 0.9f, 32, 8);
    MESH_APPEND(station, MESH_BOX(V3(-0.6, -0.6, -4), V3(0.6, 0.6, 4)));
    // The axle is added before the turn, so ring and axle tilt as one piece.
    MESH_ROTATE(station, V3(0, 0, 0), 60, 20, 0);
    int sm = mat_new("station", RGB(0.8, 0.8, 0.85));
    mat_texture(sm, "metal.jpg");
    mat_env(sm, "chrome.jpg", false, RGB(0.8, 0.8, 0.8), 1);
    mat_shine(sm, RGB(1, 1, 1), 60);
    int st = obj_new("station", station, sm);
    // At radius 72 the station passes outside the atmosphere and well inside the moon's path at
    // 115.
    obj_track(st, orbit(6, 1000, 72, -8, 1.2, 6));

    int cmat = mat_flat("comet", RGB(0.8, 0.9, 1));
    int co = obj_new("comet", MESH_SPHERE(0.8f, 8, 4), cmat);
    // It crosses in front of the planet, its tail left behind along the way.
    obj_track(co, {{0, -260, -70, 120}, {500, -10, -75, 55}, {1000, 240, 20, -10}});
    obj_emitter(co, 3, 1, 0.016f, V3(0, 0, 0), V3(0.15, 0.15, 0.15), RGB(0.5, 0.7, 1), RGB(0.2, 0.2, 0.1), 1, 2.5f);

    light(0, V3(2000, -800, 600), RGB(0.04, 0.04, 0.05), RGB(1, 0.97, 0.9), RGB(1, 1, 1));
    light(1, V3(-1000, 500, -300), RGB(0, 0, 0), RGB(0.08, 0.12, 0.25), RGB(0, 0, 0));
    light(2, V3(0, 0, 300), RGB(0, 0, 0), RGB(0.15, 0.1, 0.05), RGB(0, 0, 0), orbit(4, 1000, 400, 100, 1, 0));

    cam(0, V3(-20, -190, 50), V3(0, 0, 0));
    cam(250, V3(95, -140, 30), V3(5, 0, 0));
    cam(500, V3(150, -40, 45), V3(10, 0, 5));
    cam(750, V3(115, 70, 15), V3(10, 0, 0));
    cam(1000, V3(40, 125, -5), V3(0, 0, 0));
    scene_write(dir, "earth.krv", "earth", 1000, 50, 2, 20000, 500);
}

// ---- part 5: the high-polygon knot -------------------------------------------

static void build_hipoly(const std::string& dir) {
    int km = mat_new("chrome", RGB(0.7, 0.7, 0.78));
    mat_texture(km, "metal.jpg");
    mat_env(km, "chrome.jpg", false, RGB(1, 1, 1), 1);
    mat_shine(km, RGB(1, 1, 1), 80);
    obj_new("knot", MESH_TORUSKNOT(10, 3.2f, 2, 3, 1024, 50), km);

    const _KRV_RGB colors[3] = {RGB(0.9, 0.15, 0.1), RGB(0.1, 0.8, 0.3), RGB(0.15, 0.3, 1)};
    for (int k = 0; k < 3; k++) {
        int sm = mat_flat(("ball" + std::to_string(k)).c_str(), colors[k]);
        mat_env(sm, "chrome.jpg", true, RGB(1, 1, 1), 0.55f);
        MESH ball = MESH_SPHERE(3.2f, 32, 16);
        MESH_GRID_STRIP(ball, 32, 16);
        int o = obj_new(("ball" + std::to_string(k)).c_str(), ball, sm);
        // The starts are a third of a turn apart on the same circle and at the same pace, so the
        // balls stay evenly spaced.
        obj_track(o, orbit(8, 1000, 46, 0, k * 2 * PI / 3, 12));
    }

    MESH ring = MESH_TORUS(42, 0.35f, 160, 6);
    MESH_ROTATE(ring, V3(0, 0, 0), 18, -12, 0);
    int rm = mat_flat("ring", RGB(0.2, 0.6, 1.0));
    mat_pass(rm, 1, 1, 1);
    obj_new("ring", ring, rm, 1);

    int em = mat_flat("emitter", RGB(1, 1, 1));
    int a = obj_new("sparks", MESH_BOX(V3(-0.2, -0.2, -0.2), V3(0.2, 0.2, 0.2)), em);
    OBJS[a].VISIBLE = 0;
    obj_emitter(a, 6, 1, 0.009f, V3(0, 0, 0), V3(0.7, 0.7, 0.7), RGB(1, 0.5, 0.2), RGB(0.3, 0.3, 0.2), 1, 1.1f);
    int b = obj_new("sparks2", MESH_BOX(V3(-0.2, -0.2, -0.2), V3(0.2, 0.2, 0.2)), em);
    OBJS[b].VISIBLE = 0;
    // Rises and falls once, and its last key equals the first, so it joins up when the frames
    // wrap.
    obj_track(b, {{0, 0, 0, -20}, {500, 0, 0, 20}, {1000, 0, 0, -20}});
    obj_emitter(b, 5, 1, 0.012f, V3(0, 0, 0), V3(0.5, 0.5, 0.2), RGB(0.3, 0.6, 1), RGB(0.2, 0.3, 0.3), 3, 1.4f);

    light(0, V3(100, -100, 120), RGB(0.08, 0.08, 0.1), RGB(0.9, 0.9, 0.9), RGB(1, 1, 1));
    light(1, V3(80, 0, 40), RGB(0, 0, 0), RGB(0.8, 0.2, 0.6), RGB(0.8, 0.3, 0.6), orbit(4, 1000, 80, 40, 0, 10));
    // Starts half a turn from light 1 on a circle of the same radius, so the two stay on opposite
    // sides of the knot. Each fixed POS matches the first key.
    light(2, V3(-80, 0, -20), RGB(0, 0, 0), RGB(0.1, 0.6, 0.8), RGB(0.2, 0.6, 0.8), orbit(4, 1000, 80, -20, PI, 10));

    for (int n = 0; n <= 8; n++) {
        // Eight steps of 40.5 degrees make 324, so the camera stops short of a full circle.
        double a2 = -PI / 2 + n * PI / 4 * 0.9;
        double r = 82 - 10 * std::sin(n * 0.8);
        cam(n * 125, V3(r * std::cos(a2), r * std::sin(a2), 25 + 12 * std::sin(n * 1.3)), V3(0, 0, 2 * std::sin(n * 0.7)));
    }
    scene_write(dir, "hipoly.krv", "hipoly", 1000, 55, 1, 1000, 200);
}

// ---- part 6: the rings ------------------------------------------------------

static _KRV_RGB rainbow(const _KRV_VECTOR& v) {
    // Z runs over the core's radius of 5, so it comes out as -1..1. The three channels are about a
    // third of a turn apart, and z shifts green and blue opposite ways, which slants the bands.
    // Each channel stays within 0.1 and 1.
    double a = std::atan2((double)v.Y, (double)v.X), z = v.Z / 5.0;
    return RGB(0.55 + 0.45 * std::cos(a), 0.55 + 0.45 * std::cos(a + 2.1 + z), 0.55 + 0.45 * std::cos(a + 4.2 - z));
}

static void build_twgl(const std::string& dir) {
    const _KRV_RGB colors[5] = {RGB(1, 0.75, 0.3), RGB(0.85, 0.85, 0.9), RGB(0.95, 0.5, 0.3), RGB(0.3, 0.55, 1),
                                RGB(0.7, 0.35, 1)};
    // The first five objects are the rings the show spins about their POS.
    for (int k = 0; k < 5; k++) {
        std::string name = "ring" + std::to_string(k);
        int m = mat_new(name.c_str(), colors[k]);
        mat_shine(m, RGB(1, 1, 1), 50);
        // The radii are 17, 14.8, 12.6, 10.4 and 8.2, so the rings nest with gaps, and the
        // smallest still clears the core of radius 5. POS keeps its zero, the centre the rings are
        // modelled about.
        MESH ring = MESH_TORUS((float)(17 - 2.2 * k), 0.9f, 72, 12);
        MESH_ROTATE(ring, V3(0, 0, 0), k * 36, k * 18, 0);
        if (k % 2) MESH_GRID_STRIP(ring, 72, 12);
        obj_new(name.c_str(), ring, m);
    }
    MESH core = MESH_SPHERE(5, 40, 20);
    MESH_COLOR(core, rainbow);
    int cm = mat_flat("core", RGB(1, 1, 1));
    obj_new("core", core, cm);

    MESH dust;
    for (int k = 0; k < 80; k++) {
        // A step of about 137.5 degrees spreads the specks round without visible spokes. Radii run
        // from 22 to 43, outside the largest ring, and z from -20 to 20. Nothing is random, so
        // every run gives the same dust.
        double a = k * 2.399963, r = 22 + (k % 7) * 3.5, z = ((k * 37) % 41) - 20;
        MESH d = MESH_SPHERE(0.25f, 4, 2);
        MESH_MOVE(d, V3(r * std::cos(a), r * std::sin(a), z));
        MESH_APPEND(dust, d);
    }
    int dm = mat_flat("dust", RGB(0.6, 0.7, 1));
    mat_pass(dm, 1, 1, 1);
    int d = obj_new("dust", dust, dm, 1);
    obj_track(d, {{0, 0, 0, -2}, {500, 0, 0, 2}, {1000, 0, 0, -2}});

    light(0, V3(60, -60, 80), RGB(0.12, 0.12, 0.15), RGB(1, 0.95, 0.9), RGB(1, 1, 1));
    light(1, V3(-60, 40, -30), RGB(0, 0, 0), RGB(0.2, 0.3, 0.7), RGB(0.2, 0.3, 0.6));
    light(2, V3(0, 0, 40), RGB(0, 0, 0), RGB(0.5, 0.3, 0.15), RGB(0.5, 0.3, 0.1), orbit(4, 1000, 50, 20, 0.5, 10));

    // One turn round the rings: the frame wraps at 1000, so the last key meets the first.
    for (int n = 0; n <= 8; n++) {
        double a = -PI / 2 + 2 * PI * n / 8;
        cam(n * 125, V3(50 * std::cos(a), 50 * std::sin(a), 14 + 6 * std::sin(a * 2)), V3(0, 0, 0));
    }
    scene_write(dir, "twgl.krv", "twgl", 1000, 50, 1, 500, 100);
}

void SCENE_BUILD_ALL(const std::string& dir) {
    // Needed before the first builder, since the lights have no names yet; later builders get
    // their clean state from the scene_write before them. A new builder must therefore end with
    // scene_write, or its contents would leak into the next scene.
    scene_begin();
    build_tdlogo(dir);
    build_part2(dir);
    build_lepke(dir);
    build_earth(dir);
    build_hipoly(dir);
    build_twgl(dir);
}

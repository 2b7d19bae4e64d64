// Frame cost of the scene renderer and the particle pass: 200 lit, textured objects
// (half triangle strips, half face lists) and a full 2000-slot particle pool.
// Engine_NullGL: the engine's own overhead through a GL table that does nothing.
// Engine_GL / Bare_GL: a real context (Mesa under Xvfb); the bare loop issues the
// same state and draw calls straight through the table, with everything precomputed.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include "korvlib/particles.h"
#include "korvlib/qgl.h"
#include "korvlib/random.h"
#include "korvlib/render.h"
#include "korvlib/spline.h"
#include "tests/support/glrec.h"

namespace {

constexpr int kObjects = 200, kGrid = 10, kPool = 2000, kMaterials = 4;
constexpr int kVerts = (kGrid + 1) * (kGrid + 1);

// Owns the storage that the scene and its objects point into. Those are raw pointers from data(),
// so after build() no vector here may grow or be replaced while the scene is in use.
struct Bench {
    _KRV_SCENE scene{};
    std::vector<_KRV_OBJECT> obj = std::vector<_KRV_OBJECT>(kObjects);
    std::vector<_KRV_MATERIAL> mat = std::vector<_KRV_MATERIAL>(kMaterials);
    std::vector<std::vector<_KRV_VECTOR>> vert, norm;
    std::vector<std::vector<_KRV_TEXTCOORD>> tc;
    std::vector<_KRV_FACE> faces;
    std::vector<uint16_t> strip;
    _KRV_KEYVECTOR campos[2] = {{0, 5, -60, 10}, {1000, -5, -60, 12}};
    _KRV_KEYVECTOR camtar[2] = {{0, 0, 0, 0}, {1000, 0, 0, 0}};
    _KRV_VECTOR posease[2], tarease[2];
};

Bench* B = nullptr;
float frame_no = 0;

int idx(int r, int c) { return r * (kGrid + 1) + c; }

void build(GLuint texture) {
    B = new Bench();
    _KRV_SCENE& s = B->scene;
    for (int r = 0; r < kGrid; r++)
        for (int c = 0; c < kGrid; c++) {
            // With 11 vertices a row, the first cell yields (0, 1, 12) and (0, 12, 11), two
            // triangles that share the diagonal 0-12 and wind the same way.
            B->faces.push_back({idx(r, c), idx(r, c + 1), idx(r + 1, c + 1)});
            B->faces.push_back({idx(r, c), idx(r + 1, c + 1), idx(r + 1, c)});
        }
    for (int r = 0; r < kGrid; r++) {
        // Row 0 ends 10, 21 and the joins add 21, 11 before row 1 starts 11, 22, so the triangles
        // between rows have no area. Rows start 24 entries apart, an even number, which keeps the
        // winding of each row the same; the strip totals 238 indices.
        if (r > 0) B->strip.push_back((uint16_t)idx(r, 0));  // degenerate join
        for (int c = 0; c <= kGrid; c++) {
            B->strip.push_back((uint16_t)idx(r, c));
            B->strip.push_back((uint16_t)idx(r + 1, c));
        }
        if (r < kGrid - 1) B->strip.push_back((uint16_t)idx(r + 1, kGrid));
    }
    B->vert.resize(kObjects);
    B->norm.resize(kObjects);
    B->tc.resize(kObjects);
    for (int i = 0; i < kMaterials; i++) {
        _KRV_MATERIAL& m = B->mat[i];
        m.TEXTURED = 1;
        m.TEXTURE = (int32_t)texture;
        m.RECEIVELIGHT = 1;
        m.UTILE = m.VTILE = 1;
        m.AMBIENT = {0.2f, 0.2f, 0.2f};
        m.DIFFUSE = {0.8f, 0.7f, 0.6f};
        m.SPECULAR = {0.3f, 0.3f, 0.3f};
        m.SHINE = 10;
        m.CONSTANTALPHA = 1;
        // Material 3 blends and, as bare_frame reads it, leaves depth writes off; its objects go
        // to pass 1 below, so they are drawn over the opaque ones.
        m.BLEND = i == 3 ? 2 : 0;
        m.DEPTHTEST = i == 3 ? 1 : 0;
        m.DEPTHMODE = 1;
    }
    for (int i = 0; i < kObjects; i++) {
        _KRV_OBJECT& o = B->obj[i];
        const float ox = (float)(i % 20) * 4 - 40, oz = (float)(i / 20) * 4 - 20;
        for (int r = 0; r <= kGrid; r++)
            for (int c = 0; c <= kGrid; c++) {
                B->vert[i].push_back({ox + c * 0.3f, 0.2f * std::sin((float)(r + c)), oz + r * 0.3f});
                B->norm[i].push_back({0, -1, 0});
                B->tc[i].push_back({c / (float)kGrid, r / (float)kGrid});
            }
        o.RENDERMODE = i % 2 ? 1 : 0;
        o.NORMALS = o.TEXTURE = 1;
        o.VISIBLE = 1;
        o.VERTICES = kVerts;
        o.FACES = (int32_t)B->faces.size();
        o.STRIPLENGTH = (int32_t)B->strip.size();
        o.MATERIAL = i % kMaterials;
        o.PASSNO = i % kMaterials == 3 ? 1 : 0;
        o.BACKFACECULL = 1;
        // The vertices already hold world positions; POS is the middle of the 3-unit patch, the
        // pivot around which bare_frame rotates.
        o.POS = {ox + 1.5f, 0, oz + 1.5f};
        o.VERTEX = B->vert[i].data();
        o.VERTEXNORMAL = B->norm[i].data();
        o.TEXCOORD = B->tc[i].data();
        o.FACE = B->faces.data();
        o.STRIP = B->strip.data();
        o.UVDELTA = {0.001f, 0, 0};
        if (i % 50 == 0) {
            _KRV_PARTICLEDATA& em = o.PARTICLE;
            em.ENABLED = 1;
            em.NEWPARTICLE = 10;
            em.POWER = 1;
            em.DELTAPOWER = 0.004f;
            em.DELTAVECTOR = {0, 0, 0.05f};
            em.DELTAVECTORSPREAD = {0.05f, 0.05f, 0.02f};
            em.COLOR = {0.3f, 0.2f, 0.1f};
            em.COLORSPREAD = {0.1f, 0.1f, 0.1f};
            em.COLORATTRIB = 1 | 2;
            em.SIZE = 0.5f;
            em.TEXTURE = (int32_t)texture;
        }
    }
    s.CAMFOV = 0.9f;
    s.CAMNEAR = 1;
    s.CAMFAR = 300;
    s.CAMPOSKEYS = s.CAMTARGETKEYS = 2;
    s.CAMPOSITION = B->campos;
    s.CAMTARGET = B->camtar;
    s.CAMPOSEASE = B->posease;
    s.CAMTARGETEASE = B->tarease;
    // Takes the camera from the scene alone, so the key counts and pointers have to be set before
    // this call.
    SPLINE_INITIALIZE(s);
    s.OBJECTS = kObjects;
    s.MATERIALS = kMaterials;
    s.OBJ = B->obj.data();
    s.MATERIAL = B->mat.data();
    s.MAXPASS = 1;
    s.DRAWDISTANCE = 1000;
    for (int l = 0; l < 2; l++) {
        s.LIGHT[l].ENABLED = 1;
        s.LIGHT[l].POS = {l ? 30.0f : -30.0f, -40, 20};
        s.LIGHT[l].DIFFUSE = {0.7f, 0.7f, 0.7f};
    }
    // The pool belongs to the scene, not to the vectors in Bench, so setup() hands it to
    // PARTICLES_FREE before deleting B.
    PARTICLES_ALLOC(s, kPool);
}

// Separates the object pass from the particle pass. In bare_frame the objects leave lighting on
// and a shifted texture matrix, which would spoil the colour and texture position of the
// particles. The matrix mode is still GL_TEXTURE on return.
void pass_reset() {
    qglDepthFunc(GL_LEQUAL);
    qglDisable(GL_LIGHTING);
    qglMatrixMode(GL_TEXTURE);
    qglLoadIdentity();
    qglEnable(GL_DEPTH_TEST);
}

// Advances the animation by one step. frame_no runs from 0 to 1000 and then restarts, the same
// span as the first numbers of the two camera keys.
void engine_frame() {
    SCENE_RENDER(B->scene, frame_no);
    pass_reset();
    PARTICLES_RENDER(B->scene, frame_no);
    frame_no = frame_no >= 1000 ? 0 : frame_no + 1;
}

// The bare loop: the same calls, issued from values computed once.
struct BareParticle {
    GLuint tex;
    float colour[3];
    // Order -R, -U, +U, +R: as a strip this makes the triangles (0, 1, 2) and (1, 2, 3), a diamond
    // whose half diagonal is the particle's size.
    _KRV_VECTOR corner[4];
};
std::vector<BareParticle> bare_particles;
_KRV_VECTOR bare_eye, bare_target;

// Freezes the camera and the live particles as the last engine_frame() left them, so it has to run
// after setup(). bare_frame() then repeats this one picture without simulation or billboard maths.
void bare_snapshot() {
    bare_eye = CAM_POSITION;
    bare_target = CAM_TARGET;
    // R and U span the plane facing the camera: both are at right angles to the eye-target vector
    // and to each other. For d = (0, 3, 4), h is 4, R is (-1, 0, 0), u is (0, 16, -12) with length
    // 20, and U is (0, 0.8, -0.6). The eye must not be straight above or below the target, since h
    // would then be zero.
    const float dx = bare_eye.X - bare_target.X, dy = bare_eye.Y - bare_target.Y, dz = bare_eye.Z - bare_target.Z;
    const float h = std::sqrt(dz * dz + dx * dx);
    _KRV_VECTOR u = {-dx * dy, dx * dx + dz * dz, -dz * dy};
    const float ul = std::sqrt(u.X * u.X + u.Y * u.Y + u.Z * u.Z);
    const _KRV_VECTOR R = {-dz / h, 0, dx / h}, U = {u.X / ul, u.Y / ul, u.Z / ul};
    bare_particles.clear();
    for (int j = 0; j < B->scene.PARTICLES; j++) {
        const _KRV_PARTICLE& p = B->scene.PARTICLE[j];
        if (p.DELETED) continue;
        const _KRV_PARTICLEDATA& em = B->scene.OBJ[p.SOURCE].PARTICLE;
        // Remaining power scales both size and colour: with POWER 0.5 out of 1 and SIZE 0.5, r is
        // 0.5, the half diagonal 0.25 and the colour half as bright.
        const float r = p.POWER / em.POWER, s = em.SIZE * r;
        const _KRV_VECTOR& c = p.POS;
        bare_particles.push_back({(GLuint)em.TEXTURE,
                                  {p.COLOR.R * r, p.COLOR.G * r, p.COLOR.B * r},
                                  {{c.X - s * R.X, c.Y - s * R.Y, c.Z - s * R.Z},
                                   {c.X - s * U.X, c.Y - s * U.Y, c.Z - s * U.Z},
                                   {c.X + s * U.X, c.Y + s * U.Y, c.Z + s * U.Z},
                                   {c.X + s * R.X, c.Y + s * R.Y, c.Z + s * R.Z}}});
    }
}

void bare_frame() {
    const _KRV_SCENE& s = B->scene;
    qglEnable(GL_DEPTH_TEST);
    qglMatrixMode(GL_TEXTURE);
    qglLoadIdentity();
    qglMatrixMode(GL_PROJECTION);
    qglLoadIdentity();
    // CAMFOV is in radians while gluPerspective wants degrees: 0.9 becomes about 51.6.
    qgluPerspective(s.CAMFOV * 180.0 / M_PI, 4.0 / 3.0, s.CAMNEAR, s.CAMFAR);
    qglScalef(1, 1, 1);
    qglMatrixMode(GL_MODELVIEW);
    qglLoadIdentity();
    qgluLookAt(bare_eye.X, bare_eye.Y, bare_eye.Z, bare_target.X, bare_target.Y, bare_target.Z, 0, 0, 1);
    for (int i = 0; i < 8; i++) {
        const _KRV_LIGHT& l = s.LIGHT[i];
        if (!l.ENABLED) {
            qglDisable(GL_LIGHT0 + i);
            continue;
        }
        qglEnable(GL_LIGHT0 + i);
        const GLfloat a[4] = {l.AMBIENT.R, l.AMBIENT.G, l.AMBIENT.B, 1}, d[4] = {l.DIFFUSE.R, l.DIFFUSE.G, l.DIFFUSE.B, 1},
                      sp[4] = {l.SPECULAR.R, l.SPECULAR.G, l.SPECULAR.B, 1}, p[4] = {l.POS.X, l.POS.Y, l.POS.Z, 1};
        qglLightfv(GL_LIGHT0 + i, GL_AMBIENT, a);
        qglLightfv(GL_LIGHT0 + i, GL_DIFFUSE, d);
        qglLightfv(GL_LIGHT0 + i, GL_SPECULAR, sp);
        qglLightf(GL_LIGHT0 + i, GL_SPOT_CUTOFF, 180);
        // GL transforms a light position by the modelview matrix current at this call, so the
        // lights have to follow gluLookAt; the fourth component 1 makes them positional.
        qglLightfv(GL_LIGHT0 + i, GL_POSITION, p);
    }
    qglDisable(GL_BLEND);
    qglDepthMask(GL_TRUE);
    qglDisable(GL_LIGHTING);
    qglColor3f(1, 1, 1);
    for (int pass = 0; pass <= 1; pass++)
        for (int i = 0; i < kObjects; i++) {
            const _KRV_OBJECT& o = B->obj[i];
            if (o.PASSNO != pass) continue;
            const _KRV_MATERIAL& m = B->mat[o.MATERIAL];
            qglDisable(GL_ALPHA_TEST);
            if (m.BLEND == 2) {
                qglEnable(GL_BLEND);
                qglBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            } else {
                qglDisable(GL_BLEND);
            }
            // DEPTHTEST 1 stops depth writes, not the test itself: blended objects stay hidden
            // behind opaque ones but do not mask one another.
            qglDepthMask(m.DEPTHTEST == 1 ? GL_FALSE : GL_TRUE);
            qglEnable(GL_DEPTH_TEST);
            qglDepthFunc(GL_LESS);
            qglDepthFunc(GL_LEQUAL);
            qglDisable(GL_FOG);
            qglMatrixMode(GL_MODELVIEW);
            qglPushMatrix();
            qglTranslatef(o.POS.X, o.POS.Y, o.POS.Z);
            // Zero angles between a translation and its reverse leave the camera matrix as it was,
            // apart from rounding; the cost lies in the calls.
            qglRotatef(0, 1, 0, 0);
            qglRotatef(0, 0, 1, 0);
            qglRotatef(0, 0, 0, 1);
            qglTranslatef(-o.POS.X, -o.POS.Y, -o.POS.Z);
            qglEnable(GL_CULL_FACE);
            qglCullFace(GL_BACK);
            qglEnable(GL_LIGHTING);
            qglEnable(GL_TEXTURE_2D);
            qglBindTexture(GL_TEXTURE_2D, (GLuint)m.TEXTURE);
            GLfloat aniso[16] = {0};
            // The zeroed array gives a defined value even where the table writes nothing.
            qglGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, aniso);
            qglTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, aniso[0]);
            qglTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
            qglTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
            const GLfloat a[4] = {m.AMBIENT.R, m.AMBIENT.G, m.AMBIENT.B, 1},
                          d[4] = {m.DIFFUSE.R, m.DIFFUSE.G, m.DIFFUSE.B, 1},
                          sp[4] = {m.SPECULAR.R, m.SPECULAR.G, m.SPECULAR.B, 1};
            qglMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, a);
            qglMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, d);
            qglMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, sp);
            qglShadeModel(GL_SMOOTH);
            qglMateriali(GL_FRONT_AND_BACK, GL_SHININESS, m.SHINE);
            qglMatrixMode(GL_TEXTURE);
            qglLoadIdentity();
            qglScalef(1, 1, 1);
            // frame_no stands at 300 after setup(), which gives a shift of 0.3 texture widths that
            // does not change during a bare run.
            qglTranslatef(o.UVDELTA.X * frame_no, 0, 0);
            qglEnableClientState(GL_VERTEX_ARRAY);
            // Strides are three floats and two floats. GL reads these client arrays during the
            // draw call, so they must stay alive and in place until then.
            qglVertexPointer(3, GL_FLOAT, 12, o.VERTEX);
            qglEnableClientState(GL_NORMAL_ARRAY);
            qglNormalPointer(GL_FLOAT, 12, o.VERTEXNORMAL);
            qglEnableClientState(GL_TEXTURE_COORD_ARRAY);
            qglTexCoordPointer(2, GL_FLOAT, 8, o.TEXCOORD);
            qglColor4f(m.AMBIENT.R, m.AMBIENT.G, m.AMBIENT.B, m.CONSTANTALPHA);
            if (o.RENDERMODE == 1) qglDrawElements(GL_TRIANGLE_STRIP, o.STRIPLENGTH, GL_UNSIGNED_SHORT, o.STRIP);
            else qglDrawElements(GL_TRIANGLES, o.FACES * 3, GL_UNSIGNED_INT, o.FACE);
            qglDisableClientState(GL_VERTEX_ARRAY);
            qglDisableClientState(GL_NORMAL_ARRAY);
            qglDisableClientState(GL_TEXTURE_COORD_ARRAY);
            qglMatrixMode(GL_MODELVIEW);
            qglPopMatrix();
            qglDisable(GL_FOG);
        }
    qglDisable(GL_ALPHA_TEST);
    qglDepthMask(GL_TRUE);
    // Clears the last object's texture shift and turns lighting off, so that glColor3f sets the
    // particle colour.
    pass_reset();
    qglDisable(GL_CULL_FACE);
    qglEnable(GL_DEPTH_TEST);
    // Additive blending needs no sorting by depth; with depth writes off the particles cannot hide
    // one another, while the scene still hides them.
    qglDepthMask(GL_FALSE);
    qglEnable(GL_BLEND);
    qglBlendFunc(GL_ONE, GL_ONE);
    qglEnable(GL_TEXTURE_2D);
    for (const BareParticle& p : bare_particles) {
        qglBindTexture(GL_TEXTURE_2D, p.tex);
        qglColor3f(p.colour[0], p.colour[1], p.colour[2]);
        qglColor3f(p.colour[0], p.colour[1], p.colour[2]);
        qglBegin(GL_TRIANGLE_STRIP);
        qglTexCoord2f(0, 0);
        qglVertex3f(p.corner[0].X, p.corner[0].Y, p.corner[0].Z);
        qglTexCoord2f(1, 0);
        qglVertex3f(p.corner[1].X, p.corner[1].Y, p.corner[1].Z);
        qglTexCoord2f(0, 1);
        qglVertex3f(p.corner[2].X, p.corner[2].Y, p.corner[2].Z);
        qglTexCoord2f(1, 1);
        qglVertex3f(p.corner[3].X, p.corner[3].Y, p.corner[3].Z);
        qglEnd();
    }
    // A depth clear obeys the mask, so leaving it off would carry old depth values into the next
    // frame.
    qglDepthMask(GL_TRUE);
}

bool gl_ready = false;
GLuint gl_texture = 0;

// Builds the scene once, for the null table or for the real context, and fills the pool.
bool setup(bool real) {
    // The window and the texture are made once and reused. A failed open returns before anything
    // of the current scene is torn down.
    if (real && !gl_ready) {
        if (!GLWIN_OPEN(640, 480)) return false;
        std::vector<unsigned char> px(256 * 256 * 3);
        for (size_t i = 0; i < px.size(); i++) px[i] = (unsigned char)(i * 31);
        qglGenTextures(1, &gl_texture);
        qglBindTexture(GL_TEXTURE_2D, gl_texture);
        qgluBuild2DMipmaps(GL_TEXTURE_2D, 3, 256, 256, GL_RGB, GL_UNSIGNED_BYTE, px.data());
        // This filter needs a complete mipmap chain, which gluBuild2DMipmaps has just built.
        qglTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
        gl_ready = true;
    }
    if (!real) GLREC_BIND(false);
    else GLWIN_OPEN(640, 480);  // rebinds the real entry points
    if (B) {
        PARTICLES_FREE(B->scene);
        delete B;
    }
    RENDER_UNIT_INIT();
    // The fixed seed and frame 0 make each setup warm up along the same path, so engine and bare
    // runs start from the same scene and pool.
    RANDOM_SEED(1);
    frame_no = 0;
    build(real ? gl_texture : 1);
    for (int i = 0; i < 300; i++) engine_frame();  // a full pool, as in a running show
    return true;
}

int live_particles() {
    int n = 0;
    for (int j = 0; j < B->scene.PARTICLES; j++) n += !B->scene.PARTICLE[j].DELETED;
    return n;
}

// Both stay 0 when a run is filtered out or skipped, which main() checks. The library may call a
// benchmark more than once, and the last call's mean remains.
double engine_gl_ms = 0, bare_gl_ms = 0;

void Engine_NullGL(benchmark::State& state) {
    setup(false);
    for (auto _ : state) engine_frame();
    state.counters["live_particles"] = live_particles();
}
BENCHMARK(Engine_NullGL)->Unit(benchmark::kMicrosecond);

void Bare_NullGL(benchmark::State& state) {
    setup(false);
    bare_snapshot();
    for (auto _ : state) bare_frame();
}
BENCHMARK(Bare_NullGL)->Unit(benchmark::kMicrosecond);

template <bool Engine>
void Frame_GL(benchmark::State& state) {
    if (!setup(true)) {
        state.SkipWithError("no display");
        return;
    }
    bare_snapshot();
    auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        SCREEN_CLEAR();
        if (Engine) engine_frame();
        else bare_frame();
        // Waits until GL has finished the frame; without it the clock could measure little more
        // than the queuing of commands.
        qglFinish();
    }
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() /
                (double)state.iterations();
    (Engine ? engine_gl_ms : bare_gl_ms) = ms;
    state.counters["live_particles"] = live_particles();
}
void Engine_GL(benchmark::State& state) { Frame_GL<true>(state); }
void Bare_GL(benchmark::State& state) { Frame_GL<false>(state); }
// Wall time counts, because work that GL does on other threads does not show in this thread's CPU
// time.
BENCHMARK(Engine_GL)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(Bare_GL)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (engine_gl_ms > 0 && bare_gl_ms > 0)
        printf("frame time with Mesa: engine %.3f ms, bare %.3f ms, engine / bare = %.3f (target <= 1.1)\n",
               engine_gl_ms, bare_gl_ms, engine_gl_ms / bare_gl_ms);
    return 0;
}

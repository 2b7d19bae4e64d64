/*
 * Replaces the GL entry points with functions that write each call as text into GLREC.calls, and
 * can also open a real GLUT window for tests that need pixels. GLREC_BIND fills every slot with a
 * generated rec_ function, then puts an ans_ function over those whose outputs or arrays need
 * handling. GLWIN_OPEN binds the real entry points through gl_bind, so whichever of the two ran
 * last decides where a call goes. Expected strings made with C or CV use the same C_ARG overloads
 * as the log, so tests compare plain text.
 */
#include "tests/support/glrec.h"

#include <GL/freeglut.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>

#ifdef KORV_MORPHOS
#include "morphos_sys/tinygl.h"
// The MorphOS build has no entry-point table: the recorder takes the place of the
// context's own entry points.
#define QGL_SLOT(name) QGL_CONTEXT->gl.name
static void gl_bind() {
    QGL_BIND_MORPHOS();
    TGL_CONTEXT_BIND(QGL_CONTEXT);
}
#else
#define QGL_SLOT(name) q##name
static void gl_bind() { QGL_BIND_LINUX(); }
#endif

GlRecorder GLREC;

std::string C_ARG(int v) { return std::to_string(v); }
std::string C_ARG(unsigned v) { return std::to_string(v); }
std::string C_ARG(long v) { return std::to_string(v); }
std::string C_ARG(unsigned long v) { return std::to_string(v); }
// Enough digits to tell every float, and every double, from its neighbours; a value
// that is exactly short stays short ("%.9g" gives "1" for 1.0f, "0.5" for 0.5f).
std::string C_ARG(float v) {
    char buf[64];
    snprintf(buf, sizeof buf, "%.9g", (double)v);
    return buf;
}
std::string C_ARG(double v) {
    char buf[64];
    snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}
// Addresses change from run to run, so a fixed letter keeps the logs comparable; last_pointer
// serves tests that need the address.
std::string C_ARG(const void*) { return "p"; }

std::string CV(const std::string& name, std::initializer_list<long> ints, std::initializer_list<double> floats) {
    std::string s = name + "(";
    for (long v : ints) s += C_ARG(v) + ", ";
    s += "[";
    bool first = true;
    for (double f : floats) {
        // Narrowing first selects the float overload: 0.1 becomes 0.100000001, as floats_text logs
        // it, and not the 17-digit double.
        s += (first ? "" : ", ") + C_ARG((float)f);
        first = false;
    }
    return s + "])";
}

// The parenthesis belongs to the compared prefix, so named("glFogf") does not pick up glFogfv
// calls.
std::vector<std::string> GlRecorder::named(const std::string& name) const {
    std::vector<std::string> out;
    for (const std::string& c : calls)
        if (c.compare(0, name.size() + 1, name + "(") == 0) out.push_back(c);
    return out;
}

int GlRecorder::find(const std::string& call, size_t from) const {
    for (size_t i = from; i < calls.size(); i++)
        if (calls[i] == call) return (int)i;
    return -1;
}

// Arguments keep their GL types, which select the C_ARG overload; the fold runs left to right, so
// they are logged in call order.
template <typename... A>
static void log_call(const char* name, A... args) {
    if (!GLREC.logging) return;
    std::string s = std::string(name) + "(";
    bool first = true;
    ((s += (first ? "" : ", ") + C_ARG(args), first = false), ...);
    GLREC.calls.push_back(s + ")");
}
static void log_call(const char* name) {
    if (GLREC.logging) GLREC.calls.push_back(std::string(name) + "()");
}

#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wunused-function"

// Recording variants: each logs its name and arguments.
#define REC_ARGS(...) __VA_OPT__(, ) __VA_ARGS__
// ARGS arrives with its parentheses, so REC_ARGS args is itself a macro call: (x, y) becomes ", x,
// y" and () becomes nothing, which selects the log_call without arguments. ret() is a zero value
// and is valid for void too.
#define REC(ret, name, params, args)        \
    static ret APIENTRY rec_##name params { \
        log_call(#name REC_ARGS args);      \
        return ret();                       \
    }
QGL_ALL_FUNCS(REC)
#undef REC

// The queries answer, and the data calls remember their pointer.
static void APIENTRY ans_glGenTextures(GLsizei n, GLuint* textures) {
    // Names run on from next_texture, which GLREC_BIND does not reset: asking for 3 when it is 1
    // gives 1, 2, 3 and leaves 4.
    for (GLsizei i = 0; i < n; i++) textures[i] = GLREC.next_texture++;
    log_call("glGenTextures", (int)n);
}
static void APIENTRY ans_glGetFloatv(GLenum pname, GLfloat* params) {
    log_call("glGetFloatv", pname);
    auto it = GLREC.floats.find(pname);
    // The whole stored vector is copied, so it must fit the caller's buffer. Without an entry only
    // the first value is written; the other 15 of a matrix stay as they were.
    if (it != GLREC.floats.end()) memcpy(params, it->second.data(), it->second.size() * sizeof(GLfloat));
    else params[0] = 0;
}
static void APIENTRY ans_glGetIntegerv(GLenum pname, GLint* params) {
    log_call("glGetIntegerv", pname);
    auto it = GLREC.ints.find(pname);
    if (it != GLREC.ints.end())
        memcpy(params, it->second.data(), it->second.size() * sizeof(GLint));
    else if (pname == GL_CURRENT_RASTER_POSITION_VALID)
        params[0] = GL_TRUE;  // as a context starts
    else
        params[0] = 0;
}
static void APIENTRY ans_glDrawElements(GLenum mode, GLsizei count, GLenum type, const GLvoid* indices) {
    // Kept even with logging off.
    GLREC.last_pointer = indices;
    log_call("glDrawElements", mode, count, type, indices);
}
static void APIENTRY ans_glTexImage2D(GLenum target, GLint level, GLint internalformat, GLsizei width,
                                      GLsizei height, GLint border, GLenum format, GLenum type,
                                      const GLvoid* pixels) {
    GLREC.last_pointer = pixels;
    log_call("glTexImage2D", target, level, internalformat, width, height, border, format, type, pixels);
}
static void APIENTRY ans_glReadPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type,
                                      GLvoid* px) {
    log_call("glReadPixels", x, y, width, height, format, type, px);
    if (type != GL_FLOAT || width <= 0 || height <= 0) return;
    const size_t per = format == GL_RGB ? 3 : format == GL_RGBA ? 4 : 1;
    // The smaller of what the test supplied and what the rectangle holds: 2 by 2 in GL_RGB needs
    // 12, but with 5 supplied only 5 are copied. Each call starts again at the first value.
    const size_t n = std::min(GLREC.read_floats.size(), (size_t)width * (size_t)height * per);
    if (n > 0) memcpy(px, GLREC.read_floats.data(), n * sizeof(GLfloat));
}
static GLint APIENTRY ans_gluBuild2DMipmaps(GLenum target, GLint components, GLint width, GLint height,
                                            GLenum format, GLenum type, const void* data) {
    GLREC.last_pointer = data;
    log_call("gluBuild2DMipmaps", target, components, width, height, format, type, data);
    return 0;
}

// Vector arguments are logged by value: "glLightfv(16384, 4608, [0.1, 0.2, 0.3, 1])".
static std::string floats_text(const GLfloat* v, int n) {
    std::string s = "[";
    for (int i = 0; i < n; i++) s += (i ? ", " : "") + C_ARG(v[i]);
    return s + "]";
}
static void log_vector(const char* name, std::string head, const GLfloat* v, int n) {
    if (GLREC.logging) GLREC.calls.push_back(std::string(name) + "(" + head + floats_text(v, n) + ")");
}
static void APIENTRY ans_glLightfv(GLenum light, GLenum pname, const GLfloat* params) {
    // Leaving before any text is built keeps string work out of benchmark timings.
    if (!GLREC.logging) return;
    // The count GL itself reads for PNAME; a larger one would run past a caller's array, for
    // instance the single float of GL_SPOT_CUTOFF.
    int n = (pname == GL_AMBIENT || pname == GL_DIFFUSE || pname == GL_SPECULAR || pname == GL_POSITION) ? 4
            : pname == GL_SPOT_DIRECTION ? 3 : 1;
    log_vector("glLightfv", C_ARG(light) + ", " + C_ARG(pname) + ", ", params, n);
}
static void APIENTRY ans_glMaterialfv(GLenum face, GLenum pname, const GLfloat* params) {
    if (!GLREC.logging) return;
    int n = (pname == GL_SHININESS) ? 1 : pname == GL_COLOR_INDEXES ? 3 : 4;
    log_vector("glMaterialfv", C_ARG(face) + ", " + C_ARG(pname) + ", ", params, n);
}
static void APIENTRY ans_glFogfv(GLenum pname, const GLfloat* params) {
    if (!GLREC.logging) return;
    log_vector("glFogfv", C_ARG(pname) + ", ", params, pname == GL_FOG_COLOR ? 4 : 1);
}
static void APIENTRY ans_glDeleteTextures(GLsizei n, const GLuint* textures) {
    if (!GLREC.logging) return;
    std::string s = "glDeleteTextures(" + C_ARG((int)n) + ", [";
    for (GLsizei i = 0; i < n; i++) s += (i ? ", " : "") + C_ARG(textures[i]);
    GLREC.calls.push_back(s + "])");
}

// Only the log and the logging flag are reset; the stored answers, next_texture and last_pointer
// carry over from earlier use.
void GLREC_BIND(bool logging) {
    GLREC.calls.clear();
    GLREC.logging = logging;
#ifdef KORV_MORPHOS
    // The slots are members of the context here, so it has to exist before they are assigned.
    if (!QGL_CONTEXT) QGL_BIND_MORPHOS();
#endif
// This pass covers the names assigned below as well, so it must come first or it would overwrite
// their ans_ functions.
#define BIND(ret, name, params, args) QGL_SLOT(name) = rec_##name;
    QGL_ALL_FUNCS(BIND)
#undef BIND
    QGL_SLOT(glGenTextures) = ans_glGenTextures;
    QGL_SLOT(glGetFloatv) = ans_glGetFloatv;
    QGL_SLOT(glGetIntegerv) = ans_glGetIntegerv;
    QGL_SLOT(glDrawElements) = ans_glDrawElements;
    QGL_SLOT(glTexImage2D) = ans_glTexImage2D;
    QGL_SLOT(glReadPixels) = ans_glReadPixels;
    QGL_SLOT(gluBuild2DMipmaps) = ans_gluBuild2DMipmaps;
    QGL_SLOT(glLightfv) = ans_glLightfv;
    QGL_SLOT(glMaterialfv) = ans_glMaterialfv;
    QGL_SLOT(glFogfv) = ans_glFogfv;
    QGL_SLOT(glDeleteTextures) = ans_glDeleteTextures;
}

static bool window_open = false;
static bool window_stencil = false;

// A second call ignores the size but binds again, since GLREC_BIND may have taken the slots
// meanwhile. A window with stencil also serves requests without it.
bool GLWIN_OPEN(int width, int height, bool stencil) {
    if (window_open) {
        if (stencil && !window_stencil) return false;
        gl_bind();
        return true;
    }
    // glutInit ends the process when it cannot open a display, so the unset variable is caught
    // here and the caller can skip.
    if (!getenv("DISPLAY")) return false;
    // A forked child of a process with a GL context must not run the context's
    // exit handlers: death tests re-execute the program instead.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    gl_bind();
    int argc = 1;
    char arg0[] = "korvtest";
    char* argv[] = {arg0, nullptr};
    glutInit(&argc, argv);
    glutInitDisplayMode(GLUT_RGBA | GLUT_DOUBLE | GLUT_DEPTH | (stencil ? GLUT_STENCIL : 0));
    glutInitWindowSize(width, height);
    glutCreateWindow("korvtest");
    // GL calls need a current context, which glutCreateWindow has just made.
    qglViewport(0, 0, width, height);
    window_open = true;
    window_stencil = stencil;
    return true;
}

// Y counts from the bottom row, as in GL. The real entry points must be bound: the recorder's
// glReadPixels fills only GL_FLOAT reads and would leave RGB unwritten.
void GLWIN_PIXEL(int x, int y, unsigned char rgb[3]) {
    qglFinish();
    qglPixelStorei(GL_PACK_ALIGNMENT, 1);
    qglReadPixels(x, y, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, rgb);
}

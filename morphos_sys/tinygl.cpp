#include "morphos_sys/tinygl.h"

#include <GL/freeglut.h>
#include <dlfcn.h>

#include <cstring>

#include "morphos_sys/tinygl_strict.h"

static void* gl_lib = nullptr;
static void* glu_lib = nullptr;

static bool tinygl_open(TLibrary*) {
    if (!gl_lib) gl_lib = dlopen("libGL.so.1", RTLD_NOW | RTLD_GLOBAL);
    if (!glu_lib) glu_lib = dlopen("libGLU.so.1", RTLD_NOW | RTLD_GLOBAL);
    return gl_lib && glu_lib;
}

// Mesa stays loaded: its own exit handlers may still run after the last close.
static void tinygl_close(TLibrary*) {}

static TLibrary tinygl_base = {{nullptr, nullptr, NT_LIBRARY, 0, (char*)"tinygl.library"}, 52, 0, tinygl_open,
                               tinygl_close};

TLibrary* TINYGL_LIBRARY_BASE() { return &tinygl_base; }

// Each operation: what TinyGL has, through the context's entry point with the
// context's arguments.
#define TGL_DEFINE(ret, name, params, args)                     \
    ret TGL_##name QGL_CTX_PARAMS params {                      \
        TGL_CHECK<TGL_RULE_OF(#name)>{#name} args;              \
        return ctx->gl.name args;                               \
    }
QGL_ALL_FUNCS(TGL_DEFINE)
#undef TGL_DEFINE

#pragma GCC diagnostic ignored "-Wunused-parameter"
#define TGL_STUB(ret, name, params, args) \
    static ret APIENTRY stub_##name params { return ret(); }
QGL_ALL_FUNCS(TGL_STUB)
#undef TGL_STUB
#pragma GCC diagnostic warning "-Wunused-parameter"

// GLUT over freeglut.
// A window closed by the user or the window manager makes glutMainLoop return
// to its caller, as on the platform, instead of ending the process inside it.
static void g_init(GLContext*, int* argc, char** argv) {
    glutInit(argc, argv);
    glutSetOption(GLUT_ACTION_ON_WINDOW_CLOSE, GLUT_ACTION_GLUTMAINLOOP_RETURNS);
}
static void g_display_mode(GLContext*, unsigned int mode) { glutInitDisplayMode(mode); }
static void g_fullscreen_mode(GLContext* ctx) { ctx->fullscreen = true; }
// A full-screen window covers the screen from its creation on: the loading frames
// are drawn before the main loop, where freeglut would carry out glutFullScreen.
// Starting at the corner, freeglut's full-screen move (without a window manager)
// leaves it where it is; with one, glutFullScreen still asks for its state.
static int g_create_window(GLContext* ctx, const char* title) {
    if (ctx->fullscreen) {
        glutInitWindowPosition(0, 0);
        glutInitWindowSize(glutGet(GLUT_SCREEN_WIDTH), glutGet(GLUT_SCREEN_HEIGHT));
    }
    int id = glutCreateWindow(title);
    if (id <= 0) return id;
    if (ctx->fullscreen) glutFullScreen();
    for (TWindow& w : ctx->windows)
        if (w.glut_window == 0) {
            memset(&w, 0, sizeof w);
            w.glut_window = id;
            break;
        }
    return id;
}
static TWindow* g_window_handle(GLContext* ctx) {
    int id = glutGetWindow();
    if (id <= 0) return nullptr;
    for (TWindow& w : ctx->windows)
        if (w.glut_window == id) return &w;
    return nullptr;
}
static void g_display_func(GLContext*, void (*f)()) { glutDisplayFunc(f); }
static void g_timer_func(GLContext*, unsigned int ms, void (*f)(int), int value) { glutTimerFunc(ms, f, value); }
static void g_idle_func(GLContext*, void (*f)()) { glutIdleFunc(f); }
// Once its window is closed, a callback still due (the one-shot timer) may ask for
// a redisplay or a swap: with no window there is nothing to do.
static void g_swap(GLContext*) {
    if (glutGetWindow() > 0) glutSwapBuffers();
}
static void g_post_redisplay(GLContext*) {
    if (glutGetWindow() > 0) glutPostRedisplay();
}
static void g_main_loop(GLContext*) { glutMainLoop(); }
static void g_destroy_window(GLContext* ctx, int window) {
    for (TWindow& w : ctx->windows)
        if (w.glut_window == window) w.glut_window = 0;
    glutDestroyWindow(window);
}

// TinyGL has no anisotropic filtering: its parameter is not taken, and the largest
// anisotropy it reports is 1 (none).
static void(APIENTRY* mesa_tex_parameterf)(GLenum, GLenum, GLfloat) = nullptr;
static void(APIENTRY* mesa_get_floatv)(GLenum, GLfloat*) = nullptr;
static void APIENTRY tex_parameterf(GLenum target, GLenum pname, GLfloat param) {
    if (pname != GL_TEXTURE_MAX_ANISOTROPY_EXT) mesa_tex_parameterf(target, pname, param);
}
static void APIENTRY get_floatv(GLenum pname, GLfloat* params) {
    if (pname == GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT)
        params[0] = 1.0f;
    else
        mesa_get_floatv(pname, params);
}

void TGL_CONTEXT_BIND(GLContext* ctx) {
#define TGL_BIND(ret, name, params, args)                                        \
    {                                                                            \
        void* p = gl_lib ? dlsym(gl_lib, #name) : nullptr;                       \
        if (!p && glu_lib) p = dlsym(glu_lib, #name);                            \
        ctx->gl.name = p ? (ret(APIENTRY*) params)p : stub_##name;               \
    }
    QGL_ALL_FUNCS(TGL_BIND)
#undef TGL_BIND
    mesa_tex_parameterf = ctx->gl.glTexParameterf;
    mesa_get_floatv = ctx->gl.glGetFloatv;
    ctx->gl.glTexParameterf = tex_parameterf;
    ctx->gl.glGetFloatv = get_floatv;
    ctx->glut = {g_init,        g_display_mode, g_fullscreen_mode, g_create_window,
                 g_window_handle, g_display_func, g_timer_func,    g_idle_func,
                 g_swap,        g_post_redisplay, g_main_loop,     g_destroy_window};
}

GLContext* TGL_CONTEXT_CREATE(TLibrary* base) {
    if (base != &tinygl_base || tinygl_base.opencnt < 1) return nullptr;
    GLContext* ctx = new GLContext();
    TGL_CONTEXT_BIND(ctx);
    return ctx;
}

void TGL_CONTEXT_DELETE(GLContext* ctx) { delete ctx; }

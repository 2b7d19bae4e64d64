/*
 * Fills the table of q-prefixed GL and GLU pointers by looking up each name in two opened
 * libraries, or, on MorphOS, opens tinygl.library and creates the one context that the inline
 * wrappers pass along. Elsewhere the pointers start at generated stubs, so a call made before
 * binding does nothing and returns a zero value. One macro list produces the stubs, the pointers,
 * the binding and the unbinding, which keeps them in step. A library that cannot be opened ends
 * the process with code 1, while a missing symbol is only counted.
 */
#include "korvlib/qgl.h"

#include <cstdio>
#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#ifdef KORV_MORPHOS
#include "morphos_sys/exec.h"
#include "morphos_sys/tinygl.h"

GLContext* QGL_CONTEXT = nullptr;
static TLibrary* tinygl_base = nullptr;

void QGL_BIND_MORPHOS() {
    // A second call keeps the context it finds, so the library is not opened twice.
    if (QGL_CONTEXT) return;
    tinygl_base = OpenLibrary("tinygl.library", 50);
    if (tinygl_base) QGL_CONTEXT = TGL_CONTEXT_CREATE(tinygl_base);
    if (!QGL_CONTEXT) {
        puts("Error opening OpenGL library");
        fflush(stdout);
        exit(1);
    }
}

void QGL_UNBIND_MORPHOS() {
    // The context goes first because it was created from the library base closed below.
    TGL_CONTEXT_DELETE(QGL_CONTEXT);
    QGL_CONTEXT = nullptr;
    CloseLibrary(tinygl_base);
    tinygl_base = nullptr;
}
#else
#pragma GCC diagnostic ignored "-Wunused-parameter"

// A stub per entry point: what an unbound or missing entry point does (nothing).
#define QGL_STUB(ret, name, params, args) \
    static ret APIENTRY stub_##name params { return ret(); }
// ret() is a zero value, so a stubbed glGetError reports no error.
QGL_ALL_FUNCS(QGL_STUB)
#undef QGL_STUB

#define QGL_DEFINE(ret, name, params, args) ret(APIENTRY* q##name) params = stub_##name;
QGL_ALL_FUNCS(QGL_DEFINE)
#undef QGL_DEFINE

int QGL_MISSING = 0;

// Every pointer is rewritten, so a name absent from these libraries returns to its stub instead of
// keeping an earlier binding.
int QGL_BIND_FROM(void* (*lookup)(void* lib, const char* name), void* gl_lib, void* glu_lib) {
    int missing = 0;
#define QGL_BIND_GL(ret, name, params, args)                          \
    {                                                                 \
        void* p = lookup(gl_lib, #name);                              \
        q##name = p ? (ret(APIENTRY*) params)p : stub_##name;         \
        missing += p ? 0 : 1;                                         \
    }
#define QGL_BIND_GLU(ret, name, params, args)                         \
    {                                                                 \
        void* p = lookup(glu_lib, #name);                             \
        q##name = p ? (ret(APIENTRY*) params)p : stub_##name;         \
        missing += p ? 0 : 1;                                         \
    }
    QGL_GL_FUNCS(QGL_BIND_GL)
    QGL_GLU_FUNCS(QGL_BIND_GLU)
#undef QGL_BIND_GL
#undef QGL_BIND_GLU
    QGL_MISSING = missing;
    return missing;
}

void QGL_UNBIND() {
#define QGL_UNBIND_ONE(ret, name, params, args) q##name = stub_##name;
    QGL_ALL_FUNCS(QGL_UNBIND_ONE)
#undef QGL_UNBIND_ONE
}

#ifndef _WIN32
// Gives dlsym the signature that QGL_BIND_FROM expects of a lookup.
static void* dl_lookup(void* lib, const char* name) { return dlsym(lib, name); }

void QGL_BIND_LINUX() { QGL_BIND_NAMES("libGL.so.1", "libGLU.so.1"); }

void QGL_BIND_NAMES(const char* gl_name, const char* glu_name) {
    void* gl = dlopen(gl_name, RTLD_NOW | RTLD_GLOBAL);
    if (!gl) {
        puts("Error opening OpenGL library");
        fflush(stdout);
        exit(1);
    }
    void* glu = dlopen(glu_name, RTLD_NOW | RTLD_GLOBAL);
    if (!glu) {
        puts("error opening libGLU");
        fflush(stdout);
        exit(1);
    }
    QGL_BIND_FROM(dl_lookup, gl, glu);
}
#else
static void* win_lookup(void* lib, const char* name) {
    return (void*)GetProcAddress((HMODULE)lib, name);
}

// The Windows program binds from "opengl32.dll" and "glu32.dll".
void QGL_BIND_NAMES(const char* gl_name, const char* glu_name) {
    HMODULE gl = LoadLibraryA(gl_name);
    if (!gl) {
        puts("Error opening OpenGL library");
        fflush(stdout);
        exit(1);
    }
    HMODULE glu = LoadLibraryA(glu_name);
    if (!glu) {
        puts("error opening libGLU");
        fflush(stdout);
        exit(1);
    }
    QGL_BIND_FROM(win_lookup, (void*)gl, (void*)glu);
}
#endif
#endif  // KORV_MORPHOS

// tinygl.library: OpenGL, GLU and a GLUT subset, each operation one call that
// takes the GL context first. Here the context draws through Mesa (libGL.so.1 and
// libGLU.so.1, opened with the library) and opens its windows with freeglut.
#pragma once
#include "glentry/glentry.h"
#include "morphos_sys/exec.h"
#include "morphos_sys/intuition.h"

// The OpenGL and GLU entry points a context calls, one per operation of the list.
struct TGL_GL_TABLE {
#define TGL_MEMBER(ret, name, params, args) ret(APIENTRY* name) params;
    QGL_ALL_FUNCS(TGL_MEMBER)
#undef TGL_MEMBER
};

// The GLUT subset, each with the context first.
struct TGL_GLUT_TABLE {
    void (*glutInit)(GLContext* ctx, int* argc, char** argv);
    void (*glutInitDisplayMode)(GLContext* ctx, unsigned int mode);
    void (*glutFullScreenMode)(GLContext* ctx);  // the next window opens full screen
    int (*glutCreateWindow)(GLContext* ctx, const char* title);
    TWindow* (*glutGetWindowHandle)(GLContext* ctx);  // the current window's, or nil
    void (*glutDisplayFunc)(GLContext* ctx, void (*func)());
    void (*glutTimerFunc)(GLContext* ctx, unsigned int ms, void (*func)(int), int value);
    void (*glutIdleFunc)(GLContext* ctx, void (*func)());
    void (*glutSwapBuffers)(GLContext* ctx);
    void (*glutPostRedisplay)(GLContext* ctx);
    void (*glutMainLoop)(GLContext* ctx);  // returns once its window was closed
    void (*glutDestroyWindow)(GLContext* ctx, int window);
};

enum { TGL_WINDOWS = 8 };
struct GLContext {
    TGL_GL_TABLE gl;
    TGL_GLUT_TABLE glut;
    bool fullscreen;  // asked for before the window was created
    TWindow windows[TGL_WINDOWS];
};

TLibrary* TINYGL_LIBRARY_BASE();
GLContext* TGL_CONTEXT_CREATE(TLibrary* base);  // nil when BASE is not the open library
void TGL_CONTEXT_DELETE(GLContext* ctx);
void TGL_CONTEXT_BIND(GLContext* ctx);  // back to the library's own entry points

QGL_ALL_FUNCS(QGL_TGL_DECLARE)

inline void TGL_glutInit(GLContext* ctx, int* argc, char** argv) { ctx->glut.glutInit(ctx, argc, argv); }
inline void TGL_glutInitDisplayMode(GLContext* ctx, unsigned int mode) { ctx->glut.glutInitDisplayMode(ctx, mode); }
inline void TGL_glutFullScreenMode(GLContext* ctx) { ctx->glut.glutFullScreenMode(ctx); }
inline int TGL_glutCreateWindow(GLContext* ctx, const char* title) { return ctx->glut.glutCreateWindow(ctx, title); }
inline TWindow* TGL_glutGetWindowHandle(GLContext* ctx) { return ctx->glut.glutGetWindowHandle(ctx); }
inline void TGL_glutDisplayFunc(GLContext* ctx, void (*f)()) { ctx->glut.glutDisplayFunc(ctx, f); }
inline void TGL_glutTimerFunc(GLContext* ctx, unsigned int ms, void (*f)(int), int value) {
    ctx->glut.glutTimerFunc(ctx, ms, f, value);
}
inline void TGL_glutIdleFunc(GLContext* ctx, void (*f)()) { ctx->glut.glutIdleFunc(ctx, f); }
inline void TGL_glutSwapBuffers(GLContext* ctx) { ctx->glut.glutSwapBuffers(ctx); }
inline void TGL_glutPostRedisplay(GLContext* ctx) { ctx->glut.glutPostRedisplay(ctx); }
inline void TGL_glutMainLoop(GLContext* ctx) { ctx->glut.glutMainLoop(ctx); }
inline void TGL_glutDestroyWindow(GLContext* ctx, int window) { ctx->glut.glutDestroyWindow(ctx, window); }

// OpenGL and GLU entry points. Every GL and GLU call of the system goes through
// these pointers, which the binding fills by name at start-up (or a test fills
// with a recording table).
#pragma once
#include "glentry/glentry.h"

#ifdef KORV_MORPHOS
// No table: qglEnable(cap) is TGL_glEnable(QGL_CONTEXT, cap).
extern GLContext* QGL_CONTEXT;
QGL_ALL_FUNCS(QGL_TGL_DECLARE)
#define QGL_CTX_ARGS(...) (QGL_CONTEXT __VA_OPT__(, ) __VA_ARGS__)
#define QGL_INLINE(ret, name, params, args) \
    inline ret q##name params { return TGL_##name QGL_CTX_ARGS args; }
QGL_ALL_FUNCS(QGL_INLINE)
#undef QGL_INLINE
// Opens tinygl.library (version 50 or later) and creates the context; when the
// library cannot be opened: "Error opening OpenGL library" and exit code 1.
void QGL_BIND_MORPHOS();
void QGL_UNBIND_MORPHOS();  // deletes the context and closes the library
#else
// One pointer per entry point: qglEnable, qglBegin, ... qgluPerspective.
#define QGL_DECLARE(ret, name, params, args) extern ret(APIENTRY* q##name) params;
QGL_ALL_FUNCS(QGL_DECLARE)
#undef QGL_DECLARE

// Binds every entry point by name from "libGL.so.1" and "libGLU.so.1".
// A library that cannot be opened: "Error opening OpenGL library" or
// "error opening libGLU" on standard output and exit code 1.
// A missing symbol leaves its pointer at a stub that does nothing.
void QGL_BIND_LINUX();
// Opens the two named libraries and hands both handles to QGL_BIND_FROM. The GL library is opened
// first, so when neither can be opened it is the GL message that appears. The process ends before
// any pointer is changed if either one fails. The handles are not closed after binding, which
// keeps the stored addresses valid while the program runs.
void QGL_BIND_NAMES(const char* gl_name, const char* glu_name);
// Binds by name from already opened library handles (shared by the platforms).
// Returns the number of entry points that were not found.
int QGL_BIND_FROM(void* (*lookup)(void* lib, const char* name), void* gl_lib, void* glu_lib);
// Holds the same count that QGL_BIND_FROM returns and is written only once both lists are done.
// For example, a GLU library lacking two of the listed names gives 2, and those two pointers rest
// on stubs. It starts at 0 and QGL_UNBIND does not touch it, so 0 alone does not prove that a
// binding has taken place.
extern int QGL_MISSING;  // entry points the last binding did not find
// Points every entry point at its stub that does nothing: for a program that goes on
// without an OpenGL context, where even a GLU helper must not reach the library.
void QGL_UNBIND();
#endif

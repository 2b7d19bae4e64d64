// The OpenGL and GLU entry points that the system calls, as one list shared by
// the engine's entry-point table (korvlib/qgl.h) and the MorphOS platform's
// tinygl.library (morphos_sys/), which takes the GL context first in each call.
#pragma once
#include <GL/gl.h>

#ifndef GL_CLAMP_TO_EDGE
// Some gl.h headers cover only early OpenGL and lack this name, so it is supplied here with the
// value that the OpenGL standard fixes for it. The guard sits after the include on purpose: a
// header that has the name keeps its own definition, and no second one is made. As a wrap mode it
// holds texture coordinates to the outermost texels, whereas GL_CLAMP can blend in the border
// colour under linear filtering.
#define GL_CLAMP_TO_EDGE 0x812F
#endif
#ifndef GL_TEXTURE_MAX_ANISOTROPY_EXT
// The name of a texture parameter from the anisotropic filtering extension, set per texture
// through glTexParameterf. The value must be at least 1.0, and 1.0 means ordinary isotropic
// filtering. Defining the name only lets the code compile and does not bring support: a driver
// without the extension answers with GL_INVALID_ENUM and leaves the texture as it was.
#define GL_TEXTURE_MAX_ANISOTROPY_EXT 0x84FE
#endif
#ifndef GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT
// The matching query, read through glGetFloatv: the largest degree the driver accepts for the
// parameter above. The two names differ by one in value and are easy to mix up: this one asks
// about the driver, the other sets a texture. A driver without the extension raises an error and
// writes nothing to the destination, so a caller must give its variable a start value, such as
// 1.0, before asking.
#define GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT 0x84FF
#endif

#ifndef APIENTRY
#define APIENTRY
#endif

// X(return type, name, parameter list, argument list)
#define QGL_GL_FUNCS(X)                                                                          \
    X(void, glAlphaFunc, (GLenum func, GLclampf ref), (func, ref))                               \
    X(void, glBegin, (GLenum mode), (mode))                                                      \
    X(void, glBindTexture, (GLenum target, GLuint texture), (target, texture))                   \
    X(void, glBlendFunc, (GLenum sfactor, GLenum dfactor), (sfactor, dfactor))                   \
    X(void, glClear, (GLbitfield mask), (mask))                                                  \
    X(void, glClearColor, (GLclampf r, GLclampf g, GLclampf b, GLclampf a), (r, g, b, a))        \
    X(void, glClearStencil, (GLint s), (s))                                                      \
    X(void, glColor3f, (GLfloat r, GLfloat g, GLfloat b), (r, g, b))                             \
    X(void, glColor4f, (GLfloat r, GLfloat g, GLfloat b, GLfloat a), (r, g, b, a))               \
    X(void, glColorMask, (GLboolean r, GLboolean g, GLboolean b, GLboolean a), (r, g, b, a))     \
    X(void, glColorPointer, (GLint size, GLenum type, GLsizei stride, const GLvoid* ptr),        \
      (size, type, stride, ptr))                                                                 \
    X(void, glCopyTexImage2D,                                                                    \
      (GLenum target, GLint level, GLenum internalformat, GLint x, GLint y, GLsizei width,       \
       GLsizei height, GLint border),                                                            \
      (target, level, internalformat, x, y, width, height, border))                              \
    X(void, glCullFace, (GLenum mode), (mode))                                                   \
    X(void, glDeleteTextures, (GLsizei n, const GLuint* textures), (n, textures))                \
    X(void, glDepthFunc, (GLenum func), (func))                                                  \
    X(void, glDepthMask, (GLboolean flag), (flag))                                               \
    X(void, glDisable, (GLenum cap), (cap))                                                      \
    X(void, glDisableClientState, (GLenum cap), (cap))                                           \
    X(void, glDrawElements, (GLenum mode, GLsizei count, GLenum type, const GLvoid* indices),    \
      (mode, count, type, indices))                                                              \
    X(void, glEnable, (GLenum cap), (cap))                                                       \
    X(void, glEnableClientState, (GLenum cap), (cap))                                            \
    X(void, glEnd, (), ())                                                                     \
    X(void, glFinish, (), ())                                                                  \
    X(void, glFlush, (), ())                                                                   \
    X(void, glFogf, (GLenum pname, GLfloat param), (pname, param))                               \
    X(void, glFogfv, (GLenum pname, const GLfloat* params), (pname, params))                     \
    X(void, glFogi, (GLenum pname, GLint param), (pname, param))                                 \
    X(void, glFrontFace, (GLenum mode), (mode))                                                  \
    X(void, glGenTextures, (GLsizei n, GLuint * textures), (n, textures))                        \
    X(GLenum, glGetError, (), ())                                                              \
    X(void, glGetFloatv, (GLenum pname, GLfloat * params), (pname, params))                      \
    X(void, glGetIntegerv, (GLenum pname, GLint * params), (pname, params))                      \
    X(void, glGetTexImage, (GLenum target, GLint level, GLenum format, GLenum type, GLvoid* px), \
      (target, level, format, type, px))                                                         \
    X(void, glGetTexLevelParameteriv, (GLenum target, GLint level, GLenum pname, GLint* params), \
      (target, level, pname, params))                                                            \
    X(void, glLightf, (GLenum light, GLenum pname, GLfloat param), (light, pname, param))        \
    X(void, glLightfv, (GLenum light, GLenum pname, const GLfloat* params), (light, pname, params)) \
    X(void, glLineWidth, (GLfloat width), (width))                                               \
    X(void, glLoadIdentity, (), ())                                                            \
    X(void, glMaterialf, (GLenum face, GLenum pname, GLfloat param), (face, pname, param))       \
    X(void, glMaterialfv, (GLenum face, GLenum pname, const GLfloat* params), (face, pname, params)) \
    X(void, glMateriali, (GLenum face, GLenum pname, GLint param), (face, pname, param))         \
    X(void, glMatrixMode, (GLenum mode), (mode))                                                 \
    X(void, glNormalPointer, (GLenum type, GLsizei stride, const GLvoid* ptr), (type, stride, ptr)) \
    X(void, glOrtho, (GLdouble l, GLdouble r, GLdouble b, GLdouble t, GLdouble n, GLdouble f),   \
      (l, r, b, t, n, f))                                                                        \
    X(void, glPixelStorei, (GLenum pname, GLint param), (pname, param))                          \
    X(void, glPointSize, (GLfloat size), (size))                                                 \
    X(void, glPopMatrix, (), ())                                                               \
    X(void, glPushMatrix, (), ())                                                              \
    X(void, glRasterPos3f, (GLfloat x, GLfloat y, GLfloat z), (x, y, z))                         \
    X(void, glReadPixels,                                                                        \
      (GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type, GLvoid* px), \
      (x, y, width, height, format, type, px))                                                   \
    X(void, glRotatef, (GLfloat angle, GLfloat x, GLfloat y, GLfloat z), (angle, x, y, z))       \
    X(void, glScalef, (GLfloat x, GLfloat y, GLfloat z), (x, y, z))                              \
    X(void, glShadeModel, (GLenum mode), (mode))                                                 \
    X(void, glStencilFunc, (GLenum func, GLint ref, GLuint mask), (func, ref, mask))             \
    X(void, glStencilOp, (GLenum fail, GLenum zfail, GLenum zpass), (fail, zfail, zpass))        \
    X(void, glTexCoord2f, (GLfloat s, GLfloat t), (s, t))                                        \
    X(void, glTexCoordPointer, (GLint size, GLenum type, GLsizei stride, const GLvoid* ptr),     \
      (size, type, stride, ptr))                                                                 \
    X(void, glTexGeni, (GLenum coord, GLenum pname, GLint param), (coord, pname, param))         \
    X(void, glTexImage2D,                                                                        \
      (GLenum target, GLint level, GLint internalformat, GLsizei width, GLsizei height,          \
       GLint border, GLenum format, GLenum type, const GLvoid* pixels),                          \
      (target, level, internalformat, width, height, border, format, type, pixels))              \
    X(void, glTexParameterf, (GLenum target, GLenum pname, GLfloat param), (target, pname, param)) \
    X(void, glTexParameteri, (GLenum target, GLenum pname, GLint param), (target, pname, param)) \
    X(void, glTranslatef, (GLfloat x, GLfloat y, GLfloat z), (x, y, z))                          \
    X(void, glVertex2f, (GLfloat x, GLfloat y), (x, y))                                          \
    X(void, glVertex3f, (GLfloat x, GLfloat y, GLfloat z), (x, y, z))                            \
    X(void, glVertexPointer, (GLint size, GLenum type, GLsizei stride, const GLvoid* ptr),       \
      (size, type, stride, ptr))                                                                 \
    X(void, glViewport, (GLint x, GLint y, GLsizei width, GLsizei height), (x, y, width, height))

// The GLU functions form a group of their own because desktop systems keep GLU in a library apart
// from OpenGL, so a user can expand either group alone. The entries have the shape described for X
// above: the argument list repeats the parameter names in the same order, so that a function name
// followed by it forms a valid call. Each line but the last must end in its backslash. A //
// comment inside the list would swallow the entries after it, because lines are joined before
// comments are removed.
#define QGL_GLU_FUNCS(X)                                                                         \
    X(GLint, gluBuild2DMipmaps,                                                                  \
      (GLenum target, GLint components, GLint width, GLint height, GLenum format, GLenum type,   \
       const void* data),                                                                        \
      (target, components, width, height, format, type, data))                                   \
    X(void, gluLookAt,                                                                           \
      (GLdouble ex, GLdouble ey, GLdouble ez, GLdouble cx, GLdouble cy, GLdouble cz, GLdouble ux, \
       GLdouble uy, GLdouble uz),                                                                \
      (ex, ey, ez, cx, cy, cz, ux, uy, uz))                                                      \
    X(void, gluOrtho2D, (GLdouble l, GLdouble r, GLdouble b, GLdouble t), (l, r, b, t))          \
    X(void, gluPerspective, (GLdouble fovy, GLdouble aspect, GLdouble znear, GLdouble zfar),     \
      (fovy, aspect, znear, zfar))

// Expands X over both groups, OpenGL first and then GLU. Nothing stands between the entries, so X
// must bring its own semicolon or comma. The order is the same at each expansion, so two tables
// made from this list match index by index. A new entry reaches each user of the list at once:
// with QGL_TGL_DECLARE, for example, it gains a TGL_ declaration that needs a definition as soon
// as it is called.
#define QGL_ALL_FUNCS(X) QGL_GL_FUNCS(X) QGL_GLU_FUNCS(X)

// The MorphOS program reaches each entry point as one tinygl.library call that
// takes the GL context first: TGL_glEnable(context, cap).
struct GLContext;
// Puts the context in front of a parameter list. __VA_OPT__ yields its comma only when there are
// parameters: (GLenum cap) becomes (GLContext * ctx , GLenum cap), while the empty list of glEnd
// becomes (GLContext * ctx ). A plain comma would leave the second form with a stray one and break
// the declarations of functions without parameters, such as glFlush and glGetError.
#define QGL_CTX_PARAMS(...) (GLContext * ctx __VA_OPT__(, ) __VA_ARGS__)
// Meant to be passed as X. The parameter list arrives as one macro argument, since its commas are
// inside parentheses, and brings the parentheses that call QGL_CTX_PARAMS when the result is
// scanned again. That is why params stands there without parentheses of its own. The entry for
// glGetError gives GLenum TGL_glGetError(GLContext * ctx ); with the semicolon supplied here,
// because the lists have none. The argument list goes unused, but must stay in the signature to
// match the four parts of an entry.
#define QGL_TGL_DECLARE(ret, name, params, args) ret TGL_##name QGL_CTX_PARAMS params;

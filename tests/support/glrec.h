// Test support: a recording GL table and a real GL context under X.
#pragma once
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "korvlib/qgl.h"

// Every call through the table is logged as "name(arg, arg, ...)": integers in
// decimal, floats with %.9g and doubles with %.17g (so a last-bit difference shows),
// pointers as "p"; the float vectors of glLightfv, glMaterialfv and glFogfv and the
// names of glDeleteTextures in brackets: "glLightfv(16384, 4608, [0.100000001, 0.5, 0, 1])".
// Queries are answered from the maps.
struct GlRecorder {
    std::vector<std::string> calls;
    bool logging = true;
    GLuint next_texture = 1;
    std::map<GLenum, std::vector<GLfloat>> floats;  // answers of glGetFloatv
    // Answers of glGetIntegerv; GL_CURRENT_RASTER_POSITION_VALID is GL_TRUE unless set.
    std::map<GLenum, std::vector<GLint>> ints;
    // Answers of glReadPixels with GL_FLOAT, in order; missing values are left unwritten.
    std::vector<GLfloat> read_floats;
    // The data pointer of the last glDrawElements / glTexImage2D call.
    const void* last_pointer = nullptr;
    void clear() { calls.clear(); }
    // Calls whose name is NAME, in order.
    std::vector<std::string> named(const std::string& name) const;
    // Index of the first call equal to CALL at or after FROM, or -1.
    int find(const std::string& call, size_t from = 0) const;
};

extern GlRecorder GLREC;
// Binds the recording table (clears the log). With logging off it does nothing
// but answer queries: the engine's own overhead for benchmarks.
void GLREC_BIND(bool logging = true);

// Formats a call the way the recorder logs it: C("glEnable", GL_FOG).
std::string C_ARG(int v);
std::string C_ARG(unsigned v);
std::string C_ARG(long v);
std::string C_ARG(unsigned long v);
std::string C_ARG(float v);
std::string C_ARG(double v);
std::string C_ARG(const void* p);
inline std::string C(const std::string& name) { return name + "()"; }
template <typename... A>
std::string C(const std::string& name, A... args) {
    std::string s = name + "(";
    bool first = true;
    ((s += (first ? "" : ", ") + C_ARG(args), first = false), ...);
    return s + ")";
}

// A call's arguments keep their type: pass a float where the entry point takes a
// GLfloat (C("glVertex2f", 0.1f, y)), a double where it takes a GLdouble.
// The logged form of a call with a float vector (each value is rounded to a float):
// CV("glLightfv", {GL_LIGHT0, GL_AMBIENT}, {0.1, 0.2, 0.3, 1}).
std::string CV(const std::string& name, std::initializer_list<long> ints, std::initializer_list<double> floats);

// A real OpenGL context: a GLUT window on the X display (Xvfb in the tests), with
// the entry points bound from libGL.so.1 and libGLU.so.1. Created once per process.
// STENCIL asks for a stencil buffer too; false when the window already open has none.
bool GLWIN_OPEN(int width = 640, int height = 480, bool stencil = false);
// Reads one pixel of the back buffer as RGB bytes.
void GLWIN_PIXEL(int x, int y, unsigned char rgb[3]);

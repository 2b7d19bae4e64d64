// What tinygl.library lacks: its operations that the layer refuses, as the
// platform would. A call to an operation it has not, or a mipmap asked of one it
// has, ends the program with the reason. Every other call goes through.
#pragma once
#include <cstdio>

#include "glentry/glentry.h"
#include "morphos_sys/exec.h"

enum TGL_RULE { TGL_HAS, TGL_LACKS, TGL_TEX_PARAMETER, TGL_TEX_IMAGE };

constexpr bool TGL_SAME(const char* a, const char* b) {
    while (*a && *a == *b) a++, b++;
    return *a == *b;
}

// TinyGL builds no mipmaps and copies no frame buffer into a texture; the MorphOS
// program sends float fog modes and shininess, 3D vertices and glOrtho in place
// of the other forms, which it does not have either.
constexpr TGL_RULE TGL_RULE_OF(const char* name) {
    const char* lacks[] = {"gluBuild2DMipmaps", "glCopyTexImage2D", "glFogi", "glMateriali", "glVertex2f",
                           "gluOrtho2D"};
    for (const char* l : lacks)
        if (TGL_SAME(name, l)) return TGL_LACKS;
    if (TGL_SAME(name, "glTexParameteri") || TGL_SAME(name, "glTexParameterf")) return TGL_TEX_PARAMETER;
    if (TGL_SAME(name, "glTexImage2D")) return TGL_TEX_IMAGE;
    return TGL_HAS;
}

[[noreturn]] inline void TGL_REFUSE(const char* what, const char* name, long value = -1) {
    char text[160];
    if (value < 0)
        snprintf(text, sizeof text, "%s %s", what, name);
    else
        snprintf(text, sizeof text, "%s %s 0x%lX", what, name, value);
    EXEC_MISUSE("tinygl.library", text);
}

inline bool TGL_MIPMAP_FILTER(long filter) {
    return filter == GL_NEAREST_MIPMAP_NEAREST || filter == GL_LINEAR_MIPMAP_NEAREST ||
           filter == GL_NEAREST_MIPMAP_LINEAR || filter == GL_LINEAR_MIPMAP_LINEAR;
}

// Checks one call's arguments against its operation's rule.
template <TGL_RULE R>
struct TGL_CHECK {
    const char* name;
    template <class... A>
    void operator()(A... a) const {
        if constexpr (R == TGL_LACKS) {
            TGL_REFUSE("has no", name);
        } else if constexpr (R == TGL_TEX_PARAMETER) {
            check_parameter(a...);
        } else if constexpr (R == TGL_TEX_IMAGE) {
            check_image(a...);
        }
    }
    template <class T>
    void check_parameter(GLenum, GLenum pname, T param) const {
        if (pname == GL_TEXTURE_MIN_FILTER && TGL_MIPMAP_FILTER((long)param))
            TGL_REFUSE("builds no mipmaps: GL_TEXTURE_MIN_FILTER in", name, (long)param);
    }
    template <class... Rest>
    void check_image(GLenum, GLint level, Rest...) const {
        if (level != 0) TGL_REFUSE("builds no mipmaps: a level other than 0 in", name, (long)level);
    }
};

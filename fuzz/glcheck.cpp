/*
 * Turns OpenGL calls into plain memory accesses of the size that the arguments imply, so a short
 * buffer shows up at the call that uses it. The pointer setters only record what they are given in
 * ARRAYS; ck_glDrawElements later combines those records with its indices to work out which bytes
 * to read. Uploads and parameter calls read their caller's memory at once, and queries fill it.
 * GLCHECK_BIND must run before the first GL call, and the array state then lasts from call to call
 * until GLCHECK_RESET.
 */
#include "fuzz/glcheck.h"

#include <cstdint>
#include <cstring>

#include "korvlib/qgl.h"

// Reads go through memcpy, whose sanitizer check covers the whole range at once; a
// nil pointer with bytes to read crashes as it would in a driver.
static uint8_t SINK[65536];

static void READ_BYTES(const void* p, size_t n) {
    const uint8_t* b = (const uint8_t*)p;
    // Larger ranges are read in pieces of the buffer's size: a 256 by 256 RGBA image of 262144
    // bytes takes four. With n = 0 the pointer is not touched, so null is accepted then.
    while (n > 0) {
        const size_t part = n < sizeof SINK ? n : sizeof SINK;
        memcpy(SINK, b, part);
        b += part;
        n -= part;
    }
}

static void WRITE_BYTES(void* p, size_t n) {
    // The test keeps a null pointer with no bytes to write away from memset, where it would be
    // undefined.
    if (n) memset(p, 0, n);
}

struct CLIENT_ARRAY {
    bool enabled;
    GLint size;    // components per element
    GLenum type;
    // Bytes from one element to the next; 0 means tightly packed, which FETCH_ELEMENT resolves.
    GLsizei stride;
    const uint8_t* pointer;
};
enum { ARR_VERTEX, ARR_NORMAL, ARR_TEXCOORD, ARR_COLOR, ARR_COUNT };
static CLIENT_ARRAY ARRAYS[ARR_COUNT];

// Zero bytes mean disabled arrays and null pointers, so enabling an array without setting its
// pointer faults at the next draw instead of reading an old buffer.
void GLCHECK_RESET() { memset(ARRAYS, 0, sizeof ARRAYS); }

static size_t TYPE_SIZE(GLenum type) {
    switch (type) {
    case GL_BYTE:
    case GL_UNSIGNED_BYTE: return 1;
    case GL_SHORT:
    case GL_UNSIGNED_SHORT: return 2;
    case GL_DOUBLE: return 8;
    default: return 4;  // GL_INT, GL_UNSIGNED_INT, GL_FLOAT
    }
}

// Maps a client-state name to its slot in ARRAYS. -1 makes the callers ignore the arrays that are
// not tracked.
static int ARRAY_OF(GLenum cap) {
    switch (cap) {
    case GL_VERTEX_ARRAY: return ARR_VERTEX;
    case GL_NORMAL_ARRAY: return ARR_NORMAL;
    case GL_TEXTURE_COORD_ARRAY: return ARR_TEXCOORD;
    case GL_COLOR_ARRAY: return ARR_COLOR;
    default: return -1;
    }
}

static void APIENTRY ck_glEnableClientState(GLenum cap) {
    int a = ARRAY_OF(cap);
    if (a >= 0) ARRAYS[a].enabled = true;
}
static void APIENTRY ck_glDisableClientState(GLenum cap) {
    int a = ARRAY_OF(cap);
    if (a >= 0) ARRAYS[a].enabled = false;
}

// Nothing is read here, because client memory is fetched at draw time. The buffer must therefore
// still be alive at the draw, not merely at this call.
static void SET_ARRAY(int a, GLint size, GLenum type, GLsizei stride, const GLvoid* ptr) {
    ARRAYS[a].size = size;
    ARRAYS[a].type = type;
    ARRAYS[a].stride = stride;
    ARRAYS[a].pointer = (const uint8_t*)ptr;
}
static void APIENTRY ck_glVertexPointer(GLint size, GLenum type, GLsizei stride, const GLvoid* ptr) {
    SET_ARRAY(ARR_VERTEX, size, type, stride, ptr);
}
static void APIENTRY ck_glNormalPointer(GLenum type, GLsizei stride, const GLvoid* ptr) {
    // glNormalPointer has no size argument, since a normal always has three components.
    SET_ARRAY(ARR_NORMAL, 3, type, stride, ptr);
}
static void APIENTRY ck_glTexCoordPointer(GLint size, GLenum type, GLsizei stride, const GLvoid* ptr) {
    SET_ARRAY(ARR_TEXCOORD, size, type, stride, ptr);
}
static void APIENTRY ck_glColorPointer(GLint size, GLenum type, GLsizei stride, const GLvoid* ptr) {
    SET_ARRAY(ARR_COLOR, size, type, stride, ptr);
}

// Element I of every enabled array, as the driver fetches it.
static void FETCH_ELEMENT(uint32_t i) {
    for (const CLIENT_ARRAY& a : ARRAYS) {
        if (!a.enabled) continue;
        // For three floats with stride 0, element 7 covers bytes 84 to 95; with stride 32 it
        // starts at byte 224. The arithmetic is done in size_t, so a huge index gives a far
        // address and does not wrap at 32 bits.
        const size_t bytes = (size_t)a.size * TYPE_SIZE(a.type);
        const size_t stride = a.stride ? (size_t)a.stride : bytes;
        READ_BYTES(a.pointer + (size_t)i * stride, bytes);
    }
}

static void APIENTRY ck_glDrawElements(GLenum, GLsizei count, GLenum type, const GLvoid* indices) {
    if (count <= 0) return;  // GL_INVALID_VALUE for a negative count: nothing is drawn
    const uint8_t* p = (const uint8_t*)indices;
    // Indices are followed one by one, repeats included, so a bad one is caught wherever it stands
    // in the list.
    for (GLsizei k = 0; k < count; k++) {
        uint32_t i;
        if (type == GL_UNSIGNED_BYTE) {
            i = p[k];
        } else if (type == GL_UNSIGNED_SHORT) {
            uint16_t v;
            // memcpy because the index pointer need not be aligned for its type.
            memcpy(&v, p + 2 * (size_t)k, 2);
            i = v;
        } else {
            memcpy(&i, p + 4 * (size_t)k, 4);
        }
        FETCH_ELEMENT(i);
    }
}

// Queries write as many values as the driver gives for their name.
static void APIENTRY ck_glGetFloatv(GLenum pname, GLfloat* params) {
    // Names not listed count as one value, so a query that returns more needs an entry here or its
    // buffer is under-checked.
    size_t n = 1;
    if (pname == GL_MODELVIEW_MATRIX || pname == GL_PROJECTION_MATRIX || pname == GL_TEXTURE_MATRIX) n = 16;
    else if (pname == GL_CURRENT_RASTER_POSITION || pname == GL_CURRENT_COLOR || pname == GL_VIEWPORT) n = 4;
    WRITE_BYTES(params, n * 4);
    if (pname == GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT) params[0] = 16;
}
static void APIENTRY ck_glGetIntegerv(GLenum pname, GLint* params) {
    // The viewport is four integers, 16 bytes. Its origin stays zero and its size is set to 640 by
    // 480 below, so code that uses the size does not get zeros.
    WRITE_BYTES(params, pname == GL_VIEWPORT ? 16 : 4);
    if (pname == GL_VIEWPORT) {
        params[2] = 640;
        params[3] = 480;
    }
    // Valid, so that the flares' read-back runs and its pixel block is checked.
    if (pname == GL_CURRENT_RASTER_POSITION_VALID) params[0] = GL_TRUE;
}
// Names start at 1 because 0 is OpenGL's default texture. Deleted names are not handed out again,
// and GLCHECK_RESET does not restart the count.
static GLuint NEXT_TEXTURE = 1;
static void APIENTRY ck_glGenTextures(GLsizei n, GLuint* textures) {
    for (GLsizei i = 0; i < n; i++) textures[i] = NEXT_TEXTURE++;
}
static void APIENTRY ck_glDeleteTextures(GLsizei n, const GLuint* textures) {
    if (n > 0) READ_BYTES(textures, (size_t)n * sizeof(GLuint));
}

// Values per parameter name, shared by lights and materials. Single values such as GL_SHININESS
// fall to the default.
static size_t LIGHT_VALUES(GLenum pname) {
    switch (pname) {
    case GL_AMBIENT:
    case GL_DIFFUSE:
    case GL_SPECULAR:
    case GL_POSITION:
    case GL_EMISSION:
    case GL_AMBIENT_AND_DIFFUSE: return 4;
    case GL_SPOT_DIRECTION: return 3;
    default: return 1;
    }
}
static void APIENTRY ck_glLightfv(GLenum, GLenum pname, const GLfloat* params) {
    READ_BYTES(params, LIGHT_VALUES(pname) * 4);
}
static void APIENTRY ck_glMaterialfv(GLenum, GLenum pname, const GLfloat* params) {
    READ_BYTES(params, (pname == GL_COLOR_INDEXES ? 3 : LIGHT_VALUES(pname)) * 4);
}
static void APIENTRY ck_glFogfv(GLenum pname, const GLfloat* params) {
    READ_BYTES(params, (pname == GL_FOG_COLOR ? 4 : 1) * 4);
}

static size_t PIXEL_BYTES(GLenum format, GLenum type) {
    // Formats not listed count as one component, and types other than GL_FLOAT as one byte per
    // component.
    size_t per = format == GL_RGBA ? 4 : format == GL_RGB ? 3 : format == GL_LUMINANCE_ALPHA ? 2 : 1;
    return per * (type == GL_FLOAT ? 4 : 1);
}
static size_t IMAGE_BYTES(GLsizei w, GLsizei h, GLenum format, GLenum type) {
    // A negative size must stop here, as the cast to size_t would turn it into an enormous length.
    if (w <= 0 || h <= 0) return 0;
    return (size_t)w * (size_t)h * PIXEL_BYTES(format, type);
}
static void APIENTRY ck_glTexImage2D(GLenum, GLint, GLint, GLsizei w, GLsizei h, GLint, GLenum format, GLenum type,
                                     const GLvoid* pixels) {
    // Null pixels are legal in glTexImage2D and only reserve storage. The mipmap builder below has
    // no such case, so null with a real size crashes there.
    if (pixels) READ_BYTES(pixels, IMAGE_BYTES(w, h, format, type));
}
static GLint APIENTRY ck_gluBuild2DMipmaps(GLenum, GLint, GLint w, GLint h, GLenum format, GLenum type,
                                           const void* data) {
    READ_BYTES(data, IMAGE_BYTES(w, h, format, type));
    return 0;
}
static void APIENTRY ck_glReadPixels(GLint, GLint, GLsizei w, GLsizei h, GLenum format, GLenum type, GLvoid* px) {
    WRITE_BYTES(px, IMAGE_BYTES(w, h, format, type));
}
static void APIENTRY ck_glGetTexImage(GLenum, GLint, GLenum format, GLenum type, GLvoid* px) {
    // The call carries no dimensions and texture sizes are not tracked, so 256 by 256 is assumed
    // and the caller's buffer must hold that much.
    WRITE_BYTES(px, IMAGE_BYTES(256, 256, format, type));
}
static void APIENTRY ck_glGetTexLevelParameteriv(GLenum, GLint, GLenum, GLint* params) { WRITE_BYTES(params, 4); }

// A symbol lookup that finds nothing, whatever name is asked for.
static void* NO_SYMBOL(void*, const char*) { return nullptr; }

void GLCHECK_BIND() {
    // Must come first: it fills the whole table, and the assignments below then replace the
    // entries that touch the caller's memory.
    QGL_BIND_FROM(NO_SYMBOL, nullptr, nullptr);  // every entry point a stub
    qglEnableClientState = ck_glEnableClientState;
    qglDisableClientState = ck_glDisableClientState;
    qglVertexPointer = ck_glVertexPointer;
    qglNormalPointer = ck_glNormalPointer;
    qglTexCoordPointer = ck_glTexCoordPointer;
    qglColorPointer = ck_glColorPointer;
    qglDrawElements = ck_glDrawElements;
    qglGetFloatv = ck_glGetFloatv;
    qglGetIntegerv = ck_glGetIntegerv;
    qglGenTextures = ck_glGenTextures;
    qglDeleteTextures = ck_glDeleteTextures;
    qglLightfv = ck_glLightfv;
    qglMaterialfv = ck_glMaterialfv;
    qglFogfv = ck_glFogfv;
    qglTexImage2D = ck_glTexImage2D;
    qgluBuild2DMipmaps = ck_gluBuild2DMipmaps;
    qglReadPixels = ck_glReadPixels;
    qglGetTexImage = ck_glGetTexImage;
    qglGetTexLevelParameteriv = ck_glGetTexLevelParameteriv;
    GLCHECK_RESET();
}

/*
 * Loads raw 256 x 256 pixel files into OpenGL textures and shares each texture among its requests
 * through TX_TABLE. A request first looks for a slot in use with the same name and filter type;
 * failing that it claims a free slot, reads the file and uploads it. Releases count down until the
 * texture is deleted. TX_INIT must run before the first TX_LOAD, because a zeroed table has its
 * empty flags false and so offers no free slot.
 */
#include "korvlib/texture.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "MISC/memhelp.h"
#include "korvlib/qgl.h"

txNode TX_TABLE[TX_SLOTS];

enum { RGB_FILE_SIZE = 256 * 256 * 3, RGBA_FILE_SIZE = 256 * 256 * 4 };

// Both flags matter: a slot is claimed before its file is read and matches requests after the
// upload, and a released slot keeps its old glref, which OpenGL may hand out again.
static bool in_use(const txNode& n) { return !n.empty && n.uploaded; }

// The pixel file of a request: its name less the last three characters, then "raw".
static s255 raw_name(const s255& name) {
    // "wall.tga" keeps "wall." and becomes "wall.raw"; a name of three characters or fewer leaves
    // just "raw".
    std::string_view v = S_VIEW(name);
    v = v.size() > 3 ? v.substr(0, v.size() - 3) : std::string_view();
    return S_JOIN(S(v), "raw");
}

int32_t TX_LOAD(const s255& name, int32_t txtype) {
    s255 filename = raw_name(name);

    int32_t result = 0;
    for (txNode& n : TX_TABLE) {
        if (in_use(n) && n.txtype == txtype && S_EQ(n.name, name)) {
            result = n.glref;
            n.reqs += 1;
        }
    }
    if (result != 0) return result;

    txNode* slot = nullptr;
    for (txNode& n : TX_TABLE) {
        if (n.empty) {
            slot = &n;
            break;
        }
    }
    if (!slot) return 0;
    slot->name = name;
    slot->empty = false;
    slot->txtype = txtype;
    slot->reqs = 1;

    rtfile file;
    if (!RT_OPEN_READ(file, S_VIEW(filename))) {
#ifndef KORV_CHECKED_OPEN
        printf("%s\n", S_STR(name).c_str());
        fflush(stdout);
#else
        RT_ERROR(RTE_FILE_NOT_FOUND);
#endif
    }
    int64_t size = RT_FILESIZE(file);
    // The plain heap, under the same test as the engine's blocks: a huge file is no image.
    MEM_CLAIM(size);
    // At least one byte, since malloc(0) may return null and null here means out of memory.
    uint8_t* pixels = (uint8_t*)malloc(size > 0 ? (size_t)size : 1);
    if (!pixels) RT_ERROR(RTE_HEAP_OVERFLOW);
    RT_READ(file, pixels, size);

    GLuint glref = 0;
    qglGenTextures(1, &glref);
    slot->glref = (int32_t)glref;
    qglBindTexture(GL_TEXTURE_2D, glref);

    // Only the two image sizes carry a pixel format; any other file gives a texture
    // without an image, so OpenGL never reads more bytes than the file holds.
    GLenum format = 0;
    // 196608 bytes are three per pixel, 262144 are four. Rows of 768 or 1024 bytes are multiples
    // of 4, so OpenGL's default unpack alignment expects no padding.
    if (size == RGB_FILE_SIZE) {
        slot->bits = 24;
        format = GL_RGB;
    } else if (size == RGBA_FILE_SIZE) {
        slot->bits = 32;
        format = GL_RGBA;
    }
    int components = slot->bits / 8;

#ifdef KORV_MORPHOS
    // TinyGL builds no mipmaps: the mipmapped types take their plain filter, level 0 only.
    if (txtype >= 0 && txtype <= 3) {
        GLint filter = txtype == 0 || txtype == 2 ? GL_NEAREST : GL_LINEAR;
        qglTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
        qglTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
        if (format) qglTexImage2D(GL_TEXTURE_2D, 0, components, 256, 256, 0, format, GL_UNSIGNED_BYTE, pixels);
    }
#else
    switch (txtype) {
    case 0:
    case 1: {
        GLint filter = txtype == 0 ? GL_NEAREST : GL_LINEAR;
        qglTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
        // The minifying filter has to be set: OpenGL's default one wants mipmaps, and a texture
        // with level 0 alone would be incomplete.
        qglTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
        if (format) qglTexImage2D(GL_TEXTURE_2D, 0, components, 256, 256, 0, format, GL_UNSIGNED_BYTE, pixels);
        break;
    }
    case 2:
    case 3:
        qglTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, txtype == 2 ? GL_NEAREST : GL_LINEAR);
        qglTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER,
                         txtype == 2 ? GL_NEAREST_MIPMAP_NEAREST : GL_LINEAR_MIPMAP_LINEAR);
        if (format) qgluBuild2DMipmaps(GL_TEXTURE_2D, components, 256, 256, format, GL_UNSIGNED_BYTE, pixels);
        break;
    default:
        break;
    }
#endif

    slot->uploaded = true;
    free(pixels);
    RT_CLOSE(file);
    return slot->glref;
}

int32_t TX_GETBITS(int32_t glref) {
    int32_t bits = 0;
    for (const txNode& n : TX_TABLE)
        if (n.glref == glref && in_use(n)) bits = n.bits;
    return bits;
}

// With two requests, the first release leaves reqs at 1 and the texture alive; the second reaches
// 0, deletes it and frees the slot. A glref that no used slot holds changes nothing.
void TX_RELEASE(int32_t glref) {
    for (txNode& n : TX_TABLE) {
        if (n.glref == glref && in_use(n)) {
            n.reqs -= 1;
            if (n.reqs < 1) {
                GLuint name = (GLuint)n.glref;
                qglDeleteTextures(1, &name);
                n.empty = true;
                n.uploaded = false;
            }
        }
    }
}

static void reset_slot(txNode& n) {
    n.name = S("empty");
    n.glref = 0;
    n.uploaded = false;
    n.empty = true;
    n.txtype = 3;
    n.reqs = 0;
}

// Resets the table without deleting textures; TX_FREEALL does both.
void TX_INIT() {
    for (txNode& n : TX_TABLE) reset_slot(n);
}

// Request counts are ignored, so a glref that a caller still holds is stale afterwards.
void TX_FREEALL() {
    for (txNode& n : TX_TABLE) {
        if (in_use(n)) {
            GLuint name = (GLuint)n.glref;
            qglDeleteTextures(1, &name);
        }
        reset_slot(n);
    }
}

void TX_REPORT(const s255& filename) {
    rtfile file;
    if (!RT_OPEN_WRITE(file, S_VIEW(filename))) return;
    RT_WRITELN(file, "Vellmar texture management system");
    RT_WRITELN(file, " ");
    for (const txNode& n : TX_TABLE) {
        // A slot claimed but not uploaded is still listed, with uploaded:FALSE.
        if (n.empty) continue;
        std::string line = S_STR(n.name) + " OpenGL ref.:" + RT_INT_TEXT(n.glref) +
                           " uploaded:" + (n.uploaded ? "TRUE" : "FALSE") + " type:" +
                           RT_INT_TEXT(n.txtype) + " reqs.:" + RT_INT_TEXT(n.reqs);
        RT_WRITELN(file, line);
    }
    RT_CLOSE(file);
}

void TX_UNIT_INIT() { TX_INIT(); }

#include "ife/ife.h"

#include <cmath>
#include <cstdio>

#include "korvlib/platform.h"
#include "korvlib/qgl.h"
#include "korvlib/render.h"
#include "korvlib/texture.h"

static_assert(sizeof(ife_keys) == 41, "ife_keys is packed");
static_assert(sizeof(ife_layer) == 3 * 256 + 4 + 4 + 1 + sizeof(void*), "ife_layer is packed");
static_assert(sizeof(ife_interface) == 4 + 4 + sizeof(void*), "ife_interface is packed");

static const double PI = 3.141592653589793;

static bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

static s255 trimmed(std::string_view v) {
    while (!v.empty() && is_blank(v.front())) v.remove_prefix(1);
    while (!v.empty() && is_blank(v.back())) v.remove_suffix(1);
    return S(v);
}

// The next line that is not a comment, as read.
static s255 uncommented_line(rtfile& f) {
    s255 line;
    do {
        line = RT_READLN(f);
    } while (line.len > 0 && line.ch[0] == '#');
    return line;
}

s255 IFE_READLINE(rtfile& f) { return trimmed(S_VIEW(uncommented_line(f))); }

// Words are split at single spaces only. The end of word 1 is searched from its
// second character on, so its first character always belongs to it.
s255 IFE_WORD(const s255& s, int32_t n) {
    std::string_view text = S_VIEW(s);
    const int len = (int)text.size();
    int start = 1, pos = 1;
    std::string_view word;
    for (int32_t i = 0; i < n; i++) {
        pos++;
        while (pos <= len && text[pos - 1] != ' ') pos++;
        int last = pos - 1 < len ? pos - 1 : len;  // a word never reaches past the text
        word = last >= start ? text.substr(start - 1, last - start + 1) : std::string_view();
        start = pos + 1;
    }
    return trimmed(word);
}

float IFE_FLOATWORD(const s255& s, int32_t n) {
    double v;
    if (!RT_TEXT_TO_REAL(S_VIEW(IFE_WORD(s, n)), v)) return 0;
    return (float)v;
}

// Rounds a key value to a whole number without leaving the 64-bit range; callers
// keep the low bits they store.
static int64_t round_key(float v) {
    double d = v;
    if (std::isnan(d)) return 0;
    if (d > 9.0e18) d = 9.0e18;
    if (d < -9.0e18) d = -9.0e18;
    return RT_ROUND(d);
}

// An item of the file. An empty line is taken as the end of the data, with the
// same report as a file that ends before its counts; a line of blanks is an item
// (an empty text, a key of zeros, or an invalid whole number).
static s255 next_item(rtfile& f) {
    s255 line = uncommented_line(f);
    if (line.len == 0) RT_ERROR(RTE_READ_PAST_END);
    return trimmed(S_VIEW(line));
}

// Header, count and blend: sign and decimal digits only.
static int32_t next_number(rtfile& f) { return RT_STRICT_DEC32(S_VIEW(next_item(f))); }

// Every item takes at least one byte, so a count beyond the bytes still unread
// cannot be met: end at once rather than take a block for data that is not there.
static void need_bytes(rtfile& f, int64_t count) {
    int64_t left = RT_FILESIZE(f) - (int64_t)ftell(f.f);
    if (count > left) RT_ERROR(RTE_READ_PAST_END);
}

static void* block(int64_t count, int64_t size, const char* label) {
    int64_t bytes = count * size;
    if (bytes > INT32_MAX) RT_ERROR(RTE_HEAP_OVERFLOW);
    return PLATFORM_GETMEM((int32_t)bytes, S(label));
}

static void read_key(rtfile& f, ife_keys& k) {
    s255 line = next_item(f);
    k.time = (int32_t)(uint32_t)round_key(IFE_FLOATWORD(line, 1));
    k.x = IFE_FLOATWORD(line, 2);
    k.y = IFE_FLOATWORD(line, 3);
    k.interp = (uint8_t)(round_key(IFE_FLOATWORD(line, 4)) & 0xFF);
    k.angle = IFE_FLOATWORD(line, 5);
    k.width = IFE_FLOATWORD(line, 6);
    k.height = IFE_FLOATWORD(line, 7);
    k.r = IFE_FLOATWORD(line, 8);
    k.g = IFE_FLOATWORD(line, 9);
    k.b = IFE_FLOATWORD(line, 10);
    k.a = IFE_FLOATWORD(line, 11);
}

void IFE_LOAD(ife_interface& iface, const s255& filename, const s255& datadir) {
    rtfile f;
    if (!RT_OPEN_READ(f, S_VIEW(filename))) {
#ifndef KORV_CHECKED_OPEN
        // The name goes out now; the first read ends the program (file not open).
        fwrite(filename.ch, 1, filename.len, stdout);
        fputc('\n', stdout);
        fflush(stdout);
#else
        RT_ERROR(RTE_FILE_NOT_FOUND);
#endif
    }
    iface.layercount = next_number(f);
    iface.header2 = next_number(f);
    // A negative layer count, or a layer without keys, has no drawing: reject the file.
    if (iface.layercount < 0) RT_ERROR(RTE_RANGE_CHECK);
    need_bytes(f, iface.layercount);
    iface.layers = nullptr;
    if (iface.layercount > 0)
        iface.layers = (ife_layer*)block(iface.layercount, sizeof(ife_layer), "Interface layers");

    for (int32_t i = 0; i < iface.layercount; i++) {
        ife_layer& layer = iface.layers[i];
        layer.texname = next_item(f);
        layer.text2 = next_item(f);
        layer.texture = TX_LOAD(S_JOIN(S_JOIN(datadir, "/"), layer.texname), 1);
        // Clamped even when the texture was already held: its first user may not
        // have been a layer.
        qglBindTexture(GL_TEXTURE_2D, (GLuint)layer.texture);
        qglTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
        qglTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
        layer.text3 = next_item(f);
        layer.keycount = next_number(f);
        layer.blend = (uint8_t)(next_number(f) & 0xFF);
        if (layer.keycount < 1) RT_ERROR(RTE_RANGE_CHECK);
        need_bytes(f, layer.keycount);
        layer.keys = (ife_keys*)block(layer.keycount, sizeof(ife_keys), "Animation keys for interface");
        for (int32_t k = 0; k < layer.keycount; k++) read_key(f, layer.keys[k]);
    }
    RT_CLOSE(f);
}

void IFE_FREE(ife_interface& iface) {
    if (iface.layercount <= 0) return;
    for (int32_t i = 0; i < iface.layercount; i++) {
        TX_RELEASE(iface.layers[i].texture);
        PLATFORM_FREEMEM(iface.layers[i].keys);
    }
    PLATFORM_FREEMEM(iface.layers);
    iface.layercount = 0;
}

float IFE_INTERPOLATE(uint8_t mode, float a, float b, float t) {
    const double A = a, B = b, T = t, HALF_PI = PI / 2.0;
    switch (mode) {
    case 1:
        return (float)(A + (B - A) * sin(T * HALF_PI));
    case 2:
        return (float)(A + (B - A) * (1 - sin(HALF_PI + T * HALF_PI)));
    default:  // 0, and any mode the format does not define, is linear
        return (float)(A + T * (B - A));
    }
}


static void draw_layer(const ife_layer& layer, float time) {
    const int32_t count = layer.keycount;
    const ife_keys* keys = layer.keys;
    if (count < 1 || !keys) return;  // nothing to place it by

    qglMatrixMode(GL_TEXTURE);
    qglLoadIdentity();
    qglMatrixMode(GL_MODELVIEW);
    qglLoadIdentity();
    qglMatrixMode(GL_PROJECTION);
    qglLoadIdentity();
#ifdef KORV_MORPHOS
    qglOrtho(0, 1024, 0, 768, -1, 1);
#else
    qgluOrtho2D(0, 1024, 0, 768);
#endif

    BLEND_MODE_SET(layer.blend);
    qglEnable(GL_TEXTURE_2D);
    qglBindTexture(GL_TEXTURE_2D, (GLuint)layer.texture);

    // The whole list is scanned: prev is the last key at or before TIME, next the
    // first at or after it.
    int32_t prev = 0, next = count - 1;
    for (int32_t j = 0; j < count; j++) {
        if ((float)keys[j].time <= time) prev = j;
        if ((float)keys[count - 1 - j].time >= time) next = count - 1 - j;
    }
    const ife_keys p = keys[prev], n = keys[next];
    float t = 0;
    // Keys that share a time give a zero difference: the later of them is drawn.
    const float d = (float)((int64_t)n.time - (int64_t)p.time);
    if (prev != next && d != 0) t = (float)(((double)time - (double)p.time) / (double)d);

    const uint8_t mode = p.interp;
    const float angle = IFE_INTERPOLATE(mode, p.angle, n.angle, t);
    const float x = IFE_INTERPOLATE(mode, p.x, n.x, t);
    const float y = IFE_INTERPOLATE(mode, p.y, n.y, t);
    const float width = IFE_INTERPOLATE(mode, p.width, n.width, t);
    const float height = IFE_INTERPOLATE(mode, p.height, n.height, t);
    const float r = IFE_INTERPOLATE(mode, p.r, n.r, t);
    const float g = IFE_INTERPOLATE(mode, p.g, n.g, t);
    const float b = IFE_INTERPOLATE(mode, p.b, n.b, t);
    const float a = IFE_INTERPOLATE(mode, p.a, n.a, t);

    qglColor4f((float)(r / 255.0), (float)(g / 255.0), (float)(b / 255.0), (float)(a / 255.0));
    qglTranslatef(x, y, 0);
    qglRotatef(angle, 0, 0, 1);
    // Texture row t = 0 (the file's first row) goes on the top edge: the image stands upright.
    const float w = width / 2, h = height / 2;
#ifdef KORV_MORPHOS  // the same corners in the plane z = 0
#define CORNER(x, y) qglVertex3f(x, y, 0)
#else
#define CORNER(x, y) qglVertex2f(x, y)
#endif
    qglBegin(GL_QUADS);
    qglTexCoord2f(1, 0);
    CORNER(w, h);
    qglTexCoord2f(1, 1);
    CORNER(w, -h);
    qglTexCoord2f(0, 1);
    CORNER(-w, -h);
    qglTexCoord2f(0, 0);
    CORNER(-w, h);
    qglEnd();
#undef CORNER
}

void IFE_DRAW(ife_interface& iface, float time) {
    qglDisable(GL_LIGHTING);
    qglDisable(GL_DEPTH_TEST);
    qglDisable(GL_ALPHA_TEST);
    qglDisable(GL_CULL_FACE);
    if (!iface.layers) return;
    for (int32_t i = 0; i < iface.layercount; i++) draw_layer(iface.layers[i], time);
}

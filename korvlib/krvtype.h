// The scene engine's records. Fields filled from scene-file chunks have the width
// of the chunk element that fills them, so the records are packed.
#pragma once
#include <cstddef>
#include <cstdint>

#include "MISC/rtl.h"

#pragma pack(push, 1)

struct _KRV_VECTOR {
    float X, Y, Z;
};
struct _KRV_RGB {
    float R, G, B;
};
struct _KRV_RGBA {
    float R, G, B, A;
};
struct _KRV_TEXTCOORD {
    float U, V;
};
struct _KRV_FACE {
    int32_t A, B, C;
};
struct _KRV_PLANE {
    float A, B, C, D;
};
struct _KRV_FOGPARAM {
    float DENSITY, FOGSTART, FOGEND;
};
struct _KRV_KEYVECTOR {
    int32_t KEY;
    float X, Y, Z;
};
struct _KRV_KEYQUAT {
    int32_t KEY;
    float X, Y, Z, W;
};
struct _KRV_MATRIX {
    float M[4][4];
};

static_assert(sizeof(_KRV_VECTOR) == 12);
static_assert(sizeof(_KRV_RGB) == 12);
static_assert(sizeof(_KRV_RGBA) == 16);
static_assert(sizeof(_KRV_TEXTCOORD) == 8);
static_assert(sizeof(_KRV_FACE) == 12);
static_assert(sizeof(_KRV_PLANE) == 16);
static_assert(sizeof(_KRV_FOGPARAM) == 12);
static_assert(sizeof(_KRV_KEYVECTOR) == 16);
static_assert(sizeof(_KRV_KEYQUAT) == 20);
static_assert(sizeof(_KRV_MATRIX) == 64);

// Array types: a pointer to a heap block of as many elements as it was allocated for.
typedef _KRV_VECTOR _KRV_VECTOR_ARRAY;
typedef _KRV_KEYVECTOR _KRV_KEYVECTOR_ARRAY;
typedef _KRV_KEYQUAT _KRV_KEYQUAT_ARRAY;
typedef _KRV_FACE _KRV_FACE_ARRAY;
typedef _KRV_PLANE _KRV_PLANE_ARRAY;
typedef _KRV_RGB _KRV_RGB_ARRAY;
typedef _KRV_TEXTCOORD _KRV_TEXTCOORD_ARRAY;
typedef uint16_t wordARRAY;
typedef kbool booleanARRAY;

struct _KRV_PARTICLEDATA {
    kbool ENABLED;
    _KRV_VECTOR DELTAVECTOR;
    _KRV_VECTOR DELTAVECTORSPREAD;
    _KRV_RGB COLOR;
    _KRV_RGB COLORSPREAD;
    uint8_t COLORATTRIB;  // 1 colour x r, 2 size x r, 4 colour x (1 - r), 8 size x (1 - r)
    float POWER;
    float DELTAPOWER;
    int32_t NEWPARTICLE;
    s255 TEXTURENAME;
    int32_t TEXTURE;
    float SIZE;
};

struct _KRV_MATERIAL {
    s255 NAME;
    s255 TEXTNAME;
    float TRANSPARENCY;
    int32_t TEXTURE;
    float UTILE;
    float VTILE;
    uint8_t TEXTURETYPE;
    kbool TEXTURED;
    _KRV_RGB AMBIENT;
    _KRV_RGB DIFFUSE;
    _KRV_RGB SPECULAR;
    int32_t SHINE;
    s255 ENVTEXTNAME;
    kbool ENVMAP;
    int32_t ENVTEXTURE;
    int32_t MAGTYPE;
    kbool RECEIVELIGHT;
    float ALPHATEST;
    uint8_t DEPTHTEST;
    uint8_t BLEND;
    uint8_t TEXTUREWRAP;
    float CONSTANTALPHA;
    float FLARESIZE;
    kbool SELECTED;
    uint8_t DEPTHMODE;
    _KRV_RGB ENVMAPCOLOR;
    float ENVMAPALPHA;
    kbool ENVMODE;
};

struct _KRV_OBJECT {
    uint8_t RENDERMODE;  // 1 = triangle strip, other values = face list
    kbool NORMALS;
    kbool TEXTURE;
    kbool COLOR;
    kbool VISIBLE;
    s255 NAME;
    int32_t VERTICES;
    int32_t FACES;
    int32_t MATERIAL;
    int32_t POSKEYS;
    int32_t ROTKEYS;
    int32_t SCALEKEYS;
    int32_t STRIPLENGTH;
    kbool BACKFACECULL;
    int32_t PASSNO;
    uint8_t LOD;
    _KRV_MATRIX INITMATRIX;
    _KRV_VECTOR POS;
    _KRV_RGB TEMPCOLOR;
    _KRV_PARTICLEDATA PARTICLE;
    kbool SELECTED;
    kbool PICKED;
    _KRV_VECTOR STATICROTATE;
    _KRV_VECTOR UVDELTA;
    wordARRAY* STRIP;
    _KRV_FACE_ARRAY* FACE;
    _KRV_FACE_ARRAY* ORIG_FACE;
    _KRV_VECTOR_ARRAY* VERTEX;
    _KRV_RGB_ARRAY* CVERTEX;
    _KRV_TEXTCOORD_ARRAY* TEXCOORD;
    _KRV_VECTOR_ARRAY* VERTEXNORMAL;
    _KRV_VECTOR_ARRAY* FACENORMAL;
    _KRV_KEYVECTOR_ARRAY* POSITION;
    _KRV_KEYQUAT_ARRAY* ROTATE;
    _KRV_KEYVECTOR_ARRAY* SCALE;
    _KRV_PLANE_ARRAY* PLANE;
    _KRV_FACE_ARRAY* NEIGHBOUR;
    booleanARRAY* LIGHTVISIBLE;
    booleanARRAY* CONTOUR;
    _KRV_VECTOR_ARRAY* FACECENTER;
    kbool CASTSHADOW;
    kbool RECEIVESHADOW;
    kbool USEFOG;
    uint8_t FOGMODE;  // 0 linear, 1 exp, 2 exp2
    _KRV_FOGPARAM FOGPARAM;
    _KRV_RGBA FOGCOLOR;
    // Set by the loader when the object's arrays do not fit its counts or its
    // indices leave its vertex array: such an object is never drawn.
    kbool BROKEN;
    // Of a loaded object: the elements each array block holds (0 for none), in the
    // loader's order of array chunks, so that a save keeps what the file gave: every
    // array of a BROKEN object, and the kept blocks below.
    int32_t HELD[11];
    // Of a drawn object whose original faces or stored neighbours do not fit: it is
    // drawn without them, and the blocks the file gave are kept so that a save writes
    // them back in place of ORIG_FACE and NEIGHBOUR. KEPT_ORIG_FACE is nil when none
    // is kept; with NEIGHBOUR_KEPT set, KEPT_NEIGHBOUR stands in even when nil.
    _KRV_FACE_ARRAY* KEPT_ORIG_FACE;
    kbool NEIGHBOUR_KEPT;
    _KRV_FACE_ARRAY* KEPT_NEIGHBOUR;
};

struct _KRV_LIGHT {
    s255 NAME;
    _KRV_VECTOR POS;
    int32_t POSKEYS;
    _KRV_RGB AMBIENT;
    _KRV_RGB DIFFUSE;
    _KRV_RGB SPECULAR;
    kbool ENABLED;
    _KRV_KEYVECTOR_ARRAY* POSITION;
};

#pragma pack(pop)

// One slot of a particle pool. Naturally aligned: the pool is sized at 56 bytes a slot.
struct _KRV_PARTICLE {
    kbool DELETED;
    alignas(4) _KRV_VECTOR POS;
    _KRV_RGB COLOR;
    _KRV_VECTOR DELTAVECTOR;
    uint8_t COLORATTRIB;
    float POWER;
    float DELTAPOWER;
    int32_t SOURCE;
};
static_assert(sizeof(_KRV_PARTICLE) == 56, "particle slots are 56 bytes");
static_assert(offsetof(_KRV_PARTICLE, POS) == 4 && offsetof(_KRV_PARTICLE, POWER) == 44 &&
              offsetof(_KRV_PARTICLE, SOURCE) == 52);
typedef _KRV_PARTICLE _KRV_PARTICLE_ARRAY;
typedef _KRV_OBJECT _KRV_OBJECT_ARRAY;
typedef _KRV_MATERIAL _KRV_MATERIAL_ARRAY;

#pragma pack(push, 1)
struct _KRV_SCENE {
    int32_t NUMOFCHUNKS;
    uint8_t MAJORVERSION;
    uint8_t MINORVERSION;
    s255 NAME;
    int32_t FRAMES;
    int32_t MATERIALS;
    int32_t OBJECTS;
    int32_t MAXPASS;
    float CAMFOV;  // radians
    float CAMNEAR;
    float CAMFAR;
    int32_t CAMPOSKEYS;
    int32_t CAMTARGETKEYS;
    int32_t MAXFACES;
    int32_t VOLUMEARRAYLENGTH;
    _KRV_MATERIAL_ARRAY* MATERIAL;
    _KRV_OBJECT_ARRAY* OBJ;
    _KRV_KEYVECTOR_ARRAY* CAMPOSITION;
    _KRV_KEYVECTOR_ARRAY* CAMTARGET;
    _KRV_VECTOR_ARRAY* CAMPOSEASE;
    _KRV_VECTOR_ARRAY* CAMTARGETEASE;
    _KRV_PARTICLE_ARRAY* PARTICLE;
    _KRV_VECTOR_ARRAY* VOLUMEARRAY;
    _KRV_FACE_ARRAY* VOLUMEARRAYINDEX;
    _KRV_LIGHT LIGHT[8];
    uint8_t* MAINDATA;
    int32_t MAINDATASIZE;
    int32_t PARTICLES;
    float DRAWDISTANCE;
    float INFINITY_;  // shadow-volume extrusion factor (INFINITY is a C macro)
    float SHADOWVALUE;
};
#pragma pack(pop)

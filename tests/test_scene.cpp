// Scene files: writer and reader round trip, chunk order and count, reader rules,
// precalculation, face neighbours and the failure reports.
#include <cmath>

#include "korvlib/faces.h"
#include "korvlib/z.h"
#include "test_scene_fixture.h"

static uint32_t SEED = 12345;
static void FILL(void* p, size_t n) {
    uint8_t* b = (uint8_t*)p;
    for (size_t i = 0; i < n; i++) {
        SEED = SEED * 1103515245u + 12345u;
        b[i] = (uint8_t)(SEED >> 16);
    }
}
template <typename T>
static std::vector<T> RANDOM_ITEMS(size_t n) {
    std::vector<T> v(n);
    if (n) FILL(v.data(), n * sizeof(T));
    return v;
}

#define SAME(a, b, field) EXPECT_EQ(0, memcmp(&(a).field, &(b).field, sizeof((a).field))) << #field
#define SAME_ARRAY(a, b, field, n) \
    EXPECT_EQ(0, memcmp((a).field, (b).field, (size_t)(n) * sizeof(*(a).field))) << #field

// A scene that uses every chunk: two materials, two objects with every array and
// track, both camera tracks, keyed and unkeyed lights; every other byte random.
static void BUILD_FULL_SCENE(_KRV_SCENE& s) {
    FILL(&s, sizeof s);
    s.NAME = S("full scene");
    s.MATERIALS = 2;
    s.OBJECTS = 2;
    s.CAMPOSKEYS = 3;
    s.CAMTARGETKEYS = 2;
    s.MATERIAL = (_KRV_MATERIAL*)PLATFORM_GETMEM(2 * sizeof(_KRV_MATERIAL), S("m"));
    FILL(s.MATERIAL, 2 * sizeof(_KRV_MATERIAL));
    s.OBJ = (_KRV_OBJECT*)PLATFORM_GETMEM(2 * sizeof(_KRV_OBJECT), S("o"));
    FILL(s.OBJ, 2 * sizeof(_KRV_OBJECT));
    s.CAMPOSITION = BLOCK_OF(RANDOM_ITEMS<_KRV_KEYVECTOR>(3));
    s.CAMTARGET = BLOCK_OF(RANDOM_ITEMS<_KRV_KEYVECTOR>(2));
    s.CAMPOSEASE = s.CAMTARGETEASE = nullptr;
    s.PARTICLE = nullptr;
    s.VOLUMEARRAY = nullptr;
    s.VOLUMEARRAYINDEX = nullptr;
    s.MAINDATA = nullptr;
    for (int l = 0; l < 8; l++) {
        _KRV_LIGHT& light = s.LIGHT[l];
        light.POSKEYS = l == 0 ? 2 : l == 3 ? 1 : 0;
        light.POSITION = light.POSKEYS ? BLOCK_OF(RANDOM_ITEMS<_KRV_KEYVECTOR>((size_t)light.POSKEYS)) : nullptr;
    }
    for (int i = 0; i < 2; i++) {
        _KRV_OBJECT& o = s.OBJ[i];
        o.VERTICES = 4;
        o.FACES = 2;
        o.STRIPLENGTH = 4;
        o.POSKEYS = 2;
        o.ROTKEYS = 1;
        o.SCALEKEYS = 3;
        o.COLOR = o.TEXTURE = o.NORMALS = 1;
        o.MATERIAL = 1 - i;
        o.BROKEN = 0;
        o.STRIP = BLOCK_OF(std::vector<uint16_t>{0, 1, 2, 3});
        o.VERTEX = BLOCK_OF(RANDOM_ITEMS<_KRV_VECTOR>(4));
        o.FACE = BLOCK_OF(std::vector<_KRV_FACE>{{0, 1, 2}, {2, 1, 3}});
        o.ORIG_FACE = BLOCK_OF(std::vector<_KRV_FACE>{{3, 1, 2}, {2, 1, 0}});
        o.NEIGHBOUR = BLOCK_OF(std::vector<_KRV_FACE>{{-1, 1, -1}, {0, -1, 1}});
        o.CVERTEX = BLOCK_OF(RANDOM_ITEMS<_KRV_RGB>(4));
        o.TEXCOORD = BLOCK_OF(RANDOM_ITEMS<_KRV_TEXTCOORD>(4));
        o.VERTEXNORMAL = BLOCK_OF(RANDOM_ITEMS<_KRV_VECTOR>(4));
        o.POSITION = BLOCK_OF(RANDOM_ITEMS<_KRV_KEYVECTOR>(2));
        o.ROTATE = BLOCK_OF(RANDOM_ITEMS<_KRV_KEYQUAT>(1));
        o.SCALE = BLOCK_OF(RANDOM_ITEMS<_KRV_KEYVECTOR>(3));
        o.FACENORMAL = o.FACECENTER = nullptr;
        o.PLANE = nullptr;
        o.LIGHTVISIBLE = o.CONTOUR = nullptr;
    }
}

// Record copies with the fields that do not travel through the file set alike.
static _KRV_MATERIAL FILE_PART(_KRV_MATERIAL m) {
    m.TEXTURE = m.ENVTEXTURE = 0;
    m.SELECTED = 0;
    m.TEXTURETYPE = 0;
    return m;
}
static _KRV_OBJECT FILE_PART(_KRV_OBJECT o) {
    _KRV_OBJECT arrays{};
    o.TEMPCOLOR = {0, 0, 0};
    o.SELECTED = o.PICKED = 0;
    o.STATICROTATE = {0, 0, 0};
    o.PARTICLE.TEXTURE = 0;
    o.BROKEN = 0;
    memcpy(&o.STRIP, &arrays.STRIP, offsetof(_KRV_OBJECT, CASTSHADOW) - offsetof(_KRV_OBJECT, STRIP));
    return o;
}
static _KRV_LIGHT FILE_PART(_KRV_LIGHT l) {
    l.POSITION = nullptr;
    return l;
}

TEST_F(SceneFiles, RoundTripKeepsEveryField) {
    SceneBox saved, loaded;
    BUILD_FULL_SCENE(*saved);
    std::string path = TEMP_FILE("full.krv");
    SCENE_SAVE(*saved, S(path));
    SCENE_LOAD(*loaded, S(path));
    EXPECT_TRUE(MESSAGES().empty());

    const _KRV_SCENE &a = *saved, &b = *loaded;
    EXPECT_EQ(b.MAJORVERSION, 1);
    EXPECT_EQ(b.MINORVERSION, 2);
    EXPECT_EQ(b.NUMOFCHUNKS, 12 + 2 * 22 + 2 * (33 + 4 + 3) + 2 + 8 * 7 + 2);
    SAME(a, b, NAME);
    SAME(a, b, FRAMES);
    SAME(a, b, MATERIALS);
    SAME(a, b, OBJECTS);
    SAME(a, b, CAMFOV);
    SAME(a, b, CAMNEAR);
    SAME(a, b, CAMFAR);
    SAME(a, b, CAMPOSKEYS);
    SAME(a, b, CAMTARGETKEYS);
    SAME(a, b, DRAWDISTANCE);
    SAME(a, b, SHADOWVALUE);
    SAME_ARRAY(a, b, CAMPOSITION, 3);
    SAME_ARRAY(a, b, CAMTARGET, 2);
    for (int i = 0; i < 2; i++) {
        _KRV_MATERIAL ma = FILE_PART(a.MATERIAL[i]), mb = FILE_PART(b.MATERIAL[i]);
        EXPECT_EQ(0, memcmp(&ma, &mb, sizeof ma)) << "material " << i;
        EXPECT_EQ(b.MATERIAL[i].TEXTURETYPE, 24);
    }
    for (int i = 0; i < 2; i++) {
        const _KRV_OBJECT &oa = a.OBJ[i], &ob = b.OBJ[i];
        _KRV_OBJECT fa = FILE_PART(oa), fb = FILE_PART(ob);
        EXPECT_EQ(0, memcmp(&fa, &fb, sizeof fa)) << "object " << i;
        EXPECT_FALSE(ob.BROKEN);
        SAME_ARRAY(oa, ob, STRIP, 4);
        SAME_ARRAY(oa, ob, VERTEX, 4);
        SAME_ARRAY(oa, ob, FACE, 2);
        SAME_ARRAY(oa, ob, ORIG_FACE, 2);
        SAME_ARRAY(oa, ob, NEIGHBOUR, 2);
        SAME_ARRAY(oa, ob, CVERTEX, 4);
        SAME_ARRAY(oa, ob, TEXCOORD, 4);
        SAME_ARRAY(oa, ob, VERTEXNORMAL, 4);
        SAME_ARRAY(oa, ob, POSITION, 2);
        SAME_ARRAY(oa, ob, ROTATE, 1);
        SAME_ARRAY(oa, ob, SCALE, 3);
    }
    for (int l = 0; l < 8; l++) {
        _KRV_LIGHT la = FILE_PART(a.LIGHT[l]), lb = FILE_PART(b.LIGHT[l]);
        EXPECT_EQ(0, memcmp(&la, &lb, sizeof la)) << "light " << l;
        if (a.LIGHT[l].POSKEYS) {
            SAME_ARRAY(a.LIGHT[l], b.LIGHT[l], POSITION, a.LIGHT[l].POSKEYS);
        }
    }
    SCENE_FREE(*saved);
    SCENE_FREE(*loaded);
}

// The chunks of a file in order: id, type, count, size, packed size, index, offset.
struct FILE_CHUNK {
    uint8_t id, type;
    int32_t count, size, packedsize, index;
    size_t offset;
};
static int32_t GET32(const bytes& b, size_t at) {
    return (int32_t)((uint32_t)b[at] | (uint32_t)b[at + 1] << 8 | (uint32_t)b[at + 2] << 16 | (uint32_t)b[at + 3] << 24);
}
static std::vector<FILE_CHUNK> WALK(const bytes& f) {
    std::vector<FILE_CHUNK> chunks;
    size_t at = 0;
    while (at + 20 <= f.size() && f[at] == 'F' && f[at + 1] == '!') {
        FILE_CHUNK c{f[at + 3], f[at + 2], GET32(f, at + 4), GET32(f, at + 8), GET32(f, at + 12), GET32(f, at + 16), at};
        chunks.push_back(c);
        at += 20 + (size_t)(c.packedsize ? c.packedsize : c.size);
    }
    EXPECT_EQ(at, f.size()) << "the chunks fill the file exactly";
    return chunks;
}

TEST_F(SceneFiles, WriterOrderCountAndHeaders) {
    SceneBox s;
    s->NAME = S("example");
    s->MATERIALS = 1;
    s->MATERIAL = BLOCK_OF(std::vector<_KRV_MATERIAL>(1));
    s->OBJECTS = 1;
    s->OBJ = BLOCK_OF(std::vector<_KRV_OBJECT>(1));
    _KRV_OBJECT& o = s->OBJ[0];
    o.TEXTURE = o.NORMALS = 1;
    o.POSKEYS = 2;
    o.VERTICES = 1;
    o.VERTEX = BLOCK_OF(std::vector<_KRV_VECTOR>{{1, 2, 3}});
    o.TEXCOORD = BLOCK_OF(std::vector<_KRV_TEXTCOORD>{{0.5f, 0.25f}});
    o.VERTEXNORMAL = BLOCK_OF(std::vector<_KRV_VECTOR>{{0, 0, 1}});
    o.POSITION = BLOCK_OF(std::vector<_KRV_KEYVECTOR>{{0, 1, 1, 1}, {10, 2, 2, 2}});
    s->CAMPOSKEYS = s->CAMTARGETKEYS = 2;
    s->CAMPOSITION = BLOCK_OF(std::vector<_KRV_KEYVECTOR>{{0, 0, 0, 0}, {100, 1, 1, 1}});
    s->CAMTARGET = BLOCK_OF(std::vector<_KRV_KEYVECTOR>{{0, 0, 0, 0}, {100, 1, 1, 1}});
    std::string path = TEMP_FILE("example.krv");
    SCENE_SAVE(*s, S(path));
    bytes f = READ_FILE(path);
    std::vector<FILE_CHUNK> chunks = WALK(f);
    ASSERT_EQ(chunks.size(), 141u);

    const bytes raw87 = {'F', '!', 3, 87, 1, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 129, 0, 0, 0};
    EXPECT_EQ(bytes(f.begin(), f.begin() + 24), raw87);

    // The name chunk: packed, its header announcing 256 unpacked bytes and the stream's length.
    const FILE_CHUNK& name = chunks[3];
    ASSERT_EQ(name.id, 3);
    const bytes head = {'F', '!', 8, 3, 1, 0, 0, 0, 0, 1, 0, 0};
    EXPECT_EQ(bytes(f.begin() + (long)name.offset, f.begin() + (long)name.offset + 12), head);
    EXPECT_EQ(GET32(f, name.offset + 16), 0);
    s255 expected = S("example");
    uLongf len = compressBound(256);
    bytes stream(len);
    compress2(stream.data(), &len, (const Bytef*)&expected, 256, 9);
    stream.resize(len);
    EXPECT_EQ(name.packedsize, (int32_t)len);
    EXPECT_EQ(bytes(f.begin() + (long)name.offset + 20, f.begin() + (long)name.offset + 20 + (long)len), stream);

    // The order of ids, and which go packed.
    std::vector<int> order = {87, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 84, 90, 12, 13, 14, 15, 16, 17, 18, 19, 20, 92,
                              93, 94, 21, 22, 23, 24, 25, 26, 82, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39,
                              40, 41, 42, 43, 44, 45, 46, 88, 89, 83, 47, 48, 49, 91, 95, 96, 97, 98, 59, 60, 61, 62,
                              63, 64, 65, 66, 67, 68, 69, 50, 51, 52, 99, 86, 54, 55, 56, 70, 71};
    for (int l = 0; l < 8; l++)
        for (int id = 72; id <= 78; id++) order.push_back(id);
    const std::vector<int> packed_ids = {3, 12, 13, 14, 33, 59, 72, 48, 50, 51, 52, 99, 86, 53, 54, 55, 56, 70, 71};
    ASSERT_EQ(order.size(), chunks.size());
    for (size_t i = 0; i < chunks.size(); i++) {
        EXPECT_EQ(chunks[i].id, order[i]) << "chunk " << i;
        bool packed = std::find(packed_ids.begin(), packed_ids.end(), chunks[i].id) != packed_ids.end();
        EXPECT_EQ(chunks[i].packedsize != 0, packed) << "id " << (int)chunks[i].id;
        EXPECT_EQ(chunks[i].size, chunks[i].count * _KRV_DATALENGTH[chunks[i].type]);
    }
    // Lights carry their own index; the object's arrays their counts.
    EXPECT_EQ(chunks.back().index, 7);
    EXPECT_EQ(chunks[75].count, 0) << "strip of no elements";
    EXPECT_EQ(chunks[75].size, 0);
    EXPECT_GT(chunks[75].packedsize, 0) << "the zlib stream of no data";
    EXPECT_EQ(chunks[82].count, 2) << "position keys";

    SceneBox back;
    SCENE_LOAD(*back, S(path));
    EXPECT_EQ(back->NUMOFCHUNKS, 129);
    EXPECT_EQ(int32_t(back->OBJ[0].STRIPLENGTH), 0);
    EXPECT_FALSE(back->OBJ[0].BROKEN);
    SCENE_FREE(*back);
    SCENE_FREE(*s);
}

// Scene files: writer and reader round trip, chunk order and count, reader rules,
// precalculation, face neighbours and the failure reports.
#include <cmath>

#include "korvlib/faces.h"
#include "korvlib/krvmath.h"
#include "korvlib/z.h"
#include "test_scene_fixture.h"

// A fixed seed makes a run repeatable. The state is shared by the random scene and the normals
// test, so the numbers a test draws depend on which tests ran before it.
static uint32_t SEED = 12345;
static void FILL(void* p, size_t n) {
    uint8_t* b = (uint8_t*)p;
    for (size_t i = 0; i < n; i++) {
        // The product wraps modulo 2^32. Bits 16 to 23 are used because the low bits of such a
        // generator repeat after a short period.
        SEED = SEED * 1103515245u + 12345u;
        b[i] = (uint8_t)(SEED >> 16);
    }
}
// The elements are overwritten byte by byte, so T must be a plain record without owned memory.
template <typename T>
static std::vector<T> RANDOM_ITEMS(size_t n) {
    std::vector<T> v(n);
    if (n) FILL(v.data(), n * sizeof(T));
    return v;
}

// Bytes are compared, not values: random bits can form a NaN, which is unequal to itself even
// after a perfect round trip. SAME_ARRAY takes the element count because the field is only a
// pointer.
#define SAME(a, b, field) EXPECT_EQ(0, memcmp(&(a).field, &(b).field, sizeof((a).field))) << #field
#define SAME_ARRAY(a, b, field, n) \
    EXPECT_EQ(0, memcmp((a).field, (b).field, (size_t)(n) * sizeof(*(a).field))) << #field

// A scene that uses every chunk: two materials, two objects with every array and
// track, both camera tracks, keyed and unkeyed lights; every other byte random.
static void BUILD_FULL_SCENE(_KRV_SCENE& s) {
    // The random fill comes first and covers counts and pointers too, so each of those must be set
    // again below. A pointer left out would hold a random address when the scene is saved or
    // freed.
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
        // Light 0 gets two keys, light 3 gets one and the others none, so keyed and unkeyed lights
        // alternate and a track stored under the wrong light shows up.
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
        // Object 0 uses material 1 and object 1 uses material 0, which keeps both indices in range
        // and makes them differ from the object's own index.
        o.MATERIAL = 1 - i;
        o.BROKEN = 0;
        o.KEPT_ORIG_FACE = o.KEPT_NEIGHBOUR = nullptr;
        o.NEIGHBOUR_KEPT = 0;
        o.STRIP = BLOCK_OF(std::vector<uint16_t>{0, 1, 2, 3});
        o.VERTEX = BLOCK_OF(RANDOM_ITEMS<_KRV_VECTOR>(4));
        o.FACE = BLOCK_OF(std::vector<_KRV_FACE>{{0, 1, 2}, {2, 1, 3}});
        // The original faces differ from FACE above, so a mix-up of the two arrays would fail the
        // comparison. All corner indices stay below the four vertices.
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
    // These fields are cleared on both sides before whole records are compared, since the saved
    // scene holds random bytes in them. TEXTURETYPE is checked on its own in the round trip, where
    // the loaded value is 24 whatever was saved.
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
    memset(o.HELD, 0, sizeof o.HELD);
    // Zeroes the run of fields from STRIP up to, but not including, CASTSHADOW. They hold
    // addresses, which differ between the two scenes; what they point to is compared separately.
    // This relies on the declaration order of the record: a plain value placed between those two
    // fields would drop out of the comparison.
    memcpy(&o.STRIP, &arrays.STRIP, offsetof(_KRV_OBJECT, CASTSHADOW) - offsetof(_KRV_OBJECT, STRIP));
    return o;
}
static _KRV_LIGHT FILE_PART(_KRV_LIGHT l) {
    l.POSITION = nullptr;
    return l;
}

// Saves a random scene, loads it into a second one and compares the two field by field, then array
// by array. The message list must stay empty, because a size mismatch is reported without stopping
// the load.
TEST_F(SceneFiles, RoundTripKeepsEveryField) {
    SceneBox saved, loaded;
    BUILD_FULL_SCENE(*saved);
    std::string path = TEMP_FILE("full.krv");
    SCENE_SAVE(*saved, S(path));
    SCENE_LOAD(*loaded, S(path));
    EXPECT_TRUE(MESSAGES().empty());

    const _KRV_SCENE &a = *saved, &b = *loaded;
    EXPECT_EQ(V(b.MAJORVERSION), 1);
    EXPECT_EQ(V(b.MINORVERSION), 2);
    // The sum is 12 + 44 + 80 + 2 + 56 + 2 = 196. The 22 is the number of chunks for one material,
    // and 8 * 7 covers the seven chunks of each light.
    EXPECT_EQ(V(b.NUMOFCHUNKS), 12 + 2 * 22 + 2 * (33 + 4 + 3) + 2 + 8 * 7 + 2);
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
        EXPECT_EQ(V(b.MATERIAL[i].TEXTURETYPE), 24);
    }
    for (int i = 0; i < 2; i++) {
        const _KRV_OBJECT &oa = a.OBJ[i], &ob = b.OBJ[i];
        // The copies have their array pointers cleared, so the record comparison covers the plain
        // fields and the arrays follow below.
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
        // Lights without keys have a null POSITION, which must not reach memcmp.
        if (a.LIGHT[l].POSKEYS) {
            SAME_ARRAY(a.LIGHT[l], b.LIGHT[l], POSITION, a.LIGHT[l].POSKEYS);
        }
    }
    SCENE_FREE(*saved);
    SCENE_FREE(*loaded);
}

// Pins the file layout down to single bytes for a scene with one material and one object, then
// loads the file back. Adding, dropping or moving a chunk in the writer changes the order list,
// the total and the fixed positions used below.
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
    ASSERT_EQ(V(chunks.size()), 141u);

    // A chunk starts with 20 bytes: the tag F!, the type, the id, then four little-endian 32-bit
    // numbers for count, unpacked size, packed size and index. The body follows. A packed size of
    // 0 marks a raw body, here the four bytes holding 129.
    const bytes raw87 = {'F', '!', 3, 87, 1, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 129, 0, 0, 0};
    EXPECT_EQ(bytes(f.begin(), f.begin() + 24), raw87);

    // The name chunk: packed, its header announcing 256 unpacked bytes and the stream's length.
    const FILE_CHUNK& name = chunks[3];
    ASSERT_EQ(V(name.id), 3);
    const bytes head = {'F', '!', 8, 3, 1, 0, 0, 0, 0, 1, 0, 0};
    EXPECT_EQ(bytes(f.begin() + (long)name.offset, f.begin() + (long)name.offset + 12), head);
    EXPECT_EQ(V(GET32(f, name.offset + 16)), 0);
    s255 expected = S("example");
    // The expected stream is built with zlib itself at level 9. compressBound gives the room
    // needed, compress2 replaces len with the real length, and the resize trims the rest. All 256
    // bytes of the string record are packed, including those after the text, so they must match
    // too.
    uLongf len = compressBound(256);
    bytes stream(len);
    compress2(stream.data(), &len, (const Bytef*)&expected, 256, 9);
    stream.resize(len);
    EXPECT_EQ(V(name.packedsize), (int32_t)len);
    EXPECT_EQ(bytes(f.begin() + (long)name.offset + 20, f.begin() + (long)name.offset + 20 + (long)len), stream);

    // The order of ids, and which go packed.
    std::vector<int> order = {87, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 84, 90, 12, 13, 14, 15, 16, 17, 18, 19, 20, 92,
                              93, 94, 21, 22, 23, 24, 25, 26, 82, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39,
                              40, 41, 42, 43, 44, 45, 46, 88, 89, 83, 47, 48, 49, 91, 95, 96, 97, 98, 59, 60, 61, 62,
                              63, 64, 65, 66, 67, 68, 69, 50, 51, 52, 99, 86, 54, 55, 56, 70, 71};
    // The lights come last, and each of the eight writes the same seven ids in a row.
    for (int l = 0; l < 8; l++)
        for (int id = 72; id <= 78; id++) order.push_back(id);
    // This is a set, not a sequence. Id 53 is in it although this scene writes no such chunk.
    const std::vector<int> packed_ids = {3, 12, 13, 14, 33, 59, 72, 48, 50, 51, 52, 99, 86, 53, 54, 55, 56, 70, 71};
    ASSERT_EQ(V(order.size()), chunks.size());
    for (size_t i = 0; i < chunks.size(); i++) {
        EXPECT_EQ(V(chunks[i].id), order[i]) << "chunk " << i;
        bool packed = std::find(packed_ids.begin(), packed_ids.end(), chunks[i].id) != packed_ids.end();
        EXPECT_EQ(V(chunks[i].packedsize != 0), packed) << "id " << (int)chunks[i].id;
        // The size field is the unpacked size, so it equals count times element size for packed
        // chunks as well.
        EXPECT_EQ(V(chunks[i].size), chunks[i].count * _KRV_DATALENGTH[chunks[i].type]);
    }
    // Lights carry their own index; the object's arrays their counts.
    EXPECT_EQ(V(chunks.back().index), 7);
    // Position 75 is id 50: 14 scene chunks, 22 material chunks and 39 object chunks come before
    // it. An empty array is still written, and its packed size is above 0 because even an empty
    // zlib stream has a header and a checksum.
    EXPECT_EQ(V(chunks[75].count), 0) << "strip of no elements";
    EXPECT_EQ(V(chunks[75].size), 0);
    EXPECT_GT(V(chunks[75].packedsize), 0) << "the zlib stream of no data";
    EXPECT_EQ(V(chunks[82].count), 2) << "position keys";

    SceneBox back;
    SCENE_LOAD(*back, S(path));
    // The loaded number is the 129 announced by the first chunk, while the walk above found 141.
    // NUMOFCHUNKS must therefore not be used as the number of chunks in the file.
    EXPECT_EQ(V(back->NUMOFCHUNKS), 129);
    EXPECT_EQ(int32_t(back->OBJ[0].STRIPLENGTH), 0);
    EXPECT_FALSE(back->OBJ[0].BROKEN);
    SCENE_FREE(*back);
    SCENE_FREE(*s);
}

// ---------------------------------------------------------------------------
// Reader rules.

TEST_F(SceneFiles, ReaderSkipsStrayWordsAndKeepsTheLaterValue) {
    SceneBox s;
    // The pieces are read in file order and the last value wins: id 7 goes from 0.5 to 1.5, and
    // FRAMES from 7 to 8. The three chunks with unused ids carry 99, which must turn up nowhere.
    // Stray data is four bytes long each time, so the next tag still starts on a word boundary.
    bytes data = JOIN({
        CHUNKS({{4, 7, 1, 0, F32({0.5f})}}),
        {'x', 'y', 'z', 'w'},  // a stray word, skipped whole
        CHUNKS({{4, 7, 1, 0, F32({1.5f}), true}}),  // the same field again, packed
        CHUNKS({{3, 4, 1, 0, I32({7})}}),
        CHUNKS({{3, 100, 1, 0, I32({99})}, {3, 85, 1, 0, I32({99})}, {3, 0, 1, 0, I32({99}), true}}),  // dropped
        CHUNKS({{4, 9, 1, 0, {0x00, 0x00, 0x80, 0x3F}}}),  // 1.0 whatever the host
        {'F', '!', 3, 4},  // a stray word with the tag's bytes is a tag...
        I32({1, 4, 0, 0, 8}),  // ...and its header and body follow
        {1, 2, 3, 4},  // a word skipped at the very end
    });
    LOAD_BYTES(*s, "stray.krv", data);
    EXPECT_EQ(V(s->CAMFOV), 1.5f);
    EXPECT_EQ(V(s->CAMFAR), 1.0f);
    EXPECT_EQ(int32_t(s->FRAMES), 8);
    EXPECT_TRUE(MESSAGES().empty());
    SCENE_FREE(*s);
}

TEST_F(SceneFiles, SizeMismatchIsReportedAndStored) {
    SceneBox s;
    // The chunk claims two integers, which would be 8 bytes, but carries 4. The load reports this
    // and goes on, and the value is stored all the same.
    LOAD_BYTES(*s, "corrupt.krv", CHUNKS({{3, 4, 2, 0, I32({42})}}));
    ASSERT_EQ(V(MESSAGES().size()), 1u);
    EXPECT_EQ(V(MESSAGES()[0]), "Chunk size corruption !");
    EXPECT_EQ(int32_t(s->FRAMES), 42);
    SCENE_FREE(*s);
}

TEST_F(SceneFiles, SelectedAndPickedAreAccepted) {
    SceneBox s;
    LOAD_BYTES(*s, "picked.krv",
               SMALL_SCENE(1, 2, CHUNKS({{13, 80, 1, 0, {1}}, {13, 81, 1, 0, {1}}, {3, 41, 1, 0, I32({3})}})));
    EXPECT_EQ(V(s->OBJ[0].SELECTED), 1);
    EXPECT_EQ(V(s->OBJ[0].PICKED), 1);
    // MAXPASS is not read from the file: it is derived after reading from the pass given in id 41,
    // here 3.
    EXPECT_EQ(int32_t(s->MAXPASS), 3);
    SCENE_FREE(*s);
}

TEST_F(SceneFiles, SwapRoutinesReadLittleEndian) {
    // The first four bytes read as 0x12345678 and the last four as 0x3F800000, which is the bit
    // pattern of the float 1.0. The results must not depend on the byte order of the host.
    const uint8_t src[8] = {0x78, 0x56, 0x34, 0x12, 0x00, 0x00, 0x80, 0x3F};
    int32_t v;
    SWAP_LONGINT(src, &v);
    EXPECT_EQ(v, 0x12345678);
    int32_t vs[2];
    SWAP_LONGINTS(src, vs, 2);
    float one;
    memcpy(&one, &vs[1], 4);
    EXPECT_EQ(one, 1.0f);
    uint16_t w[2];
    SWAP_WORDS(src, w, 2);
    EXPECT_EQ(V(w[0]), 0x5678);
    EXPECT_EQ(V(w[1]), 0x1234);
}

// ---------------------------------------------------------------------------
// Precalculation.

TEST_F(SceneFiles, PrecalculationWorkedExamples) {
    SceneBox s;
    // A second object whose only face has two equal corners.
    bytes second = CHUNKS({
        {3, 34, 1, 1, I32({2})},
        {3, 35, 1, 1, I32({1})},
        {3, 36, 1, 1, I32({0})},
        {3, 41, 1, 1, I32({-4})},
        {6, 51, 2, 1, F32({0, 0, 0, 1, 0, 0}), true},
        {9, 52, 1, 1, I32({0, 1, 1}), true},
        {9, 99, 1, 1, I32({0, 1, 1}), true},
        {9, 86, 1, 1, I32({-1, -1, -1}), true},
        {9, 86, 1, 0, I32({-1, -1, -1}), true},
    });
    // The last chunk added above has index 0, so it gives the first object its neighbours. Version
    // 1.2 keeps stored neighbours instead of computing them, so both objects need a table.
    bytes data = SMALL_SCENE(1, 2, second);
    // OBJECTS 2 instead of 1 in the small scene's fifth chunk.
    std::vector<FILE_CHUNK> chunks = WALK(data);
    ASSERT_EQ(V(chunks[4].id), 6);
    // The body starts 20 bytes into the chunk, and the integer is little-endian, so changing its
    // first byte turns 1 into 2. The assertion before guards against patching another chunk if the
    // small scene is reordered.
    data[chunks[4].offset + 20] = 2;
    LOAD_BYTES(*s, "precalc.krv", data);
    ASSERT_FALSE(s->OBJ[0].BROKEN);
    ASSERT_FALSE(s->OBJ[1].BROKEN);
    const _KRV_VECTOR n = s->OBJ[0].FACENORMAL[0], c = s->OBJ[0].FACECENTER[0], z = s->OBJ[1].FACENORMAL[0];
    // The normal is (A - B) x (C - B), normalised. For corners (0,0,0), (1,0,0), (0,1,0) that is
    // (-1,0,0) x (-1,1,0) = (0,0,-1), and the centre is the mean of the corners.
    EXPECT_EQ(V(n.X), 0.0f);
    EXPECT_EQ(V(n.Y), 0.0f);
    EXPECT_EQ(V(n.Z), -1.0f);
    EXPECT_EQ(V(c.X), (float)(1.0 / 3.0));
    EXPECT_EQ(V(c.Y), (float)(1.0 / 3.0));
    EXPECT_EQ(V(c.Z), 0.0f);
    // With B equal to C the second edge is zero, and so is the cross product. The normal must stay
    // zero instead of becoming NaN from a division by zero length.
    EXPECT_EQ(V(z.X), 0.0f);
    EXPECT_EQ(V(z.Y), 0.0f);
    EXPECT_EQ(V(z.Z), 0.0f);
    // This is the largest face count of a single object, not the sum over objects.
    EXPECT_EQ(int32_t(s->MAXFACES), 1);
    EXPECT_EQ(int32_t(s->MAXPASS), 0) << "a negative pass raises nothing";
    EXPECT_EQ(float(s->INFINITY_), 1000.0f);
    EXPECT_EQ(V(s->MATERIAL[0].TEXTURETYPE), 24);
    EXPECT_EQ(V(s->CAMPOSEASE), nullptr) << "no camera track, no ease arrays";
    const std::vector<std::array<int32_t, 3>> first_six = {{0, 1, 2}, {2, 3, 0}, {4, 5, 6},
                                                           {6, 7, 4}, {8, 9, 10}, {10, 11, 8}};
    for (int t = 0; t < 12; t++) {
        const _KRV_FACE f = s->VOLUMEARRAYINDEX[t];
        // The twelve triangles are two runs of the same six, the second shifted by 12 vertices:
        // triangle 6 is (12, 13, 14). Together they address 24 vertices.
        const int base = t < 6 ? 0 : 12;
        EXPECT_EQ(V(f.A), first_six[t % 6][0] + base) << t;
        EXPECT_EQ(V(f.B), first_six[t % 6][1] + base) << t;
        EXPECT_EQ(V(f.C), first_six[t % 6][2] + base) << t;
    }
    SCENE_FREE(*s);
}

TEST_F(SceneFiles, CameraEaseArraysNeedBothTracks) {
    // The builder writes integers, so the float 6.0 is given by its bit pattern, 0x40c00000. Each
    // key is a frame number followed by three coordinates.
    const bytes two_keys = I32({0, 0, 0, 0, 60, 0x40c00000, 0, 0});  // (0,0,0,0) and (60, 6.0, 0, 0)
    SceneBox both, one;
    LOAD_BYTES(*both, "cam2.krv",
               CHUNKS({{3, 10, 1, 0, I32({2})}, {3, 11, 1, 0, I32({2})}, {10, 70, 2, 0, two_keys, true},
                       {10, 71, 2, 0, two_keys, true}}));
    ASSERT_NE(V(both->CAMPOSEASE), nullptr);
    ASSERT_NE(V(both->CAMTARGETEASE), nullptr);
    EXPECT_EQ(V(both->CAMPOSEASE[0].X), 1.0f) << "(6 - 0) / 6";
    // With a position track but no target track, neither ease array is made, not even the one
    // whose track exists.
    LOAD_BYTES(*one, "cam1.krv", CHUNKS({{3, 10, 1, 0, I32({2})}, {10, 70, 2, 0, two_keys, true}}));
    EXPECT_EQ(V(one->CAMPOSEASE), nullptr);
    EXPECT_EQ(V(one->CAMTARGETEASE), nullptr);
    SCENE_FREE(*both);
    SCENE_FREE(*one);
}

TEST_F(SceneFiles, SceneWithoutObjects) {
    SceneBox s;
    LOAD_BYTES(*s, "empty.krv", CHUNKS({{3, 6, 1, 0, I32({0})}}));
    EXPECT_EQ(int32_t(s->MAXPASS), 0);
    EXPECT_EQ(int32_t(s->MAXFACES), 0);
    // The index table is made even without objects, so code that uses it need not check the object
    // count.
    EXPECT_NE(V(s->VOLUMEARRAYINDEX), nullptr);
    SCENE_FREE(*s);
}

// ---------------------------------------------------------------------------
// Face neighbours.

static bytes TWO_FACES(uint8_t major, uint8_t minor, bool stored) {
    // Two triangles that share the edge between corners 1 and 2: it is the second edge of face 0
    // and the first edge of face 1. Computing therefore gives {-1, 1, -1} and {0, -1, -1}. The
    // stored table puts the links on other edges on purpose, so the result tells which source was
    // used.
    bytes extra = CHUNKS({{3, 34, 1, 0, I32({4})},
                          {3, 35, 1, 0, I32({2})},
                          {6, 51, 4, 0, F32({0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0}), true},
                          {9, 52, 2, 0, I32({0, 1, 2, 2, 1, 3}), true},
                          {9, 99, 2, 0, I32({0, 1, 2, 2, 1, 3}), true}});
    if (stored) extra = JOIN({extra, CHUNKS({{9, 86, 2, 0, I32({-1, -1, 1, -1, 0, -1}), true}})});
    return SMALL_SCENE(major, minor, extra);
}

TEST_F(SceneFiles, NeighboursByVersion) {
    struct Case {
        uint8_t major, minor;
        bool stored;
        std::array<int32_t, 6> expect;
    } cases[] = {
        {1, 1, false, {-1, 1, -1, 0, -1, -1}},  // computed
        {1, 0, true, {-1, 1, -1, 0, -1, -1}},   // computed again over the stored ones
        {1, 2, true, {-1, -1, 1, -1, 0, -1}},   // kept
        {1, 3, true, {-1, -1, 1, -1, 0, -1}},
        {0, 1, false, {-1, -1, -1, -1, -1, -1}},  // none: every edge open
        {2, 0, false, {-1, -1, -1, -1, -1, -1}},
    };
    // Three outcomes are covered: versions 1.0 and 1.1 compute the links, 1.2 and 1.3 keep the
    // stored ones, and 0.1 and 2.0 leave -1 everywhere. The table itself exists in each case.
    for (const Case& c : cases) {
        SceneBox s;
        LOAD_BYTES(*s, "neighbours.krv", TWO_FACES(c.major, c.minor, c.stored));
        const _KRV_OBJECT& o = s->OBJ[0];
        ASSERT_FALSE(o.BROKEN);
        ASSERT_NE(V(o.NEIGHBOUR), nullptr);
        std::array<int32_t, 6> got = {o.NEIGHBOUR[0].A, o.NEIGHBOUR[0].B, o.NEIGHBOUR[0].C,
                                      o.NEIGHBOUR[1].A, o.NEIGHBOUR[1].B, o.NEIGHBOUR[1].C};
        EXPECT_EQ(got, c.expect) << "version " << (int)c.major << "." << (int)c.minor;
        SCENE_FREE(*s);
    }
}

// NEIGHBOUR_CALC on a hand-made object.
static std::vector<int32_t> NEIGHBOURS(const std::vector<_KRV_FACE>& faces) {
    _KRV_OBJECT o{};
    o.FACES = (int32_t)faces.size();
    // The 7s are stale values that must all be overwritten, with -1 where no neighbour is found.
    // FACE stays null, since the links are worked out from ORIG_FACE.
    std::vector<_KRV_FACE> orig = faces, nb(faces.size(), {7, 7, 7});
    o.ORIG_FACE = orig.data();
    o.NEIGHBOUR = nb.data();
    NEIGHBOUR_CALC(o);
    std::vector<int32_t> out;
    // The result holds three numbers per face, where number k belongs to the edge from corner k to
    // corner k + 1, the last edge running back to the first corner.
    for (const _KRV_FACE& f : nb) out.insert(out.end(), {f.A, f.B, f.C});
    return out;
}

// In the first case edge 0-1 joins faces 0 and 1, and face 2 comes too late because the edge of
// face 0 is already taken. In the second, face {0, 1, 0} runs along the edge twice, as 0-1 and as
// 1-0, and both copies point to face 0.
TEST(NeighbourCalc, TieBreaks) {
    // An edge shared by three faces links only the first two.
    EXPECT_EQ(NEIGHBOURS({{0, 1, 2}, {1, 0, 3}, {0, 1, 4}}),
              (std::vector<int32_t>{1, -1, -1, 0, -1, -1, -1, -1, -1}));
    // A face that repeats an edge gets the earlier face on each copy.
    EXPECT_EQ(NEIGHBOURS({{0, 1, 2}, {0, 1, 0}}), (std::vector<int32_t>{1, -1, -1, 0, 0, -1}));
    // A closed tetrahedron: every edge finds its face.
    EXPECT_EQ(NEIGHBOURS({{0, 1, 2}, {0, 3, 1}, {1, 3, 2}, {2, 3, 0}}),
              (std::vector<int32_t>{1, 2, 3, 3, 2, 0, 1, 3, 0, 2, 1, 0}));
    EXPECT_EQ(NEIGHBOURS({{0, 1, 2}}), (std::vector<int32_t>{-1, -1, -1}));
}

// Taking k modulo 3 lets a caller ask for corner a + 1 of the last edge without wrapping it: 4
// selects the second component, 5 and 8 the third.
TEST(FaceAccessors, ComponentIsKModThree) {
    _KRV_OBJECT o{};
    _KRV_FACE orig[2] = {{1, 2, 3}, {4, 5, 6}};
    _KRV_FACE nb[2] = {{-1, -1, -1}, {-1, -1, -1}};
    o.ORIG_FACE = orig;
    o.NEIGHBOUR = nb;
    EXPECT_EQ(FACE_ORIG_VERTEX(o, 1, 4), 5);
    EXPECT_EQ(FACE_ORIG_VERTEX(o, 1, 0), 4);
    EXPECT_EQ(FACE_ORIG_VERTEX(o, 0, 5), 3);
    FACE_SET_NEIGHBOUR(o, 1, 8, 0);
    EXPECT_EQ(V(nb[1].C), 0);
    EXPECT_EQ(FACE_NEIGHBOUR(o, 1, 2), 0);
    EXPECT_EQ(FACE_NEIGHBOUR(o, 1, 3), -1);
}

// ---------------------------------------------------------------------------
// Failures.

TEST_F(SceneFiles, ReadFailuresEndTheProgram) {
    // EXPECT_EXIT sees only stderr, so messages are sent there along with the redirected stdout.
    PLATFORM_MESSAGE_HOOK = MESSAGES_TO_STDERR;
    std::string missing = TEMP_FILE("missing.krv");
    EXPECT_EXIT((REDIRECT_STDOUT_TO_STDERR(), SCENE_LOAD(*SceneBox(), S(missing))), testing::ExitedWithCode(103),
                "File \\(" + missing + "\\) not found.\nRuntime error 103");
    // The chunk is 24 bytes long, a 20-byte header and one integer, so the cuts below leave 10 and
    // 23 bytes. An empty file is an error as well, not an empty scene.
    const bytes whole = CHUNKS({{3, 4, 1, 0, I32({1})}});
    struct Case {
        const char* what;
        bytes data;
    } cases[] = {
        {"empty file", {}},
        {"short tag", {'F', '!'}},
        {"short header", bytes(whole.begin(), whole.begin() + 10)},
        {"short body", bytes(whole.begin(), whole.end() - 1)},
        {"short packed body", CHUNKS({{8, 3, 1, 0, STR("x"), true}})},
    };
    // Index 4 is the packed case, whose zlib stream loses its last byte here. A case inserted
    // before it would move this cut to other data.
    cases[4].data.pop_back();
    for (const Case& c : cases) {
        std::string path = TEMP_FILE("short.krv");
        WRITE_FILE(path, c.data);
        EXPECT_EXIT((REDIRECT_STDOUT_TO_STDERR(), SCENE_LOAD(*SceneBox(), S(path))), testing::ExitedWithCode(100),
                    "^Runtime error 100")
            << c.what;
    }
}

TEST_F(SceneFiles, PackingErrorIsReportedAndTheChunkStoredRaw) {
    SceneBox s, back;
    s->NAME = S("packing");
    s->FRAMES = 5;
    std::string path = TEMP_FILE("packing.krv");
    ZSETLEVEL(42);  // zlib refuses the level
    SCENE_SAVE(*s, S(path));
    // The level goes back to 9 before the first assertion that can leave the test, so a failure
    // here does not spoil later saves.
    ZSETLEVEL(9);
    ASSERT_FALSE(MESSAGES().empty());
    // The name is the first chunk the writer tries to pack, so its report comes first: -2 is
    // Z_STREAM_ERROR, 256 the size and 3 the id.
    EXPECT_EQ(V(MESSAGES()[0]), "Packing error! -2 256 3 0");
    SCENE_LOAD(*back, S(path));
    // The raw chunk must load like a packed one, so a refused level costs space but no data.
    EXPECT_TRUE(S_EQ(back->NAME, "packing"));
    EXPECT_EQ(int32_t(back->FRAMES), 5);
    SCENE_FREE(*back);
}

TEST_F(SceneFiles, UnwritableFileEndsTheProgram) {
    SceneBox s;
    EXPECT_EXIT((REDIRECT_STDOUT_TO_STDERR(), SCENE_SAVE(*s, S("/nonexistent-dir/x.krv"))), testing::ExitedWithCode(2),
                "Runtime error 2");
}

// The loader's own normal arithmetic rounds where the vector routines round.
TEST_F(SceneFiles, FaceNormalsMatchTheVectorRoutines) {
    SceneBox s;
    s->MATERIALS = 1;
    s->MATERIAL = BLOCK_OF(std::vector<_KRV_MATERIAL>(1));
    s->OBJECTS = 1;
    s->OBJ = BLOCK_OF(std::vector<_KRV_OBJECT>(1));
    _KRV_OBJECT& o = s->OBJ[0];
    const int nv = 300, nf = 1000;
    std::vector<_KRV_VECTOR> v(nv);
    for (_KRV_VECTOR& p : v) {
        SEED = SEED * 1103515245u + 12345u;
        // The divisions by 97 and 7 give coordinates that floats cannot hold exactly, so a
        // different rounding order shows in the last bits.
        p = {(float)((SEED >> 8) % 20000) / 97.0f - 100.0f, (float)((SEED >> 3) % 3000) / 7.0f, (float)(SEED % 101)};
    }
    std::vector<_KRV_FACE> f(nf);
    // The three strides keep the corners of a face distinct for every i, so no normal degenerates
    // to zero.
    for (int i = 0; i < nf; i++) f[i] = {i % nv, (i * 7 + 1) % nv, (i * 13 + 5) % nv};
    o.VERTICES = nv;
    o.FACES = nf;
    o.VERTEX = BLOCK_OF(v);
    o.FACE = BLOCK_OF(f);
    o.ORIG_FACE = BLOCK_OF(f);
    std::string path = TEMP_FILE("normals.krv");
    // Normals are worked out while loading, so the scene has to pass through a file. The local v
    // and f remain as input for the reference.
    SCENE_SAVE(*s, S(path));
    SceneBox b;
    SCENE_LOAD(*b, S(path));
    ASSERT_FALSE(b->OBJ[0].BROKEN);
    for (int i = 0; i < nf; i++) {
        const _KRV_VECTOR a = v[f[i].A], m = v[f[i].B], c = v[f[i].C];
        // The order of the operands matters: swapping them flips the sign of the normal. The 12
        // bytes of the three floats must match exactly, with no tolerance.
        _KRV_VECTOR want = _KRV_VECTOR_NORMALIZE(_KRV_VECTOR_CROSS(_KRV_VECTOR_SUB(a, m), _KRV_VECTOR_SUB(c, m)));
        _KRV_VECTOR got = b->OBJ[0].FACENORMAL[i];
        ASSERT_EQ(0, memcmp(&want, &got, 12)) << "face " << i;
        _KRV_VECTOR centre = b->OBJ[0].FACECENTER[i];
        // The corners are added and divided in double and rounded to float once at the end. A sum
        // in float would round at each step and could differ in the last bit.
        ASSERT_EQ(V(centre.Y), (float)(((double)a.Y + m.Y + c.Y) / 3.0)) << "face " << i;
    }
    SCENE_FREE(*b);
    SCENE_FREE(*s);
}

// The pair loop exactly as described, through the face accessors, with the minimum and
// maximum formed on wrapping 32-bit values: the reference for the faster NEIGHBOUR_CALC.
static int32_t WRAP(int64_t v) { return (int32_t)(uint32_t)(uint64_t)v; }
// Uses (x + y - |x - y|) / 2: for 2 and 5 that is (7 - 3) / 2 = 2. Where the difference overflows,
// the result is not the true minimum: INT32_MAX and INT32_MIN differ by -1 after wrapping, which
// gives -1.
static int32_t REF_MIN(int32_t x, int32_t y) {
    int32_t d = WRAP((int64_t)x - y);
    int32_t ad = d < 0 ? WRAP(-(int64_t)d) : d;
    return WRAP((int64_t)x + y - ad) / 2;
}
// The same formula with a plus: 2 and 5 give (7 + 3) / 2 = 5, while INT32_MAX and INT32_MIN give
// 0. That edge thus has minimum -1 and maximum 0 and matches the edge between -1 and 0, a match
// the faster routine must reproduce.
static int32_t REF_MAX(int32_t x, int32_t y) {
    int32_t d = WRAP((int64_t)x - y);
    int32_t ad = d < 0 ? WRAP(-(int64_t)d) : d;
    return WRAP((int64_t)x + y + ad) / 2;
}
static void REFERENCE_NEIGHBOURS(_KRV_OBJECT& o) {
    for (int32_t i = 0; i < o.FACES; i++) o.NEIGHBOUR[i] = {-1, -1, -1};
    for (int32_t i = 0; i < o.FACES; i++)
        for (int32_t j = i + 1; j < o.FACES; j++)
            for (int a = 0; a < 3; a++) {
                // Only the edge of face i is tested for being taken. The edge of face j is written
                // whatever it holds, and the inner loop goes on after a match, which is how a face
                // that repeats an edge gets the link on both copies.
                if (FACE_NEIGHBOUR(o, i, a) != -1) continue;
                for (int b = 0; b < 3; b++) {
                    int32_t p = FACE_ORIG_VERTEX(o, i, a), p2 = FACE_ORIG_VERTEX(o, i, a + 1);
                    int32_t q = FACE_ORIG_VERTEX(o, j, b), q2 = FACE_ORIG_VERTEX(o, j, b + 1);
                    if (REF_MIN(p, p2) == REF_MIN(q, q2) && REF_MAX(p, p2) == REF_MAX(q, q2)) {
                        FACE_SET_NEIGHBOUR(o, i, a, j);
                        FACE_SET_NEIGHBOUR(o, j, b, i);
                    }
                }
            }
}

TEST(NeighbourCalc, MatchesThePairLoopOnRandomFaces) {
    // The first six corners are ordinary. The last four bring in the wrapping cases and are used
    // only when the pool is 10, from round 100 on.
    const int32_t corners[] = {0, 1, 2, 3, 4, 5, INT32_MAX, INT32_MIN, -1, INT32_MIN + 1};
    uint32_t seed = 99;
    for (int round = 0; round < 200; round++) {
        // Face counts run from 1 to 40. The small pool makes shared, repeated and degenerate edges
        // frequent.
        const int32_t nf = 1 + round % 40, pool = round < 100 ? 6 : 10;
        std::vector<_KRV_FACE> faces((size_t)nf), fast((size_t)nf), slow((size_t)nf);
        for (_KRV_FACE& f : faces) {
            int32_t c[3];
            for (int32_t& k : c) {
                // The seed is local, so the faces are the same whichever tests ran before.
                seed = seed * 1103515245u + 12345u;
                k = corners[(seed >> 16) % (uint32_t)pool];
            }
            f = {c[0], c[1], c[2]};
        }
        _KRV_OBJECT o{};
        o.FACES = nf;
        o.ORIG_FACE = faces.data();
        o.NEIGHBOUR = fast.data();
        NEIGHBOUR_CALC(o);
        // The same object is run a second time with another output array, so both routines see
        // identical faces and the results can be compared byte by byte.
        o.NEIGHBOUR = slow.data();
        REFERENCE_NEIGHBOURS(o);
        ASSERT_EQ(0, memcmp(fast.data(), slow.data(), (size_t)nf * 12)) << "round " << round;
    }
}

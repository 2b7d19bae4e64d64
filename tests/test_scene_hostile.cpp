// Hostile scene files: whatever a file holds, loading, saving again and freeing stay
// inside their blocks; objects whose arrays do not fit are marked and never drawn.
#include "korvlib/krvconfig.h"
#include "korvlib/render.h"
#include "korvlib/spline.h"
#include "tests/support/glrec.h"
#include "test_scene_fixture.h"

// Builds scene files in memory whose chunks contradict one another, loads them, and checks the
// scene record, the bytes a save writes, the draw calls and the geometry dump. Damage is usually
// appended to a small valid scene: a later chunk for the same record replaces what an earlier one
// stored, so one or two extra chunks spoil one thing. SceneBox starts zeroed, so an expected 0 or
// null means that nothing was stored. The first tests inspect the loaded record; the later ones
// save it, read the saved file back chunk by chunk and load it again.
static bytes WORDS(std::initializer_list<uint16_t> w) {
    bytes b;
    for (uint16_t v : w) b.insert(b.end(), {(uint8_t)v, (uint8_t)(v >> 8)});
    return b;
}
// Two track keys of 16 bytes: a leading integer, 0 and then 10, each followed by three zero
// components. Chunks that use it give COUNT 2, so a larger claimed key count exceeds what the
// block holds.
static const bytes KEYS2 = I32({0, 0, 0, 0, 10, 0, 0, 0});

// Loads, saves the result again, loads that and frees both: the sanitizers watch it all.
static void LOAD_SAVE_FREE(_KRV_SCENE& s, const bytes& data) {
    // The scene S stays loaded when this returns, so that the caller can check its fields; the
    // caller has to call SCENE_FREE on it. Only the second scene, read from the saved copy, is
    // freed here.
    LOAD_BYTES(s, "hostile.krv", data);
    std::string again = TEMP_FILE("hostile-again.krv");
    SCENE_SAVE(s, S(again));
    SceneBox back;
    SCENE_LOAD(*back, S(again));
    SCENE_FREE(*back);
}

// A chunk's braces give type, id, count, record index and body, then optionally whether the body
// is packed, a stated size and a stated packed size. The extra chunks come after the valid object,
// so {6, 51, 2, ...} swaps its three vertices for two while the vertex count stays 3. Where a
// count is raised, the other blocks may have to grow with it: "face block short" claims two faces
// and supplies two original faces, so that only the face block is too small.
TEST_F(SceneFiles, ObjectsThatDoNotFitAreBroken) {
    struct Case {
        const char* what;
        bytes extra;
        // Whether the loader must mark object 0 as BROKEN. The cases that expect false matter as
        // much: a strip or coordinates that fit, spare bytes behind a vertex, or a short key track
        // must not stop the object from being drawn.
        bool broken;
    } cases[] = {
        {"as written", {}, false},
        {"vertex block short", CHUNKS({{6, 51, 2, 0, F32({0, 0, 0, 1, 0, 0}), true}}), true},
        {"face index past the vertices", CHUNKS({{9, 52, 1, 0, I32({0, 1, 3}), true}}), true},
        {"negative face index", CHUNKS({{9, 52, 1, 0, I32({0, -1, 2})}}), true},
        {"face block short", CHUNKS({{3, 35, 1, 0, I32({2})}, {9, 99, 2, 0, I32({0, 1, 2, 0, 1, 2})}}), true},
        {"strip index past the vertices", CHUNKS({{3, 40, 1, 0, I32({3})}, {2, 50, 3, 0, WORDS({0, 1, 3}), true}}), true},
        {"strip block short", CHUNKS({{3, 40, 1, 0, I32({4})}, {2, 50, 3, 0, WORDS({0, 1, 2}), true}}), true},
        {"strip that fits", CHUNKS({{3, 40, 1, 0, I32({3})}, {2, 50, 3, 0, WORDS({2, 1, 0}), true}}), false},
        {"normals flag without normals", CHUNKS({{13, 44, 1, 0, {1}}}), true},
        {"colour flag without colours", CHUNKS({{13, 43, 1, 0, {7}}}), true},
        {"texture flag, short coordinates", CHUNKS({{13, 42, 1, 0, {1}}, {5, 54, 2, 0, F32({0, 0, 1, 1})}}), true},
        {"texture flag with coordinates", CHUNKS({{13, 42, 1, 0, {1}}, {5, 54, 3, 0, F32({0, 0, 1, 1, 0, 1})}}), false},
        // A position track keeps the keys its block holds, as every other track does.
        {"position keys beyond the block", CHUNKS({{3, 37, 1, 0, I32({3})}, {10, 56, 2, 0, KEYS2, true}}), false},
        {"position keys without a block", CHUNKS({{3, 37, 1, 0, I32({1})}}), false},
        {"material past the materials", CHUNKS({{3, 36, 1, 0, I32({1})}}), true},
        {"negative material", CHUNKS({{3, 36, 1, 0, I32({-1})}}), true},
        {"negative face count", CHUNKS({{3, 35, 1, 0, I32({-1})}}), true},
        {"vertex count beyond the type", CHUNKS({{3, 34, 1, 0, I32({600000})}}), true},
        {"odd vertex block of one vertex", CHUNKS({{3, 34, 1, 0, I32({1})}, {9, 52, 1, 0, I32({0, 0, 0})},
                                                   {6, 51, 1, 0, JOIN({F32({1, 2, 3}), {9, 9}}), false, 14}}),
         false},
    };
    for (const Case& c : cases) {
        SceneBox s;
        LOAD_SAVE_FREE(*s, SMALL_SCENE(1, 2, c.extra));
        // Stops the test before OBJ[0] is read through a null pointer.
        ASSERT_NE(V(s->OBJ), nullptr) << c.what;
        const _KRV_OBJECT& o = s->OBJ[0];
        EXPECT_EQ(V(o.BROKEN), c.broken) << c.what;
        // A broken object gets no per-face arrays and no share of the volume blocks.
        EXPECT_EQ(V(o.FACENORMAL == nullptr), c.broken) << c.what;
        // Asks for neighbours only when the object is drawn; for a broken object the check passes
        // whether or not it has them.
        EXPECT_EQ(V(o.NEIGHBOUR != nullptr || c.broken), true) << c.what;
        SCENE_FREE(*s);
    }
}

// A track's key count is lowered to the number of keys its block holds, and to 0 without a block.
// The camera position claims 5 and holds 2, so 2 remain; the object's scale claims 9 and holds 1,
// so 1 remains.
TEST_F(SceneFiles, KeyCountsComeDownToTheirBlocks) {
    SceneBox s;
    bytes data = SMALL_SCENE(
        1, 2,
        CHUNKS({{3, 10, 1, 0, I32({5})}, {10, 70, 2, 0, KEYS2, true},      // five keys claimed, two held
                {3, 11, 1, 0, I32({3})},                                   // three claimed, none held
                {3, 73, 1, 2, I32({4})}, {10, 79, 1, 2, JOIN({I32({0}), F32({1, 2, 3})})},  // light 2: four claimed, one held
                {3, 73, 1, 5, I32({2})},                                   // light 5: no block
                {3, 37, 1, 0, I32({3})}, {10, 56, 2, 0, KEYS2},            // object: three claimed, two held
                {3, 38, 1, 0, I32({2})}, {3, 39, 1, 0, I32({9})}, {10, 58, 1, 0, I32({0, 1, 1, 1})}}));
    LOAD_SAVE_FREE(*s, data);
    EXPECT_EQ(int32_t(s->CAMPOSKEYS), 2);
    EXPECT_EQ(int32_t(s->CAMTARGETKEYS), 0);
    // The position track kept two keys but the target track has none, and no ease values are
    // expected. OneKeyCameraTracks has a key in both tracks and expects them to exist.
    EXPECT_EQ(V(s->CAMPOSEASE), nullptr);
    EXPECT_EQ(int32_t(s->LIGHT[2].POSKEYS), 1);
    EXPECT_EQ(int32_t(s->LIGHT[5].POSKEYS), 0);
    const _KRV_OBJECT& o = s->OBJ[0];
    EXPECT_EQ(int32_t(o.POSKEYS), 2);
    EXPECT_EQ(int32_t(o.ROTKEYS), 0);
    EXPECT_EQ(int32_t(o.SCALEKEYS), 1);
    _KRV_VECTOR p;
    // Evaluates light 2 at 50, far behind its single key at 0. The result has to be that key's own
    // position (1, 2, 3), without reading the three claimed keys that are not there.
    SPLINE_LIGHT_POS(p, *s, 2, 50);
    EXPECT_EQ(V(p.X), 1.0f);
    // The value is not checked. The call is here to walk the object's track beyond its last held
    // key, at 10, after the count came down from 3 to 2.
    SPLINE_LINEAR_POS(p, *s, 0, 50);
    SCENE_FREE(*s);
}

TEST_F(SceneFiles, OneKeyCameraTracks) {
    SceneBox s;
    // The words are raw bits: 0x3f800000 is the float 1.0, so the key lies at 0 with position (1,
    // 0, 0). Both camera tracks use it, which is why eye.X is expected to be 1 below.
    const bytes key = I32({0, 0x3f800000, 0, 0});
    // The file holds nothing but camera chunks: no version, materials or objects.
    LOAD_BYTES(*s, "onekey.krv",
               CHUNKS({{3, 10, 1, 0, I32({1})}, {3, 11, 1, 0, I32({1})}, {10, 70, 1, 0, key}, {10, 71, 1, 0, key}}));
    ASSERT_NE(V(s->CAMPOSEASE), nullptr);
    EXPECT_EQ(V(s->CAMPOSEASE[0].X), 0.0f);
    _KRV_VECTOR eye, target;
    // At 10 the camera is behind the only key, so there is no second key to interpolate towards.
    SPLINE_CAMVECTORS(eye, target, *s, 10);
    EXPECT_EQ(V(eye.X), 1.0f);
    SCENE_FREE(*s);
}

// A chunk is dropped when its record index is outside the records that exist at that point in the
// file. The name chunks in front come before the counts in chunks 5 and 6 have created any record;
// the later ones use index 1 where there is one record, index 8 for a ninth light, or -1.
TEST_F(SceneFiles, ChunksWithoutTheirRecordStoreNothing) {
    SceneBox s;
    bytes data = JOIN({
        CHUNKS({{8, 12, 1, 0, STR("early material")}, {8, 33, 1, 0, STR("early object")}}),  // before 5 and 6
        SMALL_SCENE(1, 2,
                    CHUNKS({
                        {8, 12, 1, 1, STR("past the materials")},
                        {8, 12, 1, -1, STR("negative")},
                        {8, 33, 1, 1, STR("past the objects")},
                        {6, 51, 3, 7, F32({0, 0, 0, 0, 0, 0, 0, 0, 0}), true},
                        {8, 72, 1, 8, STR("ninth light")},
                        {8, 72, 1, -1, STR("light -1")},
                        {200, 7, 1, 0, F32({2.0f})},  // a type code beyond the table
                        {3, 4, 1, 0, I32({11})},
                    })),
    });
    LOAD_SAVE_FREE(*s, data);
    // Still the names from the valid scene, so an index that is out of range was not redirected to
    // record 0.
    EXPECT_TRUE(S_EQ(s->MATERIAL[0].NAME, "mat"));
    EXPECT_TRUE(S_EQ(s->OBJ[0].NAME, "obj"));
    // The all-zero vertices were addressed to object 7 and must not disturb object 0.
    EXPECT_FALSE(s->OBJ[0].BROKEN);
    // Stays at zero because the value 2.0 came with type code 200, which has no entry to say how
    // to store it.
    EXPECT_EQ(float(s->CAMFOV), 0.0f);
    EXPECT_EQ(int32_t(s->FRAMES), 11) << "the chunk after the dropped ones is read";
    for (const _KRV_LIGHT& l : s->LIGHT) EXPECT_EQ(V(l.NAME.len), 0);
    SCENE_FREE(*s);
}

// The field decides how many bytes are stored. A longer body is cut to the field's size; one too
// short for the whole value stores nothing, so the field keeps what it had.
TEST_F(SceneFiles, BodiesLongerOrShorterThanTheirField) {
    SceneBox s;
    bytes data = SMALL_SCENE(1, 2,
                             CHUNKS({
                                 {13, 45, 1, 0, bytes(40, 1)},          // bool: one byte, NAME behind it untouched
                                 {8, 3, 1, 0, bytes(300, 'A'), true},   // s255: 256 bytes
                                 {3, 4, 1, 0, {1, 2}},                  // value from two bytes: nothing
                                 {6, 49, 1, 0, F32({1, 2})},            // three values from two: nothing
                                 {1, 2, 1, 0, {}},                      // first byte of nothing
                                 {7, 98, 1, 0, F32({1, 2, 3, 4, 5, 6})},  // four values, the rest ignored
                             }));
    LOAD_SAVE_FREE(*s, data);
    const _KRV_OBJECT& o = s->OBJ[0];
    EXPECT_EQ(V(o.VISIBLE), 1);
    // The visibility chunk carries 40 bytes of 1 for a one-byte field. The name would be
    // overwritten if more than the first byte were copied.
    EXPECT_TRUE(S_EQ(o.NAME, "obj"));
    // The body is 300 letters with no length byte of its own, so the first letter lands in the
    // string's length and the length reads as 'A', which is 65.
    EXPECT_EQ(V(s->NAME.len), 'A');
    EXPECT_EQ(int32_t(s->FRAMES), 0);
    EXPECT_EQ(float(o.POS.X), 0.0f);
    // The empty body has no byte to give, so the 2 from the start of the file remains.
    EXPECT_EQ(V(s->MINORVERSION), 2);
    // The fourth of the six floats in the body; the fifth and sixth are left out.
    EXPECT_EQ(float(o.FOGCOLOR.A), 4.0f);
    EXPECT_EQ(int32_t(s->MAXPASS), 0);
    SCENE_FREE(*s);
}

// A packed body that cannot be unpacked into its stated size is skipped and the field keeps its
// earlier value. The packed size still tells where the next chunk starts, so loading goes on.
TEST_F(SceneFiles, DamagedStreamsAreDropped) {
    bytes bad = CHUNK({8, 3, 1, 0, STR("damaged"), true});
    // Byte 26 lies behind the 20-byte chunk header and the two-byte zlib header, so the flip
    // damages the compressed data and the chunk can still be found and measured.
    bad[26] ^= 0xFF;  // inside the stream
    bytes longer = CHUNK({8, 3, 1, 0, STR("longer"), true, 100});  // unpacks to more than SIZE
    SceneBox s;
    bytes data = JOIN({
        SMALL_SCENE(1, 2),
        bad,
        longer,
        CHUNKS({{6, 51, 3, 0, F32({0, 0, 0, 1, 0, 0, 0, 1, 0, 5, 5, 5}), true, 24}}),  // shorter than the stream
        CHUNKS({{6, 51, 4, 0, F32({0, 0, 0, 1, 0, 0, 0, 1, 0}), true, 48}}),  // longer: keeps what it unpacks to
        CHUNKS({{3, 4, 1, 0, I32({1}), true, -4}}),  // no length to unpack to
        CHUNKS({{3, 9, 1, 0, F32({3.0f})}}),
    });
    LOAD_SAVE_FREE(*s, data);
    // Neither the flipped stream nor the one that outgrows its stated 100 bytes may replace the
    // first name.
    EXPECT_TRUE(S_EQ(s->NAME, "small"));
    EXPECT_EQ(int32_t(s->FRAMES), 0);
    // Comes from the last chunk of the file, which shows that the damaged ones before it were
    // stepped over.
    EXPECT_EQ(float(s->CAMFAR), 3.0f);
    // Of the two extra vertex chunks, the one that unpacks to 48 bytes against a stated 24 is
    // dropped. The one that states 48 but unpacks to 36 is kept as three 12-byte vertices, just
    // what the object's count of 3 needs.
    EXPECT_FALSE(s->OBJ[0].BROKEN);
    EXPECT_EQ(float(s->OBJ[0].VERTEX[1].X), 1.0f);
    SCENE_FREE(*s);
}

// A negative length for the stored body leaves no way to find the next chunk, so reading ends
// there. This differs from a packed body with a negative unpacked size, whose positive packed size
// still leads on to the next chunk.
TEST_F(SceneFiles, NegativeLengthsEndTheChunkLoop) {
    struct Case {
        const char* what;
        CHUNK_SPEC chunk;
    } cases[] = {
        {"negative raw size", {3, 4, 1, 0, {}, false, -4}},
        {"negative packed size", {3, 4, 1, 0, I32({1}), false, 4, -8}},
    };
    for (const Case& c : cases) {
        SceneBox s;
        LOAD_SAVE_FREE(*s, JOIN({SMALL_SCENE(1, 2), CHUNK(c.chunk), CHUNKS({{3, 4, 1, 0, I32({6})}})}));
        // Neither the chunk with the bad length nor the one behind it, which holds 6, may set the
        // frame count.
        EXPECT_EQ(int32_t(s->FRAMES), 0) << c.what;
        EXPECT_FALSE(s->OBJ[0].BROKEN) << c.what;
        // No chunk in the file carries this 1000, so the load sets it itself, and must do so even
        // when the chunk loop ends early.
        EXPECT_EQ(float(s->INFINITY_), 1000.0f) << c.what;
        SCENE_FREE(*s);
    }
}

// Counts too large for any block end the load instead (test_scene_large).
TEST_F(SceneFiles, NegativeRecordCountsGiveNoRecords) {
    SceneBox s;
    // The second counts come after the valid ones, so the single material and object already
    // loaded have to give way to empty blocks: count 0 and a null pointer, not the negative
    // number.
    bytes data = SMALL_SCENE(1, 2, CHUNKS({{3, 5, 1, 0, I32({INT32_MIN})}, {3, 6, 1, 0, I32({-3})}}));
    LOAD_SAVE_FREE(*s, data);
    EXPECT_EQ(int32_t(s->MATERIALS), 0);
    EXPECT_EQ(V(s->MATERIAL), nullptr);
    EXPECT_EQ(int32_t(s->OBJECTS), 0);
    EXPECT_EQ(V(s->OBJ), nullptr);
    SCENE_FREE(*s);

    SceneBox t;
    // Only the material count is repeated, so the object survives with material 0, which is now
    // outside an empty list.
    LOAD_SAVE_FREE(*t, SMALL_SCENE(1, 2, CHUNKS({{3, 5, 1, 0, I32({0})}})));
    EXPECT_TRUE(t->OBJ[0].BROKEN) << "its material went with the new, empty block";
    SCENE_FREE(*t);
}

// The chunk claims 100000000 vertices of 12 bytes, hence the size 1200000000, but the file ends
// right behind its header. The load has to end the program with exit code 100 instead of carrying
// on with a partly filled block.
TEST_F(SceneFiles, BodyBeyondTheFileIsAShortRead) {
    bytes data = JOIN({SMALL_SCENE(1, 2), CHUNKS({{6, 51, 100000000, 0, {}, false, 1200000000}})});
    std::string path = TEMP_FILE("beyond.krv");
    WRITE_FILE(path, data);
    // The exit happens in a child process, so the test itself survives and there is no scene to
    // free. The child's stdout is pointed at stderr first, because the expected text is matched
    // against stderr only.
    EXPECT_EXIT((REDIRECT_STDOUT_TO_STDERR(), SCENE_LOAD(*SceneBox(), S(path))), testing::ExitedWithCode(100),
                "Runtime error 100");
}

TEST_F(SceneFiles, OldFileWithoutOriginalFaces) {
    SceneBox s;
    bytes data = SMALL_SCENE(1, 1);
    // Cuts the original faces off by building the same chunk again to learn its length. This holds
    // only while that chunk is the last one in SMALL_SCENE and is packed in the same way there.
    data.resize(data.size() - CHUNK({9, 99, 1, 0, I32({0, 1, 2}), true}).size());  // its last chunk
    LOAD_SAVE_FREE(*s, data);
    ASSERT_FALSE(s->OBJ[0].BROKEN);
    ASSERT_NE(V(s->OBJ[0].NEIGHBOUR), nullptr);
    // Without original faces there is nothing to compute neighbours from, so the edge counts as
    // open and the object is still drawn.
    EXPECT_EQ(V(s->OBJ[0].NEIGHBOUR[0].A), -1);
    SCENE_FREE(*s);
}

// A version 1.MINOR scene whose object has two faces on four vertices, then EXTRA.
static bytes TWO_FACE_SCENE(uint8_t minor, const bytes& extra) {
    // These chunks replace the one-face geometry of SMALL_SCENE, and EXTRA comes last so that it
    // can replace these in turn. Counts and blocks must change together here, or the object would
    // be broken before the case adds its own damage.
    return SMALL_SCENE(1, minor,
                       JOIN({CHUNKS({{3, 34, 1, 0, I32({4})},
                                     {3, 35, 1, 0, I32({2})},
                                     {6, 51, 4, 0, F32({0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0}), true},
                                     {9, 52, 2, 0, I32({0, 1, 2, 2, 1, 3}), true},
                                     {9, 99, 2, 0, I32({0, 1, 2, 2, 1, 3}), true}}),
                             extra}));
}
// One row per face, one entry per edge, -1 for an edge without a neighbour. The faces (0, 1, 2)
// and (2, 1, 3) share the edge between vertices 1 and 2: it is the second edge of face 0, which
// therefore names face 1, and the first edge of face 1, which names face 0.
static const std::vector<int32_t> COMPUTED = {-1, 1, -1, 0, -1, -1};  // of the two faces above
static const std::vector<int32_t> OPEN = {-1, -1, -1, -1, -1, -1};

// The one chunk of ID for object 0 in a saved file, as COUNT then its unpacked 32-bit values.
static std::vector<int32_t> SAVED_ARRAY(const bytes& file, uint8_t id) {
    // COUNT goes in front of the values so that one comparison covers both. A chunk with count 0
    // must still be present in the file: the result is then {0}, while a missing or doubled chunk
    // fails the check on the number found.
    std::vector<int32_t> out;
    int found = 0;
    for (const FILE_CHUNK& c : WALK(file)) {
        if (c.id != id || c.index != 0) continue;
        found++;
        out.push_back(c.count);
        const bytes body = CHUNK_BODY(file, c);
        for (size_t at = 0; at + 4 <= body.size(); at += 4) out.push_back(GET32(body, at));
    }
    EXPECT_EQ(found, 1) << "chunk " << int(id);
    return out;
}
// The neighbours a drawn object of two faces is drawn with, row after row.
static std::vector<int32_t> DRAWN_NEIGHBOURS(const _KRV_OBJECT& o) {
    std::vector<int32_t> rows;
    // An empty list makes the caller's comparison fail instead of reading through null. Otherwise
    // the block must hold two rows, since the loop does not look at the object's own face count.
    if (!o.NEIGHBOUR) return rows;
    for (int f = 0; f < 2; f++) rows.insert(rows.end(), {o.NEIGHBOUR[f].A, o.NEIGHBOUR[f].B, o.NEIGHBOUR[f].C});
    return rows;
}
// Puts an expected block into the form SAVED_ARRAY returns. VALUES is a copy, so passing COMPUTED
// leaves the shared list unchanged.
static std::vector<int32_t> WITH_COUNT(int32_t count, std::vector<int32_t> values) {
    values.insert(values.begin(), count);
    return values;
}

// Original faces or stored neighbours that do not fit are not used to draw (the object
// gets "no neighbour" on every edge) but are saved as the file held them; an old file's
// neighbours are saved as drawn. Either way the saved file draws what the first load drew.
TEST_F(SceneFiles, ConnectivityThatDoesNotFitIsSavedAsHeld) {
    // The single original face is too short for an object of two faces. Its 5, 6, 7 match no other
    // row in these cases, so they can be recognised in the saved file.
    const bytes two_orig = I32({0, 1, 2, 2, 1, 3}), one_orig = I32({5, 6, 7});
    struct Case {
        const char* what;
        uint8_t minor;
        bytes extra;
        // The drawn rows have no count in front, while the two saved lists start with theirs. They
        // differ when the stored rows do not fit: with faces 0 and 1, an entry of 2 is out of
        // range, so the object is drawn with -1 on all edges but the file keeps the 2.
        std::vector<int32_t> drawn, saved_neighbours, saved_orig;
    } cases[] = {
        {"neighbour past the faces", 2, CHUNKS({{9, 86, 2, 0, I32({-1, 2, -1, 0, -1, -1})}}), OPEN,
         WITH_COUNT(2, {-1, 2, -1, 0, -1, -1}), WITH_COUNT(2, {0, 1, 2, 2, 1, 3})},
        {"neighbour below -1", 2, CHUNKS({{9, 86, 2, 0, I32({-2, 1, -1, 0, -1, -1}), true}}), OPEN,
         WITH_COUNT(2, {-2, 1, -1, 0, -1, -1}), WITH_COUNT(2, {0, 1, 2, 2, 1, 3})},
        {"neighbour block short", 2, CHUNKS({{9, 86, 1, 0, I32({-1, 1, -1})}}), OPEN, WITH_COUNT(1, {-1, 1, -1}),
         WITH_COUNT(2, {0, 1, 2, 2, 1, 3})},
        {"no neighbour block", 2, {}, OPEN, WITH_COUNT(0, {}), WITH_COUNT(2, {0, 1, 2, 2, 1, 3})},
        {"neighbours that fit", 2, CHUNKS({{9, 86, 2, 0, I32({-1, 1, -1, 0, -1, -1})}}), COMPUTED,
         WITH_COUNT(2, COMPUTED), WITH_COUNT(2, {0, 1, 2, 2, 1, 3})},
        {"original faces short", 2, CHUNKS({{9, 99, 1, 0, one_orig}, {9, 86, 2, 0, I32({-1, 1, -1, 0, -1, -1})}}),
         COMPUTED, WITH_COUNT(2, COMPUTED), WITH_COUNT(1, {5, 6, 7})},
        // An old file's neighbours are computed; without the faces to compute them
        // from there are none, whatever rows the file held: a version 1.2 file would
        // take those rows as its own.
        {"old file", 1, CHUNKS({{9, 86, 2, 0, I32({7, 7, 7, 7, 7, 7})}}), COMPUTED, WITH_COUNT(2, COMPUTED),
         WITH_COUNT(2, {0, 1, 2, 2, 1, 3})},
        {"old file, original faces short", 1,
         CHUNKS({{9, 99, 1, 0, one_orig, true}, {9, 86, 2, 0, I32({-1, 1, -1, 0, -1, -1})}}), OPEN,
         WITH_COUNT(0, {}), WITH_COUNT(1, {5, 6, 7})},
        {"old file, original faces short, rows that would fit", 1,
         CHUNKS({{9, 99, 1, 0, I32({0, 1, 2})}, {9, 86, 2, 0, I32({1, 1, 1, 0, 0, 0}), true}}), OPEN,
         WITH_COUNT(0, {}), WITH_COUNT(1, {0, 1, 2})},
        {"old file without original faces", 1, CHUNKS({{9, 99, 0, 0, {}}}), OPEN, WITH_COUNT(0, {}),
         WITH_COUNT(0, {})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SceneBox s;
        // Loaded and saved step by step instead of through LOAD_SAVE_FREE, because the saved file
        // has to be read before and after the second load.
        LOAD_BYTES(*s, "connectivity.krv", TWO_FACE_SCENE(c.minor, c.extra));
        const _KRV_OBJECT& o = s->OBJ[0];
        ASSERT_FALSE(o.BROKEN);
        ASSERT_NE(V(o.NEIGHBOUR), nullptr);
        EXPECT_EQ(DRAWN_NEIGHBOURS(o), c.drawn);
        const std::string saved = TEMP_FILE("connectivity-saved.krv");
        SCENE_SAVE(*s, S(saved));
        EXPECT_EQ(SAVED_ARRAY(READ_FILE(saved), 86), c.saved_neighbours);
        EXPECT_EQ(SAVED_ARRAY(READ_FILE(saved), 99), c.saved_orig);
        SceneBox back;
        SCENE_LOAD(*back, S(saved));
        ASSERT_FALSE(back->OBJ[0].BROKEN);
        // Rows that did not fit were saved unchanged and are turned down again here. Rows computed
        // for an old file now come from the file itself and have to give the same drawing.
        EXPECT_EQ(DRAWN_NEIGHBOURS(back->OBJ[0]), c.drawn) << "after a save and a load";
        SCENE_FREE(*back);
        SCENE_FREE(*s);
    }
}

// An old file's object that is never drawn still gets its neighbours computed from its
// original faces, and keeps them in a save; without the faces it has none.
TEST_F(SceneFiles, OldObjectsThatAreNotDrawnGetTheirNeighbours) {
    // The face index case uses vertex 4 of four vertices in the drawn faces only. The original
    // faces are intact, so the neighbours can still be computed from them.
    struct Case {
        const char* what;
        bytes extra;
        std::vector<int32_t> saved_neighbours;
    } cases[] = {
        {"material past the materials", CHUNKS({{3, 36, 1, 0, I32({1})}}), WITH_COUNT(2, COMPUTED)},
        {"with stale neighbours", CHUNKS({{3, 36, 1, 0, I32({-1})}, {9, 86, 2, 0, I32({1, 1, 1, 1, 1, 1}), true}}),
         WITH_COUNT(2, COMPUTED)},
        {"face index past the vertices", CHUNKS({{9, 52, 2, 0, I32({0, 1, 2, 2, 1, 4})}}), WITH_COUNT(2, COMPUTED)},
        {"original faces short", CHUNKS({{3, 36, 1, 0, I32({1})}, {9, 99, 1, 0, I32({0, 1, 2})},
                                         {9, 86, 1, 0, I32({1, 1, 1})}}),
         WITH_COUNT(0, {})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SceneBox s;
        LOAD_BYTES(*s, "old-unused.krv", TWO_FACE_SCENE(1, c.extra));
        // Confirms that the case really is an object that is not drawn; otherwise the checks below
        // would repeat the previous test.
        ASSERT_TRUE(s->OBJ[0].BROKEN);
        const std::string first = TEMP_FILE("old-unused-1.krv"), second = TEMP_FILE("old-unused-2.krv");
        SCENE_SAVE(*s, S(first));
        EXPECT_EQ(SAVED_ARRAY(READ_FILE(first), 86), c.saved_neighbours);
        // Saved as version 1.2, the neighbours are read, never computed again.
        SceneBox back;
        SCENE_LOAD(*back, S(first));
        SCENE_SAVE(*back, S(second));
        // Equal rows in the second save show that the first one stored them in a form that is
        // taken over as it stands.
        EXPECT_EQ(SAVED_ARRAY(READ_FILE(second), 86), c.saved_neighbours);
        SCENE_FREE(*back);
        SCENE_FREE(*s);
    }
}

// Load a file, save it, load that and save again: the two saves are the same bytes,
// whatever the file held.
TEST_F(SceneFiles, ReSavingChangesNothing) {
    // The loaded file itself is not compared, since the first load may lower key counts or compute
    // neighbours. From the first save on, nothing may change any more.
    struct Case {
        const char* what;
        uint8_t minor;
        bytes extra;
    } cases[] = {
        {"as written", 2, {}},
        {"position keys beyond the block", 2, CHUNKS({{3, 37, 1, 0, I32({3})}, {10, 56, 2, 0, KEYS2, true}})},
        {"position keys without a block", 2, CHUNKS({{3, 37, 1, 0, I32({1})}})},
        {"short position track of an object not drawn", 2,
         CHUNKS({{3, 36, 1, 0, I32({4})}, {3, 37, 1, 0, I32({5})}, {10, 56, 2, 0, KEYS2}})},
        {"short rotation and scale tracks", 2,
         CHUNKS({{3, 38, 1, 0, I32({2})}, {3, 39, 1, 0, I32({9})}, {10, 58, 1, 0, I32({0, 1, 1, 1})}})},
        {"vertex block short", 2, CHUNKS({{6, 51, 2, 0, F32({0, 0, 0, 1, 0, 0}), true}})},
        {"negative strip length", 2, CHUNKS({{3, 40, 1, 0, I32({-1})}, {2, 50, 3, 0, WORDS({0, 1, 2})}})},
        {"neighbour past the faces", 2, CHUNKS({{9, 86, 2, 0, I32({-1, 2, -1, 0, -1, -1})}})},
        {"original faces short", 2, CHUNKS({{9, 99, 1, 0, I32({0, 1, 2})}})},
        {"old file", 1, {}},
        {"old file, object not drawn", 1, CHUNKS({{3, 36, 1, 0, I32({1})}})},
        {"old file, original faces short", 1, CHUNKS({{9, 99, 1, 0, I32({0, 1, 2})}})},
        {"old file, original faces short, stale neighbours", 1,
         CHUNKS({{9, 99, 1, 0, I32({0, 1, 2})}, {9, 86, 2, 0, I32({1, 1, 1, 0, 0, 0})}})},
        {"old file, object not drawn, stale neighbours", 1,
         CHUNKS({{3, 36, 1, 0, I32({1})}, {9, 99, 1, 0, I32({0, 1, 2})}, {9, 86, 2, 0, I32({1, 1, 1, 0, 0, 0})}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string first = TEMP_FILE("resave-1.krv"), second = TEMP_FILE("resave-2.krv");
        SceneBox s, again;
        LOAD_BYTES(*s, "resave.krv", TWO_FACE_SCENE(c.minor, c.extra));
        SCENE_SAVE(*s, S(first));
        SCENE_LOAD(*again, S(first));
        // Saving must neither repair a broken object nor break a good one.
        EXPECT_EQ(V(again->OBJ[0].BROKEN), V(s->OBJ[0].BROKEN));
        SCENE_SAVE(*again, S(second));
        // Compares whole files, so a changed count, a different order of chunks or an array left
        // out would show as well.
        EXPECT_TRUE(READ_FILE(first) == READ_FILE(second)) << "the second save differs from the first";
        SCENE_FREE(*again);
        SCENE_FREE(*s);
    }
}

// One material and one object of three vertices, a face and a strip, with every
// per-vertex array and all three tracks.
static void FULL_OBJECT_SCENE(_KRV_SCENE& s) {
    s.NAME = S("partly broken");
    s.MATERIALS = 1;
    // Blocks come from BLOCK_OF, which takes them from the platform allocator, as SCENE_FREE has
    // to release them later. The one record is zeroed, and so is the object's below, which leaves
    // its material at 0, the only valid index.
    s.MATERIAL = BLOCK_OF(std::vector<_KRV_MATERIAL>(1));
    s.OBJECTS = 1;
    s.OBJ = BLOCK_OF(std::vector<_KRV_OBJECT>(1));
    _KRV_OBJECT& o = s.OBJ[0];
    o.NAME = S("obj");
    o.VISIBLE = 1;
    // With these flags set the object needs normals, texture coordinates and colours for all three
    // vertices; leaving one array out would break it for a reason other than the case's own.
    o.NORMALS = o.TEXTURE = o.COLOR = 1;
    o.VERTICES = 3;
    o.FACES = 1;
    o.STRIPLENGTH = 3;
    o.POSKEYS = 2;
    o.ROTKEYS = o.SCALEKEYS = 1;
    o.VERTEX = BLOCK_OF(std::vector<_KRV_VECTOR>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    o.VERTEXNORMAL = BLOCK_OF(std::vector<_KRV_VECTOR>{{0, 0, 1}, {0, 0.5f, 1}, {0, 0, -1}});
    o.CVERTEX = BLOCK_OF(std::vector<_KRV_RGB>{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}});
    o.TEXCOORD = BLOCK_OF(std::vector<_KRV_TEXTCOORD>{{0, 0}, {1, 0}, {0.25f, 1}});
    o.FACE = BLOCK_OF(std::vector<_KRV_FACE>{{0, 1, 2}});
    // Differs from FACE on purpose and points past the three vertices: a save that wrote one face
    // list in place of the other would be noticed, and these indices alone do not count as damage.
    o.ORIG_FACE = BLOCK_OF(std::vector<_KRV_FACE>{{7, 8, 9}});
    o.NEIGHBOUR = BLOCK_OF(std::vector<_KRV_FACE>{{-1, -1, -1}});
    o.STRIP = BLOCK_OF(std::vector<uint16_t>{2, 1, 0});
    o.POSITION = BLOCK_OF(std::vector<_KRV_KEYVECTOR>{{0, 1, 2, 3}, {10, 4, 5, 6}});
    o.ROTATE = BLOCK_OF(std::vector<_KRV_KEYQUAT>{{0, 0, 0, 0, 1}});
    o.SCALE = BLOCK_OF(std::vector<_KRV_KEYVECTOR>{{0, 1, 1, 1}});
}

// An object that is never drawn because an index leaves its arrays still has complete
// arrays: saving the loaded scene writes every one of them as the file held it.
TEST_F(SceneFiles, PartlyBrokenObjectsKeepTheirArraysOnSave) {
    struct Case {
        const char* what;
        // Applied to the scene in memory before its first save, so the file has complete arrays of
        // the right length and just one index out of range.
        void (*damage)(_KRV_OBJECT&);
    } cases[] = {
        {"material past the materials", [](_KRV_OBJECT& o) { o.MATERIAL = 1; }},
        {"negative material", [](_KRV_OBJECT& o) { o.MATERIAL = -1; }},
        {"face index past the vertices", [](_KRV_OBJECT& o) { o.FACE[0].C = 3; }},
        {"strip index past the vertices", [](_KRV_OBJECT& o) { o.STRIP[1] = 3; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string first = TEMP_FILE("partly.krv"), again = TEMP_FILE("partly-again.krv");
        SceneBox src;
        FULL_OBJECT_SCENE(*src);
        c.damage(src->OBJ[0]);
        SCENE_SAVE(*src, S(first));

        SceneBox s;
        SCENE_LOAD(*s, S(first));
        ASSERT_TRUE(s->OBJ[0].BROKEN);
        // The GL recorder has to be in place before OBJECT_RENDER runs, since the next check looks
        // for draw calls in its record.
        GLREC_BIND();
        OBJECT_RENDER(*s, 0, 0);
        EXPECT_TRUE(GLREC.named("glDrawElements").empty()) << "still never drawn";
        SCENE_SAVE(*s, S(again));
        // Compares unpacked contents, so the two files may pack the same array differently.
        SAME_ARRAY_CHUNKS(READ_FILE(first), READ_FILE(again));

        SceneBox back;
        SCENE_LOAD(*back, S(again));
        EXPECT_TRUE(back->OBJ[0].BROKEN);
        // The sizes are three vertices of 12 bytes and one face of three 32-bit indices. The
        // source scene still carries its damage, so an altered index such as FACE[0].C = 3 must
        // come back as 3. It can be freed only after these comparisons.
        EXPECT_EQ(0, memcmp(back->OBJ[0].VERTEX, src->OBJ[0].VERTEX, 36));
        EXPECT_EQ(0, memcmp(back->OBJ[0].FACE, src->OBJ[0].FACE, 12));
        SCENE_FREE(*back);
        SCENE_FREE(*s);
        SCENE_FREE(*src);
    }
}

// The geometry dump writes each of its two lists whenever the block it reads holds
// its count, whatever else of the object does not fit.
TEST_F(SceneFiles, GeometryDumpOfPartlyBrokenObjects) {
    struct Case {
        const char* what;
        bytes extra;
        // Which list has lines below its heading. The two are independent: two vertices for a
        // count of 3 empty the vertex list but leave the face line, and one face for a count of 2
        // does the opposite.
        bool vertex_lines, face_lines;
    } cases[] = {
        {"as written", {}, true, true},
        {"material past the materials", CHUNKS({{3, 36, 1, 0, I32({1})}}), true, true},
        {"face index past the vertices", CHUNKS({{9, 52, 1, 0, I32({0, 1, 3}), true}}), true, true},
        {"normals flag without normals", CHUNKS({{13, 44, 1, 0, {1}}}), true, true},
        {"texture flag without coordinates", CHUNKS({{13, 42, 1, 0, {1}}}), true, true},
        {"negative strip length", CHUNKS({{3, 40, 1, 0, I32({-1})}}), true, true},
        {"vertex block short", CHUNKS({{6, 51, 2, 0, F32({0, 0, 0, 1, 0, 0}), true}}), false, true},
        {"face block short", CHUNKS({{3, 35, 1, 0, I32({2})}, {9, 99, 2, 0, I32({0, 1, 2, 0, 1, 2})}}), true, false},
    };
    for (const Case& c : cases) {
        SceneBox s;
        LOAD_BYTES(*s, "dump.krv", SMALL_SCENE(1, 2, c.extra));
        // All cases but the first must be broken, so a list that is still written shows that the
        // dump does not go by that mark.
        ASSERT_EQ(V(s->OBJ[0].BROKEN), strcmp(c.what, "as written") != 0) << c.what;
        const std::string path = TEMP_FILE("dump");
        // The path is a stem: the vertex list goes to the name with "v" added and the face list to
        // the one with "f".
        CFG_DUMPGEOMETRY(*s, S(path));
        const bytes v = READ_FILE(path + "v"), f = READ_FILE(path + "f");
        const std::string vertices = c.vertex_lines ? "obj\n \n0 0.0000 0.0000 0.0000\n1 1.0000 0.0000 0.0000\n"
                                                      "2 0.0000 1.0000 0.0000\n"
                                                    : "obj\n \n";
        // The last index is taken from the loaded face, as one case changes it from 2 to 3; the
        // dump has to print it although no vertex 3 exists. A list whose block is too short still
        // gets the object's name and the line with a single space.
        const std::string face = S_STR(s->OBJ[0].NAME) + "\n \n" +
                                 (c.face_lines ? "0 0 1 " + std::to_string(s->OBJ[0].FACE[0].C) + "\n" : "");
        EXPECT_EQ(std::string(v.begin(), v.end()), vertices) << c.what;
        EXPECT_EQ(std::string(f.begin(), f.end()), face) << c.what;
        SCENE_FREE(*s);
    }
}

// Shared helpers of the scene-file tests: temporary files, hand-built chunks and scenes.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "korvlib/krvformat.h"
#include "korvlib/krvscene.h"
#include "korvlib/platform.h"
#include "tests/support/chunks.h"

// A copy of a value: packed record fields cannot bind to the references the checks take.
template <typename T>
T V(T value) {
    return value;
}

inline std::string TEMP_DIR() {
    static std::string dir = [] {
        char path[] = "/tmp/korvsceneXXXXXX";
        return std::string(mkdtemp(path));
    }();
    return dir;
}
inline std::string TEMP_FILE(const std::string& name) { return TEMP_DIR() + "/" + name; }

inline void WRITE_FILE(const std::string& path, const bytes& data) {
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    if (!data.empty()) fwrite(data.data(), 1, data.size(), f);
    fclose(f);
}
inline bytes READ_FILE(const std::string& path) {
    bytes data;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return data;
    int c;
    while ((c = fgetc(f)) != EOF) data.push_back((uint8_t)c);
    fclose(f);
    return data;
}

// The chunks of a file in order: id, type, count, size, packed size, index, offset.
struct FILE_CHUNK {
    uint8_t id, type;
    int32_t count, size, packedsize, index;
    size_t offset;
};
inline int32_t GET32(const bytes& b, size_t at) {
    return (int32_t)((uint32_t)b[at] | (uint32_t)b[at + 1] << 8 | (uint32_t)b[at + 2] << 16 | (uint32_t)b[at + 3] << 24);
}
inline std::vector<FILE_CHUNK> WALK(const bytes& f) {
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

// A chunk's body as the reader sees it: unpacked when the file holds it packed.
inline bytes CHUNK_BODY(const bytes& f, const FILE_CHUNK& c) {
    const uint8_t* at = f.data() + c.offset + 20;
    if (!c.packedsize) return bytes(at, at + c.size);
    bytes out((size_t)c.size);
    uLongf len = (uLongf)c.size;
    EXPECT_EQ(uncompress(out.data(), &len, at, (uLong)c.packedsize), Z_OK) << "chunk " << int(c.id);
    out.resize(len);
    return out;
}

inline bool ARRAY_CHUNK(uint8_t id) { return (id >= 50 && id <= 58) || id == 86 || id == 99 || id == 70 || id == 71 || id == 79; }

// Every array chunk of file A is in file B in the same order, with the same index,
// COUNT and unpacked bytes.
inline void SAME_ARRAY_CHUNKS(const bytes& a, const bytes& b) {
    std::vector<FILE_CHUNK> ca, cb;
    for (const FILE_CHUNK& c : WALK(a))
        if (ARRAY_CHUNK(c.id)) ca.push_back(c);
    for (const FILE_CHUNK& c : WALK(b))
        if (ARRAY_CHUNK(c.id)) cb.push_back(c);
    ASSERT_EQ(ca.size(), cb.size()) << "array chunks";
    for (size_t i = 0; i < ca.size(); i++) {
        const std::string what = "chunk " + std::to_string(ca[i].id) + " of record " + std::to_string(ca[i].index);
        ASSERT_EQ(int(cb[i].id), int(ca[i].id)) << what;
        ASSERT_EQ(cb[i].index, ca[i].index) << what;
        ASSERT_EQ(cb[i].count, ca[i].count) << what;
        ASSERT_TRUE(CHUNK_BODY(b, cb[i]) == CHUNK_BODY(a, ca[i])) << what << ": bytes differ";
    }
}

// A zeroed scene record on the heap, as the program's static records start.
struct SceneBox {
    std::unique_ptr<_KRV_SCENE> p{new _KRV_SCENE()};
    _KRV_SCENE& operator*() { return *p; }
    _KRV_SCENE* operator->() { return p.get(); }
};

inline void LOAD_BYTES(_KRV_SCENE& scene, const std::string& name, const bytes& data) {
    std::string path = TEMP_FILE(name);
    WRITE_FILE(path, data);
    SCENE_LOAD(scene, S(path));
}

// Messages sent to the platform sink during a test.
inline std::vector<std::string>& MESSAGES() {
    static std::vector<std::string> m;
    return m;
}
inline void COLLECT_MESSAGE(const s255& msg) { MESSAGES().push_back(S_STR(msg)); }

template <typename T>
T* BLOCK_OF(const std::vector<T>& items) {
    T* p = (T*)PLATFORM_GETMEM((int32_t)(items.size() * sizeof(T)), S("test block"));
    if (!items.empty()) memcpy(p, items.data(), items.size() * sizeof(T));
    return p;
}

class SceneFiles : public testing::Test {
protected:
    void SetUp() override {
        _KRV_FORMAT_init();
        SCENE_UNIT_INIT();
        MESSAGES().clear();
        PLATFORM_MESSAGE_HOOK = COLLECT_MESSAGE;
    }
    void TearDown() override { PLATFORM_MESSAGE_HOOK = nullptr; }
};

inline void REDIRECT_STDOUT_TO_STDERR() { dup2(2, 1); }
inline void MESSAGES_TO_STDERR(const s255& msg) { fprintf(stderr, "%s\n", S_STR(msg).c_str()); }

// Chunks of a small valid version 1.2 scene: one material, one object of a single
// face (0, 1, 2) on three vertices, no strip, no tracks. EXTRA follows the object's chunks.
inline bytes SMALL_SCENE(uint8_t major, uint8_t minor, const bytes& extra = {}) {
    return JOIN({CHUNKS({
                     {1, 1, 1, 0, {major}},
                     {1, 2, 1, 0, {minor}},
                     {8, 3, 1, 0, STR("small"), true},
                     {3, 5, 1, 0, I32({1})},
                     {3, 6, 1, 0, I32({1})},
                     {8, 12, 1, 0, STR("mat")},
                     {8, 33, 1, 0, STR("obj")},
                     {3, 34, 1, 0, I32({3})},
                     {3, 35, 1, 0, I32({1})},
                     {3, 36, 1, 0, I32({0})},
                     {6, 51, 3, 0, F32({0, 0, 0, 1, 0, 0, 0, 1, 0}), true},
                     {9, 52, 1, 0, I32({0, 1, 2}), true},
                     {9, 99, 1, 0, I32({0, 1, 2}), true},
                 }),
                 extra});
}

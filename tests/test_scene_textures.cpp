// Scene textures: the requests a scene makes of the texture manager, their order,
// the reserved framebuffer name, cut paths, and their release.
#include <sys/stat.h>

#include "korvlib/texture.h"
#include "support/glrec.h"
#include "test_scene_fixture.h"

static void RAW_FILE(const std::string& path, size_t size) { WRITE_FILE(path, bytes(size, 0x80)); }

// The 77 and 99 are marks: where one is still there after the load, the loader left that field
// alone.
static _KRV_MATERIAL MATERIAL(bool textured, const char* name, int32_t magtype, bool envmap, const char* env) {
    _KRV_MATERIAL m{};
    m.TEXTURED = textured;
    m.TEXTNAME = S(name);
    m.MAGTYPE = magtype;
    m.ENVMAP = envmap;
    m.ENVTEXTNAME = S(env);
    m.TEXTURE = m.ENVTEXTURE = 77;
    m.TEXTURETYPE = 99;
    return m;
}
static _KRV_OBJECT EMITTER(bool enabled, const char* name) {
    _KRV_OBJECT o{};
    o.PARTICLE.ENABLED = enabled;
    o.PARTICLE.TEXTURENAME = S(name);
    o.PARTICLE.TEXTURE = 77;
    return o;
}

// The recorder is bound before any texture is requested. Counting from 1 on an empty table makes
// each newly filled slot's reference its index plus one.
class SceneTextures : public SceneFiles {
protected:
    void SetUp() override {
        SceneFiles::SetUp();
        GLREC_BIND();
        GLREC.next_texture = 1;
        TX_INIT();
    }
};

TEST_F(SceneTextures, RequestOrderSharingAndRelease) {
    std::string dir = TEMP_FILE("tex");
    mkdir(dir.c_str(), 0755);
    RAW_FILE(dir + "/a.raw", 256 * 256 * 3);
    RAW_FILE(dir + "/rgba.raw", 256 * 256 * 4);
    // At 16 bytes these match neither image size, so they load with 0 bits. The lowercase
    // $framebuffer$.raw does not exist: that name must not reach TX_LOAD, which ends the program
    // on a missing file.
    for (const char* f : {"/env.raw", "/env2.raw", "/$FrameBuffer$.raw", "/p.raw"}) RAW_FILE(dir + f, 16);

    SceneBox s;
    s->MATERIALS = 7;
    s->MATERIAL = BLOCK_OF(std::vector<_KRV_MATERIAL>{
        MATERIAL(true, "a.jpg", 1, true, "env.jpg"),
        MATERIAL(false, "unused.jpg", 1, true, "env2.jpg"),
        MATERIAL(true, "$framebuffer$.jpg", 1, false, ""),
        MATERIAL(true, "$FrameBuffer$.jpg", 1, false, ""),
        MATERIAL(true, "a.jpg", 1, false, ""),
        MATERIAL(true, "a.jpg", 3, false, ""),
        MATERIAL(true, "rgba.jpg", 0, false, ""),
    });
    s->MATERIAL[2].TEXTURETYPE = 24;
    s->OBJECTS = 3;
    s->OBJ = BLOCK_OF(std::vector<_KRV_OBJECT>{EMITTER(true, "p.jpg"), EMITTER(true, ""), EMITTER(false, "p.jpg")});

    SCENE_TEXTURES_LOAD(*s, S(dir));
    // Eight requests fill seven slots: material 4 repeats a.jpg with type 1 and joins slot 0,
    // while material 5 asks for type 3 and gets its own. The environment maps ask for type 3
    // although their materials carry type 1.
    const std::vector<std::pair<std::string, int32_t>> requests = {
        {"/a.jpg", 1}, {"/env.jpg", 3}, {"/env2.jpg", 3}, {"/$FrameBuffer$.jpg", 1},
        {"/a.jpg", 3}, {"/rgba.jpg", 0}, {"/p.jpg", 3},
    };
    for (size_t i = 0; i < requests.size(); i++) {
        EXPECT_EQ(S_STR(TX_TABLE[i].name), dir + requests[i].first) << "slot " << i;
        EXPECT_EQ(V(TX_TABLE[i].txtype), requests[i].second) << "slot " << i;
        EXPECT_EQ(V(TX_TABLE[i].glref), (int32_t)i + 1) << "slot " << i;
    }
    EXPECT_TRUE(TX_TABLE[requests.size()].empty);
    EXPECT_EQ(V(TX_TABLE[0].reqs), 2) << "two materials share a.jpg with filter type 1";

    const _KRV_MATERIAL* m = s->MATERIAL;
    // One row per material. Material 1 is untextured, so only its environment map changes;
    // material 2 has the reserved name and gets 0 without a request; material 3 differs from it
    // only in case and loads as a plain file.
    struct Expect {
        int32_t texture, envtexture;
        int textype;
    } expect[] = {{1, 2, 24}, {77, 3, 99}, {0, 77, 24}, {4, 77, 0}, {1, 77, 24}, {5, 77, 24}, {6, 77, 32}};
    for (int i = 0; i < 7; i++) {
        EXPECT_EQ(int32_t(m[i].TEXTURE), expect[i].texture) << "material " << i;
        EXPECT_EQ(int32_t(m[i].ENVTEXTURE), expect[i].envtexture) << "material " << i;
        EXPECT_EQ(V(m[i].TEXTURETYPE), expect[i].textype) << "material " << i;
    }
    EXPECT_EQ(int32_t(s->OBJ[0].PARTICLE.TEXTURE), 7);
    EXPECT_EQ(int32_t(s->OBJ[1].PARTICLE.TEXTURE), 77);
    EXPECT_EQ(int32_t(s->OBJ[2].PARTICLE.TEXTURE), 77);

    // Slot 0 counts two requests, so it empties only if both materials release it. m points into
    // the scene, so its records are read before SCENE_FREE.
    SCENE_TEXTURES_FREE(*s);
    for (size_t i = 0; i < requests.size(); i++) EXPECT_TRUE(TX_TABLE[i].empty) << "slot " << i;
    EXPECT_EQ(int32_t(m[0].TEXTURE), 1) << "the names stay in the records";
    SCENE_FREE(*s);
}

// With 200 or more characters of directory, a slash and a 64-character name, the path has at least
// 265, so the cut loses the extension. The last three of the remaining 255 characters are then
// replaced with "raw", which gives the file written here.
TEST_F(SceneTextures, PathsAreCutAfter255Characters) {
    std::string dir = TEMP_FILE(std::string(200, 'd'));
    mkdir(dir.c_str(), 0755);
    std::string name = std::string(60, 't') + ".jpg";
    std::string joined = (dir + "/" + name).substr(0, 255);
    RAW_FILE(joined.substr(0, 252) + "raw", 16);
    SceneBox s;
    s->MATERIALS = 1;
    s->MATERIAL = BLOCK_OF(std::vector<_KRV_MATERIAL>{MATERIAL(true, name.c_str(), 1, false, "")});
    SCENE_TEXTURES_LOAD(*s, S(dir));
    EXPECT_EQ(S_STR(TX_TABLE[0].name), joined);
    EXPECT_EQ(int32_t(s->MATERIAL[0].TEXTURE), 1);
    SCENE_FREE(*s);
}

// The recorder is not cleared after SetUp, so this also holds TX_INIT to making no GL call.
TEST_F(SceneTextures, EmptySceneRequestsNothing) {
    SceneBox s;
    SCENE_TEXTURES_LOAD(*s, S("data"));
    SCENE_TEXTURES_FREE(*s);
    EXPECT_TRUE(GLREC.calls.empty());
}

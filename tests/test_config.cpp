/*
 * Checks the text format of a scene's config from both sides: the output of CONFIG_WRITE is
 * compared line by line, and CONFIG_READ gets hand-written text whose effect on the scene is then
 * looked up. Both work on a ConfigScene, which owns the arrays its scene points into, and the text
 * passes through a file under /tmp. Expected line indices are sums of block sizes, so one line
 * more in a block shifts those after it. Input that ends the program runs in a child process,
 * judged by exit code and message.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "korvlib/krvconfig.h"

// A small scene held in vectors: materials and objects by name.
struct ConfigScene {
    // Holds bare pointers into the two vectors below, set once by the constructor. Resizing a
    // vector or copying a ConfigScene would leave them on the wrong storage, so change elements
    // here, not sizes.
    _KRV_SCENE scene{};
    std::vector<_KRV_MATERIAL> materials;
    std::vector<_KRV_OBJECT> objects;
    ConfigScene(std::vector<const char*> mats, std::vector<const char*> objs)
        : materials(mats.size()), objects(objs.size()) {
        for (size_t i = 0; i < mats.size(); i++) {
            materials[i].NAME = S(mats[i]);
            materials[i].TEXTURETYPE = 24;
        }
        for (size_t i = 0; i < objs.size(); i++) objects[i].NAME = S(objs[i]);
        scene.MATERIALS = (int32_t)materials.size();
        scene.MATERIAL = materials.data();
        scene.OBJECTS = (int32_t)objects.size();
        scene.OBJ = objects.data();
        // The lights are an array inside the scene, so even a scene without objects has these
        // eight, and keys such as light(l3) find them by name.
        for (int i = 0; i < 8; i++) scene.LIGHT[i].NAME = S("l" + std::to_string(i));
    }
};

// The process id keeps test runs side by side apart; within one process the same tag gives the
// same path again.
static std::string temp_path(const char* tag) { return std::string("/tmp/korvcfg_") + tag + "_" + std::to_string(getpid()); }

// A closing newline adds no empty last line, and a file that does not open gives an empty vector,
// so check the size before indexing.
static std::vector<std::string> read_lines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

static void apply_config(ConfigScene& cs, const std::string& text) {
    std::string path = temp_path("in");
    // The stream is a temporary, flushed and closed at the end of this statement, before
    // CONFIG_READ opens the file. Binary mode keeps the \r\n and lone \r endings some tests depend
    // on.
    std::ofstream(path, std::ios::binary) << text;
    CONFIG_READ(cs.scene, S(path));
    unlink(path.c_str());
}

TEST(ConfigWriter, EmptySceneHasHeaderAndEightLightBlocks) {
    ConfigScene cs({}, {});
    std::string path = temp_path("empty");
    CONFIG_WRITE(cs.scene, S(path));
    std::vector<std::string> lines = read_lines(path);
    // 65 lines: 15 of header (0 to 14), the object title at 15, the light title at 16, then six
    // per light, so light i starts at 17 + 6 * i.
    ASSERT_EQ(lines.size(), 15u + 1 + 1 + 8 * 6);
    EXPECT_EQ(lines[0], "# Korvane config file");
    EXPECT_EQ(lines[2], "camerafov=0.0000");
    EXPECT_EQ(lines[8], "#                  Texture min/mag filters:");
    EXPECT_EQ(lines[13], "# Blend     : 0 -NO  ; 1 -ONE/ONE ; 2 -ALPHA ; 3 -1-ALPHA");
    EXPECT_EQ(lines[15], "# Object Info");
    EXPECT_EQ(lines[16], "# Light Info");
    EXPECT_EQ(lines[17], "light(l0).enabled=0");
    EXPECT_EQ(lines[18], "light(l0).pos=0.0000,0.0000,0.0000");
    unlink(path.c_str());
}

TEST(ConfigWriter, MaterialAndObjectBlocks) {
    ConfigScene cs({"wood", "glass"}, {"box", std::string(260, 'n').c_str()});
    cs.materials[0].AMBIENT = {0.2f, 0.2f, 0.2f};
    cs.materials[0].SHINE = -3;
    cs.materials[1].TRANSPARENCY = -0.5f;
    cs.materials[1].TEXTNAME = S("glass.jpg");
    cs.objects[0].MATERIAL = 0;
    cs.objects[1].MATERIAL = 1;
    cs.materials[1].TEXTURETYPE = 32;  // the object of this material gets passno 2
    std::string path = temp_path("blocks");
    CONFIG_WRITE(cs.scene, S(path));
    std::vector<std::string> lines = read_lines(path);
    // Material wood: 18 settings, ").blend=0", "#".
    EXPECT_EQ(lines[15], "material(wood).texturename=");
    EXPECT_EQ(lines[20], "material(wood).ambient=0.2000,0.2000,0.2000");
    EXPECT_EQ(lines[23], "material(wood).shine=-3");
    EXPECT_EQ(lines[33], "material(wood).blend=0");
    EXPECT_EQ(lines[34], "#");
    EXPECT_EQ(lines[35], "material(glass).texturename=glass.jpg");
    EXPECT_EQ(lines[53], "material(glass).blend=2");
    EXPECT_EQ(lines[55], "# Object Info");
    EXPECT_EQ(lines[56], "object(box).material=0");
    EXPECT_EQ(lines[69], "object(box).size=0.0000");
    EXPECT_EQ(lines[70], "object(box).passno=0");
    EXPECT_EQ(lines[71], "#standard texture :");
    EXPECT_EQ(lines[72], "object(box).backfacecull=0");
    // The long name is cut with its key at 255 characters, then the value follows.
    std::string cut = ("object(" + std::string(260, 'n')).substr(0, 255);
    // "object(" is 7 characters, which leaves room for 248 of the 260 n's; ").material=" is lost,
    // but the value is added after the cut. The passno line carries its value inside the cut text
    // and so loses it too.
    EXPECT_EQ(lines[74], cut + "1");
    EXPECT_EQ(lines[74 + 14], cut);                         // ").passno=2" cut away entirely
    EXPECT_EQ(lines[74 + 15], "#alpha channel texture :glass.jpg");
    unlink(path.c_str());

    // A transparency below zero gets no suggestion: 19 lines for the material.
    cs.materials[1].TEXTURETYPE = 24;
    // Without the blend line the glass block is 35 to 53, which moves the object title from 55 to
    // 54.
    CONFIG_WRITE(cs.scene, S(path));
    lines = read_lines(path);
    EXPECT_EQ(lines[35 + 18], "#");
    EXPECT_EQ(lines[35 + 19], "# Object Info");
    unlink(path.c_str());
}

TEST(ConfigWriter, GeometryDump) {
    ConfigScene cs({"m"}, {"tri", "none"});
    _KRV_VECTOR v[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1.5f, 0}};
    _KRV_FACE f[1] = {{0, 1, 2}};
    cs.objects[0].VERTICES = 3;
    cs.objects[0].VERTEX = v;
    cs.objects[0].FACES = 1;
    cs.objects[0].FACE = f;
    std::string path = temp_path("geo");
    // The path is a stem: vertices go to the file with "v" added, faces to the one with "f". Each
    // object gives its name and a line with one blank, even with no geometry, then numbered rows.
    CFG_DUMPGEOMETRY(cs.scene, S(path));
    EXPECT_EQ(read_lines(path + "v"), (std::vector<std::string>{"tri", " ", "0 0.0000 0.0000 0.0000", "1 1.0000 0.0000 0.0000",
                                                                 "2 0.0000 1.5000 0.0000", "none", " "}));
    EXPECT_EQ(read_lines(path + "f"), (std::vector<std::string>{"tri", " ", "0 0 1 2", "none", " "}));
    unlink((path + "v").c_str());
    unlink((path + "f").c_str());
}

// NaN and infinities are written alike on every platform; the reader takes none of them.
TEST(ConfigWriter, NonFiniteRealsHaveOneTextAndReadBackAsZero) {
    ConfigScene cs({}, {});
    // Sets the sign bit of the NaN, which some C libraries print as "-nan"; the file must say
    // "nan" all the same.
    cs.scene.CAMFOV = std::copysign(std::numeric_limits<float>::quiet_NaN(), -1.0f);
    cs.scene.CAMNEAR = std::numeric_limits<float>::infinity();
    cs.scene.CAMFAR = -std::numeric_limits<float>::infinity();
    cs.scene.LIGHT[0].POS = {std::numeric_limits<float>::quiet_NaN(), 1, 0};
    std::string path = temp_path("nonfinite");
    CONFIG_WRITE(cs.scene, S(path));
    std::vector<std::string> lines = read_lines(path);
    ASSERT_GT(lines.size(), 18u);
    EXPECT_EQ(lines[2], "camerafov=nan");
    EXPECT_EQ(lines[3], "cameranear=inf");
    EXPECT_EQ(lines[4], "camerafar=-inf");
    EXPECT_EQ(lines[18], "light(l0).pos=nan,1.0000,0.0000");
    ConfigScene back({}, {});
    // Starting from 5 shows that the reader stores 0 for such text instead of leaving the field
    // alone.
    back.scene.CAMFOV = back.scene.CAMNEAR = back.scene.CAMFAR = 5;
    CONFIG_READ(back.scene, S(path));
    // The unary plus makes a temporary value, so the macro's reference parameter binds to that and
    // not to the field itself.
    EXPECT_EQ(+back.scene.CAMFOV, 0.0f);
    EXPECT_EQ(+back.scene.CAMNEAR, 0.0f);
    EXPECT_EQ(+back.scene.CAMFAR, 0.0f);
    EXPECT_EQ(+back.scene.LIGHT[0].POS.X, 0.0f);
    EXPECT_EQ(+back.scene.LIGHT[0].POS.Y, 1.0f);
    unlink(path.c_str());
}

TEST(ConfigReader, CameraLines) {
    const struct {
        const char* text;
        float fov;
    } cases[] = {{"camerafov=0.7854\n", 0.7854f}, {"camerafov=0.7854 \n", 0.0f}, {" camerafov=0.7854\n", 9.0f},
                 {"camerafov\n", 0.0f},          {"camerafov=1e-1\r\n", 0.1f}, {"#camerafov=3\n", 9.0f}};
    for (auto& c : cases) {
        ConfigScene cs({}, {});
        // 9 marks a field the reader did not touch: a leading blank or "#" spoils the key and
        // leaves it. Once the key is recognised, a trailing blank or a missing "=" gives 0.
        cs.scene.CAMFOV = 9.0f;
        apply_config(cs, c.text);
        EXPECT_FLOAT_EQ(+cs.scene.CAMFOV, c.fov) << c.text;
    }
}

TEST(ConfigReader, MaterialLookupsAndConversions) {
    ConfigScene cs({"a", "b", "a"}, {"o"});
    apply_config(cs,
          "material(nosuch).shine=5\n"
          "material(a).vtile=2.5\n"
          "material(b).textured=true\n"
          "material(b).receivelight=1\n"
          "material(b).blend=258\n"
          "material(b).depthtest=-1\n"
          "material(b).magtype=abc\n"
          "material(b).ambient=0.5\n"
          "material(b).diffuse=1.5,22.25,3\n"
          "material(wood.old).utile=2.0000\n"
          "material(b)x).utile=4\n"
          "material(b).texturename=a=b(c).jpg\n");
    // No material is called "nosuch"; the setting lands on the first one.
    EXPECT_EQ(+cs.materials[0].SHINE, 5);
    EXPECT_FLOAT_EQ(+cs.materials[2].VTILE, 2.5f);  // the last of two equal names
    EXPECT_FLOAT_EQ(+cs.materials[0].VTILE, 0.0f);
    EXPECT_EQ(+cs.materials[1].TEXTURED, 0);
    EXPECT_EQ(+cs.materials[1].RECEIVELIGHT, 1);
    // 258 is 256 + 2, and the field keeps the low byte.
    EXPECT_EQ(+cs.materials[1].BLEND, 2);
    EXPECT_EQ(+cs.materials[1].DEPTHTEST, 0);
    EXPECT_EQ(+cs.materials[1].MAGTYPE, 0);
    EXPECT_FLOAT_EQ(+cs.materials[1].AMBIENT.R, 0.0f);
    EXPECT_FLOAT_EQ(+cs.materials[1].DIFFUSE.G, 22.25f);
    // An unknown name alone would have put 2 into material 0, as with the shine above, so 0 here
    // shows that the dot spoils the key.
    EXPECT_FLOAT_EQ(+cs.materials[0].UTILE, 0.0f);  // "wood.old": key unrecognised
    EXPECT_FLOAT_EQ(+cs.materials[1].UTILE, 4.0f);  // name cut at ")"
    // The value runs from the first "=" to the end of the line, with later "=" and brackets kept.
    EXPECT_TRUE(S_EQ(cs.materials[1].TEXTNAME, "a=b(c).jpg"));
}

TEST(ConfigReader, ObjectsLightsAndPasses) {
    ConfigScene cs({"m0", "m1"}, {"a", "b"});
    // A pass number from before the read, higher than those in the file, must leave no trace in
    // MAXPASS.
    cs.objects[1].PASSNO = 3;
    apply_config(cs,
          "object(a).passno=-1\n"
          "object(b).passno=2\n"
          "object(a).material=1\n"
          "object(b).material=7\n"
          "object(a).colorattrib=$10D\n"
          "light(l3).pos=10.0000,2.5000,-3.0000\r\n"
          "light(l4).enabled=1\r"
          "# just a comment\n");
    EXPECT_EQ(+cs.objects[0].PASSNO, -1);
    EXPECT_EQ(+cs.scene.MAXPASS, 2);
    EXPECT_EQ(+cs.objects[0].MATERIAL, 1);
    EXPECT_EQ(+cs.objects[1].MATERIAL, 0);  // outside the materials: rejected
    // "$" starts a hexadecimal number; of 0x10D the low byte 0x0D stays.
    EXPECT_EQ(+cs.objects[0].PARTICLE.COLORATTRIB, 0x0D);
    EXPECT_FLOAT_EQ(+cs.scene.LIGHT[3].POS.Z, -3.0f);
    // The lone \r ended this line; otherwise the comment after it would have been part of the
    // value.
    EXPECT_EQ(+cs.scene.LIGHT[4].ENABLED, 1);
}

TEST(ConfigReader, StrictIntegersEndTheProgram) {
    for (const char* value : {"abc", "", "1 "}) {
        ConfigScene cs({"m"}, {"a"});
        std::string text = std::string("object(a).passno=") + value + "\n";
        // EXPECT_EXIT matches the child's stderr, so dup2 first sends stdout there. The outer
        // brackets keep the comma expression one macro argument. Unlike the camera reals, where
        // "0.7854 " becomes 0, a trailing blank is fatal here.
        EXPECT_EXIT((dup2(2, 1), apply_config(cs, text)), testing::ExitedWithCode(106),
                    "\"" + std::string(value) + "\" is an invalid integer") << value;
    }
}

TEST(ConfigReader, EmptyScenesMissingFilesAndRoundTrip) {
    ConfigScene none({}, {});
    // Unknown names fall back to the first element, which these empty arrays do not have.
    apply_config(none, "material(x).shine=4\nobject(y).size=2\n");  // nothing to set, nothing written outside
    apply_config(none, "");
    EXPECT_EQ(+none.scene.MAXPASS, 0);
    EXPECT_EXIT((dup2(2, 1), CONFIG_READ(none.scene, S("/nonexistent/cfg"))), testing::ExitedWithCode(103),
                "Runtime error 103");
    // Names that give no lines are no empty file: a directory does not open (103 at the
    // first read); a file that opens but cannot be read (EIO) is a read error (100).
    EXPECT_EXIT((dup2(2, 1), CONFIG_READ(none.scene, S("/tmp"))), testing::ExitedWithCode(103), "Runtime error 103");
    EXPECT_EXIT((dup2(2, 1), CONFIG_READ(none.scene, S("/proc/self/mem"))), testing::ExitedWithCode(100),
                "Runtime error 100");

    ConfigScene cs({"wood"}, {"box"});
    cs.materials[0].UTILE = 2.25f;
    cs.materials[0].TRANSPARENCY = 0.5f;
    cs.materials[0].SPECULAR = {0.1f, 0.2f, 0.3f};
    cs.objects[0].PARTICLE.SIZE = 1.5f;
    cs.objects[0].PARTICLE.NEWPARTICLE = -4;
    cs.scene.LIGHT[2].DIFFUSE = {1, 0.5f, 0.25f};
    cs.scene.CAMFAR = 1000;
    std::string path = temp_path("rt");
    CONFIG_WRITE(cs.scene, S(path));
    // The names must match those written, since the file's settings find their targets by name.
    ConfigScene back({"wood"}, {"box"});
    CONFIG_READ(back.scene, S(path));
    // Reals are written with four decimals; the values compared here need no more, so they survive
    // the trip.
    EXPECT_FLOAT_EQ(+back.materials[0].UTILE, 2.25f);
    EXPECT_FLOAT_EQ(+back.materials[0].SPECULAR.B, 0.3f);
    // Not a plain copy: BLEND was 0 in cs, but transparency 0.5 made the writer put 1, and
    // likewise pass 1 for the object.
    EXPECT_EQ(+back.materials[0].BLEND, 1);  // the suggestion for a transparent material
    EXPECT_EQ(+back.objects[0].PASSNO, 1);
    EXPECT_EQ(+back.scene.MAXPASS, 1);
    EXPECT_EQ(+back.objects[0].PARTICLE.NEWPARTICLE, -4);
    EXPECT_FLOAT_EQ(+back.objects[0].PARTICLE.SIZE, 1.5f);
    EXPECT_FLOAT_EQ(+back.scene.LIGHT[2].DIFFUSE.B, 0.25f);
    EXPECT_FLOAT_EQ(+back.scene.CAMFAR, 1000.0f);
    unlink(path.c_str());
}

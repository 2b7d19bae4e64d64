/*
 * Runs the texture manager on small files in a temporary directory and compares its table and the
 * GL calls it makes with what is expected. TX_LOAD finds or claims a slot by name and filter type
 * and returns a GL reference, which TX_GETBITS and TX_RELEASE take in turn. The table and the
 * recorder are globals, so the fixture resets both before each test. Within a test, GLREC.clear()
 * drops the calls of the preparation so that only the step under test is compared.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "korvlib/texture.h"
#include "tests/support/glrec.h"

// Writes a headerless image of SIZE bytes whose bytes count up.
static void write_file(const std::string& path, size_t size) {
    std::vector<unsigned char> bytes(size);
    for (size_t i = 0; i < size; i++) bytes[i] = (unsigned char)(i * 13);
    std::ofstream(path, std::ios::binary).write((const char*)bytes.data(), (std::streamsize)size);
}

// The sizes choose the format: 196608 is 256 * 256 * 3 for RGB, 262144 is 256 * 256 * 4 for RGBA,
// and 1000 is neither. rmdir works only on an empty directory, so a file that a test adds must be
// in the TearDown list or be removed by the test.
class TextureTable : public testing::Test {
  protected:
    std::string dir;
    void SetUp() override {
        char tmpl[] = "/tmp/korvtexXXXXXX";
        dir = mkdtemp(tmpl);
        write_file(dir + "/rgb.raw", 196608);
        write_file(dir + "/rgba.raw", 262144);
        write_file(dir + "/odd.raw", 1000);
        write_file(dir + "/a.raw", 196608);
        GLREC_BIND();
        GLREC.next_texture = 1;
        TX_INIT();
    }
    void TearDown() override {
        for (const char* f : {"rgb.raw", "rgba.raw", "odd.raw", "a.raw", "report.txt"}) unlink((dir + "/" + f).c_str());
        rmdir(dir.c_str());
    }
    s255 name(const std::string& file) { return S(dir + "/" + file); }
};

TEST_F(TextureTable, LoadCallOrderForEachFilterType) {
    struct Case {
        int type;
        int mag, min;
        bool mipmaps;
    } cases[] = {{0, GL_NEAREST, GL_NEAREST, false},
                 {1, GL_LINEAR, GL_LINEAR, false},
                 {2, GL_NEAREST, GL_NEAREST_MIPMAP_NEAREST, true},
                 {3, GL_LINEAR, GL_LINEAR_MIPMAP_LINEAR, true}};
    for (const Case& c : cases) {
        GLREC.clear();
        int32_t ref = TX_LOAD(name("rgb.jpg"), c.type);
        // The null stands for the image data, since the recorder logs pointers alike.
        std::string upload =
            c.mipmaps ? C("gluBuild2DMipmaps", GL_TEXTURE_2D, 3, 256, 256, GL_RGB, GL_UNSIGNED_BYTE, (void*)0)
                      : C("glTexImage2D", GL_TEXTURE_2D, 0, 3, 256, 256, 0, GL_RGB, GL_UNSIGNED_BYTE, (void*)0);
        // The bind has to precede the rest: filter settings and upload act on the texture bound at
        // that moment.
        std::vector<std::string> expected = {
            C("glGenTextures", 1),
            C("glBindTexture", GL_TEXTURE_2D, ref),
            C("glTexParameteri", GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, c.mag),
            C("glTexParameteri", GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, c.min),
            upload,
        };
        EXPECT_EQ(GLREC.calls, expected) << "type " << c.type;
        EXPECT_EQ(TX_GETBITS(ref), 24);
    }
    // Same file, four types: four slots and four textures.
    EXPECT_EQ(GLREC.next_texture, 5u);
}

TEST_F(TextureTable, RepeatedRequestSharesTheTextureWithoutCalls) {
    // The extension does not choose the format: rgba.png is read from rgba.raw, whose size gives
    // the 32 bits.
    int32_t first = TX_LOAD(name("rgba.png"), 3);
    GLREC.clear();
    int32_t second = TX_LOAD(name("rgba.png"), 3);
    EXPECT_EQ(first, second);
    EXPECT_TRUE(GLREC.calls.empty());
    EXPECT_EQ(+TX_TABLE[0].reqs, 2);
    EXPECT_EQ(TX_GETBITS(first), 32);
    EXPECT_NE(TX_LOAD(name("rgba.png"), 1), first);  // another filter type, another slot
    EXPECT_NE(TX_LOAD(name("a.jpg"), 3), TX_LOAD(name("a.png"), 3));  // two names, one file, two slots
}

TEST_F(TextureTable, RgbaUploadsFourComponents) {
    TX_LOAD(name("rgba.jpg"), 1);
    EXPECT_EQ(GLREC.calls.back(),
              C("glTexImage2D", GL_TEXTURE_2D, 0, 4, 256, 256, 0, GL_RGBA, GL_UNSIGNED_BYTE, (void*)0));
}

// Two loads make a count of 2. The first release only lowers it to 1; the second reaches 0,
// deletes the texture and frees the slot for the next load.
TEST_F(TextureTable, ReleaseDeletesAtTheLastReferenceAndTheSlotIsReused) {
    int32_t ref = TX_LOAD(name("rgb.jpg"), 3);
    TX_LOAD(name("rgb.jpg"), 3);
    GLREC.clear();
    TX_RELEASE(ref);
    EXPECT_TRUE(GLREC.calls.empty());
    EXPECT_EQ(+TX_TABLE[0].reqs, 1);
    TX_RELEASE(ref);
    EXPECT_EQ(GLREC.calls, std::vector<std::string>{"glDeleteTextures(1, [" + std::to_string(ref) + "])"});
    EXPECT_TRUE(+TX_TABLE[0].empty);
    // A reference in a slot therefore does not show that the slot is in use; the empty flag does.
    EXPECT_EQ(+TX_TABLE[0].glref, ref);  // kept in the freed slot
    TX_LOAD(name("rgba.jpg"), 1);
    EXPECT_TRUE(S_EQ(TX_TABLE[0].name, S_VIEW(name("rgba.jpg"))));
}

TEST_F(TextureTable, FreeAllDeletesEveryLoadedTextureAndInitForgets) {
    int32_t a = TX_LOAD(name("rgb.jpg"), 3);
    int32_t b = TX_LOAD(name("rgba.jpg"), 3);
    GLREC.clear();
    TX_FREEALL();
    EXPECT_EQ(GLREC.calls, (std::vector<std::string>{"glDeleteTextures(1, [" + std::to_string(a) + "])",
                                                       "glDeleteTextures(1, [" + std::to_string(b) + "])"}));
    for (const txNode& n : TX_TABLE) {
        EXPECT_TRUE(+n.empty);
        EXPECT_EQ(+n.glref, 0);
        EXPECT_EQ(+n.txtype, 3);
        EXPECT_TRUE(S_EQ(n.name, "empty"));
    }
    EXPECT_EQ(+TX_TABLE[1].bits, 32);  // never reset
    TX_LOAD(name("rgb.jpg"), 3);
    GLREC.clear();
    // To delete the textures, TX_FREEALL has to run before this, because afterwards the table no
    // longer knows their references.
    TX_INIT();
    EXPECT_TRUE(GLREC.calls.empty());  // forgets without deleting
}

// A file of the wrong size still gets a slot and a reference, only no image. With type 7 the file
// is fine, but no filter or upload matches the type, so the calls stop after the bind.
TEST_F(TextureTable, OtherSizesAndTypesUploadNothing) {
    int32_t ref = TX_LOAD(name("odd.jpg"), 3);
    EXPECT_NE(ref, 0);
    EXPECT_TRUE(GLREC.named("gluBuild2DMipmaps").empty());
    EXPECT_TRUE(GLREC.named("glTexImage2D").empty());
    GLREC.clear();
    ref = TX_LOAD(name("rgb.jpg"), 7);
    EXPECT_EQ(GLREC.calls, (std::vector<std::string>{C("glGenTextures", 1), C("glBindTexture", GL_TEXTURE_2D, ref)}));
    EXPECT_EQ(TX_LOAD(name("rgb.jpg"), 7), ref);  // marked uploaded, counted like any other
    EXPECT_EQ(TX_GETBITS(12345), 0);
}

// The slots are filled by hand and have no GL textures behind them, so TX_INIT can clear them at
// the end without a delete. A result of 0 means no texture, as GL does not hand out that name.
TEST_F(TextureTable, FullTableReturnsZeroAndClaimsNoSlot) {
    for (txNode& n : TX_TABLE) {
        n.empty = false;
        n.uploaded = true;
        n.name = S("taken");
    }
    GLREC.clear();
    EXPECT_EQ(TX_LOAD(name("rgb.jpg"), 3), 0);
    EXPECT_TRUE(GLREC.calls.empty());
    TX_INIT();
}

TEST_F(TextureTable, NameOfThreeCharactersReadsRaw) {
    // "x.j" and "abc" both read the file called "raw" in the working directory.
    ASSERT_EQ(chdir(dir.c_str()), 0);
    write_file("raw", 196608);
    // The last three characters are replaced with "raw" whatever they are, so a name of exactly
    // three leaves nothing else.
    EXPECT_NE(TX_LOAD(S("abc"), 1), 0);
    EXPECT_EQ(TX_GETBITS(TX_LOAD(S("x.j"), 1)), 24);
    // TearDown does not list this file and could not remove the directory with it inside.
    unlink("raw");
}

TEST_F(TextureTable, ReportLines) {
    std::string report = dir + "/report.txt";
    TX_REPORT(S(report));
    std::ifstream in(report);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(all, "Vellmar texture management system\n \n");

    int32_t ref = TX_LOAD(name("rgb.jpg"), 3);
    TX_LOAD(name("rgb.jpg"), 3);
    // The second report replaces the first: the header appears once, followed by a single line for
    // the slot that both loads share.
    TX_REPORT(S(report));
    std::ifstream again(report);
    std::string text((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "Vellmar texture management system\n \n" + S_STR(name("rgb.jpg")) + " OpenGL ref.:" +
                        std::to_string(ref) + " uploaded:TRUE type:3 reqs.:2\n");
    TX_REPORT(S("/nonexistent/dir/report.txt"));  // silently skipped
}

// EXPECT_EXIT runs the load in a child process and matches its stderr, so dup2 first sends stdout
// there too. The name must come first in the output, then the runtime error, with 103 as the exit
// code.
TEST_F(TextureTable, MissingFileWritesTheRequestedNameThenEnds) {
    s255 missing = name("nosuch.jpg");
    EXPECT_EXIT((dup2(2, 1), TX_LOAD(missing, 3)), testing::ExitedWithCode(103),
                "^" + S_STR(missing) + "\nRuntime error 103\n");
}

/*
 * Loads interface texts from a scratch directory, then draws hand-built ones, and checks both
 * against exact values. In a load, text items become layers and keys, images become entries of
 * TX_TABLE, and GL calls land in GLREC. A failed load ends the program, so those cases run in a
 * child process and are judged by exit code and output. The drawing tests need no files and read
 * the interpolated values out of the recorded calls. TX_TABLE and GLREC are global and must be
 * reset before a test relies on texture names or call order.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ife/ife.h"
#include "korvlib/texture.h"
#include "tests/support/glrec.h"

// Exit tests match only what the child writes to stderr, while the reports go to stdout. It must
// run inside the tested statement, so that the child alone is redirected.
static void redirect_stdout_to_stderr() { dup2(2, 1); }
static const double PI = 3.141592653589793;

// A scratch data directory with a small RGB image "img.raw".
class IfeFiles : public testing::Test {
protected:
    std::string dir;
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so the name must be a writable array.
        char path[] = "/tmp/korvifeXXXXXX";
        ASSERT_NE(mkdtemp(path), nullptr);
        dir = path;
        // The test files name img.jpg, yet this raw file of 256 x 256 pixels at 3 bytes each is
        // the only image in the directory, and those loads succeed.
        write_file("img.raw", std::string(256 * 256 * 3, '\x40'));
        // Textures held by an earlier test would otherwise be found again in the table, and the
        // first texture would not get the name 1.
        TX_INIT();
        GLREC_BIND();
        GLREC.next_texture = 1;
    }
    // The negation and the cast only quiet the warning about an unused result.
    void TearDown() override { (void)!system(("rm -rf " + dir).c_str()); }
    // Writes in binary mode, so the CR and CR LF line ends under test reach the disk unchanged. A
    // file of the same name is replaced.
    std::string write_file(const std::string& name, const std::string& text) {
        std::string path = dir + "/" + name;
        FILE* f = fopen(path.c_str(), "wb");
        EXPECT_NE(f, nullptr);
        fwrite(text.data(), 1, text.size(), f);
        fclose(f);
        return path;
    }
    // Each call overwrites t.ife, so an interface loaded before does not depend on the file any
    // more.
    ife_interface load(const std::string& text) {
        ife_interface iface;
        IFE_LOAD(iface, S(write_file("t.ife", text)), S(dir));
        return iface;
    }
};

// Puts the line end after every item, the last one included; a file without a final line end has
// to be cut by the caller.
static std::string lines(std::initializer_list<const char*> items, const char* end = "\n") {
    std::string s;
    for (const char* item : items) s += std::string(item) + end;
    return s;
}

// The words are time, x, y, interp, angle, width, height and then red, green, blue and opacity.
// The struct has the same order.
static const char KEY0[] = "0 512 384 0 0 1024 768 255 255 255 255";
static const char KEY1[] = "1000 100 200 1 45 10 20 30 40 50 60";

// One layer in file order: layer count, second header number, then image name, two texts, key
// count, blend mode and the keys.
static std::string base_file(const char* end = "\n") {
    return lines({"1", "7", "img.jpg", "second text", "third text", "2", "2", KEY0, KEY1}, end);
}

// Compares two loads field by field. The counts are asserted before they bound a loop, so a
// mismatch leaves this helper before b is read past its end; the calling test goes on.
static void expect_same(const ife_interface& a, const ife_interface& b) {
    ASSERT_EQ(+a.layercount, +b.layercount);
    EXPECT_EQ(+a.header2, +b.header2);
    for (int i = 0; i < a.layercount; i++) {
        const ife_layer &la = a.layers[i], &lb = b.layers[i];
        EXPECT_EQ(S_STR(la.texname), S_STR(lb.texname));
        EXPECT_EQ(S_STR(la.text2), S_STR(lb.text2));
        EXPECT_EQ(S_STR(la.text3), S_STR(lb.text3));
        EXPECT_EQ(+la.texture, +lb.texture);
        EXPECT_EQ(+la.blend, +lb.blend);
        ASSERT_EQ(+la.keycount, +lb.keycount);
        // Comparing bytes is stricter than comparing floats: 0 and -0 would count as different.
        EXPECT_EQ(memcmp(la.keys, lb.keys, la.keycount * sizeof(ife_keys)), 0);
    }
}

TEST_F(IfeFiles, LoadsRecordsAndClampsTexture) {
    ife_interface f = load(base_file());
    ASSERT_EQ(+f.layercount, 1);
    EXPECT_EQ(+f.header2, 7);
    const ife_layer& l = f.layers[0];
    EXPECT_EQ(S_STR(l.texname), "img.jpg");
    EXPECT_EQ(S_STR(l.text2), "second text");
    EXPECT_EQ(S_STR(l.text3), "third text");
    EXPECT_EQ(+l.texture, 1);
    EXPECT_EQ(+l.keycount, 2);
    EXPECT_EQ(+l.blend, 2);
    const ife_keys k = l.keys[1];
    EXPECT_EQ(+k.time, 1000);
    EXPECT_EQ(+k.interp, 1);
    const float got[] = {k.x, k.y, k.angle, k.width, k.height, k.r, k.g, k.b, k.a};
    const float want[] = {100, 200, 45, 10, 20, 30, 40, 50, 60};
    for (int i = 0; i < 9; i++) EXPECT_EQ(got[i], want[i]) << i;
    // The image is asked for under DATADIR + "/" + texname, with linear filtering.
    EXPECT_EQ(S_STR(TX_TABLE[0].name), dir + "/img.jpg");
    EXPECT_EQ(+TX_TABLE[0].txtype, 1);
    // The clamping comes last, after the upload, and its bind must precede the two parameters
    // because they act on the bound texture.
    const std::vector<std::string> tail(GLREC.calls.end() - 3, GLREC.calls.end());
    EXPECT_EQ(tail, (std::vector<std::string>{C("glBindTexture", GL_TEXTURE_2D, 1),
                                               C("glTexParameteri", GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP),
                                               C("glTexParameteri", GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP)}));
}

// Files that must read exactly like the plain base file.
TEST_F(IfeFiles, CommentsAndLineEndingsDoNotChangeRecords) {
    const ife_interface plain = load(base_file());
    const std::string commented = lines({"# header", "1", "#", "7", "# layer", "img.jpg", "#x", "second text",
                                         "third text", "# keys", "2", "2", "# first", KEY0, "# between", KEY1,
                                         "# trailing"});
    // At 401 characters this comment is longer than an s255 holds. It must be skipped to its line
    // end, or the remainder would be read as the layer count.
    std::string long_comment = "#" + std::string(400, 'c') + "\n";
    const std::string cases[] = {
        commented,
        base_file("\r\n"),
        base_file("\r"),
        base_file().substr(0, base_file().size() - 1),  // no line end after the last key
        long_comment + base_file(),
        lines({"  1  ", "\t7", "img.jpg \t", "second text", "third text", "2 ", " 2", KEY0, KEY1}, " \r\n"),
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        // The comparison includes texture names. Without both resets the image would be found in
        // the table or get a higher name than in the plain load.
        TX_INIT();
        GLREC.next_texture = 1;
        expect_same(load(text), plain);
    }
}

TEST_F(IfeFiles, ItemsAreTrimmedCutAndOnlyColumnOneComments) {
    // 255 characters is all an s255 can hold, so TAIL is the part that must vanish.
    std::string long_text = std::string(255, 'a') + "TAIL";
    ife_interface f = load(lines({"1", "0", "img.jpg", "  # not a comment", long_text.c_str(), "1", "257", KEY0}));
    EXPECT_EQ(S_STR(f.layers[0].text2), "# not a comment");
    EXPECT_EQ(S_STR(f.layers[0].text3), std::string(255, 'a'));  // the rest of the line is skipped
    // Reading the count correctly after the long text shows that TAIL did not turn into an item of
    // its own.
    EXPECT_EQ(+f.layers[0].keycount, 1);
    EXPECT_EQ(+f.layers[0].blend, 1);  // low 8 bits of 257
    EXPECT_EQ(+f.layers[0].keys[0].x, 512);
}

struct KeyCase {
    const char* line;
    ife_keys want;
};

TEST_F(IfeFiles, KeyLineWords) {
    // Each line is the only key of its file. Halves go toward plus infinity, so 12.5 becomes 13
    // and -2.5 becomes -2. The mode keeps 8 bits, so 258 becomes 2 and -1 becomes 255. A word such
    // as "x" or "7,5" reads as 0 without moving the words after it.
    const KeyCase cases[] = {
        {KEY0, {0, 512, 384, 0, 0, 1024, 768, 255, 255, 255, 255}},
        // ten numbers: the missing opacity reads 0
        {"0 512 384 0 0 1024 768 255 255 255", {0, 512, 384, 0, 0, 1024, 768, 255, 255, 255, 0}},
        // two spaces make an empty word: x is 0 and the rest shift right (384 rounds to interp 128)
        {"0  512 384 0 0 1024 768 255 255 255 255", {0, 0, 512, 128, 0, 0, 1024, 768, 255, 255, 255}},
        // tabs do not separate: one word that is not a number
        {"5\t512\t384\t0\t0\t1024\t768\t255\t255\t255\t255", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        // times and modes round halves upward and keep their low bits
        {"12.5 1 2 258 0 0 0 0 0 0 0", {13, 1, 2, 2, 0, 0, 0, 0, 0, 0, 0}},
        {"-2.5 1 2 1.5 0 0 0 0 0 0 0", {-2, 1, 2, 2, 0, 0, 0, 0, 0, 0, 0}},
        {"12 1 2 -1 0 0 0 0 0 0 0", {12, 1, 2, 255, 0, 0, 0, 0, 0, 0, 0}},
        {"1e3 -.5 2.5E1 0 x 7,5 1 2 3 4 5", {1000, -0.5f, 25, 0, 0, 0, 1, 2, 3, 4, 5}},
        // values far outside the time range must not break the rounding
        {"1e30 1e60 0 1e30", {0, INFINITY, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.line);
        TX_INIT();
        ife_interface f = load(lines({"1", "0", "img.jpg", "a", "b", "1", "0", c.line}));
        const ife_keys k = f.layers[0].keys[0];
        // For times and modes beyond the integer range no particular result is demanded; the
        // floats are still checked, and there 1e60 becomes infinity.
        if (strncmp(c.line, "1e30", 4) != 0) {
            EXPECT_EQ(+k.time, +c.want.time);
            EXPECT_EQ(+k.interp, +c.want.interp);
        }
        const float got[] = {k.x, k.y, k.angle, k.width, k.height, k.r, k.g, k.b, k.a};
        const float want[] = {c.want.x, c.want.y, c.want.angle, c.want.width, c.want.height,
                              c.want.r, c.want.g, c.want.b, c.want.a};
        for (int i = 0; i < 9; i++) EXPECT_EQ(got[i], want[i]) << "value " << i;
    }
}

TEST(IfeWord, SplitsAtSingleSpacesOnly) {
    const s255 s = S("ab  c d");
    // The two spaces enclose an empty second word, and the last two entries ask for words past the
    // end, which are empty too.
    const char* want[] = {"ab", "", "c", "d", "", ""};
    for (int n = 1; n <= 6; n++) EXPECT_EQ(S_STR(IFE_WORD(s, n)), want[n - 1]) << n;
    EXPECT_EQ(S_STR(IFE_WORD(S(""), 1)), "");
    EXPECT_EQ(S_STR(IFE_WORD(S(" x"), 1)), "x");  // word 1 keeps its first character, then is trimmed
    EXPECT_EQ(S_STR(IFE_WORD(S("1\t2 3"), 1)), "1\t2");
    // The word "1\t2" is not a number as a whole, so it gives 0 and not the leading 1.
    EXPECT_EQ(IFE_FLOATWORD(S("1\t2 3"), 1), 0);
    EXPECT_EQ(IFE_FLOATWORD(S("1\t2 3"), 2), 3);
}

TEST_F(IfeFiles, LayersNamingOneImageShareItsTexture) {
    ife_interface f = load(lines({"2", "0", "img.jpg", "a", "b", "1", "0", KEY0,  //
                                  "img.jpg", "c", "d", "1", "1", KEY1}));
    EXPECT_EQ(+f.layers[0].texture, +f.layers[1].texture);
    EXPECT_EQ(GLREC.named("glGenTextures").size(), 1u);
    // Two requests stand for one texture. The upload sets two parameters and each of the two
    // layers adds its two clamps, which makes the six calls counted next.
    EXPECT_EQ(+TX_TABLE[0].reqs, 2);
    // The texture that was already held is clamped again.
    EXPECT_EQ(GLREC.named("glTexParameteri").size(), 2u + 4u);
    const std::vector<std::string> tail(GLREC.calls.end() - 3, GLREC.calls.end());
    EXPECT_EQ(tail[0], C("glBindTexture", GL_TEXTURE_2D, 1));
    EXPECT_EQ(tail[2], C("glTexParameteri", GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP));

    // Dropping the log leaves just the calls of the release. Both layers give back their request,
    // but the texture is deleted once, when nobody holds it.
    GLREC.clear();
    IFE_FREE(f);
    EXPECT_EQ(+f.layercount, 0);
    EXPECT_EQ(GLREC.calls, std::vector<std::string>{"glDeleteTextures(1, [1])"});
    EXPECT_TRUE(TX_TABLE[0].empty);
}

TEST_F(IfeFiles, NoLayers) {
    ife_interface f = load("0\n3\n");
    EXPECT_EQ(+f.layercount, 0);
    EXPECT_EQ(+f.header2, 3);
    // The state changes are made once per draw and not per layer, so they appear even without
    // layers.
    GLREC.clear();
    IFE_DRAW(f, 10);
    EXPECT_EQ(GLREC.calls, (std::vector<std::string>{C("glDisable", GL_LIGHTING), C("glDisable", GL_DEPTH_TEST),
                                                      C("glDisable", GL_ALPHA_TEST), C("glDisable", GL_CULL_FACE)}));
    // Freeing an interface without layers is allowed and leaves the count at 0.
    IFE_FREE(f);
    EXPECT_EQ(+f.layercount, 0);
}

struct FailCase {
    const char* what;
    std::string text;
    int code;
    // A regular expression searched for in the child's output. Rows with ^ and $ claim that
    // nothing else is written; the others look for one part of the report.
    std::string report;
};

TEST_F(IfeFiles, BadFilesEndTheProgram) {
    // The header and the first three items of one layer. The rows append key count, blend and
    // keys, so the fault sits exactly where they put it.
    const std::string head = "1\n0\nimg.jpg\na\nb\n";
    // The codes tell the kinds apart: 106 for text that is no whole number, 100 for an empty line
    // or a file that ends too early, 201 for a count out of range and 103 for a file that cannot
    // be opened. The key count of 2000000000 must end as a file that is too short, with 100.
    const FailCase cases[] = {
        {"header not a number", "abc\n0\n", 106, "Runtime error 106\n\"abc\" is an invalid integer"},
        {"second header", "1\n2.0\n", 106, "\"2.0\" is an invalid integer"},
        {"key count", head + "two\n0\n" + KEY0 + "\n", 106, "\"two\" is an invalid integer"},
        {"blend", head + "1\n1.5\n" + KEY0 + "\n", 106, "\"1.5\" is an invalid integer"},
        {"empty file", "", 100, "^Runtime error 100\n$"},
        {"only comments", "# a\n# b\n", 100, "^Runtime error 100\n$"},
        {"ends before its keys", head + "3\n0\n" + KEY0 + "\n", 100, "^Runtime error 100\n$"},
        {"ends before its layers", "2\n0\nimg.jpg\na\nb\n1\n0\n" + std::string(KEY0) + "\n", 100,
         "^Runtime error 100\n$"},
        {"empty line", head + "1\n\n0\n" + KEY0 + "\n", 100, "^Runtime error 100\n$"},
        {"empty line in CR LF", "1\r\n\r\n0\r\n", 100, "^Runtime error 100\n$"},
        {"key count beyond the file", head + "2000000000\n0\n" + KEY0 + "\n", 100, "^Runtime error 100\n$"},
        {"no keys", head + "0\n0\n", 201, "^Runtime error 201\n$"},
        {"negative key count", head + "-3\n0\n" + KEY0 + "\n", 201, "^Runtime error 201\n$"},
        {"negative layer count", "-1\n0\n", 201, "^Runtime error 201\n$"},
        {"missing image", "1\n0\nnone.jpg\na\nb\n1\n0\n" + std::string(KEY0) + "\n", 103,
         "^" + dir + "/none.jpg\nRuntime error 103\n$"},
    };
    for (const FailCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = write_file("bad.ife", c.text);
        // The load runs in the child process, so this variable stays untouched here and has
        // nothing to free.
        ife_interface f;
        EXPECT_EXIT((redirect_stdout_to_stderr(), IFE_LOAD(f, S(path), S(dir))), testing::ExitedWithCode(c.code),
                    c.report);
    }
}

// The whole report of a text that is not a whole number, matched exactly.
static testing::Matcher<const std::string&> invalid_integer(const std::string& text) {
    // A plain string here would be taken as a regular expression, in which the $ and + of items
    // like "$1" and "+0x1" are operators. The explicit matcher compares for equality.
    return testing::Matcher<const std::string&>("Runtime error 106\n\"" + text + "\" is an invalid integer\n");
}

// Header, count and blend items are decimal: the base prefixes of the configuration
// reader's conversions, and a line of blanks (an empty item), are invalid integers
// wherever such a number stands.
TEST_F(IfeFiles, WholeNumbersAreDecimalOnly) {
    const char* bad[] = {"$1", "0x1", "%1", "&2", "-$1", "+0x1"};
    // Blanks are trimmed away before the conversion, so the report quotes an empty text.
    const char* blanks[] = {" ", "\t \t"};
    // Builds a valid one-layer file and replaces one of its four whole numbers, so that number
    // alone can cause the failure.
    auto file = [&](int at, const char* item) {
        std::vector<const char*> items = {"1", "0", "img.jpg", "a", "b", "1", "0", KEY0};
        const int positions[] = {0, 1, 5, 6};  // layercount, header2, keycount, blend
        items[positions[at]] = item;
        std::string text;
        for (const char* i : items) text += std::string(i) + "\n";
        return text;
    };
    for (int at = 0; at < 4; at++) {
        for (const char* item : bad) {
            SCOPED_TRACE(std::string(item) + " at item " + std::to_string(at));
            std::string path = write_file("bad.ife", file(at, item));
            ife_interface f;
            EXPECT_EXIT((redirect_stdout_to_stderr(), IFE_LOAD(f, S(path), S(dir))),
                        testing::ExitedWithCode(106),
                        invalid_integer(item));
        }
        for (const char* item : blanks) {
            SCOPED_TRACE("blanks at item " + std::to_string(at));
            std::string path = write_file("bad.ife", file(at, item));
            ife_interface f;
            EXPECT_EXIT((redirect_stdout_to_stderr(), IFE_LOAD(f, S(path), S(dir))),
                        testing::ExitedWithCode(106), invalid_integer(""));
        }
    }
    // A sign and leading zeros are decimal all the same.
    ife_interface f = load(lines({"+1", "-07", "img.jpg", "a", "b", "+0002", "-0", KEY0, KEY1}));
    // Signs and zeros change nothing about the size of the counts: "+1" is one layer and "+0002"
    // makes both keys be read, the second one checked by its time.
    EXPECT_EQ(+f.layercount, 1);
    EXPECT_EQ(+f.header2, -7);
    EXPECT_EQ(+f.layers[0].keycount, 2);
    EXPECT_EQ(+f.layers[0].blend, 0);
    EXPECT_EQ(+f.layers[0].keys[1].time, 1000);
}

// A line of blanks is an item, not the empty line the format leaves out: an empty
// text, or a key whose words are all missing and read 0.
TEST_F(IfeFiles, LinesOfBlanksAreItems) {
    const ife_keys zero{};
    // Each row blanks one line. Were that line skipped, the items after it would move up by one
    // and the other expected values would fail.
    const struct {
        const char* what;
        std::vector<const char*> items;
        const char* text2;
        const char* text3;
        int key;  // the key that reads all zeros, or -1
    } cases[] = {
        {"second text", {"1", "0", "img.jpg", " ", "b", "2", "0", KEY0, KEY1}, "", "b", -1},
        {"third text", {"1", "0", "img.jpg", "a", "\t\t", "2", "0", KEY0, KEY1}, "a", "", -1},
        {"first key", {"1", "0", "img.jpg", "a", "b", "2", "0", " \t ", KEY1}, "a", "b", 0},
        {"last key", {"1", "0", "img.jpg", "a", "b", "2", "0", KEY0, "   "}, "a", "b", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // With CR LF the blank line must also keep its meaning when a carriage return follows the
        // blanks.
        for (const char* end : {"\n", "\r\n"}) {
            TX_INIT();
            std::string text;
            for (const char* i : c.items) text += std::string(i) + end;
            ife_interface f = load(text);
            ASSERT_EQ(+f.layercount, 1);
            const ife_layer& l = f.layers[0];
            EXPECT_EQ(S_STR(l.text2), c.text2);
            EXPECT_EQ(S_STR(l.text3), c.text3);
            ASSERT_EQ(+l.keycount, 2);
            for (int k = 0; k < 2; k++) {
                // KEY0 has time 0 but an x of 512, so it does not pass for the zero key. Checking
                // both keys shows that the blank one sits in its own place.
                const bool zeros = memcmp(&l.keys[k], &zero, sizeof zero) == 0;
                EXPECT_EQ(zeros, k == c.key) << "key " << k;
            }
        }
    }
}

TEST_F(IfeFiles, MissingFileWritesItsNameThenEnds) {
    const std::string path = dir + "/missing.ife";
    ife_interface f;
    // The whole output is the path and the error line, so the load stops before anything else is
    // reported.
    EXPECT_EXIT((redirect_stdout_to_stderr(), IFE_LOAD(f, S(path), S(dir))), testing::ExitedWithCode(103),
                "^" + path + "\nRuntime error 103\n$");
}

// --- drawing -------------------------------------------------------------------------

static ife_keys key(int32_t time, float x, uint8_t interp = 0) {
    // Only time, x and mode matter to the tests that use this; with y and angle at 0 the drawn x
    // can be read from glTranslatef.
    return ife_keys{time, x, 0, interp, 0, 0, 0, 0, 0, 0, 0};
}

// Builds a layer without a file. It points into the caller's vector, which must outlive the layer
// and must not grow meanwhile. The texture number is used as given and loads nothing.
static ife_layer layer_of(std::vector<ife_keys>& keys, int32_t texture, uint8_t blend) {
    ife_layer l;
    memset(&l, 0, sizeof l);
    l.texture = texture;
    l.blend = blend;
    l.keycount = (int32_t)keys.size();
    // data() of an empty vector need not be null, so the null pointer is set explicitly.
    l.keys = keys.empty() ? nullptr : keys.data();
    return l;
}

// Takes half the width and height, since the corners lie around the origin. The second texture
// coordinate is 0 at the upper edge, so the image's first row is on top.
static std::vector<std::string> quad(float w, float h) {
    return {C("glBegin", GL_QUADS),  C("glTexCoord2f", 1.0, 0.0), C("glVertex2f", w, h),
            C("glTexCoord2f", 1.0, 1.0), C("glVertex2f", w, -h),  C("glTexCoord2f", 0.0, 1.0),
            C("glVertex2f", -w, -h), C("glTexCoord2f", 0.0, 0.0), C("glVertex2f", -w, h),
            C("glEnd")};
}

TEST(IfeDraw, TwoLayersInOneCall) {
    // Time 250 is a quarter of the way: x is 250, y is 100 + 200 / 4 = 150, the angle 22.5 and the
    // size 250 x 150, of which the quad takes half.
    std::vector<ife_keys> a = {{0, 0, 100, 0, 0, 200, 100, 255, 128, 0, 255},
                               {1000, 1000, 300, 0, 90, 400, 300, 255, 128, 0, 255}};
    // A single key at time 500 is drawn unchanged at 250, before its own time. Its opacity is 51 /
    // 255 = 0.2.
    std::vector<ife_keys> b = {{500, 512, 384, 0, -30, 1024, 768, 255, 255, 255, 51}};
    ife_layer layers[2] = {layer_of(a, 5, 2), layer_of(b, 9, 0)};
    ife_interface iface{2, 0, layers};
    GLREC_BIND();
    IFE_DRAW(iface, 250);

    const std::vector<std::string> matrices = {
        C("glMatrixMode", GL_TEXTURE),    C("glLoadIdentity"), C("glMatrixMode", GL_MODELVIEW),
        C("glLoadIdentity"),              C("glMatrixMode", GL_PROJECTION), C("glLoadIdentity"),
        C("gluOrtho2D", 0.0, 1024.0, 0.0, 768.0)};
    std::vector<std::string> want = {C("glDisable", GL_LIGHTING), C("glDisable", GL_DEPTH_TEST),
                                     C("glDisable", GL_ALPHA_TEST), C("glDisable", GL_CULL_FACE)};
    auto add = [&](const std::vector<std::string>& v) { want.insert(want.end(), v.begin(), v.end()); };
    add(matrices);
    add({C("glEnable", GL_BLEND), C("glBlendFunc", GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA),
         C("glEnable", GL_TEXTURE_2D), C("glBindTexture", GL_TEXTURE_2D, 5),
         C("glColor4f", 1.0f, (float)(128 / 255.0), 0.0f, 1.0f), C("glTranslatef", 250.0, 150.0, 0.0),
         C("glRotatef", 22.5, 0.0, 0.0, 1.0)});
    add(quad(125, 75));
    // The matrices are loaded afresh for the second layer. Otherwise the first one's translation
    // and rotation, still on the projection matrix, would move it too.
    add(matrices);
    add({C("glDisable", GL_BLEND), C("glEnable", GL_TEXTURE_2D), C("glBindTexture", GL_TEXTURE_2D, 9),
         C("glColor4f", 1.0f, 1.0f, 1.0f, (float)(51 / 255.0)), C("glTranslatef", 512.0, 384.0, 0.0),
         C("glRotatef", -30.0, 0.0, 0.0, 1.0)});
    add(quad(512, 384));
    EXPECT_EQ(GLREC.calls, want);
    // The translation and rotation went onto the projection matrix, which stays selected.
    EXPECT_EQ(GLREC.named("glMatrixMode").back(), C("glMatrixMode", GL_PROJECTION));
}

TEST(IfeDraw, BlendModes) {
    struct {
        uint8_t blend;
        std::vector<std::string> calls;
    } cases[] = {
        {0, {C("glDisable", GL_BLEND)}},
        {1, {C("glEnable", GL_BLEND), C("glBlendFunc", GL_ONE, GL_ONE)}},
        {2, {C("glEnable", GL_BLEND), C("glBlendFunc", GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA)}},
        {3, {C("glEnable", GL_BLEND), C("glBlendFunc", GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA)}},
        {4, {C("glEnable", GL_BLEND), C("glBlendFunc", GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR)}},
        {5, {}},
        {7, {}},
        {255, {}},
    };
    for (auto& c : cases) {
        std::vector<ife_keys> keys = {key(0, 1)};
        ife_layer l = layer_of(keys, 1, c.blend);
        ife_interface iface{1, 0, &l};
        GLREC_BIND();
        IFE_DRAW(iface, 0);
        // The blend calls lie between the projection set-up and the enabling of textures. Both
        // marks must be found in this order, or the slice taken below would have no valid bounds.
        int from = GLREC.find(C("gluOrtho2D", 0.0, 1024.0, 0.0, 768.0));
        int to = GLREC.find(C("glEnable", GL_TEXTURE_2D));
        ASSERT_GE(from, 0);
        ASSERT_GT(to, from);
        EXPECT_EQ(std::vector<std::string>(GLREC.calls.begin() + from + 1, GLREC.calls.begin() + to), c.calls)
            << (int)c.blend;
    }
}

TEST(IfeDraw, KeyPairChoice) {
    // 0 to 1000 eased out at T = 0.25, in double precision from the float inputs.
    const float sine = (float)(0.0 + (1000.0 - 0.0) * sin(0.25 * (PI / 2.0)));
    struct {
        const char* what;
        std::vector<ife_keys> keys;
        std::vector<std::pair<float, float>> at;  // time, drawn x
    } cases[] = {
        {"linear keys",
         {key(0, 10), key(1000, 20), key(2000, 40)},
         {{-5, 10}, {0, 10}, {500, 15}, {1000, 20}, {1500, 30}, {2000, 40}, {2500, 40}}},
        {"one key", {key(300, 7)}, {{-100, 7}, {300, 7}, {5000, 7}}},
        {"earlier key's mode governs", {key(0, 0, 1), key(1000, 1000, 0), key(2000, 0, 2)}, {{250, sine}, {1250, 750}}},
        {"two keys share a time", {key(0, 0), key(500, 100), key(500, 200), key(1000, 300)},
         {{250, 50}, {500, 200}, {750, 250}}},
    };
    for (auto& c : cases) {
        // The layer refers to the keys inside this case, which is why the loop takes it by
        // non-const reference.
        ife_layer l = layer_of(c.keys, 1, 0);
        ife_interface iface{1, 0, &l};
        for (auto [time, x] : c.at) {
            GLREC_BIND();
            IFE_DRAW(iface, time);
            EXPECT_EQ(GLREC.named("glTranslatef"), std::vector<std::string>{C("glTranslatef", x, 0.0f, 0.0f)})
                << c.what << " at " << time;
        }
    }
}

TEST(IfeDraw, LayerWithoutKeysIsSkipped) {
    std::vector<ife_keys> none, one = {key(0, 3)};
    // The layer without keys asks for additive blending and texture 1, so either a glBlendFunc or
    // a second bind would show that it was not skipped.
    ife_layer layers[2] = {layer_of(none, 1, 1), layer_of(one, 2, 0)};
    ife_interface iface{2, 0, layers};
    GLREC_BIND();
    IFE_DRAW(iface, 0);
    EXPECT_EQ(GLREC.named("glBindTexture"), std::vector<std::string>{C("glBindTexture", GL_TEXTURE_2D, 2)});
    EXPECT_EQ(GLREC.named("glBlendFunc").size(), 0u);
}

TEST(IfeInterpolate, Modes) {
    struct {
        uint8_t mode;
        float a, b, t;
        double want;
    } cases[] = {
        {0, 0, 1000, 0.25f, 250},
        {1, 0, 1000, 0.25f, 1000 * sin(PI / 8)},
        {2, 0, 1000, 0.25f, 1000 * (1 - cos(PI / 8))},
        {3, 0, 1000, 0.25f, 250},  // undefined modes are linear
        {200, 0, 1000, 0.25f, 250},
        {0, -4, 8, 1, 8},
        {1, -4, 8, 1, 8},
        {2, -4, 8, 1, 8},
        {0, 3.5f, 9, 0, 3.5},
        {1, 3.5f, 9, 0, 3.5},
        {2, 3.5f, 9, 0, 3.5},
    };
    for (auto& c : cases) {
        float got = IFE_INTERPOLATE(c.mode, c.a, c.b, c.t);
        EXPECT_NEAR(got, c.want, 1e-4) << (int)c.mode << " t=" << c.t;
        // The ends must be hit exactly, save for mode 2 at t = 1: the cosine of PI / 2 in double
        // is not quite zero, so the tolerance above has to do.
        if (c.t == 0 || (c.t == 1 && c.mode < 2)) {
            EXPECT_EQ(got, (float)c.want) << (int)c.mode;
        }
    }
    // Fixed numbers check the curves independently of the formulas in the table, which use the
    // same sine and cosine as the expected code path.
    EXPECT_NEAR(IFE_INTERPOLATE(1, 0, 1000, 0.25f), 382.683f, 0.01);
    EXPECT_NEAR(IFE_INTERPOLATE(2, 0, 1000, 0.25f), 76.120f, 0.01);
}

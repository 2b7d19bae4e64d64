// The fuzz build's data tool. "fuzzdata DIR" writes the textures the show requests
// and base.krv (a small scene with every kind of element) into DIR: what the
// targets read besides their input. "fuzzdata DIR SEEDS" also writes the hand-made
// seed inputs into SEEDS/<target>/ (kept in fuzz/corpus/ once minimised).
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "korvlib/krvconfig.h"
#include "korvlib/krvformat.h"
#include "korvlib/krvscene.h"
#include "tests/support/chunks.h"
#include "tools/mklayer.h"
#include "tools/mkmesh.h"
#include "tools/mkmusic.h"
#include "tools/mkscene.h"
#include "tools/mktex.h"

// Blocks of the base scene live until the tool ends.
template <typename T>
static T* KEEP(const std::vector<T>& v) {
    // An empty list gives a null pointer, to go with a key count of zero. Otherwise the elements
    // are copied as raw bytes, so T must be a plain struct without pointers of its own to manage.
    if (v.empty()) return nullptr;
    T* p = new T[v.size()];
    std::memcpy((void*)p, v.data(), v.size() * sizeof(T));
    return p;
}

// An empty texture name gives an untextured material; the name must not be null, since its first
// character is read. With rgba_pass set, BLEND becomes 2 and DEPTHTEST 1, otherwise both are 0.
static _KRV_MATERIAL MATERIAL(const char* name, const char* texture, bool rgba_pass) {
    _KRV_MATERIAL m;
    // Fields not assigned below must be zero, not stack contents, because the struct is later
    // written to a file.
    std::memset(&m, 0, sizeof m);
    m.NAME = S(name);
    m.TEXTNAME = S(texture);
    m.TEXTURED = texture[0] != 0;
    m.MAGTYPE = 3;
    m.UTILE = m.VTILE = 1;
    m.AMBIENT = {0.2f, 0.2f, 0.2f};
    m.DIFFUSE = {0.8f, 0.7f, 0.6f};
    m.SPECULAR = {1, 1, 1};
    m.SHINE = 20;
    m.RECEIVELIGHT = 1;
    m.CONSTANTALPHA = 1;
    m.BLEND = rgba_pass ? 2 : 0;
    m.DEPTHTEST = rgba_pass ? 1 : 0;
    m.ENVMAPCOLOR = {1, 1, 1};
    m.ENVMAPALPHA = 0.5f;
    return m;
}

// Colours a vertex by its position: {1, 0, 1} gives red 0.6, green 0.5 and blue 0.4. Coordinates
// beyond 5 in size would take red or blue outside 0 to 1.
static _KRV_RGB SHADE(const _KRV_VECTOR& v) { return {0.5f + v.X * 0.1f, 0.5f, 0.5f - v.Z * 0.1f}; }

// Three objects (face list, strip with an environment map, particle emitter and
// flare source), three materials, two lit lights of eight, keyed camera.
static void BASE_SCENE(_KRV_SCENE& s) {
    // Clears the whole scene first, so counts and pointers that are not set below stay zero and
    // null.
    std::memset(&s, 0, sizeof s);
    s.NAME = S("base");
    s.FRAMES = 1000;
    s.CAMFOV = 0.785398f;
    s.CAMNEAR = 0.5f;
    s.CAMFAR = 500;
    s.DRAWDISTANCE = 40;
    s.SHADOWVALUE = 0.5f;
    // Static, because the scene keeps a bare pointer into the vector after this function returns.
    // Nothing may be added to it once data() has been taken, or the pointer would dangle. The same
    // holds for the object and camera key vectors below.
    static std::vector<_KRV_MATERIAL> mats = {MATERIAL("metal", "metal.jpg", false),
                                              MATERIAL("cloud", "clouds.jpg", true), MATERIAL("glow", "", false)};
    mats[1].ENVMAP = 1;
    mats[1].ENVTEXTNAME = S("chrome.jpg");
    mats[1].TRANSPARENCY = 0.5f;
    mats[2].FLARESIZE = 2;
    mats[2].RECEIVELIGHT = 0;
    s.MATERIALS = (int32_t)mats.size();
    s.MATERIAL = mats.data();

    MESH box = MESH_BOX({-1, -1, -1}, {1, 1, 1});
    MESH ball = MESH_SPHERE(1.5f, 6, 4);
    MESH_GRID_STRIP(ball, 6, 4);
    // Colours are computed before the move, so SHADE sees the ball's own coordinates. After the
    // move by 4 along X, red would come out 0.4 higher.
    MESH_COLOR(ball, SHADE);
    MESH_MOVE(ball, {4, 0, 0});
    MESH spark = MESH_QUAD({-0.2f, 0, -0.2f}, {0.2f, 0, -0.2f}, {0.2f, 0, 0.2f}, {-0.2f, 0, 0.2f});
    static std::vector<_KRV_OBJECT> objs = {SCENE_OBJECT("box", box, 0, 0), SCENE_OBJECT("ball", ball, 1, 1),
                                            SCENE_OBJECT("spark", spark, 2, 2)};
    _KRV_OBJECT& b = objs[0];
    b.CASTSHADOW = 1;
    b.RECEIVESHADOW = 1;
    b.USEFOG = 1;
    b.FOGMODE = 1;
    b.FOGPARAM = {0.05f, 1, 100};
    // Key counts are written by hand next to each list and must equal its length, as a count that
    // is too high would make a save read past the block.
    b.POSKEYS = 2;
    // The braced vector dies at the end of this statement; KEEP copies its elements into a block
    // that outlives it. The first number of the keys runs from 0 to 1000, the value of FRAMES.
    b.POSITION = KEEP(std::vector<_KRV_KEYVECTOR>{{0, 0, 0, 0}, {1000, 0, 0, 2}});
    b.ROTKEYS = 1;
    b.ROTATE = KEEP(std::vector<_KRV_KEYQUAT>{{0, 0, 0, 0, 1}});
    b.SCALEKEYS = 1;
    b.SCALE = KEEP(std::vector<_KRV_KEYVECTOR>{{0, 1, 1, 1}});
    b.UVDELTA = {0.001f, 0, 0};
    objs[1].LOD = 1;
    objs[1].POS = {4, 0, 0};
    objs[1].STATICROTATE = {10, 20, 30};
    _KRV_OBJECT& e = objs[2];
    e.POS = {0, 0, 3};
    e.PARTICLE.ENABLED = 1;
    e.PARTICLE.NEWPARTICLE = 3;
    e.PARTICLE.POWER = 1;
    e.PARTICLE.DELTAPOWER = 0.25f;
    e.PARTICLE.SIZE = 0.3f;
    e.PARTICLE.COLORATTRIB = 5;
    e.PARTICLE.DELTAVECTOR = {0, 0, 0.1f};
    e.PARTICLE.DELTAVECTORSPREAD = {0.05f, 0.05f, 0};
    e.PARTICLE.COLOR = {1, 0.8f, 0.2f};
    e.PARTICLE.COLORSPREAD = {0.2f, 0, 0};
    e.PARTICLE.TEXTURENAME = S("spark.jpg");
    s.OBJECTS = (int32_t)objs.size();
    s.OBJ = objs.data();

    static std::vector<_KRV_KEYVECTOR> cam = {{0, 10, -10, 5}, {500, 0, -12, 6}, {1000, -10, -10, 5}};
    static std::vector<_KRV_KEYVECTOR> target = {{0, 0, 0, 0}, {1000, 1, 0, 0}};
    s.CAMPOSKEYS = (int32_t)cam.size();
    s.CAMPOSITION = cam.data();
    s.CAMTARGETKEYS = (int32_t)target.size();
    s.CAMTARGET = target.data();
    // The eight lights are filled in whether enabled or not, so the config seeds can name light0
    // to light7. X equals the index, which tells their positions apart; only 0 and 1 are enabled.
    for (int l = 0; l < 8; l++) {
        _KRV_LIGHT& light = s.LIGHT[l];
        light.NAME = S("light" + std::to_string(l));
        light.POS = {(float)l, 5, 10};
        light.AMBIENT = {0.1f, 0.1f, 0.1f};
        light.DIFFUSE = {1, 1, 1};
        light.SPECULAR = {1, 1, 1};
        light.ENABLED = l < 2;
    }
    s.LIGHT[1].POSKEYS = 2;
    s.LIGHT[1].POSITION = KEEP(std::vector<_KRV_KEYVECTOR>{{0, 0, 5, 5}, {1000, 5, 5, 5}});
}

// A file that cannot be opened or fully written ends the tool with status 1, so an incomplete data
// set does not pass as success. Empty contents skip fwrite and still create the file.
static void WRITE(const std::string& path, const bytes& b) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || (b.size() && std::fwrite(b.data(), 1, b.size(), f) != b.size())) {
        std::perror(path.c_str());
        std::exit(1);
    }
    std::fclose(f);
}
// The text goes out byte for byte in binary mode, so the line endings spelled out in the seeds
// reach the file unchanged.
static void WRITE(const std::string& path, const std::string& text) { WRITE(path, bytes(text.begin(), text.end())); }

// A one-triangle scene as chunks, with room for a broken part.
static bytes TRIANGLE(const bytes& extra, int32_t face_c = 2, uint8_t minor = 2) {
    // The extra chunks come last, after a complete triangle, so they override or contradict data
    // that was already given. With three vertices the valid indices are 0 to 2, which makes face_c
    // = 2 good and 7 bad. In the camera keys 1065353216 is the integer with the bits of 1.0f,
    // which lets one I32 list carry whole numbers and floats together.
    return JOIN({CHUNK({1, 1, 1, 0, {1}}), CHUNK({1, 2, 1, 0, {minor}}), CHUNK({3, 5, 1, 0, I32({1})}),
                 CHUNK({3, 6, 1, 0, I32({1})}), CHUNK({8, 12, 1, 0, STR("m"), true}), CHUNK({3, 34, 1, 0, I32({3})}),
                 CHUNK({3, 35, 1, 0, I32({1})}), CHUNK({13, 45, 1, 0, {1}}), CHUNK({13, 88, 1, 0, {1}}),
                 CHUNK({6, 51, 3, 0, F32({0, 0, 0, 1, 0, 0, 0, 1, 0}), true}),
                 CHUNK({9, 52, 1, 0, I32({0, 1, face_c}), true}), CHUNK({3, 10, 1, 0, I32({2})}),
                 CHUNK({3, 11, 1, 0, I32({2})}), CHUNK({10, 70, 2, 0, I32({0, 0, 0, 1065353216, 10, 0, 0, 1065353216})}),
                 CHUNK({10, 71, 2, 0, I32({0, 0, 0, 0, 10, 1065353216, 0, 0})}), CHUNK({13, 74, 1, 0, {1}}), extra});
}

static void SCENE_SEEDS(const std::string& dir, _KRV_SCENE& base) {
    SCENE_SAVE(base, S(dir + "/base.krv"));
    FORMAT_MINORVERSION = 1;  // an old file: neighbours computed on load
    SCENE_SAVE(base, S(dir + "/old-version-1.1.krv"));
    // The version is a global and would stay at 1 for any later save. 2 is also the default minor
    // version in TRIANGLE.
    FORMAT_MINORVERSION = 2;
    WRITE(dir + "/triangle.krv", TRIANGLE({}));
    WRITE(dir + "/face-index-outside-vertices.krv", TRIANGLE({}, 7));
    // The strip holds three 16-bit indices, low byte first: 0, 1 and 9. The last is past the three
    // vertices.
    WRITE(dir + "/strip-index-outside-vertices.krv",
          TRIANGLE(JOIN({CHUNK({1, 47, 1, 0, {1}}), CHUNK({3, 40, 1, 0, I32({3})}),
                         CHUNK({2, 50, 3, 0, {0, 0, 1, 0, 9, 0}, true})})));
    // The triangle is the only face, so 5 lies beyond the face list and -7 before it; 0 names the
    // face itself.
    WRITE(dir + "/neighbour-outside-faces.krv", TRIANGLE(CHUNK({9, 86, 1, 0, I32({5, -7, 0}), true})));
    // An old file whose original faces are short: its neighbours cannot be computed,
    // and the rows it holds are not its own.
    WRITE(dir + "/old-file-stale-neighbours.krv",
          TRIANGLE(JOIN({CHUNK({9, 99, 0, 0, {}}), CHUNK({9, 86, 1, 0, I32({0, 0, 0}), true})}), 2, 1));
    // One three-float entry stands against three vertices, and a single group of four words
    // against a count of 4.
    WRITE(dir + "/arrays-shorter-than-counts.krv",
          TRIANGLE(JOIN({CHUNK({13, 44, 1, 0, {1}}), CHUNK({6, 55, 1, 0, F32({0, 0, 1})}), CHUNK({3, 37, 1, 0, I32({4})}),
                         CHUNK({10, 56, 1, 0, I32({0, 0, 0, 0})})})));
    // Chunk 51 is already in the triangle. The second copy has other coordinates and lacks the
    // true argument, so the array arrives once in each of the two forms.
    WRITE(dir + "/same-array-twice.krv", TRIANGLE(CHUNK({6, 51, 3, 0, F32({0, 0, 0, 2, 0, 0, 0, 2, 0})})));
    // The fourth value in a chunk is the record it belongs to. Here a name for record 3 comes
    // before any record count, another goes to record -1, and a light name goes to 8, one past the
    // last light, 7.
    WRITE(dir + "/chunks-before-their-records.krv",
          JOIN({CHUNK({8, 12, 1, 3, STR("early")}), CHUNK({3, 34, 1, 0, I32({3})}), CHUNK({3, 5, 1, 0, I32({1})}),
                CHUNK({8, 12, 1, -1, STR("negative")}), CHUNK({8, 72, 1, 8, STR("light 8")})}));
    WRITE(dir + "/record-counts-outside-types.krv",
          JOIN({CHUNK({3, 5, 1, 0, I32({-1})}), CHUNK({3, 6, 1, 0, I32({8002})}), CHUNK({3, 6, 1, 0, I32({2147483647})})}));
    WRITE(dir + "/negative-lengths.krv", JOIN({CHUNK({3, 5, 1, 0, I32({1}), false, -4}), CHUNK({3, 6, 1, 0, I32({1})})}));
    bytes damaged = CHUNK({6, 51, 3, 0, F32({0, 0, 0, 1, 0, 0, 0, 1, 0}), true});
    // Inverts one byte near the end of the chunk and leaves its length alone. The triangle's good
    // copy of the same array comes first, so the damaged one meets an array that is already
    // filled.
    damaged[damaged.size() - 5] ^= 0xFF;
    WRITE(dir + "/damaged-stream.krv", TRIANGLE(damaged));
    bytes beyond = CHUNK({3, 4, 1, 0, I32({1})});
    // Cuts the four-byte integer in half after the chunk was built, so its stated length is two
    // bytes more than the file still has.
    beyond.resize(beyond.size() - 2);
    WRITE(dir + "/body-beyond-file.krv", beyond);
    // The eight loose bytes shift the start of the first real chunk, so a reader has to get past
    // them to find it.
    WRITE(dir + "/stray-words.krv", JOIN({{'x', 'y', 'z', 'w', 'F', '!', 0, 0}, CHUNK({3, 4, 1, 0, I32({5})})}));
    WRITE(dir + "/type-beyond-table.krv", TRIANGLE(CHUNK({200, 3, 1, 0, STR("t")})));
    // With one key each there is no second key to interpolate towards, and both keys are zero, so
    // camera and target share one point.
    WRITE(dir + "/one-key-camera.krv", JOIN({CHUNK({3, 10, 1, 0, I32({1})}), CHUNK({3, 11, 1, 0, I32({1})}),
                                             CHUNK({10, 70, 1, 0, I32({0, 0, 0, 0})}),
                                             CHUNK({10, 71, 1, 0, I32({0, 0, 0, 0})})}));
    // The type is spelled out because a bare {} would fit both WRITE overloads and not compile.
    WRITE(dir + "/empty.krv", bytes{});
}

static void CONFIG_SEEDS(const std::string& dir, _KRV_SCENE& base) {
    CONFIG_WRITE(base, S(dir + "/written.cfg"));
    // The names refer to BASE_SCENE: metal, cloud and glow, then box, ball and spark. Others, such
    // as nosuch and light(x), match nothing there. Material 99 is past the three materials, and
    // 258 would become 2 if cut to one byte. $101, 0x10 and %1111 are 257, 16 and 15 in
    // hexadecimal and binary notation.
    WRITE(dir + "/edges.cfg",
          "camerafov=0.7854 \n camerafov=1\ncamerafov\nmaterial(nosuch).shine=5\nmaterial(metal).textured=true\n"
          "material(metal).blend=258\nmaterial(cloud).blend=-1\nmaterial(glow).shine=abc\n"
          "material(metal).ambient=0.5\nmaterial(metal).diffuse=1,2\nmaterial(wood.old).utile=2.0000\n"
          "material(cl)oud).vtile=3\nmaterial(metal).texturename=a=b(c).d\nobject(box).passno=-1\n"
          "object(ball).material=99\nobject(ball).rendermode=$101\nobject(spark).newparticle=0x10\n"
          "object(spark).colorattrib=%1111\nlight(light1).pos=10.0000,2.5000,-3.0000\nlight(x).enabled=1\n"
          "light(light7).pos=1.5,22.25,3\n#comment\n");
    // The last line ends in two carriage returns with no line feed after them.
    WRITE(dir + "/crlf.cfg", "# Korvane config file\r\ncamerafar=100\r\nobject(box).visible=0\r\nlight(light0).enabled=0\r\r");
    // The bad value sits between two good ones, so passno afterwards shows whether reading stopped
    // there (1) or went on (2).
    WRITE(dir + "/strict-integer.cfg", "object(box).passno=1\nobject(box).passno=abc\nobject(box).passno=2\n");
    // The first line is longer than the 255 characters a Pascal short string can hold. The short
    // line after it shows where reading resumes.
    WRITE(dir + "/long-line.cfg", "material(metal).texturename=" + std::string(400, 'x') + "\nobject(spark).size=2\n");
    WRITE(dir + "/empty.cfg", "");
}

static void IFE_SEEDS(const std::string& dir) {
    // The layer files are built in a folder of their own and then moved up beside the hand-made
    // seeds.
    std::string layers = dir + "/data-set";
    std::filesystem::create_directories(layers);
    LAYER_BUILD_ALL(layers);
    for (const auto& e : std::filesystem::directory_iterator(layers))
        std::filesystem::rename(e.path(), dir + "/" + e.path().filename().string());
    // This removes only an empty folder and throws if something is left in it, so the moves above
    // must come first.
    std::filesystem::remove(layers);
    // A full key has eleven numbers. The line ends in a bare line feed, so the CRLF seed below
    // that includes it has mixed line endings.
    const std::string key = "0 512 384 0 0 1024 768 255 255 255 255\n";
    // The indented # line stands where a layer's text line is due, while the # in the first column
    // before the keys is a comment.
    WRITE(dir + "/comments-crlf.ife", "# head\r\n2\r\n0\r\n#c\r\nsky.jpg\r\n  # not a comment\r\nx\r\n1\r\n257\r\n" + key +
                                          "clouds.jpg\r\nt2\r\nt3\r\n3\r\n2\r\n#between keys\r\n" + key +
                                          "500 0 0 1 90 10 10 0 0 0 0\r\n1000 1024 768 258 -90 1 1 255 0 0 128\r\n");
    // The five keys promised are all there, but some have fewer than eleven numbers and one has
    // more. The first numbers repeat (12.5), then fall to -2.5.
    WRITE(dir + "/odd-keys.ife", "1\n0\nsky.jpg\na\nb\n5\n9\n12.5 1  2 3\n12.5\t1 2\n-2.5 1e3 -1E-2 2 4 5 6 7 8 9\n"
                                 "7 7 7 7 7 7 7 7 7 7 7 7 7\n7 1 2 3 4 5 6 7 8 9 10\n");
    WRITE(dir + "/no-layers.ife", "0\n0\n");
    WRITE(dir + "/negative-count.ife", "-1\n0\n");
    WRITE(dir + "/no-keys.ife", "1\n0\nsky.jpg\na\nb\n0\n0\n");
    // Announces two layers and a million keys but holds one layer with one key.
    WRITE(dir + "/counts-beyond-file.ife", "2\n0\nsky.jpg\na\nb\n1000000\n1\n" + key);
    WRITE(dir + "/missing-texture.ife", "1\n0\nnosuch.jpg\na\nb\n1\n0\n" + key);
    WRITE(dir + "/bad-number.ife", "1x\n0\n");
}

// A RIFF WAVE image: a format chunk (tag, channels, rate, bits) and the data, with
// room for chunks before and after.
static bytes WAV(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, const bytes& data,
                 const bytes& before = {}, const bytes& after = {}) {
    bytes fmt;
    // WAVE fields are little-endian, so the low byte goes first.
    auto put16 = [](bytes& b, uint16_t v) {
        b.push_back((uint8_t)v);
        b.push_back((uint8_t)(v >> 8));
    };
    put16(fmt, tag);
    put16(fmt, channels);
    PUT32(fmt, rate);
    // Bytes per second, then bytes per frame: 16-bit stereo at 22050 gives 88200 and 4.
    PUT32(fmt, rate * channels * (bits / 8));
    put16(fmt, (uint16_t)(channels * (bits / 8)));
    put16(fmt, bits);
    bytes body = {'W', 'A', 'V', 'E'};
    body.insert(body.end(), before.begin(), before.end());
    body.insert(body.end(), {'f', 'm', 't', ' '});
    PUT32(body, (uint32_t)fmt.size());
    body.insert(body.end(), fmt.begin(), fmt.end());
    body.insert(body.end(), {'d', 'a', 't', 'a'});
    PUT32(body, (uint32_t)data.size());
    body.insert(body.end(), data.begin(), data.end());
    body.insert(body.end(), after.begin(), after.end());
    bytes out = {'R', 'I', 'F', 'F'};
    // The RIFF size counts from the WAVE tag on and leaves out the eight bytes of the RIFF header
    // itself.
    PUT32(out, (uint32_t)body.size());
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

static void BASS_SEEDS(const std::string& dir) {
    // A tenth of a second of a falling tone, encoded as the music is.
    std::vector<float> tone;
    // Samples are interleaved, left then right, and the right channel is the left one negated. The
    // peak of 0.5 stays well inside the range of -1 to 1.
    for (int i = 0; i < MUSIC_RATE / 10; i++) {
        const float v = 0.5f * std::sin(i * (0.05f + i * 1e-6f));
        tone.push_back(v);
        tone.push_back(-v);
    }
    MUSIC_ENCODE(tone, dir + "/tone.ogg");
    bytes pcm16, pcm8;
    for (int i = 0; i < 64; i++) {
        // Each word is one stereo frame with equal halves: i = 1 gives 0x01000100, which is 256 in
        // both channels. The ramp ends at 16128 and the buffer is 256 bytes long.
        PUT32(pcm16, (uint32_t)(i * 0x01000100));
        pcm8.push_back((uint8_t)(i * 4));
    }
    WRITE(dir + "/stereo16.wav", WAV(1, 2, 22050, 16, pcm16));
    // The LIST chunk states three bytes and is followed by a zero, since RIFF pads odd chunks to
    // an even length.
    WRITE(dir + "/mono8.wav", WAV(1, 1, 8000, 8, pcm8, {'L', 'I', 'S', 'T', 3, 0, 0, 0, 'a', 'b', 'c', 0}));
    // Seven bytes at four per frame make one whole frame and three bytes over.
    bytes odd = WAV(1, 2, 44100, 16, bytes(7, 0x40));
    WRITE(dir + "/data-shorter-than-frame.wav", odd);
    bytes cut = WAV(1, 1, 44100, 16, pcm16);
    // The header still says 256 data bytes, but 206 are left.
    cut.resize(cut.size() - 50);
    WRITE(dir + "/data-beyond-file.wav", cut);
    // Tag 3 is the WAVE code for floating-point samples; the integer ramp is reused as their bits.
    WRITE(dir + "/float-format.wav", WAV(3, 1, 44100, 32, pcm16));
    // The size of 12 is exact: two tags and an empty data length, with no format chunk between
    // them.
    WRITE(dir + "/no-format.wav", bytes{'R', 'I', 'F', 'F', 12, 0, 0, 0, 'W', 'A', 'V', 'E', 'd', 'a', 't', 'a', 0, 0, 0, 0});
}

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: fuzzdata DATA [SEEDS]\n");
        return 2;
    }
    // The format tables and the scene unit are set up before a scene is built or saved.
    _KRV_FORMAT_init();
    SCENE_UNIT_INIT();
    const std::string data = argv[1];
    std::filesystem::create_directories(data);
    TEX_BUILD_ALL(data);
    _KRV_SCENE base;
    BASE_SCENE(base);
    SCENE_SAVE(base, S(data + "/base.krv"));
    if (argc == 3) {
        const std::string seeds = argv[2];
        // WRITE does not create folders, so they must exist before the seed functions run.
        for (const char* t : {"scene", "config", "ife", "bass"}) std::filesystem::create_directories(seeds + "/" + t);
        SCENE_SEEDS(seeds + "/scene", base);
        CONFIG_SEEDS(seeds + "/config", base);
        IFE_SEEDS(seeds + "/ife");
        BASS_SEEDS(seeds + "/bass");
    }
    return 0;
}

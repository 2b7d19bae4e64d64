// The built data set (<build>/data) read back with the engine's own loaders, and
// its content held against what the show draws: tracks, lights, material states,
// geometry, layers and the music.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vorbis/vorbisfile.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "ife/ife.h"
#include "korvlib/faces.h"
#include "korvlib/krvformat.h"
#include "korvlib/krvscene.h"
#include "korvlib/platform.h"
#include "korvlib/render.h"
#include "korvlib/texture.h"
#include "tests/support/glrec.h"

namespace {

// One row for each scene file. The flags and frame limits here are what the tests hold the loaded
// scenes against, so a change in the show's parts has to be followed here.
struct SceneFile {
    const char* name;
    bool textured;  // the show loads its textures and gives it a particle pool
    int32_t last_frame;  // the frames its part plays run 0 to this
};
// The row number is also the index into g_scene, so both must keep the same order and length.
const SceneFile kScenes[6] = {{"tdlogo", false, 2000}, {"part2", true, 1000}, {"hipoly", true, 1000},
                              {"lepke", true, 1000},   {"earth", true, 1000}, {"twgl", false, 1000}};
// The position is the index into g_layer, and the layer test uses fixed positions: 0 is loading, 4
// blackfade, 7 drumcrash and 9 tdfade. Inserting a name before these shifts what it checks.
const char* const kLayers[15] = {"loading", "meeting", "tdlogopre", "part2",  "blackfade",
                                 "starmap", "zelpha",  "drumcrash", "hatter", "tdfade",
                                 "beauty",  "planet",  "kekbkg",    "keret",  "greets"};

// Collects what the loaders report while the hook is installed. The first test expects it to be
// empty.
std::vector<std::string> g_messages;
void record_message(const s255& m) { g_messages.push_back(S_STR(m)); }

// Filled once by SetUpTestSuite and then shared by the tests of the suite, so a test that changed
// an object would change it for those that follow.
_KRV_SCENE g_scene[6];
ife_interface g_layer[15];

class DataSet : public ::testing::Test {
protected:
    // GoogleTest runs this once before the first test of the suite. The chdir comes first because
    // the data paths below are relative to the build directory, and the message hook is in place
    // before the first file is read.
    static void SetUpTestSuite() {
        ASSERT_EQ(chdir(KORV_BUILD_DIR), 0);
        GLREC_BIND(false);
        TX_UNIT_INIT();
        RENDER_UNIT_INIT();
        _KRV_FORMAT_init();
        SCENE_UNIT_INIT();
        PLATFORM_MESSAGE_HOOK = record_message;
        for (int i = 0; i < 15; i++)
            IFE_LOAD(g_layer[i], S(std::string("data/") + kLayers[i] + ".ife"), S("data"));
        // Textures are loaded only for the rows marked textured, after the scene that they belong
        // to. The other scenes keep their materials without texture objects, which the particle
        // test relies on.
        for (int i = 0; i < 6; i++) {
            SCENE_LOAD(g_scene[i], S(std::string("data/") + kScenes[i].name + ".krv"));
            if (kScenes[i].textured) SCENE_TEXTURES_LOAD(g_scene[i], S("data"));
        }
        // Unhooked again so that messages from later tests do not end up in g_messages.
        PLATFORM_MESSAGE_HOOK = nullptr;
    }
    // Finds a loaded scene by its name in kScenes. An unknown name gives scene 0, not an error, so
    // the spelling at the call matters.
    static const _KRV_SCENE& scene(const char* name) {
        for (int i = 0; i < 6; i++)
            if (std::string(kScenes[i].name) == name) return g_scene[i];
        return g_scene[0];
    }
};

// Gives -1 when the file can't be read by stat, which matches neither accepted size and so fails
// the texture check.
int64_t file_size(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? (int64_t)st.st_size : -1;
}

TEST_F(DataSet, LoadsWithoutMessageAndEveryTextureIsPresent) {
    // The streamed part is evaluated only when the expectation fails, so front() is not called on
    // an empty list.
    EXPECT_TRUE(g_messages.empty()) << g_messages.front();
    int used = 0;
    for (const txNode& slot : TX_TABLE) {
        if (slot.empty) continue;
        used++;
        // Swaps the three-letter extension for raw, so a slot named data/x.jpg is checked against
        // data/x.raw.
        std::string name = S_STR(slot.name), raw = name.substr(0, name.size() - 3) + "raw";
        int64_t size = file_size(raw);
        // The two sizes are 256 x 256 texels at 3 bytes (196608) and at 4 bytes (262144). The
        // slot's bit count has to agree with the file: 24 or 32.
        EXPECT_TRUE(size == 196608 || size == 262144) << raw << " has " << size << " bytes";
        EXPECT_EQ(slot.bits, size == 196608 ? 24 : 32) << raw;
    }
    EXPECT_GT(used, 20);
    for (int i = 0; i < 6; i++) {
        EXPECT_EQ(g_scene[i].MAJORVERSION, 1) << kScenes[i].name;
        EXPECT_EQ(g_scene[i].MINORVERSION, 2) << kScenes[i].name;
    }
}

TEST_F(DataSet, EveryPartHasACameraPathAndLights) {
    int keyed_lights = 0;
    for (int i = 0; i < 6; i++) {
        const _KRV_SCENE& s = g_scene[i];
        SCOPED_TRACE(kScenes[i].name);
        // These assert rather than expect, because the lines below index the first and last key
        // and would read outside the track if it were empty.
        ASSERT_GE(s.CAMPOSKEYS, 2);
        ASSERT_GE(s.CAMTARGETKEYS, 2);
        // The first key lies at or before frame 0 and the last at or after the part's last frame,
        // so each frame played falls within the track. For tdlogo the last key must reach 2000,
        // for the others 1000.
        EXPECT_LE(s.CAMPOSITION[0].KEY, 0);
        EXPECT_GE(s.CAMPOSITION[s.CAMPOSKEYS - 1].KEY, kScenes[i].last_frame);
        EXPECT_LE(s.CAMTARGET[0].KEY, 0);
        EXPECT_GE(s.CAMTARGET[s.CAMTARGETKEYS - 1].KEY, kScenes[i].last_frame);
        // Strictly rising keys mean that no two share a frame, so the distance between
        // neighbouring keys is never zero.
        for (int k = 1; k < s.CAMPOSKEYS; k++) EXPECT_GT(s.CAMPOSITION[k].KEY, s.CAMPOSITION[k - 1].KEY);
        for (int k = 1; k < s.CAMTARGETKEYS; k++) EXPECT_GT(s.CAMTARGET[k].KEY, s.CAMTARGET[k - 1].KEY);
        int lights = 0;
        for (const _KRV_LIGHT& l : s.LIGHT) {
            if (!l.ENABLED) continue;
            lights++;
            // Counted over all six scenes, unlike lights, which starts again for each. A scene may
            // therefore have only fixed lights as long as the show has three with a track.
            if (l.POSKEYS > 0) keyed_lights++;
            for (int k = 1; k < l.POSKEYS; k++) EXPECT_GT(l.POSITION[k].KEY, l.POSITION[k - 1].KEY);
        }
        EXPECT_GE(lights, 2);
        EXPECT_GT(s.CAMFAR, s.CAMNEAR);
        EXPECT_GT(s.CAMFOV, 0.3f);
    }
    EXPECT_GE(keyed_lights, 3);
}

// What the six scenes use together: every state the renderer sets from a material
// or object field has a user somewhere in the show.
TEST_F(DataSet, ScenesTogetherUseWhatTheRendererDraws) {
    // The sets gather the distinct values met in any scene. One scene need not use them all.
    std::set<int> blend, depthtest, depthmode, envmode, texbits;
    bool alphatest = false, textured = false, untextured = false, fog = false, strip = false, facelist = false;
    bool track = false, uvscroll = false, lod1 = false, passes = false;
    for (int i = 0; i < 6; i++) {
        const _KRV_SCENE& s = g_scene[i];
        if (s.MAXPASS >= 1) passes = true;
        for (int o = 0; o < s.OBJECTS; o++) {
            const _KRV_OBJECT& ob = s.OBJ[o];
            // Hidden objects are skipped, so a state used only by one of them does not count as
            // covered.
            if (!ob.VISIBLE) continue;
            const _KRV_MATERIAL& m = s.MATERIAL[ob.MATERIAL];
            blend.insert(m.BLEND);
            depthtest.insert(m.DEPTHTEST);
            depthmode.insert(m.DEPTHMODE);
            if (m.ALPHATEST > 0) alphatest = true;
            if (m.TEXTURED) {
                textured = true;
                // The texture type is taken only from textured materials and the environment mode
                // only from those with an environment map. Values left in unused fields would
                // otherwise pass as used.
                texbits.insert(m.TEXTURETYPE);
            } else {
                untextured = true;
            }
            if (m.ENVMAP) envmode.insert(m.ENVMODE);
            if (ob.USEFOG) fog = true;
            (ob.RENDERMODE == 1 ? strip : facelist) = true;
            if (ob.POSKEYS > 0) track = true;
            if (ob.UVDELTA.X != 0 || ob.UVDELTA.Y != 0) uvscroll = true;
            if (ob.LOD == 1) lod1 = true;
        }
    }
    // Exact equality fails on a missing mode as well as on one outside 0 to 4. The depth checks
    // below only ask for two different values.
    EXPECT_EQ(blend, (std::set<int>{0, 1, 2, 3, 4}));
    EXPECT_GE(depthtest.size(), 2u);
    EXPECT_GE(depthmode.size(), 2u);
    EXPECT_EQ(envmode, (std::set<int>{0, 1}));
    EXPECT_EQ(texbits, (std::set<int>{24, 32})) << "RGB and RGBA main textures";
    EXPECT_TRUE(alphatest && textured && untextured && fog && strip && facelist);
    EXPECT_TRUE(track && uvscroll && lod1 && passes);
}

TEST_F(DataSet, PooledScenesEmitTexturedParticlesAndOthersRequestNothing) {
    for (int i = 0; i < 6; i++) {
        const _KRV_SCENE& s = g_scene[i];
        SCOPED_TRACE(kScenes[i].name);
        int emitters = 0;
        for (int o = 0; o < s.OBJECTS; o++) {
            const _KRV_PARTICLEDATA& p = s.OBJ[o].PARTICLE;
            if (!p.ENABLED) continue;
            emitters++;
            EXPECT_GT(p.TEXTURENAME.len, 0);
            EXPECT_GT(p.POWER, 0);
            EXPECT_GT(p.DELTAPOWER, 0) << "particles must die, or the pool fills for good";
            // A texture number is expected only where the suite loaded textures, since 0 is what
            // the test treats as not loaded.
            if (kScenes[i].textured) {
                EXPECT_NE(p.TEXTURE, 0);
            }
        }
        if (kScenes[i].textured) {
            EXPECT_GE(emitters, 1);
        } else {
            // No texture is loaded for these: a textured material would bind garbage.
            EXPECT_EQ(emitters, 0);
            for (int m = 0; m < s.MATERIALS; m++) {
                EXPECT_FALSE(s.MATERIAL[m].TEXTURED) << S_STR(s.MATERIAL[m].NAME);
                EXPECT_FALSE(s.MATERIAL[m].ENVMAP) << S_STR(s.MATERIAL[m].NAME);
            }
        }
    }
    // The face total is summed over the objects, so no single object needs to have 100000 faces.
    int64_t hipoly_faces = 0;
    for (int o = 0; o < scene("hipoly").OBJECTS; o++) hipoly_faces += scene("hipoly").OBJ[o].FACES;
    EXPECT_GE(hipoly_faces, 100000);
    EXPECT_GE(scene("twgl").OBJECTS, 5);
}

// Tells whether edge k of face f is also an edge of face g. The ends are compared as smaller and
// larger index, so the direction does not matter: edge 5-2 matches edge 2-5. The last edge asks
// for corner 3, which FACE_ORIG_VERTEX has to take as the first corner again.
bool shares_edge(_KRV_OBJECT& o, int32_t f, int32_t k, int32_t g) {
    int32_t p = FACE_ORIG_VERTEX(o, f, k), q = FACE_ORIG_VERTEX(o, f, k + 1);
    for (int b = 0; b < 3; b++) {
        int32_t r = FACE_ORIG_VERTEX(o, g, b), t = FACE_ORIG_VERTEX(o, g, b + 1);
        if (std::min(p, q) == std::min(r, t) && std::max(p, q) == std::max(r, t)) return true;
    }
    return false;
}

TEST_F(DataSet, GeometryFitsItsCountsAndNeighboursAreThoseOfTheSearch) {
    int compared = 0;
    for (int i = 0; i < 6; i++) {
        _KRV_SCENE& s = g_scene[i];
        for (int n = 0; n < s.OBJECTS; n++) {
            _KRV_OBJECT& o = s.OBJ[n];
            SCOPED_TRACE(std::string(kScenes[i].name) + " " + S_STR(o.NAME));
            EXPECT_FALSE(o.BROKEN);
            // Range checks assert, so a bad index ends the test before later steps use the object.
            ASSERT_GE(o.MATERIAL, 0);
            ASSERT_LT(o.MATERIAL, s.MATERIALS);
            ASSERT_TRUE(o.NORMALS) << "lighting and sphere maps need vertex normals";
            for (int f = 0; f < o.FACES; f++)
                for (int32_t v : {o.FACE[f].A, o.FACE[f].B, o.FACE[f].C}) ASSERT_TRUE(v >= 0 && v < o.VERTICES);
            if (o.RENDERMODE == 1) {
                // 65536 is the number of vertices that a 16-bit index can reach, 0 to 65535. A
                // strip needs at least three entries to make one triangle.
                ASSERT_LE(o.VERTICES, 65536);
                ASSERT_GE(o.STRIPLENGTH, 3);
                for (int k = 0; k < o.STRIPLENGTH; k++) ASSERT_LT(o.STRIP[k], o.VERTICES);
            }
            int links = 0;
            for (int f = 0; f < o.FACES; f++)
                for (int k = 0; k < 3; k++) {
                    // -1 stands for an edge without a neighbour. Any other value must name a
                    // different face of the same object that really has this edge.
                    int32_t g = FACE_NEIGHBOUR(o, f, k);
                    if (g == -1) continue;
                    links++;
                    ASSERT_TRUE(g >= 0 && g < o.FACES && g != f);
                    ASSERT_TRUE(shares_edge(o, f, k, g)) << "face " << f << " edge " << k;
                }
            EXPECT_GT(links, 0);
            // Small objects: the stored list is exactly what the pairwise search gives.
            if (o.FACES <= 3000) {
                // The stored list is copied before the search runs. Only the copy's NEIGHBOUR
                // pointer is turned to the search buffer, so the result does not overwrite the
                // list under test. The size limit keeps the time down: 3000 faces make about 4.5
                // million pairs, 100000 about 5 billion.
                std::vector<_KRV_FACE> mine(o.NEIGHBOUR, o.NEIGHBOUR + o.FACES), search(o.FACES);
                _KRV_OBJECT copy = o;
                copy.NEIGHBOUR = search.data();
                NEIGHBOUR_CALC(copy);
                for (int f = 0; f < o.FACES; f++)
                    ASSERT_TRUE(mine[f].A == search[f].A && mine[f].B == search[f].B && mine[f].C == search[f].C)
                        << "face " << f;
                compared++;
            }
        }
    }
    // Guards against a data set in which nearly every object is too large and the comparison above
    // hardly runs.
    EXPECT_GE(compared, 10);
}

TEST_F(DataSet, LayersUseEveryBlendAndInterpolationAndSpanTheirTimes) {
    std::set<int> blend, interp;
    for (int i = 0; i < 15; i++) {
        const ife_interface& f = g_layer[i];
        SCOPED_TRACE(kLayers[i]);
        ASSERT_GE(f.layercount, 1);
        for (int l = 0; l < f.layercount; l++) {
            const ife_layer& layer = f.layers[l];
            ASSERT_GE(layer.keycount, 1);
            blend.insert(layer.blend);
            for (int k = 0; k < layer.keycount; k++) {
                // The last key has no key after it to interpolate towards, so its mode is not
                // counted. A layer with a single key adds nothing to the set.
                if (k + 1 < layer.keycount) interp.insert(layer.keys[k].interp);
                if (k > 0) {
                    EXPECT_GT(layer.keys[k].time, layer.keys[k - 1].time);
                }
            }
        }
    }
    EXPECT_EQ(blend, (std::set<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(interp, (std::set<int>{0, 1, 2}));
    // The loading layer is drawn at 37, 74, ... 999 and the overlay over the whole show.
    for (const char* name : {"loading", "drumcrash"}) {
        // The first letter picks the layer: l gives loading at 0, anything else drumcrash at 7.
        const ife_interface& f = g_layer[name[0] == 'l' ? 0 : 7];
        for (int l = 0; l < f.layercount; l++) {
            EXPECT_EQ(f.layers[l].keys[0].time, 0) << name;
            EXPECT_EQ(f.layers[l].keys[f.layers[l].keycount - 1].time, 1000) << name;
        }
    }
    // Fades: the fade layers are opaque at both ends of their part and clear between.
    for (int i : {4, 9}) {
        // Only the first layer of each file is checked. Since key 1 must be clear and the last key
        // opaque, a passing fade has at least three keys.
        const ife_layer& fade = g_layer[i].layers[0];
        EXPECT_EQ(fade.keys[0].a, 255);
        EXPECT_EQ(fade.keys[fade.keycount - 1].a, 255);
        EXPECT_EQ(fade.keys[1].a, 0);
    }
}

// Stands outside the DataSet fixture and opens the file by its full path, so it needs neither the
// loaded scenes nor the changed working directory.
TEST(DataMusic, DecodesAsStereoAt44100HzWithSoundInEveryPart) {
    OggVorbis_File vf;
    ASSERT_EQ(ov_fopen(KORV_BUILD_DIR "/data/music.ogg", &vf), 0);
    vorbis_info* vi = ov_info(&vf, -1);
    ASSERT_NE(vi, nullptr);
    EXPECT_EQ(vi->rate, 44100);
    EXPECT_EQ(vi->channels, 2);
    EXPECT_NEAR(ov_time_total(&vf, -1), 131.5, 0.5);
    // Mean square level of each part, from the decoded 16-bit samples.
    const double bounds[7] = {0, 15, 40, 64, 96, 114, 130};
    // Sums of squares and sample counts for each part. Sound from second 130 on belongs to no part
    // but still counts towards the total length.
    double sum[6] = {0}, count[6] = {0};
    char buf[8192];
    int section = 0;
    int64_t frame = 0;
    long got;
    // Asks for little-endian, 16-bit, signed samples. The result is a byte count, 0 at the end and
    // negative on an error. Both stop the loop, and the length check after it catches a stop that
    // came too early.
    while ((got = ov_read(&vf, buf, sizeof buf, 0, 2, 1, &section)) > 0) {
        const int16_t* s = (const int16_t*)buf;
        // Each step takes one left and right pair and counts as one frame: 4096 bytes are 2048
        // samples, or 1024 frames.
        for (long i = 0; i + 1 < got / 2; i += 2, frame++) {
            double t = frame / 44100.0;
            for (int p = 0; p < 6; p++)
                if (t >= bounds[p] && t < bounds[p + 1]) {
                    // Squared as double because two squares of -32768 add up to 2147483648, one
                    // more than a 32-bit int holds.
                    sum[p] += (double)s[i] * s[i] + (double)s[i + 1] * s[i + 1];
                    count[p] += 2;
                }
        }
    }
    ov_clear(&vf);
    EXPECT_NEAR(frame / 44100.0, 131.5, 0.5);
    for (int p = 0; p < 6; p++) {
        // A part that received no samples gets level 0 and fails the check below, instead of
        // dividing by zero.
        double rms = count[p] > 0 ? std::sqrt(sum[p] / count[p]) : 0;
        EXPECT_GT(rms, 1000) << "part " << p + 1 << " is (nearly) silent";
    }
}

}  // namespace

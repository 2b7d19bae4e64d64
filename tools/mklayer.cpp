/*
 * Writes the show's fifteen layer scripts as text, with every position, size and timing held as a
 * table in the code. LAYER_BUILD_ALL describes each file as a list of LLAYER values, mostly
 * through the small key helpers, and hands it to write_ife, which prints a header and then each
 * layer's fields and keys in the order given. num shortens the real-valued fields on the way out.
 * No state passes from one file to the next, so their order is free, but the folder must already
 * exist, and a file that cannot be written ends the whole program with status 1.
 */
#include "tools/mklayer.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

// One key: the file's eleven numbers. Colours and opacity 0..255.
struct LKEY {
    // Runs 0..1000 over the file's span rather than in seconds. write_ife does not sort, so keys
    // must be listed in rising time.
    int time;
    // The centre of the image, not a corner: a full-screen key has 512, 384 with a size of 1024 x
    // 768.
    double x, y;
    // In the tables below a curved mode sits on the key where a change begins, not on the one
    // where it ends.
    int interp;  // 0 linear, 1 ease-out, 2 ease-in
    double angle, width, height;
    double r, g, b, a;
};
struct LLAYER {
    std::string texname;
    std::string text2, text3;
    // The tables use 0 for opaque pictures, 1 where light is added and 2 where opacity matters; 3
    // and 4 serve only the vignette and the rings.
    int blend;
    std::vector<LKEY> keys;
};

// Shortest text that reads back as the same value: whole numbers without a point,
// others with up to three decimals.
static std::string num(double v) {
    char buf[64];
    double r = std::round(v);
    if (std::fabs(v - r) < 1e-9) {
        // Rounding a tiny negative value gives negative zero, which would print as "-0"; the test
        // replaces it with plain 0.
        std::snprintf(buf, sizeof buf, "%.0f", r == 0 ? 0.0 : r);
        return buf;
    }
    // With three decimals always printed, the trim stops at the point at the latest and cannot eat
    // zeros of the whole part: 100.5 gives "100.500", then "100.5".
    std::snprintf(buf, sizeof buf, "%.3f", v);
    std::string s = buf;
    while (s.back() == '0') s.pop_back();
    return s;
}

static void write_ife(const std::string& dir, const std::string& file, const std::string& about,
                      const std::vector<LLAYER>& layers) {
    std::string path = dir + "/" + file;
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) {
        std::fprintf(stderr, "mkdata: cannot write %s\n", path.c_str());
        std::exit(1);
    }
    // The layer count comes from the list itself, as the key counts do below, so adding a layer or
    // key to a table needs no second edit.
    std::fprintf(f, "# %s\n# layers, then a reserved number\n%d\n0\n", about.c_str(), (int)layers.size());
    for (const LLAYER& l : layers) {
        // Every item is a non-empty line: an empty text line is written as "-".
        std::fprintf(f, "# layer: image, two text lines, key count, blend\n%s\n%s\n%s\n%d\n%d\n", l.texname.c_str(),
                     l.text2.empty() ? "-" : l.text2.c_str(), l.text3.empty() ? "-" : l.text3.c_str(),
                     (int)l.keys.size(), l.blend);
        std::fprintf(f, "# time x y interp angle width height r g b a\n");
        for (const LKEY& k : l.keys)
            std::fprintf(f, "%d %s %s %d %s %s %s %s %s %s %s\n", k.time, num(k.x).c_str(), num(k.y).c_str(), k.interp,
                         num(k.angle).c_str(), num(k.width).c_str(), num(k.height).c_str(), num(k.r).c_str(),
                         num(k.g).c_str(), num(k.b).c_str(), num(k.a).c_str());
    }
    // Output is buffered, so a full disk may only show up when the last bytes are flushed here.
    if (std::fclose(f) != 0) {
        std::fprintf(stderr, "mkdata: cannot write %s\n", path.c_str());
        std::exit(1);
    }
}

// A full-screen key, white, at TIME with opacity A.
static LKEY screen(int time, double a, int interp = 0) { return {time, 512, 384, interp, 0, 1024, 768, 255, 255, 255, a}; }
// Opacity stays at 255 and the brightness V changes. This is how additive layers fade: black adds
// nothing, so V = 0 hides the image.
static LKEY grey(int time, double x, double y, double w, double h, double v, int interp = 0, double angle = 0) {
    return {time, x, y, interp, angle, w, h, v, v, v, 255};
}
// The counterpart of grey for layers blended by opacity: the colour stays white and A does the
// fading.
static LKEY alpha(int time, double x, double y, double w, double h, double a, int interp = 0, double angle = 0) {
    return {time, x, y, interp, angle, w, h, 255, 255, 255, a};
}

// Black over the whole screen: opaque at the part's start and end, clear between.
static LLAYER fade_black(int in_end, int out_start) {
    // IN_END must come before OUT_START. With 50 and 950 the black clears over 0..50, stays clear
    // until 950 and is opaque again at 1000.
    return {"black.jpg", "fade", "in and out", 2,
            {screen(0, 255, 1), screen(in_end, 0), screen(out_start, 0, 2), screen(1000, 255)}};
}

void LAYER_BUILD_ALL(const std::string& dir) {
    // The bar grows from a fixed left edge because its centre moves by half of what its width
    // gains: 112 - 0 / 2 and 512 - 800 / 2 are both 112. Halfway it is centred at 312 and 400
    // wide, so the edge is still 112. The track is 8 larger each way, which leaves a rim of 4
    // around the full bar.
    write_ife(dir, "loading.ife", "loading screen: keys run 0..1000 over the loading steps",
              {{"loadbg.jpg", "background", "", 0, {screen(0, 255), screen(1000, 255)}},
               {"loadbar.jpg", "track", "the bar's full length, dim", 1,
                {grey(0, 512, 300, 808, 36, 45), grey(1000, 512, 300, 808, 36, 45)}},
               {"loadbar.jpg", "bar", "grows from the left", 1,
                {{0, 112, 300, 0, 0, 0, 28, 255, 255, 255, 255}, {1000, 512, 300, 0, 0, 800, 28, 255, 255, 255, 255}}},
               {"loadtext.png", "text", "pulses", 2,
                {alpha(0, 512, 420, 512, 512, 255, 1), alpha(250, 512, 420, 512, 512, 110, 2),
                 alpha(500, 512, 420, 512, 512, 255, 1), alpha(750, 512, 420, 512, 512, 110, 2),
                 alpha(1000, 512, 420, 512, 512, 255)}}});

    write_ife(dir, "tdlogopre.ife", "part 1: presents, title, fade from black",
              {{"presents.png", "presents", "", 2,
                {alpha(0, 512, 384, 560, 560, 0), alpha(40, 512, 384, 560, 560, 0, 1), alpha(120, 512, 384, 600, 600, 255),
                 alpha(300, 512, 384, 640, 640, 255, 2), alpha(360, 512, 384, 700, 700, 0)}},
               {"title.png", "title", "additive", 1,
                {grey(0, 512, 150, 700, 700, 0), grey(560, 512, 150, 700, 700, 0, 1), grey(660, 512, 150, 720, 720, 255),
                 grey(900, 512, 150, 740, 740, 255, 2), grey(985, 512, 150, 760, 760, 0)}},
               {"black.jpg", "fade", "from black", 2, {screen(0, 255, 2), screen(60, 0), screen(1000, 0)}}});

    // Y grows upwards: the top bar centred at 738 covers 708..768 and the bottom one covers 0..60.
    write_ife(dir, "part2.ife", "part 2: letterbox, title, fades",
              {{"black.jpg", "bar", "top", 0, {grey(0, 512, 738, 1024, 60, 255), grey(1000, 512, 738, 1024, 60, 255)}},
               {"black.jpg", "bar", "bottom", 0, {grey(0, 512, 30, 1024, 60, 255), grey(1000, 512, 30, 1024, 60, 255)}},
               {"part2title.png", "title", "", 2,
                {alpha(0, 420, 420, 640, 640, 0), alpha(80, 440, 420, 640, 640, 0, 1), alpha(160, 480, 420, 640, 640, 255),
                 alpha(320, 560, 420, 640, 640, 255, 2), alpha(400, 600, 420, 640, 640, 0)}},
               fade_black(40, 960)});

    write_ife(dir, "blackfade.ife", "parts 3 and 4: fade from and to black", {fade_black(50, 950)});
    write_ife(dir, "tdfade.ife", "parts 5 and 6: fade from and to black", {fade_black(35, 965)});

    // The image is larger than the screen so that turning never bares a corner: a corner lies 640
    // from the centre, and half of 1500 is 750.
    write_ife(dir, "starmap.ife", "part 4: nebula over the stars, additive",
              {{"nebula.jpg", "nebula", "", 1,
                {grey(0, 512, 384, 1500, 1500, 110, 0, 0), grey(1000, 512, 384, 1600, 1600, 110, 0, 40)}}});

    write_ife(dir, "planet.ife", "part 4: sun glow and caption",
              {{"sunglow.jpg", "sun", "", 1,
                {grey(0, 880, 640, 520, 520, 220, 1), grey(500, 860, 630, 600, 600, 255, 2), grey(1000, 840, 620, 540, 540, 220)}},
               {"planettext.png", "caption", "", 2,
                {alpha(0, 300, 200, 420, 420, 0), alpha(600, 300, 200, 420, 420, 0, 1), alpha(680, 300, 210, 440, 440, 255),
                 alpha(880, 300, 220, 440, 440, 255, 2), alpha(940, 300, 230, 460, 460, 0)}}});

    // The sky is 1100 wide and drifts left by 56. Its left edge starts at -10 and its right edge
    // ends at 1034, so the screen stays covered; a longer drift needs a wider image.
    write_ife(dir, "zelpha.ife", "part 3 background: sky and sun",
              {{"sky.jpg", "sky", "", 0, {grey(0, 540, 384, 1100, 800, 255), grey(1000, 484, 384, 1100, 800, 255)}},
               {"sunglow.jpg", "sun", "", 1, {grey(0, 800, 600, 640, 640, 200, 1), grey(1000, 760, 640, 700, 700, 230)}}});

    write_ife(dir, "beauty.ife", "part 3 foreground: vignette and caption",
              {{"vignette.png", "vignette", "reversed blend", 3, {screen(0, 255), screen(1000, 255)}},
               {"beauty.png", "caption", "", 2,
                {alpha(0, 512, 170, 500, 500, 0), alpha(100, 512, 170, 500, 500, 0, 1), alpha(180, 512, 180, 520, 520, 255),
                 alpha(380, 512, 190, 520, 520, 255, 2), alpha(450, 512, 200, 540, 540, 0)}}});

    // The overlay spans the whole show (time = ms / 131.5): a flash at every part boundary.
    std::vector<LKEY> flash = {grey(0, 512, 384, 1600, 1400, 0)};
    for (double s : {15.0, 40.0, 64.0, 96.0, 114.0, 130.0}) {
        // 15 s gives 114.07, so t is 114 and the three keys fall at 113, 114 and 120. The last
        // flash has t = 989 and ends at 995, still before the closing key at 1000.
        int t = (int)std::lround(s * 1000 / 131.5);
        // Holds the layer black until just before the flash; without this key the brightness would
        // climb slowly all the way from the previous flash.
        flash.push_back(grey(t - 1, 512, 384, 1600, 1400, 0));
        flash.push_back(grey(t, 512, 384, 1600, 1400, 255, 1));
        flash.push_back(grey(t + 6, 512, 384, 1800, 1600, 0));
    }
    flash.push_back(grey(1000, 512, 384, 1600, 1400, 0));
    write_ife(dir, "drumcrash.ife", "overlay over the whole show: flashes on the drum crashes",
              {{"flash.jpg", "flash", "additive", 1, flash}});

    // The swirl turns through 120 with half its size at 700, beyond the 640 to a screen corner, so
    // it covers the screen at every angle.
    write_ife(dir, "hatter.ife", "part 5 background: turning swirl and rings",
              {{"swirl.jpg", "swirl", "", 0, {grey(0, 512, 384, 1400, 1400, 255), grey(1000, 512, 384, 1400, 1400, 255, 0, -120)}},
               {"rings.jpg", "rings", "colour blend", 4,
                {grey(0, 512, 384, 1000, 1000, 255, 2, 0), grey(1000, 512, 384, 1700, 1700, 255, 0, 90)}}});

    // A page 720 high centred at -360 lies just below the screen, and at 1130 its lower edge is at
    // 770, just above it. Both pages take 520 units for the trip, so they scroll at the same
    // speed, and the second starts at 480, while the first is still leaving.
    write_ife(dir, "greets.ife", "part 5 foreground: scrolling greetings",
              {{"greets1.png", "greets", "first page", 1,
                {grey(0, 512, -360, 720, 720, 255), grey(520, 512, 1130, 720, 720, 255)}},
               {"greets2.png", "greets", "second page", 1,
                {grey(480, 512, -360, 720, 720, 255), grey(1000, 512, 1130, 720, 720, 255)}}});

    write_ife(dir, "kekbkg.ife", "part 6 background (drawn still)", {{"kekbkg.jpg", "backdrop", "", 0, {screen(0, 255)}}});

    // The middle key is spelled out because it is tinted, and the helpers make only white or grey
    // keys.
    write_ife(dir, "keret.ife", "part 6: frame",
              {{"keret.png", "frame", "", 2,
                {screen(0, 255, 2), {500, 512, 384, 1, 0, 1024, 768, 200, 230, 255, 255}, screen(1000, 255)}}});

    write_ife(dir, "meeting.ife", "part 6: closing words",
              {{"meeting.png", "words", "additive", 1,
                {grey(0, 512, 384, 560, 560, 0), grey(560, 512, 384, 560, 560, 0, 1), grey(680, 512, 384, 600, 600, 255),
                 grey(930, 512, 384, 620, 620, 255, 2), grey(990, 512, 384, 640, 640, 0)}}});
}

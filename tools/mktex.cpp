/*
 * Computes every texture in memory as a 256 x 256 byte image and dumps the raw bytes to disk. Each
 * picture starts from TEX_NEW, is filled pixel by pixel through TEX_PUT from formulas in doubles,
 * and leaves through TEX_SAVE, which ends the process if a write fails. Irregular detail comes
 * from TEX_FBM, which layers TEX_NOISE over a seeded integer hash, so a rerun gives the same
 * noise. Lettering goes from the dot table through TEX_GLYPH and TEX_TEXT. The images share no
 * state, so TEX_BUILD_ALL could run its groups in another order.
 */
#include "tools/mktex.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

static const double PI = 3.141592653589793;

// CHANNELS must be 3 or 4: three bytes are written for each pixel, and A is ignored for a
// three-channel image.
IMAGE TEX_NEW(int channels, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    IMAGE im;
    im.channels = channels;
    im.px.resize((size_t)TEX_SIZE * TEX_SIZE * channels);
    for (size_t i = 0; i < (size_t)TEX_SIZE * TEX_SIZE; i++) {
        uint8_t* p = &im.px[i * channels];
        p[0] = r, p[1] = g, p[2] = b;
        if (channels == 4) p[3] = a;
    }
    return im;
}

static uint8_t byte_of(double v) {
    // Clamping comes before the cast because a larger value would wrap in eight bits: 1.1 would
    // give 281 and end up as 25. Formulas may therefore overshoot 0..1 freely. Rounding is to
    // nearest, so 0.5 becomes 128.
    v = std::clamp(v, 0.0, 1.0);
    return (uint8_t)std::lround(v * 255.0);
}

void TEX_PUT(IMAGE& im, int x, int y, double r, double g, double b, double a) {
    // Pixels outside the image are dropped, so text that runs over an edge is cut off instead of
    // writing outside the buffer or wrapping to the next row.
    if (x < 0 || y < 0 || x >= TEX_SIZE || y >= TEX_SIZE) return;
    uint8_t* p = &im.px[((size_t)y * TEX_SIZE + x) * im.channels];
    // The old pixel is replaced, not blended; alpha is only stored.
    p[0] = byte_of(r), p[1] = byte_of(g), p[2] = byte_of(b);
    if (im.channels == 4) p[3] = byte_of(a);
}

static double lattice(int x, int y, uint32_t seed) {
    // Unsigned arithmetic wraps by definition, so the hash gives the same value on each run.
    // Neighbouring cells and different seeds land far apart.
    uint32_t h = (uint32_t)x * 374761393u + (uint32_t)y * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    h ^= h >> 16;
    // The low 24 bits divided by their own maximum give 0..1 with both ends included.
    return (h & 0xFFFFFF) / (double)0xFFFFFF;
}

double TEX_NOISE(double x, double y, int period, uint32_t seed) {
    // floor, not a plain cast, keeps the fraction in 0..1 for negative coordinates too: -0.25 lies
    // in cell -1 with fraction 0.75.
    int x0 = (int)std::floor(x), y0 = (int)std::floor(y);
    double fx = x - x0, fy = y - y0;
    // The second modulo is needed because % keeps the sign in C++: with PERIOD 4, cell -1 gives
    // -1, then 3. Cell 4 gives 0, so the right edge reads the same corners as the left. PERIOD
    // must be above 0.
    auto wrap = [&](int v) { return ((v % period) + period) % period; };
    // The curve 3f² - 2f³ is flat at both ends of a cell, which hides the creases that straight
    // interpolation would show along cell borders.
    double sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
    double a = lattice(wrap(x0), wrap(y0), seed), b = lattice(wrap(x0 + 1), wrap(y0), seed);
    double c = lattice(wrap(x0), wrap(y0 + 1), seed), d = lattice(wrap(x0 + 1), wrap(y0 + 1), seed);
    return (a + (b - a) * sx) * (1 - sy) + (c + (d - c) * sx) * sy;
}

double TEX_FBM(double x, double y, int octaves, uint32_t seed) {
    double sum = 0, amp = 0.5, norm = 0;
    // The first layer has 4 cells across the image. Period and frequency double together, so pixel
    // 256 would fall on cell PERIOD and wrap to 0 in each layer; changing one without the other
    // breaks the tiling. The seventh layer reaches 256 cells, one a pixel.
    int period = 4;
    for (int o = 0; o < octaves; o++) {
        sum += amp * TEX_NOISE(x * period / TEX_SIZE, y * period / TEX_SIZE, period, seed + o * 101);
        norm += amp;
        amp *= 0.5;
        period *= 2;
    }
    // Dividing by the summed weights keeps the result in 0..1 for any layer count; five layers
    // weigh 0.96875 together. OCTAVES must be at least 1, or this divides zero by zero.
    return sum / norm;
}

// 5 x 7 glyphs, one string of 35 dots (row by row) per character.
struct GLYPH {
    char c;
    const char* dots;
};
// Order matters in one place: the space must stay at index 36, after 26 letters and 10 digits,
// because TEX_GLYPH falls back to that index. Add new characters behind it, each with exactly 35
// dots.
static const GLYPH FONT[] = {
    {'A', " ### #   ##   #######   ##   ##   #"}, {'B', "#### #   ##   ##### #   ##   ##### "},
    {'C', " ### #   ##    #    #    #   # ### "}, {'D', "#### #   ##   ##   ##   ##   ##### "},
    {'E', "######    #    #### #    #    #####"}, {'F', "######    #    #### #    #    #    "},
    {'G', " ### #   ##    # ####   ##   # ####"}, {'H', "#   ##   ##   #######   ##   ##   #"},
    {'I', " ###   #    #    #    #    #   ### "}, {'J', "  ###   #    #    #    # #  #  ##  "},
    {'K', "#   ##  # # #  ##   # #  #  # #   #"}, {'L', "#    #    #    #    #    #    #####"},
    {'M', "#   ### ### # ##   ##   ##   ##   #"}, {'N', "#   ###  ## # ##  ###   ##   ##   #"},
    {'O', " ### #   ##   ##   ##   ##   # ### "}, {'P', "#### #   ##   ##### #    #    #    "},
    {'Q', " ### #   ##   ##   ## # ##  #  ## #"}, {'R', "#### #   ##   ##### # #  #  # #   #"},
    {'S', " #####    #     ###     #    ##### "}, {'T', "#####  #    #    #    #    #    #  "},
    {'U', "#   ##   ##   ##   ##   ##   # ### "}, {'V', "#   ##   ##   ##   ##   # # #   #  "},
    {'W', "#   ##   ##   ## # ## # ### ###   #"}, {'X', "#   ##   # # #   #   # # #   ##   #"},
    {'Y', "#   ##   # # #   #    #    #    #  "}, {'Z', "#####    #   #   #   #   #    #####"},
    {'0', " ### #   ##  ### # ###  ##   # ### "}, {'1', "  #   ##    #    #    #    #   ### "},
    {'2', " ### #   #    #   #   #   #   #####"}, {'3', "#####   #   #     #     ##   # ### "},
    {'4', "   #   ##  # # #  # #####   #    # "}, {'5', "######    ####     #    ##   # ### "},
    {'6', "  ##  #   #    #### #   ##   # ### "}, {'7', "#####    #   #   #   #    #    #   "},
    {'8', " ### #   ##   # ### #   ##   # ### "}, {'9', " ### #   ##   # ####    #   #  ##  "},
    {' ', "                                   "}, {'-', "                ###                "},
    {'.', "                          ##   ##  "}, {',', "                     ##    #   #   "},
    {'!', "  #    #    #    #    #         #  "}, {'?', " ### #   #    #   #   #         #  "},
    {':', "      ##   ##        ##   ##       "}, {'\'', "  #    #   #                       "},
    {'/', "    #    #   #   #   #   #    #    "}, {'&', " ##  #  # # #   #   # # ##  #  ## #"},
    {'+', "       #    #  #####  #    #       "},
};

const char* TEX_GLYPH(char c) {
    for (const GLYPH& g : FONT)
        if (g.c == c) return g.dots;
    return FONT[36].dots;  // unknown characters print as a space
}

// A character takes 5 dots plus a gap of 1, and the last gap is dropped: "LOADING" at scale 5 is
// (7 * 6 - 1) * 5 = 205 pixels.
int TEX_TEXT_WIDTH(const std::string& text, int scale) { return text.empty() ? 0 : ((int)text.size() * 6 - 1) * scale; }

void TEX_TEXT(IMAGE& im, const std::string& text, int cx, int cy, int scale, double r, double g, double b) {
    // CX and CY are the middle of the text, so half its size is taken off: "LOADING" at scale 5
    // around (128, 128) starts at (26, 111).
    int x0 = cx - TEX_TEXT_WIDTH(text, scale) / 2, y0 = cy - 7 * scale / 2;
    for (size_t n = 0; n < text.size(); n++) {
        const char* d = TEX_GLYPH(text[n]);
        for (int row = 0; row < 7; row++)
            for (int col = 0; col < 5; col++) {
                // Unset dots are skipped, leaving the background and its alpha as they were.
                if (d[row * 5 + col] != '#') continue;
                for (int sy = 0; sy < scale; sy++)
                    for (int sx = 0; sx < scale; sx++)
                        TEX_PUT(im, x0 + ((int)n * 6 + col) * scale + sx, y0 + row * scale + sy, r, g, b, 1.0);
            }
    }
}

void TEX_SAVE(const std::string& dir, const std::string& name, const IMAGE& im) {
    // "title.png" becomes "title.raw". Two names that differ only in their last three characters
    // would overwrite each other. A name of three characters or fewer becomes just "raw".
    std::string file = (name.size() > 3 ? name.substr(0, name.size() - 3) : std::string()) + "raw";
    std::string path = dir + "/" + file;
    FILE* f = std::fopen(path.c_str(), "wb");
    // fclose is checked as well because buffered bytes may reach the disk only there, so a full
    // disk can first show up at that point.
    if (!f || std::fwrite(im.px.data(), 1, im.px.size(), f) != im.px.size() || std::fclose(f) != 0) {
        std::fprintf(stderr, "mkdata: cannot write %s\n", path.c_str());
        std::exit(1);
    }
}

// ---- the images -------------------------------------------------------------

static double uvx(int x) { return (x + 0.5) / TEX_SIZE; }

// A soft round glow, white to black: the particle sprite and the lens glow.
static IMAGE glow(double r, double g, double b, double power) {
    IMAGE im = TEX_NEW(3, 0, 0, 0, 0);
    for (int y = 0; y < TEX_SIZE; y++)
        for (int x = 0; x < TEX_SIZE; x++) {
            double dx = uvx(x) * 2 - 1, dy = uvx(y) * 2 - 1;
            double d = std::sqrt(dx * dx + dy * dy);
            // Brightness reaches 0 on the circle touching the image edges, so the corners stay
            // black. A higher POWER tightens the glow: halfway from centre to edge, power 3 leaves
            // 0.125 and power 0.6 about 0.66.
            double v = std::pow(std::max(0.0, 1 - d), power);
            // The core adds the same amount to all three channels within a third of the radius,
            // turning the centre white whatever the tint.
            double core = std::pow(std::max(0.0, 1 - d * 3), 2);
            TEX_PUT(im, x, y, v * r + core, v * g + core, v * b + core, 1);
        }
    return im;
}

// Text on a transparent black image: alpha carries the letters for the alpha
// blend, and the black shows nothing under the additive blend.
static IMAGE text_image(const std::vector<std::string>& lines, int scale, double r, double g, double b) {
    IMAGE im = TEX_NEW(4, 0, 0, 0, 0);
    // Lines are 9 dots apart, 7 for the letters and 2 of space. An empty string draws nothing but
    // still takes its step, which makes a blank line.
    int step = 9 * scale;
    // Half the distance between the first and last line is taken off the middle: six lines at
    // scale 3 have a step of 27 and are centred on rows 61 to 196.
    int y0 = TEX_SIZE / 2 - step * ((int)lines.size() - 1) / 2;
    for (size_t i = 0; i < lines.size(); i++) TEX_TEXT(im, lines[i], TEX_SIZE / 2, y0 + (int)i * step, scale, r, g, b);
    return im;
}

static void save_black(const std::string& dir) { TEX_SAVE(dir, "black.jpg", TEX_NEW(3, 0, 0, 0, 255)); }

static void save_loading(const std::string& dir) {
    IMAGE bg = TEX_NEW(3, 0, 0, 0, 0);
    for (int y = 0; y < TEX_SIZE; y++)
        for (int x = 0; x < TEX_SIZE; x++) {
            double v = 1 - uvx(y);
            // Grid lines fall on each 32nd row and column, so the 8 x 8 squares also join up when
            // the image repeats.
            bool line = (x % 32 == 0) || (y % 32 == 0);
            TEX_PUT(bg, x, y, 0.02 + 0.06 * v + (line ? 0.08 : 0), 0.03 + 0.1 * v + (line ? 0.12 : 0),
                    0.1 + 0.25 * v + (line ? 0.2 : 0), 1);
        }
    TEX_SAVE(dir, "loadbg.jpg", bg);
    IMAGE bar = TEX_NEW(3, 0, 0, 0, 0);
    for (int y = 0; y < TEX_SIZE; y++)
        for (int x = 0; x < TEX_SIZE; x++) {
            // The sine is 0 at the top and bottom and 1 in the middle, shading the bar like a lit
            // tube; green also rises from left to right.
            double t = uvx(y), edge = std::sin(t * PI);
            TEX_PUT(bar, x, y, 0.3 * edge + 0.2, 0.6 * edge + 0.3 * uvx(x), 1.0 * edge, 1);
        }
    TEX_SAVE(dir, "loadbar.jpg", bar);
    TEX_SAVE(dir, "loadtext.png", text_image({"LOADING"}, 5, 1, 1, 1));
}

// A line must fit 256 pixels or its ends are cut off: at most 14 characters at scale 3, 10 at
// scale 4 and 8 at scale 5.
static void save_titles(const std::string& dir) {
    TEX_SAVE(dir, "title.png", text_image({"A SHOW IN", "SIX PARTS"}, 3, 1, 0.85, 0.5));
    TEX_SAVE(dir, "presents.png", text_image({"TD", "PRESENTS"}, 4, 1, 1, 1));
    TEX_SAVE(dir, "part2title.png", text_image({"CANYON", "OF LIGHT"}, 4, 1, 0.9, 0.7));
    TEX_SAVE(dir, "beauty.png", text_image({"BEAUTY", "IS FRAGILE"}, 4, 1, 0.8, 0.9));
    TEX_SAVE(dir, "planettext.png", text_image({"HOME", "PLANET"}, 5, 0.7, 0.9, 1));
    TEX_SAVE(dir, "greets1.png", text_image({"GREETINGS", "", "ALL SCENERS", "PIXEL PUSHERS", "TRACKER FOLK", "CODERS"}, 3, 1, 1, 1));
    TEX_SAVE(dir, "greets2.png", text_image({"AND", "", "THE DEMO", "PARTY CREW", "EVERYONE", "WATCHING"}, 3, 1, 1, 1));
    TEX_SAVE(dir, "meeting.png", text_image({"SEE YOU", "AT THE", "MEETING!"}, 5, 1, 1, 1));
}

static void save_backgrounds(const std::string& dir) {
    // Part 3's sky: blue above, warm near the horizon, soft clouds.
    IMAGE sky = TEX_NEW(3, 0, 0, 0, 0);
    for (int y = 0; y < TEX_SIZE; y++)
        for (int x = 0; x < TEX_SIZE; x++) {
            double t = uvx(y), c = TEX_FBM(x, y * 2, 5, 7);
            // Noise below 0.45 gives clear sky. A value of 0.65 adds 0.44 at the top, fading to
            // about half of that at the bottom. Doubling y above makes the cloud pattern repeat
            // after 128 rows.
            c = std::max(0.0, c - 0.45) * 2.2 * (1 - t * 0.5);
            TEX_PUT(sky, x, y, 0.25 + 0.7 * t + c, 0.45 + 0.4 * t + c, 0.85 - 0.2 * t + c, 1);
        }
    TEX_SAVE(dir, "sky.jpg", sky);
    TEX_SAVE(dir, "sunglow.jpg", glow(1.0, 0.8, 0.5, 2.5));
    TEX_SAVE(dir, "flash.jpg", glow(1.0, 1.0, 1.0, 0.6));
    TEX_SAVE(dir, "spark.jpg", glow(1.0, 0.9, 0.7, 3.0));
    // Part 4's nebula.
    IMAGE neb = TEX_NEW(3, 0, 0, 0, 0);
    for (int y = 0; y < TEX_SIZE; y++)
        for (int x = 0; x < TEX_SIZE; x++) {
            double a = TEX_FBM(x, y, 6, 11), b = TEX_FBM(x, y, 6, 23);
            // The cut at 0.35 leaves black gaps, and the power darkens thin parts further. The
            // second noise only shifts the hue, from blue where it is low to red where it is high.
            double m = std::pow(std::max(0.0, a - 0.35) * 1.6, 1.5);
            TEX_PUT(neb, x, y, m * (0.6 + 0.4 * b), m * 0.3, m * (1.2 - b), 1);
        }
    TEX_SAVE(dir, "nebula.jpg", neb);
    // Part 5's swirl and rings.
    IMAGE sw = TEX_NEW(3, 0, 0, 0, 0), rings = TEX_NEW(3, 0, 0, 0, 0);
    for (int y = 0; y < TEX_SIZE; y++)
        for (int x = 0; x < TEX_SIZE; x++) {
            double dx = uvx(x) - 0.5, dy = uvx(y) - 0.5;
            double r = std::sqrt(dx * dx + dy * dy), a = std::atan2(dy, dx);
            // The angle factor must be whole: atan2 jumps by a full turn at the left, and 5 turns
            // leave the sine unchanged, so no seam shows. It gives five arms, which the radius
            // term bends into a spiral.
            double s = 0.5 + 0.5 * std::sin(a * 5 + r * 30);
            TEX_PUT(sw, x, y, 0.15 + 0.5 * s * (1 - r), 0.05 + 0.2 * s, 0.25 + 0.45 * (1 - s) * (1 - r), 1);
            double q = 0.5 + 0.5 * std::cos(r * 60);
            TEX_PUT(rings, x, y, q * 0.6, q * 0.3, q * 0.8, 1);
        }
    TEX_SAVE(dir, "swirl.jpg", sw);
    TEX_SAVE(dir, "rings.jpg", rings);
    // Part 6's blue backdrop.
    IMAGE kek = TEX_NEW(3, 0, 0, 0, 0);
    for (int y = 0; y < TEX_SIZE; y++)
        for (int x = 0; x < TEX_SIZE; x++) {
            double dx = uvx(x) - 0.5, dy = uvx(y) - 0.5, r = std::sqrt(dx * dx + dy * dy);
            double n = TEX_FBM(x, y, 4, 31) * 0.15;
            // The corners are about 0.7 from the centre, so the added light fades to almost
            // nothing there.
            TEX_PUT(kek, x, y, 0.05 + n * 0.5, 0.15 + 0.3 * (0.7 - r) + n, 0.45 + 0.5 * (0.7 - r) + n, 1);
        }
    TEX_SAVE(dir, "kekbkg.jpg", kek);
    // A frame: opaque border, transparent inside, with a light rim.
    IMAGE keret = TEX_NEW(4, 0, 0, 0, 0);
    for (int y = 0; y < TEX_SIZE; y++)
        for (int x = 0; x < TEX_SIZE; x++) {
            int d = std::min(std::min(x, y), std::min(TEX_SIZE - 1 - x, TEX_SIZE - 1 - y));
            // D is the distance to the nearest edge. Alpha is 1 up to 13, then falls through 0.5
            // at 17 to 0 at 20, giving a soft inner border. The light rim at 11 and 12 lies wholly
            // in the opaque part.
            double a = d < 14 ? 1.0 : d < 20 ? (20 - d) / 6.0 : 0.0;
            double rim = (d == 11 || d == 12) ? 0.8 : 0.05;
            TEX_PUT(keret, x, y, rim * 0.6, rim * 0.8, rim, a);
        }
    TEX_SAVE(dir, "keret.png", keret);
    // A vignette for the reversed blend: alpha 1 keeps the picture, 0 darkens it.
    IMAGE vig = TEX_NEW(4, 0, 0, 0, 0);
    for (int y = 0; y < TEX_SIZE; y++)
        for (int x = 0; x < TEX_SIZE; x++) {
            double dx = uvx(x) - 0.5, dy = uvx(y) - 0.5, r = std::sqrt(dx * dx + dy * dy) * 1.6;
            // The cube keeps the middle nearly untouched: alpha is about 0.49 at the middle of an
            // edge and 0 in the corners, where the scaled radius is capped at 1.
            TEX_PUT(vig, x, y, 0.05, 0.0, 0.1, 1 - std::pow(std::min(1.0, r), 3));
        }
    TEX_SAVE(dir, "vignette.png", vig);
}

// One pass over the pixels fills all fourteen images, and they are saved only afterwards. The
// blocks share just the coordinates: u and v in 0..1, dx and dy in -1..1, and rr, the distance
// from the centre.
static void save_scene_textures(const std::string& dir) {
    IMAGE rock = TEX_NEW(3, 0, 0, 0, 0), skyd = TEX_NEW(3, 0, 0, 0, 0), water = TEX_NEW(4, 0, 0, 0, 0);
    IMAGE env = TEX_NEW(3, 0, 0, 0, 0), glass = TEX_NEW(3, 0, 0, 0, 0), metal = TEX_NEW(3, 0, 0, 0, 0);
    IMAGE chrome = TEX_NEW(3, 0, 0, 0, 0), earth = TEX_NEW(3, 0, 0, 0, 0), clouds = TEX_NEW(4, 0, 0, 0, 0);
    IMAGE rim = TEX_NEW(4, 0, 0, 0, 0), moon = TEX_NEW(3, 0, 0, 0, 0), wing = TEX_NEW(4, 0, 0, 0, 0);
    IMAGE petal = TEX_NEW(4, 0, 0, 0, 0), leaf = TEX_NEW(3, 0, 0, 0, 0);
    for (int y = 0; y < TEX_SIZE; y++)
        for (int x = 0; x < TEX_SIZE; x++) {
            double u = uvx(x), v = uvx(y);
            double dx = u * 2 - 1, dy = v * 2 - 1, rr = std::sqrt(dx * dx + dy * dy);
            // Layered sandstone.
            double n = TEX_FBM(x, y, 6, 3), band = 0.5 + 0.5 * std::sin(v * 40 + n * 6);
            TEX_PUT(rock, x, y, 0.45 + 0.35 * n + 0.1 * band, 0.3 + 0.25 * n + 0.05 * band, 0.25 + 0.15 * n, 1);
            // Dusk sky wrapped round a dome: zenith at the top row, horizon halfway down.
            double c = std::max(0.0, TEX_FBM(x, y, 5, 5) - 0.5) * 1.5, hzn = std::min(1.0, v * 2);
            TEX_PUT(skyd, x, y, 0.1 + 0.8 * hzn * hzn + c, 0.05 + 0.4 * hzn * hzn + c * 0.8, 0.25 + 0.2 * hzn + c * 0.6, 1);
            // Rippled water, half transparent.
            double w = TEX_FBM(x, y, 4, 9), rip = 0.5 + 0.5 * std::sin((u + w * 0.3) * 2 * PI * 6);
            // Six whole waves fit across the image and the noise that bends them tiles too, so the
            // left and right edges meet. Alpha moves with the ripple between 0.45 and 0.75.
            TEX_PUT(water, x, y, 0.1 + 0.2 * rip, 0.35 + 0.3 * rip, 0.55 + 0.3 * rip, 0.45 + 0.3 * rip);
            // A sphere map of a sunset room: bright window up, dark floor.
            double e = std::max(0.0, 1 - rr);
            TEX_PUT(env, x, y, 0.2 + 0.8 * e * (1 - v), 0.15 + 0.5 * e, 0.4 + 0.6 * e * v, 1);
            // Tinted glass streaks.
            double g = 0.5 + 0.5 * std::sin((u + v) * 2 * PI * 3 + TEX_FBM(x, y, 3, 13) * 4);
            TEX_PUT(glass, x, y, 0.3 + 0.5 * g, 0.7 + 0.3 * g, 0.9, 1);
            // Brushed metal.
            double br = TEX_NOISE(x * 0.5, y * 40.0 / TEX_SIZE, 128, 17) * 0.3 + TEX_FBM(x, y, 3, 19) * 0.3;
            // The fine noise has cells 2 pixels wide and 6.4 pixels high, which stretches the
            // grain into short vertical strokes.
            TEX_PUT(metal, x, y, 0.35 + br, 0.36 + br, 0.4 + br, 1);
            // Chrome sphere map: sky above a horizon, ground below, a sun spot.
            double hz = dy;
            double sun = std::pow(std::max(0.0, 1 - std::sqrt((dx + 0.4) * (dx + 0.4) + (dy + 0.5) * (dy + 0.5)) * 3), 2);
            // hz is negative in the upper half, so subtracting it brightens the sky upwards. The
            // sun spot ends at dy of about -0.17, above the horizon, so the ground branch can
            // leave it out.
            if (hz < 0)
                TEX_PUT(chrome, x, y, 0.5 - hz * 0.5 + sun, 0.6 - hz * 0.3 + sun, 0.9 + sun, 1);
            else
                TEX_PUT(chrome, x, y, 0.25 - hz * 0.2, 0.15 - hz * 0.1, 0.1, 1);
            // The planet: oceans, land by height, ice at the poles.
            double h = TEX_FBM(x, y, 7, 41), lat = std::fabs(v - 0.5) * 2;
            // lat is 0 at the equator and 1 at both poles. Ice is tested first so that it covers
            // land and sea; between 0.75 and 0.85 it needs h above 0.5, which makes the cap's
            // border ragged.
            if (lat > 0.85 || (lat > 0.75 && h > 0.5))
                TEX_PUT(earth, x, y, 0.9, 0.93, 0.95, 1);
            else if (h > 0.53)
                TEX_PUT(earth, x, y, 0.25 + (h - 0.53) * 2, 0.45 - (h - 0.53), 0.15, 1);
            else
                TEX_PUT(earth, x, y, 0.02, 0.12 + h * 0.2, 0.35 + h * 0.4, 1);
            // Noise up to 0.48 leaves clear air and about 0.77 is fully opaque. The colour is
            // white everywhere; only alpha shapes the clouds.
            double cl = std::max(0.0, TEX_FBM(x, y, 6, 57) - 0.48) * 3.5;
            TEX_PUT(clouds, x, y, 1, 1, 1, cl);
            // Atmosphere sphere map: light blue towards the rim only.
            double a = std::pow(std::clamp((rr - 0.6) / 0.4, 0.0, 1.0), 2) * (rr < 1 ? 1 : 0);
            // Alpha is 0 up to a radius of 0.6, 0.25 at 0.8 and nearly 1 just inside the circle,
            // then 0 outside it.
            TEX_PUT(rim, x, y, 0.4, 0.7, 1.0, a);
            // The sine folds smooth noise into repeated light and dark contours, giving rounded
            // patches instead of plain clouds.
            double mc = TEX_FBM(x, y, 6, 61), crater = 0.5 + 0.5 * std::sin(TEX_FBM(x, y, 3, 67) * 30);
            TEX_PUT(moon, x, y, 0.4 + 0.4 * mc - 0.1 * crater, 0.4 + 0.4 * mc - 0.1 * crater, 0.42 + 0.4 * mc - 0.1 * crater, 1);
            // A butterfly wing: u runs from the body out, v from front to back.
            double wx = u, wy = v * 2 - 1;
            // The outline is where this reaches 0.8: u of about 0.89 on the middle line, but only
            // about 0.33 at the top and bottom rows. At the body the wing fills the whole height.
            double shape = wx * wx + wy * wy * (0.4 + 0.9 * wx);
            double inside = shape < 0.8 ? 1 : 0;
            double eye = std::sqrt((wx - 0.6) * (wx - 0.6) + (wy - 0.1) * (wy - 0.1));
            // Veins fan out from a point just left of the body edge, one each 20 degrees, because
            // the sine of nine times the angle crosses zero there.
            double vein = std::fabs(std::sin(std::atan2(wy, wx + 0.05) * 9)) < 0.12 ? 1 : 0;
            double edge = shape > 0.68 ? 1 : 0;
            double wr = 1.0, wg = 0.45 + 0.3 * wx, wb = 0.1;
            // Later tests win: the blue eye spot, its white centre, then the dark veins and edge
            // over both. The dark edge runs from 0.68 to the cut at 0.8, so it stays visible
            // inside the alpha outline.
            if (eye < 0.12) wr = 0.1, wg = 0.2, wb = 0.9;
            if (eye < 0.06) wr = 1, wg = 1, wb = 1;
            if (vein || edge) wr = wg = wb = 0.05;
            TEX_PUT(wing, x, y, wr, wg, wb, inside);
            // A petal: pink, paler to the tip, cut out by alpha.
            double px = u * 2 - 1, py = v;
            // The half-width is 0 at both ends and 0.6 in the middle, where the petal covers u
            // from 0.2 to 0.8.
            double pw = std::sin(py * PI) * 0.6;
            double pin = std::fabs(px) < pw ? 1 : 0;
            TEX_PUT(petal, x, y, 1.0, 0.5 + 0.4 * py, 0.7 + 0.2 * py, pin);
            double lv = TEX_FBM(x, y, 5, 71), vein2 = 0;
            TEX_PUT(leaf, x, y, 0.15 + 0.2 * lv + vein2, 0.4 + 0.3 * lv + vein2, 0.1 + 0.1 * lv, 1);
        }
    // Names ending in jpg hold three channels and those ending in png four. The suffix is lost on
    // disk and there is no header, so only the size tells them apart: 196608 or 262144 bytes.
    TEX_SAVE(dir, "rock.jpg", rock);
    TEX_SAVE(dir, "skydome.jpg", skyd);
    TEX_SAVE(dir, "water.png", water);
    TEX_SAVE(dir, "crystalenv.jpg", env);
    TEX_SAVE(dir, "glass.jpg", glass);
    TEX_SAVE(dir, "metal.jpg", metal);
    TEX_SAVE(dir, "chrome.jpg", chrome);
    TEX_SAVE(dir, "earth.jpg", earth);
    TEX_SAVE(dir, "clouds.png", clouds);
    TEX_SAVE(dir, "rimenv.png", rim);
    TEX_SAVE(dir, "moon.jpg", moon);
    TEX_SAVE(dir, "wing.png", wing);
    TEX_SAVE(dir, "petal.png", petal);
    TEX_SAVE(dir, "leaf.jpg", leaf);
}

// DIR must already exist, since opening a file does not create folders. A failed write exits at
// once and leaves the files written before it in place.
void TEX_BUILD_ALL(const std::string& dir) {
    save_black(dir);
    save_loading(dir);
    save_titles(dir);
    save_backgrounds(dir);
    save_scene_textures(dir);
}

/*
 * Writes a scene's camera, materials, objects and lights as key=value lines, and reads such lines
 * back into a scene that is already built. CONFIG_READ cuts a line into keyword, bracketed name,
 * field and value, and a key handler finds the target by name and converts the text. Reading
 * creates no materials, objects or lights, so the scene's lists and counts must be in place first.
 * After the last line the highest pass number is worked out again. A separate routine dumps
 * vertices and faces as plain text, which is not read back here.
 */
#include "korvlib/krvconfig.h"

#include "korvlib/krvscene.h"
#include "korvlib/platform.h"

// ---- value texts ----

static std::string real_text(float v) { return RT_REAL4_TEXT(v); }
// The commas carry no spaces because CFG_ITEM1 to CFG_ITEM3 split at the comma alone and would
// hand a space on to the number conversion.
static std::string triple_text(float a, float b, float c) {
    return real_text(a) + "," + real_text(b) + "," + real_text(c);
}
static std::string rgb_text(const _KRV_RGB& c) { return triple_text(c.R, c.G, c.B); }
static std::string vec_text(const _KRV_VECTOR& v) { return triple_text(v.X, v.Y, v.Z); }
static std::string byte_text(uint8_t v) { return RT_INT_TEXT(v); }
static std::string int_text(int32_t v) { return RT_INT_TEXT(v); }

// The null test also covers a scene that has a count but no list. With MATERIALS at 3, the indices
// 0 to 2 pass.
static bool has_material(const _KRV_SCENE& s, int32_t i) { return s.MATERIAL && i >= 0 && i < s.MATERIALS; }

// The suggestion that follows the texture: 0 plain, 1 transparent, 2 alpha channel, -1 none.
static int suggestion(const _KRV_MATERIAL& m) {
    // Type 24 with transparency 0.5 gives 1, while type 32 gives 2 whatever its transparency. A
    // negative transparency on type 24 matches no case and ends at -1.
    if (m.TEXTURETYPE == 24 && m.TRANSPARENCY == 0.0f) return 0;
    if (m.TEXTURETYPE == 24 && m.TRANSPARENCY > 0.0f) return 1;
    if (m.TEXTURETYPE == 32) return 2;
    return -1;
}

// Each key text begins by closing the bracket that the prefix leaves open: a material named steel
// gives material(steel).utile= and then the value. The keys must match those that
// CONFIG_MATERIAL_KEY compares, or the line is ignored on reading.
static void write_material(rtfile& f, const _KRV_MATERIAL& m) {
    std::string head = "material(" + S_STR(m.NAME);
    auto line = [&](const char* key, const std::string& value) { RT_WRITELN(f, head + key + value); };
    line(").texturename=", S_STR(m.TEXTNAME));
    line(").transparency=", real_text(m.TRANSPARENCY));
    line(").utile=", real_text(m.UTILE));
    line(").vtile=", real_text(m.VTILE));
    line(").textured=", byte_text(m.TEXTURED));
    line(").ambient=", rgb_text(m.AMBIENT));
    line(").diffuse=", rgb_text(m.DIFFUSE));
    line(").specular=", rgb_text(m.SPECULAR));
    line(").shine=", int_text(m.SHINE));
    line(").envmap=", byte_text(m.ENVMAP));
    line(").envmaptexture=", S_STR(m.ENVTEXTNAME));
    line(").magtype=", int_text(m.MAGTYPE));
    line(").receivelight=", byte_text(m.RECEIVELIGHT));
    line(").depthtest=", byte_text(m.DEPTHTEST));
    line(").alphatest=", real_text(m.ALPHATEST));
    line(").texturewrap=", byte_text(m.TEXTUREWRAP));
    line(").constantalpha=", real_text(m.CONSTANTALPHA));
    line(").flaresize=", real_text(m.FLARESIZE));
    // The blend line is derived from the texture type and transparency, not taken from m.BLEND.
    // With -1 no line is written, and reading the file then leaves the material's blend as it is.
    int blend = suggestion(m);
    if (blend >= 0) line(").blend=", int_text(blend));
    RT_WRITELN(f, "#");
}

static void write_object(rtfile& f, const _KRV_SCENE& s, const _KRV_OBJECT& o) {
    // Object lines are composed as short strings: the name and the key are cut at 255.
    s255 head = S_JOIN(S("object("), o.NAME);
    // Only prefix and key go through the short string; the value is added afterwards and stays
    // whole. The prefix takes 7 characters and the longest key, deltavectorspread with its
    // punctuation, 20, so names of up to 228 characters keep each key complete.
    auto line = [&](const char* key, const std::string& value) {
        RT_WRITELN(f, S_STR(S_JOIN(head, key)) + value);
    };
    const _KRV_PARTICLEDATA& p = o.PARTICLE;
    // Written as held, even when it lies outside the materials; CONFIG_OBJECT_KEY ignores such an
    // index on reading and the object keeps the one it has.
    line(").material=", int_text(o.MATERIAL));
    line(").rendermode=", byte_text(o.RENDERMODE));
    line(").visible=", byte_text(o.VISIBLE));
    line(").particleenabled=", byte_text(p.ENABLED));
    line(").deltavector=", vec_text(p.DELTAVECTOR));
    line(").deltavectorspread=", vec_text(p.DELTAVECTORSPREAD));
    line(").color=", rgb_text(p.COLOR));
    line(").colorspread=", rgb_text(p.COLORSPREAD));
    line(").colorattrib=", byte_text(p.COLORATTRIB));
    line(").power=", real_text(p.POWER));
    line(").deltapower=", real_text(p.DELTAPOWER));
    line(").newparticle=", int_text(p.NEWPARTICLE));
    line(").particletexture=", S_STR(p.TEXTURENAME));
    line(").size=", real_text(p.SIZE));
    // An object whose material index leaves the materials gets no suggestion.
    if (has_material(s, o.MATERIAL)) {
        const _KRV_MATERIAL& m = s.MATERIAL[o.MATERIAL];
        static const char* pass_text[] = {").passno=0", ").passno=1", ").passno=2"};
        static const char* comment_text[] = {"#standard texture :", "#transparent material :",
                                             "#alpha channel texture :"};
        // The result indexes both text tables, so a further suggestion value would need an entry
        // in each.
        int pass = suggestion(m);
        if (pass >= 0) {
            // This is the suggested pass, not o.PASSNO. Reading the file back stores it in PASSNO,
            // from which MAXPASS is then derived.
            RT_WRITELN(f, S_VIEW(S_JOIN(head, pass_text[pass])));
            // The leading # makes this a note for people editing the file; the reader skips it.
            RT_WRITELN(f, S_VIEW(S_JOIN(S(comment_text[pass]), m.TEXTNAME)));
        }
    }
    line(").backfacecull=", byte_text(o.BACKFACECULL));
    RT_WRITELN(f, "#");
}

// Disabled lights are written too, so the file has a full set of lines for each light.
static void write_light(rtfile& f, const _KRV_LIGHT& l) {
    std::string head = "light(" + S_STR(l.NAME);
    RT_WRITELN(f, head + ").enabled=" + byte_text(l.ENABLED));
    RT_WRITELN(f, head + ").pos=" + vec_text(l.POS));
    RT_WRITELN(f, head + ").ambient=" + rgb_text(l.AMBIENT));
    RT_WRITELN(f, head + ").diffuse=" + rgb_text(l.DIFFUSE));
    RT_WRITELN(f, head + ").specular=" + rgb_text(l.SPECULAR));
    RT_WRITELN(f, "#");
}

// A file the writers create: a failed create ends the program like a failed write.
static void create_checked(rtfile& f, std::string_view name) {
    if (!RT_OPEN_WRITE(f, name)) RT_ERROR(RTE_FILE_NOT_FOUND);
}

void CONFIG_WRITE(_KRV_SCENE& s, const s255& filename) {
    rtfile f;
    create_checked(f, S_VIEW(filename));
    static const char* header[] = {
        "# Korvane config file",
        "#",
        nullptr,  // camera lines
        "#",
        "# Material Info",
        "# ",
        "#                  Texture min/mag filters:",
        "# 0 - NEAREST, 1 - LINEAR, 2 - MIPMAP_NEAREST, 3 - MIPMAP_LINEAR (default)",
        "# ",
        "# Depthtest : 0 -R/W ; 1 -R ; 2 -W ; 3 -N/A",
        "# Alphatest : 0 -N/A ; 0..1 -alpha testing value",
        "# Blend     : 0 -NO  ; 1 -ONE/ONE ; 2 -ALPHA ; 3 -1-ALPHA",
        "# ",
    };
    // The null entry marks where the camera lines go: they need the scene's numbers, which a
    // static table of fixed texts cannot hold.
    for (const char* line : header) {
        if (line) {
            RT_WRITELN(f, line);
            continue;
        }
        RT_WRITELN(f, "camerafov=" + real_text(s.CAMFOV));
        RT_WRITELN(f, "cameranear=" + real_text(s.CAMNEAR));
        RT_WRITELN(f, "camerafar=" + real_text(s.CAMFAR));
    }
    for (int32_t i = 0; s.MATERIAL && i < s.MATERIALS; i++) write_material(f, s.MATERIAL[i]);
    RT_WRITELN(f, "# Object Info");
    for (int32_t i = 0; s.OBJ && i < s.OBJECTS; i++) write_object(f, s, s.OBJ[i]);
    RT_WRITELN(f, "# Light Info");
    for (const _KRV_LIGHT& l : s.LIGHT) write_light(f, l);
    RT_CLOSE(f);
}

// Makes two files by adding a letter to the name as given: level becomes levelv for vertices and
// levelf for faces. Numbering starts again from 0 under each object's heading.
void CFG_DUMPGEOMETRY(_KRV_SCENE& s, const s255& filename) {
    // Each list is written whole when its block holds its count, whatever else of the
    // object does not fit; otherwise the object contributes only its heading.
    rtfile f;
    create_checked(f, S_VIEW(S_JOIN(filename, "v")));
    for (int32_t i = 0; s.OBJ && i < s.OBJECTS; i++) {
        const _KRV_OBJECT& o = s.OBJ[i];
        RT_WRITELN(f, S_VIEW(o.NAME));
        RT_WRITELN(f, " ");
        for (int32_t v = 0; OBJECT_VERTICES_HELD(o) && o.VERTEX && v < o.VERTICES; v++)
            RT_WRITELN(f, int_text(v) + " " + real_text(o.VERTEX[v].X) + " " + real_text(o.VERTEX[v].Y) + " " +
                              real_text(o.VERTEX[v].Z));
    }
    RT_CLOSE(f);
    create_checked(f, S_VIEW(S_JOIN(filename, "f")));
    for (int32_t i = 0; s.OBJ && i < s.OBJECTS; i++) {
        const _KRV_OBJECT& o = s.OBJ[i];
        RT_WRITELN(f, S_VIEW(o.NAME));
        RT_WRITELN(f, " ");
        for (int32_t t = 0; OBJECT_FACES_HELD(o) && o.FACE && t < o.FACES; t++)
            RT_WRITELN(f, int_text(t) + " " + int_text(o.FACE[t].A) + " " + int_text(o.FACE[t].B) + " " +
                              int_text(o.FACE[t].C));
    }
    RT_CLOSE(f);
}

// ---- the reader's text routines ----

// Pascal-style Copy: positions from 1, a start at or below 1 starts at the first
// character, a count of 0 or less gives the empty text.
static s255 copy(const s255& s, int start, int count) {
    if (start < 1) start = 1;
    if (count <= 0 || start > s.len) return S("");
    // Characters from start to the end, both included: for light with start 3 that is 3, so a
    // count of 255 gives ght. Callers pass 255 to mean the rest of the text, which no short string
    // can exceed.
    int available = s.len - start + 1;
    return S(std::string_view(s.ch + start - 1, (size_t)(count < available ? count : available)));
}

// Positions count from 1, and 0 means not found. The callers build on that 0: adding 1 starts a
// copy at the first character, and subtracting 1 gives a negative count and so an empty text.
static int pos(char c, const s255& s) {
    for (int i = 0; i < s.len; i++)
        if (s.ch[i] == c) return i + 1;
    return 0;
}

// The index i counts from 0, so it equals the number of characters before the delimiter:
// material(steel).utile=2 stops at i = 8 and gives material. A line without a delimiter comes back
// whole.
s255 CFG_KEYWORD(const s255& line) {
    for (int i = 0; i < line.len; i++)
        if (line.ch[i] == '=' || line.ch[i] == '(' || line.ch[i] == '.') return copy(line, 1, i);
    return line;
}

// In light(sun).pos=1,2,3 the brackets are at 6 and 10, so 3 characters from position 7 give sun.
// The first closing bracket ends the name, so a name must not contain one.
s255 CFG_INBRACKETS(const s255& line) {
    int open = pos('(', line), close = pos(')', line);
    return copy(line, open + 1, close - open - 1);
}

// In light(sun).pos=1,2,3 the dot is at 11 and the equals sign at 15, giving pos. The first dot
// and first equals sign of the line count, so names must contain neither.
s255 CFG_FIELD(const s255& line) {
    int dot = pos('.', line), eq = pos('=', line);
    return copy(line, dot + 1, eq - dot - 1);
}

// Later equals signs stay part of the value. Without one the position is 0 and the whole line is
// returned.
s255 CFG_VALUE(const s255& line) { return copy(line, pos('=', line) + 1, 255); }

s255 CFG_ITEM1(const s255& value) { return copy(value, 1, pos(',', value) - 1); }

s255 CFG_ITEM2(const s255& value) {
    s255 rest = copy(value, pos(',', value) + 1, 255);
    return copy(rest, 1, pos(',', rest) - 1);
}

// Everything after the second comma, further commas included. With fewer commas the last number
// lands here: for 1,2 the three items are 1, an empty text and 2.
s255 CFG_ITEM3(const s255& value) {
    s255 rest = copy(value, pos(',', value) + 1, 255);
    return copy(rest, pos(',', rest) + 1, 255);
}

// ---- lookups ----

int32_t CFG_MATERIALINDEX(_KRV_SCENE& s, const s255& name) {
    // The whole list is searched, so the last of several equal names wins. No match also gives 0,
    // so an unknown name addresses the first material, and an empty list must be caught by the
    // caller.
    int32_t found = 0;
    for (int32_t i = 0; s.MATERIAL && i < s.MATERIALS; i++)
        if (S_EQ(s.MATERIAL[i].NAME, name)) found = i;
    return found;
}

// Follows the same rules as the material lookup: last match wins, 0 without a match, and the
// caller checks that the index exists.
int32_t CFG_OBJECTINDEX(_KRV_SCENE& s, const s255& name) {
    int32_t found = 0;
    for (int32_t i = 0; s.OBJ && i < s.OBJECTS; i++)
        if (S_EQ(s.OBJ[i].NAME, name)) found = i;
    return found;
}

// The result is always from 0 to 7, which is why CONFIG_LIGHT_KEY uses it without a range check.
int32_t CFG_LIGHTINDEX(_KRV_SCENE& s, const s255& name) {
    int32_t found = 0;
    for (int32_t i = 0; i < 8; i++)
        if (S_EQ(s.LIGHT[i].NAME, name)) found = i;
    return found;
}

// ---- value conversions ----

static float to_real(const s255& v) {
    double d;
    return RT_TEXT_TO_REAL(S_VIEW(v), d) ? (float)d : 0.0f;
}
// Only the exact text 1 sets a flag; any other text, such as true or 2, clears it.
static kbool to_flag(const s255& v) { return S_EQ(v, "1") ? 1 : 0; }
static int32_t to_integer(const s255& v) {
    int32_t i;
    return RT_TEXT_TO_INT32(S_VIEW(v), i) ? i : 0;
}
// Keeps the low eight bits of a larger number, so 257 is stored as 1; a text that is no number
// gives 0.
static uint8_t to_byte(const s255& v) {
    uint32_t u;
    return RT_TEXT_TO_UINT32(S_VIEW(v), u) ? (uint8_t)u : 0;
}
static int32_t to_strict(const s255& v) { return RT_STRICT_INT32(S_VIEW(v)); }
static _KRV_RGB to_rgb(const s255& v) { return {to_real(CFG_ITEM1(v)), to_real(CFG_ITEM2(v)), to_real(CFG_ITEM3(v))}; }
static _KRV_VECTOR to_vec(const s255& v) {
    _KRV_RGB c = to_rgb(v);
    return {c.R, c.G, c.B};
}

// ---- key handlers ----

void CONFIG_MATERIAL_KEY(const s255& field, const s255& value, const s255& name, _KRV_SCENE& s) {
    int32_t i = CFG_MATERIALINDEX(s, name);
    if (!has_material(s, i)) return;  // a scene without materials: nothing to set
    _KRV_MATERIAL& m = s.MATERIAL[i];
    std::string_view f = S_VIEW(field);
    // Comparisons are exact, and a field that matches none is ignored. For the two texture keys
    // only the name is stored; no texture is loaded here.
    if (f == "texturename") m.TEXTNAME = value;
    else if (f == "envmaptexture") m.ENVTEXTNAME = value;
    else if (f == "envmap") m.ENVMAP = to_flag(value);
    else if (f == "transparency") m.TRANSPARENCY = to_real(value);
    else if (f == "utile") m.UTILE = to_real(value);
    else if (f == "vtile") m.VTILE = to_real(value);
    else if (f == "textured") m.TEXTURED = to_flag(value);
    else if (f == "receivelight") m.RECEIVELIGHT = to_flag(value);
    else if (f == "shine") m.SHINE = to_integer(value);
    else if (f == "alphatest") m.ALPHATEST = to_real(value);
    else if (f == "flaresize") m.FLARESIZE = to_real(value);
    else if (f == "magtype") m.MAGTYPE = to_integer(value);
    else if (f == "blend") m.BLEND = to_byte(value);
    else if (f == "texturewrap") m.TEXTUREWRAP = to_byte(value);
    else if (f == "constantalpha") m.CONSTANTALPHA = to_real(value);
    else if (f == "depthtest") m.DEPTHTEST = to_byte(value);
    else if (f == "ambient") m.AMBIENT = to_rgb(value);
    else if (f == "diffuse") m.DIFFUSE = to_rgb(value);
    else if (f == "specular") m.SPECULAR = to_rgb(value);
}

void CONFIG_OBJECT_KEY(const s255& field, const s255& value, const s255& name, _KRV_SCENE& s) {
    int32_t i = CFG_OBJECTINDEX(s, name);
    std::string_view f = S_VIEW(field);
    // Strict values end the program on a bad text even where no object can take them.
    bool strict = f == "material" || f == "rendermode" || f == "passno" || f == "colorattrib" || f == "newparticle";
    // Computed for the five strict keys only. The two stored in a byte, rendermode and
    // colorattrib, keep the low eight bits: 300 becomes 44.
    int32_t number = strict ? to_strict(value) : 0;
    if (!s.OBJ || i < 0 || i >= s.OBJECTS) return;  // a scene without objects: nothing to set
    _KRV_OBJECT& o = s.OBJ[i];
    _KRV_PARTICLEDATA& p = o.PARTICLE;
    if (f == "material") {
        // A material index outside the materials would break the renderer: rejected.
        if (has_material(s, number)) o.MATERIAL = number;
    } else if (f == "rendermode") o.RENDERMODE = (uint8_t)number;
    else if (f == "passno") o.PASSNO = number;
    else if (f == "visible") o.VISIBLE = to_flag(value);
    else if (f == "backfacecull") o.BACKFACECULL = to_flag(value);
    else if (f == "particleenabled") p.ENABLED = to_flag(value);
    else if (f == "colorattrib") p.COLORATTRIB = (uint8_t)number;
    else if (f == "newparticle") p.NEWPARTICLE = number;
    else if (f == "particletexture") p.TEXTURENAME = value;
    else if (f == "power") p.POWER = to_real(value);
    else if (f == "size") p.SIZE = to_real(value);
    else if (f == "deltapower") p.DELTAPOWER = to_real(value);
    else if (f == "deltavector") p.DELTAVECTOR = to_vec(value);
    else if (f == "deltavectorspread") p.DELTAVECTORSPREAD = to_vec(value);
    else if (f == "color") p.COLOR = to_rgb(value);
    else if (f == "colorspread") p.COLORSPREAD = to_rgb(value);
}

void CONFIG_LIGHT_KEY(const s255& field, const s255& value, const s255& name, _KRV_SCENE& s) {
    _KRV_LIGHT& l = s.LIGHT[CFG_LIGHTINDEX(s, name)];
    std::string_view f = S_VIEW(field);
    if (f == "enabled") l.ENABLED = to_flag(value);
    else if (f == "pos") l.POS = to_vec(value);
    else if (f == "ambient") l.AMBIENT = to_rgb(value);
    else if (f == "diffuse") l.DIFFUSE = to_rgb(value);
    else if (f == "specular") l.SPECULAR = to_rgb(value);
}

void CONFIG_READ(_KRV_SCENE& s, const s255& filename) {
    rtfile f;
    if (!RT_OPEN_READ(f, S_VIEW(filename)))
        PLATFORM_MESSAGE(S_JOIN(S_JOIN(S("Config file ("), filename), ") not found."));
    do {
        s255 line = RT_READLN_OR_EMPTY(f);
        // In a do loop, continue goes to the end-of-file test, so a blank or comment line cannot
        // skip it. A blank line does not end the reading, and # counts only as the first
        // character.
        if (line.len == 0 || line.ch[0] == '#') continue;
        // Kept in a variable of its own because the keyword below is a view into its characters.
        // Nothing is trimmed, so a space before the equals sign makes the keyword unknown and the
        // line is ignored.
        s255 word = CFG_KEYWORD(line);
        std::string_view keyword = S_VIEW(word);
        if (keyword == "camerafov") s.CAMFOV = to_real(CFG_VALUE(line));
        else if (keyword == "cameranear") s.CAMNEAR = to_real(CFG_VALUE(line));
        else if (keyword == "camerafar") s.CAMFAR = to_real(CFG_VALUE(line));
        else if (keyword == "material") CONFIG_MATERIAL_KEY(CFG_FIELD(line), CFG_VALUE(line), CFG_INBRACKETS(line), s);
        else if (keyword == "object") CONFIG_OBJECT_KEY(CFG_FIELD(line), CFG_VALUE(line), CFG_INBRACKETS(line), s);
        else if (keyword == "light") CONFIG_LIGHT_KEY(CFG_FIELD(line), CFG_VALUE(line), CFG_INBRACKETS(line), s);
    } while (!RT_EOF(f));
    RT_CLOSE(f);
    // Done after the last line, since any line may change a PASSNO, and over all objects,
    // including those the file does not mention. Passes 0, 2 and 1 give 2; negative ones cannot
    // take the result below 0.
    s.MAXPASS = 0;
    for (int32_t i = 0; s.OBJ && i < s.OBJECTS; i++)
        if (s.OBJ[i].PASSNO > s.MAXPASS) s.MAXPASS = s.OBJ[i].PASSNO;
}

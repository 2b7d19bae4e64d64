/*
 * Evaluates keyframe tracks at a frame: smooth cubic curves for the camera's position and target,
 * straight lines for objects and lights. SPLINE_INITIALIZE derives one ease vector per camera key,
 * and SPLINE_CAMVECTORS later uses them to shape the curve between two keys. Frames outside a
 * track hold its first or last key, and a missing track gives the origin. The working values are
 * globals shared by the tracks, so calls must not overlap.
 */
#include "korvlib/spline.h"

// Both kinds of track overwrite DELTA and SPLINE_I; POS_ACT and TAR_ACT carry each camera track's
// last segment into the next call.
int32_t POS_KEYS, TAR_KEYS;
float POS_KEYMIN, POS_KEYMAX, TAR_KEYMIN, TAR_KEYMAX;
int32_t POS_ACT, TAR_ACT;
float DELTA;
float B0, B1, B2, B3;
int32_t SPLINE_I;

void _KRV_SPLINE_init() {}

// A sixth of the way from A to B. For X keys 0, 6 and 18 the eases are 1, 3 and 2, the end keys
// using their single neighbour.
void SPLINE_INIT_EASE(_KRV_VECTOR& out, const _KRV_KEYVECTOR& a, const _KRV_KEYVECTOR& b) {
    out.X = (float)(((double)b.X - a.X) / 6.0);
    out.Y = (float)(((double)b.Y - a.Y) / 6.0);
    out.Z = (float)(((double)b.Z - a.Z) / 6.0);
}

static void init_track(const _KRV_KEYVECTOR* k, _KRV_VECTOR* e, int32_t n, int32_t& keys, float& keymin,
                       float& keymax) {
    if (!k || !e || n < 1) return;
    keys = n;
    keymin = (float)k[0].KEY;
    keymax = (float)k[n - 1].KEY;
    if (n == 1) {
        e[0] = {0, 0, 0};
        return;
    }
    SPLINE_INIT_EASE(e[0], k[0], k[1]);
    SPLINE_INIT_EASE(e[n - 1], k[n - 2], k[n - 1]);
    for (SPLINE_I = 1; SPLINE_I <= n - 2; SPLINE_I++) SPLINE_INIT_EASE(e[SPLINE_I], k[SPLINE_I - 1], k[SPLINE_I + 1]);
}

void SPLINE_INITIALIZE(_KRV_SCENE& s) {
    init_track(s.CAMPOSITION, s.CAMPOSEASE, s.CAMPOSKEYS, POS_KEYS, POS_KEYMIN, POS_KEYMAX);
    init_track(s.CAMTARGET, s.CAMTARGETEASE, s.CAMTARGETKEYS, TAR_KEYS, TAR_KEYMIN, TAR_KEYMAX);
}

// The greatest segment whose start is at or before FRAME, with no early exit. When
// none matches (keys out of order) the index is kept, brought inside the track.
static int32_t find_segment(const _KRV_KEYVECTOR* k, int32_t n, float frame, int32_t index) {
    for (SPLINE_I = 0; SPLINE_I <= n - 2; SPLINE_I++)
        if ((double)k[SPLINE_I].KEY <= frame && frame < (double)k[SPLINE_I + 1].KEY) index = SPLINE_I;
    // The kept index may come from a longer track, and callers read key index + 1, so it must end
    // at n - 2 or lower.
    if (index > n - 2) index = n - 2;
    if (index < 0) index = 0;
    return index;
}

static _KRV_VECTOR copy_key(const _KRV_KEYVECTOR& k) { return {k.X, k.Y, k.Z}; }

static _KRV_VECTOR camera_track(const _KRV_KEYVECTOR* k, const _KRV_VECTOR* e, int32_t n, float keymin,
                                float keymax, int32_t& act, float frame) {
    if (!k || n < 1) return {0, 0, 0};
    if (frame <= keymin) return copy_key(k[0]);
    if (frame >= keymax || n < 2) return copy_key(k[n - 1]);
    act = find_segment(k, n, frame, act);
    int32_t a = act;
    // Widened to 64 bits because the difference of two 32-bit keys can overflow.
    int64_t span = (int64_t)k[a + 1].KEY - k[a].KEY;
    DELTA = span != 0 ? (float)(((double)frame - k[a].KEY) / (double)span) : 0.0f;
    double d = DELTA, m = 1.0 - d;
    B0 = (float)(m * m * m);
    B1 = (float)(3.0 * m * m * d);
    B2 = (float)(3.0 * m * d * d);
    B3 = (float)(d * d * d);
    _KRV_VECTOR ea = e ? e[a] : _KRV_VECTOR{0, 0, 0};
    _KRV_VECTOR eb = e ? e[a + 1] : _KRV_VECTOR{0, 0, 0};
    // A cubic Bezier whose inner control points are ka + ke and kb - kbe. Halfway from 6 to 18
    // with eases 3 and 2, the points 6, 9, 16 and 18 weigh 1/8, 3/8, 3/8 and 1/8, giving 12.375.
    // The same ease serves both sides of an inner key, so the path keeps its direction there.
    auto eval = [&](double ka, double ke, double kb, double kbe) {
        return (float)((double)B0 * ka + (double)B1 * (ka + ke) + (double)B2 * (kb - kbe) + (double)B3 * kb);
    };
    return {eval(k[a].X, ea.X, k[a + 1].X, eb.X), eval(k[a].Y, ea.Y, k[a + 1].Y, eb.Y),
            eval(k[a].Z, ea.Z, k[a + 1].Z, eb.Z)};
}

void SPLINE_CAMVECTORS(_KRV_VECTOR& position, _KRV_VECTOR& target, _KRV_SCENE& s, float frame) {
    // Counts and key bounds are read afresh from this scene, so those left by another scene don't
    // matter; the eases are not recomputed.
    POS_KEYS = s.CAMPOSKEYS;
    TAR_KEYS = s.CAMTARGETKEYS;
    if (s.CAMPOSITION && POS_KEYS > 0) {
        POS_KEYMIN = (float)s.CAMPOSITION[0].KEY;
        POS_KEYMAX = (float)s.CAMPOSITION[POS_KEYS - 1].KEY;
    }
    if (s.CAMTARGET && TAR_KEYS > 0) {
        TAR_KEYMIN = (float)s.CAMTARGET[0].KEY;
        TAR_KEYMAX = (float)s.CAMTARGET[TAR_KEYS - 1].KEY;
    }
    position = camera_track(s.CAMPOSITION, s.CAMPOSEASE, POS_KEYS, POS_KEYMIN, POS_KEYMAX, POS_ACT, frame);
    target = camera_track(s.CAMTARGET, s.CAMTARGETEASE, TAR_KEYS, TAR_KEYMIN, TAR_KEYMAX, TAR_ACT, frame);
}

static void linear_track(_KRV_VECTOR& p, const _KRV_KEYVECTOR* k, int32_t n, float frame) {
    if (!k || n < 1) {
        p = {0, 0, 0};
        return;
    }
    if (frame <= (double)k[0].KEY) {
        p = copy_key(k[0]);
        return;
    }
    if (frame >= (double)k[n - 1].KEY || n < 2) {
        p = copy_key(k[n - 1]);
        return;
    }
    int32_t a = find_segment(k, n, frame, 0);
    // Here DELTA holds the segment's length in frames, not the 0 to 1 fraction of the camera
    // tracks. From key 10 to 20 with X going from 0 to 8, frame 15 gives 0 + 8 * 5 / 10 = 4.
    DELTA = (float)((int64_t)k[a + 1].KEY - k[a].KEY);
    float cur = (float)((double)frame - k[a].KEY);
    auto eval = [&](double ka, double kb) {
        return DELTA != 0.0f ? (float)(ka + ((kb - ka) * cur) / DELTA) : (float)ka;
    };
    p = {eval(k[a].X, k[a + 1].X), eval(k[a].Y, k[a + 1].Y), eval(k[a].Z, k[a + 1].Z)};
}

void SPLINE_LINEAR_POS(_KRV_VECTOR& position, _KRV_SCENE& s, int32_t objnum, float frame) {
    if (!s.OBJ || objnum < 0 || objnum >= s.OBJECTS) {
        position = {0, 0, 0};
        return;
    }
    const _KRV_OBJECT& o = s.OBJ[objnum];
    linear_track(position, o.POSITION, o.POSKEYS, frame);
}

void SPLINE_LIGHT_POS(_KRV_VECTOR& position, _KRV_SCENE& s, int32_t lightnum, float frame) {
    if (lightnum < 0 || lightnum > 7) {
        position = {0, 0, 0};
        return;
    }
    const _KRV_LIGHT& l = s.LIGHT[lightnum];
    linear_track(position, l.POSITION, l.POSKEYS, frame);
}

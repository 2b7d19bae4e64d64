/*
 * Synthesises the whole score in memory and encodes it as Ogg Vorbis. MUSIC_SYNTH sizes four
 * sample arrays, runs part1 to part6, echoes the wet pair, adds it to the dry pair and sets the
 * level. The parts place notes at absolute times, and the instruments add their samples through
 * mix, so notes can overlap. All noise comes from one shared generator, so the order of calls
 * affects the samples. MUSIC_ENCODE uses none of that state and works only on what it is passed.
 */
#include "tools/mkmusic.h"

#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// The last pad starts at 130 s, holds for 0.3 s and releases for 1.2 s, which ends exactly here.
// The extern declaration in the header gives this const external linkage.
const double MUSIC_SECONDS = 131.5;

static const double PI = 3.141592653589793;
static const double BEAT = 0.5;  // 120 beats a minute; every part starts on a beat

// Two mix buses: dry and the one that feeds the echo.
static std::vector<float> DRY_L, DRY_R, WET_L, WET_R;
static uint32_t NOISE_STATE = 12345;

// A linear congruential generator that wraps at 32 bits. The low eight bits, the least random
// ones, are dropped; the other 24 give 0 to 16777215, which maps to -1 up to just below 1.
static double noise() {
    NOISE_STATE = NOISE_STATE * 1664525u + 1013904223u;
    return (NOISE_STATE >> 8) / 8388608.0 - 1.0;
}
static double midi_hz(double note) { return 440.0 * std::pow(2.0, (note - 69) / 12.0); }
static long at(double seconds) { return std::lround(seconds * MUSIC_RATE); }

// Samples outside the score are dropped, so a note may ring past the end: the crash at 130 s would
// run to 132.5 s and loses its last second. The size of DRY_L stands for all four arrays, so they
// must be equally long.
static void mix(long i, double l, double r, bool wet) {
    if (i < 0 || i >= (long)DRY_L.size()) return;
    if (wet) {
        WET_L[i] += (float)l;
        WET_R[i] += (float)r;
    } else {
        DRY_L[i] += (float)l;
        DRY_R[i] += (float)r;
    }
}

static void kick(double t0, double amp) {
    double phase = 0;
    for (long i = 0, n = at(0.45); i < n; i++) {
        double t = (double)i / MUSIC_RATE;
        // The pitch falls from 135 Hz towards 45 Hz. The phase is summed step by step because a
        // changing frequency cannot simply be multiplied by t.
        phase += 2 * PI * (45 + 90 * std::exp(-t * 30)) / MUSIC_RATE;
        double v = std::sin(phase) * std::exp(-t * 7) * amp;
        mix(at(t0) + i, v, v, false);
    }
}

static void snare(double t0, double amp) {
    for (long i = 0, n = at(0.25); i < n; i++) {
        double t = (double)i / MUSIC_RATE;
        double v = (noise() * 0.8 * std::exp(-t * 16) + std::sin(2 * PI * 185 * t) * 0.5 * std::exp(-t * 25)) * amp;
        // Even samples go to the wet bus and odd ones to the dry bus. Both reach the output, but
        // only half of the hit is echoed.
        mix(at(t0) + i, v, v * 0.9, i % 2 == 0);
    }
}

static void hat(double t0, double amp, double pan) {
    double last = 0;
    for (long i = 0, n = at(0.06); i < n; i++) {
        double t = (double)i / MUSIC_RATE, x = noise();
        double v = (x - last) * 0.5 * std::exp(-t * 70) * amp;  // a first difference keeps only the hiss
        last = x;
        mix(at(t0) + i, v * (1 - pan), v * (1 + pan), false);
    }
}

static void crash(double t0, double amp) {
    double ll = 0, lr = 0;
    for (long i = 0, n = at(2.5); i < n; i++) {
        double t = (double)i / MUSIC_RATE, e = std::exp(-t * 2.2) * amp;
        // Two draws a sample keep the left and right noise independent, which makes the crash
        // wide.
        double a = noise(), b = noise();
        mix(at(t0) + i, (a - ll) * e, (b - lr) * e, true);
        ll = a, lr = b;
    }
}

// A sawtooth bass through a one-pole low-pass whose cut-off falls over the note.
static void bass(double t0, double dur, double note, double amp, double bright) {
    double f = midi_hz(note), phase = 0, lp = 0;
    for (long i = 0, n = at(dur + 0.05); i < n; i++) {
        double t = (double)i / MUSIC_RATE;
        phase += f / MUSIC_RATE;
        phase -= std::floor(phase);
        double saw = phase * 2 - 1;
        // A filter coefficient, not a frequency in hertz. It must stay between 0 and 1 or lp would
        // overshoot the saw; the brightest call, 0.4, starts at 0.42.
        double cut = 0.02 + bright * std::exp(-t * 8);
        lp += (saw - lp) * cut;
        // A 5 ms rise avoids a click, and a 50 ms fall follows dur. That fall fills the extra 0.05
        // s of the loop, so change both together.
        double env = std::min(1.0, t * 200) * (t < dur ? 1.0 : std::max(0.0, 1 - (t - dur) * 20));
        mix(at(t0) + i, lp * env * amp, lp * env * amp, false);
    }
}

// A soft chord of detuned oscillators with a slow attack and release.
static void pad(double t0, double dur, const int* notes, int count, double amp, double shift) {
    // A 4 s chord gets a 1.2 s attack, while the final 0.3 s chord gets 0.09 s and so still
    // reaches full level.
    double attack = std::min(1.5, dur * 0.3), release = 1.2;
    for (int k = 0; k < count; k++) {
        double f = midi_hz(notes[k] + shift);
        for (int d = 0; d < 2; d++) {
            // Each note is a pair, 0.4 % flat and sharp, that beats slowly: 220 Hz becomes 219.12
            // and 220.88 Hz, a beat of 1.76 Hz.
            double fd = f * (d ? 1.004 : 0.996), phase = 0, lp = 0;
            double pan = (k - (count - 1) / 2.0) * 0.3 * (d ? 1 : -1);
            for (long i = 0, n = at(dur + release); i < n; i++) {
                double t = (double)i / MUSIC_RATE;
                phase += fd / MUSIC_RATE;
                phase -= std::floor(phase);
                double tri = 1 - 4 * std::fabs(phase - 0.5);
                lp += (tri - lp) * 0.2;
                double env = std::min(1.0, t / attack) * (t < dur ? 1.0 : std::max(0.0, 1 - (t - dur) / release));
                double v = lp * env * amp / count;
                mix(at(t0) + i, v * (1 - pan), v * (1 + pan), true);
            }
        }
    }
}

// A bell: a sine and an inharmonic partial, decaying.
static void bell(double t0, double note, double amp, double decay, double pan) {
    double f = midi_hz(note);
    // After four decay times the envelope is down to about 2 %, so the cut is hardly heard.
    for (long i = 0, n = at(decay * 4); i < n; i++) {
        double t = (double)i / MUSIC_RATE;
        double v = (std::sin(2 * PI * f * t) + 0.35 * std::sin(2 * PI * f * 2.76 * t) * std::exp(-t * 3)) *
                   std::exp(-t / decay) * std::min(1.0, t * 500) * amp;
        mix(at(t0) + i, v * (1 - pan), v * (1 + pan), true);
    }
}

// A plucked string (a delay line with averaging).
static void pluck(double t0, double note, double amp, double pan) {
    // One period of the note in whole samples: 440 Hz gives 100. The minimum of 2 gives the
    // averaging a distinct neighbour.
    long len = std::max(2L, std::lround(MUSIC_RATE / midi_hz(note)));
    std::vector<double> line(len);
    for (double& s : line) s = noise();
    for (long i = 0, n = at(1.2); i < n; i++) {
        long p = i % len;
        double v = line[p];
        // Each trip round the line averages neighbours and loses 0.4 %, so high partials die first
        // and the noise settles into a tone. The old value was already read into v, so the first
        // trip plays raw noise.
        line[p] = 0.5 * (line[p] + line[(p + 1) % len]) * 0.996;
        mix(at(t0) + i, v * amp * (1 - pan), v * amp * (1 + pan), i % 3 == 0);
    }
}

// A square lead with vibrato.
static void lead(double t0, double dur, double note, double amp) {
    double f = midi_hz(note), phase = 0, lp = 0;
    for (long i = 0, n = at(dur + 0.1); i < n; i++) {
        double t = (double)i / MUSIC_RATE;
        phase += f * (1 + 0.006 * std::sin(2 * PI * 5.5 * t) * std::min(1.0, t * 2)) / MUSIC_RATE;
        phase -= std::floor(phase);
        double sq = phase < 0.5 ? 1 : -1;
        lp += (sq - lp) * 0.12;
        // The level sags from 1 to 0.7 by dur and the release starts from that same 0.7, so there
        // is no jump. It reaches zero after 0.1 s, where the loop ends.
        double env = std::min(1.0, t * 100) * (t < dur ? 1 - 0.3 * t / dur : std::max(0.0, 0.7 - (t - dur) * 7));
        mix(at(t0) + i, lp * env * amp * 0.8, lp * env * amp, true);
    }
}

// Chords as MIDI notes (A minor: Am F C G; D minor: Dm Bb F C).
static const int CH_A[4][3] = {{57, 60, 64}, {53, 57, 60}, {55, 60, 64}, {55, 59, 62}};
// In both tables the first note of a row also drives the bass, so reordering a row changes the
// bass line as well as the arpeggios.
static const int CH_D[4][3] = {{62, 65, 69}, {58, 62, 65}, {60, 65, 69}, {60, 64, 67}};

static void part1() {  // 0-15 s: a chord swelling in, bells from 4 s
    for (int c = 0; c < 4; c++) pad(c * 4.0, c == 3 ? 3.0 : 4.0, CH_A[c], 3, 0.22, 0);
    for (int b = 8; b < 30; b++) {
        // Eight beats are four seconds, so b / 8 picks the chord the pads are playing at that
        // moment.
        const int* ch = CH_A[std::min(3, b / 8)];
        bell(b * BEAT, ch[b % 3] + 12, 0.06 + 0.004 * b, 0.6, (b % 2) ? 0.4 : -0.4);
    }
}

static void part2() {  // 15-40 s: kick, bass and arpeggios
    for (int b = 30; b < 80; b++) {
        double t = b * BEAT;
        const int* ch = CH_A[((b - 30) / 8) % 4];
        kick(t, 0.55);
        bass(t, BEAT * 0.45, ch[0] - 24, 0.28, 0.25);
        bass(t + BEAT / 2, BEAT * 0.4, ch[0] - 12, 0.2, 0.2);
        if (b >= 46) hat(t + BEAT / 2, 0.5, 0.3);
        // b * 4 + s numbers the quarter-beats of the whole score. Three chord notes over four
        // steps shift the pattern from beat to beat, and the fourth step jumps an octave.
        for (int s = 0; s < 4; s++) bell(t + s * BEAT / 4, ch[(b * 4 + s) % 3] + 12 + (s == 3 ? 12 : 0), 0.05, 0.25, s % 2 ? 0.5 : -0.5);
        if ((b - 30) % 8 == 0) pad(t, 4.0, ch, 3, 0.16, 0);
    }
}

static void part3() {  // 40-64 s: a new key, no kick, plucked melody over soft hats
    static const int melody[16] = {74, 72, 69, 72, 74, 77, 76, 72, 70, 69, 65, 69, 72, 74, 72, 67};
    for (int b = 80; b < 128; b++) {
        double t = b * BEAT;
        const int* ch = CH_D[((b - 80) / 8) % 4];
        if ((b - 80) % 8 == 0) pad(t, 4.0, ch, 3, 0.2, -12);
        pluck(t, melody[(b - 80) % 16], 0.35, ((b % 4) - 1.5) * 0.3);
        if (b % 2) pluck(t + BEAT / 2, ch[b % 3] + 12, 0.2, 0.4);
        hat(t, 0.25, -0.4);
        hat(t + BEAT / 2, 0.35, 0.4);
        if (b % 4 == 2) snare(t, 0.25);
        bass(t, BEAT * 0.9, ch[0] - 24, 0.18, 0.08);
    }
}

static void part4() {  // 64-96 s: space: long low chords, a drone and sparse bells
    static const int chords[4][3] = {{45, 52, 57}, {43, 50, 55}, {41, 48, 53}, {40, 47, 52}};
    for (int c = 0; c < 4; c++) {
        double t = 64 + c * 8.0;
        // The chord table is written low; the shift of 12 lifts the pads an octave while the bass
        // goes an octave below it.
        pad(t, 8.0, chords[c], 3, 0.3, 12);
        bass(t, 7.9, chords[c][0] - 12, 0.12, 0.01);
        for (int k = 0; k < 6; k++) bell(t + k * 1.25 + (k % 2) * 0.5, chords[c][k % 3] + 36, 0.07, 1.2, k % 2 ? 0.6 : -0.6);
    }
    double lp = 0;  // a wind of filtered noise
    for (long i = at(64), n = at(96); i < n; i++) {
        // The wind swells between 0.018 and 0.09, about once in nine seconds.
        double t = (double)i / MUSIC_RATE, a = 0.09 * (0.6 + 0.4 * std::sin(t * 0.7));
        lp += (noise() - lp) * 0.03;
        mix(i, lp * a, lp * a * 0.85, false);
    }
}

static void part5() {  // 96-114 s: everything at full speed
    for (int b = 192; b < 228; b++) {
        double t = b * BEAT;
        // Chords change every four beats here, twice as fast as in part2, so the 36 beats hold
        // nine chords.
        const int* ch = CH_A[((b - 192) / 4) % 4];
        kick(t, 0.6);
        if (b % 2) snare(t, 0.45);
        for (int s = 0; s < 4; s++) {
            hat(t + s * BEAT / 4, s % 2 ? 0.6 : 0.3, s % 2 ? 0.5 : -0.5);
            bass(t + s * BEAT / 4, BEAT / 4 * 0.8, ch[0] - 24 + (s == 2 ? 12 : 0), 0.22, 0.4);
        }
        lead(t, BEAT * 0.45, ch[(b * 2) % 3] + 12, 0.1);
        lead(t + BEAT / 2, BEAT * 0.45, ch[(b * 2 + 1) % 3] + 24, 0.08);
        if ((b - 192) % 4 == 0) pad(t, 2.0, ch, 3, 0.14, 0);
    }
}

static void part6() {  // 114-130 s: the outro, a melody over half-time drums, then the last chord
    static const int melody[8] = {76, 74, 72, 71, 72, 69, 71, 64};
    for (int b = 228; b < 260; b++) {
        double t = b * BEAT;
        const int* ch = CH_A[((b - 228) / 8) % 4];
        // The kick fades out with the part, from 0.5 at beat 228 to 0.125 at beat 258.
        if (b % 2 == 0) kick(t, 0.4 * (260 - b) / 32.0 + 0.1);
        if (b % 4 == 2) snare(t, 0.25);
        if ((b - 228) % 8 == 0) pad(t, 4.0, ch, 3, 0.2, 0);
        if ((b - 228) % 4 == 0) lead(t, BEAT * 3.5, melody[((b - 228) / 4) % 8], 0.12);
        bell(t + BEAT / 2, ch[b % 3] + 24, 0.04, 0.4, b % 2 ? 0.5 : -0.5);
    }
    pad(130, 0.3, CH_A[0], 3, 0.25, 0);
    bell(130, 57, 0.15, 0.5, 0);
    bell(130, 69, 0.1, 0.5, 0);
}

std::vector<float> MUSIC_SYNTH() {
    long frames = at(MUSIC_SECONDS);
    DRY_L.assign(frames, 0), DRY_R.assign(frames, 0), WET_L.assign(frames, 0), WET_R.assign(frames, 0);
    // Restarting the generator, with the arrays zeroed above, makes a second call return the same
    // samples.
    NOISE_STATE = 12345;
    part1();
    part2();
    part3();
    part4();
    part5();
    part6();
    static const double CRASHES[6] = {15, 40, 64, 96, 114, 130};
    for (double t : CRASHES) {
        crash(t, 0.35);
        kick(t, 0.7);
    }
    // A ping-pong echo on the wet bus, then the two buses together.
    long delay = at(BEAT * 0.75);
    std::vector<float> out(frames * 2);
    // This must run forwards: the delayed samples already hold their own echoes, so a hit returns
    // at 0.35, then 0.1225 and so on, every 16538 samples, changing sides each time.
    for (long i = 0; i < frames; i++) {
        if (i >= delay) {
            WET_L[i] += 0.35f * WET_R[i - delay];
            WET_R[i] += 0.35f * WET_L[i - delay];
        }
        out[2 * i] = DRY_L[i] + WET_L[i];
        out[2 * i + 1] = DRY_R[i] + WET_R[i];
    }
    // Level: a fixed loudness over the whole score, the drum peaks rounded off by a
    // soft limiter, and a half-second fade at the very end.
    double sq = 0;
    for (float v : out) sq += (double)v * v;
    // An RMS of 0.08 gives a drive of 2. A silent score gets 1 instead of a division by zero.
    double rms = std::sqrt(sq / out.size()), drive = rms > 0 ? 0.16 / rms : 1.0;
    long fade = at(0.5);
    for (long i = 0; i < frames; i++) {
        double g = i > frames - fade ? (double)(frames - i) / fade : 1.0;
        out[2 * i] = (float)(std::tanh(out[2 * i] * drive) * g);
        out[2 * i + 1] = (float)(std::tanh(out[2 * i + 1] * drive) * g);
    }
    return out;
}

// Ends the program if opening, set-up or closing fails, so a caller has no error to test.
void MUSIC_ENCODE(const std::vector<float>& samples, const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::fprintf(stderr, "mkdata: cannot write %s\n", path.c_str());
        std::exit(1);
    }
    vorbis_info vi;
    vorbis_comment vc;
    vorbis_dsp_state vd;
    vorbis_block vb;
    ogg_stream_state os;
    ogg_page og;
    ogg_packet op;
    vorbis_info_init(&vi);
    if (vorbis_encode_init_vbr(&vi, 2, MUSIC_RATE, 0.4f) != 0) {
        std::fprintf(stderr, "mkdata: vorbis encoder set-up failed\n");
        std::exit(1);
    }
    vorbis_comment_init(&vc);
    vorbis_comment_add_tag(&vc, "TITLE", "RI-DA1");
    vorbis_comment_add_tag(&vc, "ARTIST", "TD");
    vorbis_analysis_init(&vd, &vi);
    vorbis_block_init(&vd, &vb);
    ogg_stream_init(&os, 0x52494441);  // a fixed serial number keeps the bytes the same
    ogg_packet h1, h2, h3;
    vorbis_analysis_headerout(&vd, &vc, &h1, &h2, &h3);
    ogg_stream_packetin(&os, &h1);
    ogg_stream_packetin(&os, &h2);
    ogg_stream_packetin(&os, &h3);
    // The page points into memory owned by the stream, so it is written out before the next call
    // on os.
    auto write_page = [&]() {
        std::fwrite(og.header, 1, og.header_len, f);
        std::fwrite(og.body, 1, og.body_len, f);
    };
    while (ogg_stream_flush(&os, &og)) write_page();

    // The headers were flushed first because the format wants audio to start on a fresh page. An
    // odd last sample would be dropped by the division.
    long frames = (long)samples.size() / 2, pos = 0;
    bool eos = false;
    while (!eos) {
        long n = std::min(4096L, frames - pos);
        if (n > 0) {
            float** buf = vorbis_analysis_buffer(&vd, (int)n);
            for (long i = 0; i < n; i++) {
                buf[0][i] = samples[2 * (pos + i)];
                buf[1][i] = samples[2 * (pos + i) + 1];
            }
            vorbis_analysis_wrote(&vd, (int)n);
            pos += n;
        } else {
            // Zero samples tell the encoder that the input has ended. It then drains its blocks
            // and marks the last packet, which later shows up as ogg_page_eos.
            vorbis_analysis_wrote(&vd, 0);
        }
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            while (vorbis_bitrate_flushpacket(&vd, &op)) {
                ogg_stream_packetin(&os, &op);
                while (!eos && ogg_stream_pageout(&os, &og)) {
                    write_page();
                    if (ogg_page_eos(&og)) eos = true;
                }
            }
        }
        // This also ends the loop when no page carried the end mark, which would otherwise never
        // stop.
        if (n <= 0 && !eos) {
            // Flush whatever the stream still holds once the encoder is drained.
            while (ogg_stream_flush(&os, &og)) {
                write_page();
                if (ogg_page_eos(&og)) eos = true;
            }
            eos = true;
        }
    }
    // The encoder state refers to vi, so vi is cleared last.
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    if (std::fclose(f) != 0) {
        std::fprintf(stderr, "mkdata: cannot write %s\n", path.c_str());
        std::exit(1);
    }
}

// bass.dll: channels mixed into one waveOut device by a thread of the library's own.
#include "basslib/mixer.h"

#include <cstring>

static CRITICAL_SECTION g_lock;
static bool g_lock_made = false;
bool g_init = false;
HWAVEOUT g_out = nullptr;
HANDLE g_event = nullptr;
HANDLE g_thread = nullptr;
volatile LONG g_quit = 0;
WAVEHDR g_headers[OUT_BUFFERS];
int16_t g_out_pcm[OUT_BUFFERS][OUT_FRAMES * 2];
Channel g_channels[MAX_CHANNELS];
Sample g_samples[MAX_SAMPLES];
static DWORD g_next_handle = 1;
static uint64_t g_ends = 0;  // streams that have reached their end so far

void lock() {
    if (!g_lock_made) {
        InitializeCriticalSection(&g_lock);
        g_lock_made = true;
    }
    EnterCriticalSection(&g_lock);
}
void unlock() { LeaveCriticalSection(&g_lock); }

// Handles of streams, samples, playbacks and syncs come from one counter, never 0.
DWORD new_handle() {
    DWORD h = g_next_handle++;
    if (g_next_handle == 0) g_next_handle = 1;
    return h;
}

Channel* find_channel(DWORD handle) {
    if (handle == 0) return nullptr;
    for (Channel& c : g_channels)
        if (c.handle == handle) return &c;
    return nullptr;
}

Sample* find_sample(DWORD handle) {
    if (handle == 0) return nullptr;
    for (Sample& s : g_samples)
        if (s.handle == handle) return &s;
    return nullptr;
}

// A free slot, cleared; when there is none, the slot of the stream that reached its
// end first: a stream that has ended keeps its handle only while its slot is not
// needed, so streams made one after the other (a music looped for hours) never run
// out of slots. Nil when every slot is sounding or waiting to be played.
Channel* free_channel() {
    Channel* oldest = nullptr;
    for (Channel& c : g_channels) {
        if (!c.handle) {
            memset(&c, 0, sizeof c);
            return &c;
        }
        if (c.kind == KIND_STREAM && c.ended && (!oldest || c.end_order < oldest->end_order))
            oldest = &c;
    }
    if (oldest) channel_release(*oldest);
    return oldest;
}

void channel_release(Channel& c) {
    decoder_close(c.dec);
    memset(&c, 0, sizeof c);
}

// A stream at its end gives its decoder back at once; the handle stays known.
void stream_finish(Channel& c) { decoder_close(c.dec); }

// ---- source frames, before resampling ----

static bool stream_frame(Channel& c, int32_t out[2]) { return decoder_frame(c.dec, out); }

static bool playback_frame(Channel& c, int32_t out[2]) {
    Sample* s = find_sample(c.sample);
    if (!s || c.sample_pos >= s->count) return false;
    out[0] = s->frames[c.sample_pos * 2];
    out[1] = s->frames[c.sample_pos * 2 + 1];
    c.sample_pos++;
    return true;
}

static bool source_frame(Channel& c, int32_t out[2]) {
    return c.kind == KIND_STREAM ? stream_frame(c, out) : playback_frame(c, out);
}

// One output frame; false once the channel has nothing more to give.
static bool channel_frame(Channel& c, int32_t out[2]) {
    if (!c.primed) {
        c.primed = true;
        c.frac = 0.0;
        if (!source_frame(c, c.cur)) c.at_end = true;
        c.has_next = !c.at_end && source_frame(c, c.next);
    }
    if (c.at_end) return false;
    if (c.has_next) {
        out[0] = (int32_t)(c.cur[0] + (c.next[0] - c.cur[0]) * c.frac);
        out[1] = (int32_t)(c.cur[1] + (c.next[1] - c.cur[1]) * c.frac);
    } else {
        out[0] = c.cur[0];
        out[1] = c.cur[1];
    }
    c.frac += c.step;
    while (c.frac >= 1.0) {
        if (!c.has_next) {  // the last source frame has been given
            c.at_end = true;
            break;
        }
        c.frac -= 1.0;
        c.cur[0] = c.next[0];
        c.cur[1] = c.next[1];
        c.has_next = source_frame(c, c.next);
    }
    return true;
}

struct PendingSync {
    SYNCPROC* proc;
    HSYNC sync;
    DWORD channel;
    DWORD user;
};

// Mixes one output buffer; the ends of streams go to PENDING for calling unlocked.
static int mix(int16_t* out, PendingSync* pending, int max_pending) {
    static int32_t acc[OUT_FRAMES * 2];
    memset(acc, 0, sizeof acc);
    int n_pending = 0;
    for (Channel& c : g_channels) {
        if (!c.handle || !c.playing) continue;
        int32_t peak_l = 0, peak_r = 0;
        int i = 0;
        for (; i < OUT_FRAMES; i++) {
            int32_t f[2];
            if (!channel_frame(c, f)) break;
            acc[i * 2] += f[0];
            acc[i * 2 + 1] += f[1];
            int32_t al = f[0] < 0 ? -f[0] : f[0], ar = f[1] < 0 ? -f[1] : f[1];
            if (al > peak_l) peak_l = al;
            if (ar > peak_r) peak_r = ar;
        }
        c.mixed_frames += (uint64_t)i;
        c.level = (DWORD)peak_l | (DWORD)peak_r << 16;
        if (i < OUT_FRAMES) {
            c.playing = false;
            c.ended = true;
            if (c.kind == KIND_STREAM) {
                c.end_order = ++g_ends;
                stream_finish(c);
                if (c.sync_proc && n_pending < max_pending)
                    pending[n_pending++] = {c.sync_proc, c.sync_handle, c.handle, c.sync_user};
                c.sync_proc = nullptr;  // a stream ends once
            } else {
                memset(&c, 0, sizeof c);  // a finished playback frees its slot
            }
        }
    }
    for (int i = 0; i < OUT_FRAMES * 2; i++) {
        int32_t v = acc[i];
        out[i] = (int16_t)(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
    }
    return n_pending;
}

static void fill_and_queue(WAVEHDR& h) {
    PendingSync pending[MAX_CHANNELS];
    lock();
    int n = mix((int16_t*)h.lpData, pending, MAX_CHANNELS);
    h.dwFlags &= ~WHDR_DONE;
    if (g_out) waveOutWrite(g_out, &h, sizeof h);
    unlock();
    for (int i = 0; i < n; i++) pending[i].proc(pending[i].sync, pending[i].channel, 0, pending[i].user);
}

DWORD WINAPI mixer_thread(LPVOID) {
    for (WAVEHDR& h : g_headers) fill_and_queue(h);
    while (!g_quit) {
        WaitForSingleObject(g_event, 50);
        if (g_quit) break;
        for (WAVEHDR& h : g_headers)
            if (h.dwFlags & WHDR_DONE) fill_and_queue(h);
    }
    return 0;
}

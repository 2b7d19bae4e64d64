// bass.dll: channels mixed into one waveOut device by a thread of the library's own.
#define BASS_BUILDING_DLL
#include "basslib/bass.h"

#include <mmsystem.h>
#include <vorbis/vorbisfile.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

enum {
    MAX_CHANNELS = 256,
    MAX_SAMPLES = 256,
    OUT_BUFFERS = 4,
    OUT_FRAMES = 2048,  // 46 ms per buffer at 44100 Hz
    DECODE_BYTES = 8192,
};

enum { KIND_STREAM = 1, KIND_PLAYBACK = 2 };

// The bytes a stream decodes: a file or a caller's block, from START for LEN bytes.
struct Source {
    FILE* file;
    const uint8_t* mem;
    int64_t start;
    int64_t len;  // -1: to the end of the file
    int64_t pos;  // relative to START
};

struct Sample {
    DWORD handle;  // 0: free slot
    int16_t* frames;  // interleaved stereo
    uint32_t count;   // frames
    uint32_t rate;
    DWORD max;
};

struct Channel {
    DWORD handle;  // 0: free slot
    int kind;
    bool playing;  // started and not at its end
    bool ended;
    // Stream decoding.
    OggVorbis_File* vf;
    Source* src;
    int16_t* pcm;  // decoded stereo frames waiting to be mixed
    int32_t pcm_count;
    int32_t pcm_pos;
    // Sample playback.
    DWORD sample;
    uint32_t sample_pos;
    // Resampling to the output rate: the output lies FRAC of the way from CUR to NEXT.
    double step;
    double frac;
    int32_t cur[2], next[2];
    bool primed;
    bool has_next;
    bool at_end;
    // What the caller can ask.
    uint64_t mixed_frames;
    DWORD level;
    SYNCPROC* sync_proc;
    DWORD sync_user;
    HSYNC sync_handle;
};

static CRITICAL_SECTION g_lock;
static bool g_lock_made = false;
static bool g_init = false;
static HWAVEOUT g_out = nullptr;
static HANDLE g_event = nullptr;
static HANDLE g_thread = nullptr;
static volatile LONG g_quit = 0;
static WAVEHDR g_headers[OUT_BUFFERS];
static int16_t g_out_pcm[OUT_BUFFERS][OUT_FRAMES * 2];
static Channel g_channels[MAX_CHANNELS];
static Sample g_samples[MAX_SAMPLES];
static DWORD g_next_handle = 1;

static void lock() {
    if (!g_lock_made) {
        InitializeCriticalSection(&g_lock);
        g_lock_made = true;
    }
    EnterCriticalSection(&g_lock);
}
static void unlock() { LeaveCriticalSection(&g_lock); }

// Handles of streams, samples, playbacks and syncs come from one counter, never 0.
static DWORD new_handle() {
    DWORD h = g_next_handle++;
    if (g_next_handle == 0) g_next_handle = 1;
    return h;
}

static Channel* find_channel(DWORD handle) {
    if (handle == 0) return nullptr;
    for (Channel& c : g_channels)
        if (c.handle == handle) return &c;
    return nullptr;
}

static Sample* find_sample(DWORD handle) {
    if (handle == 0) return nullptr;
    for (Sample& s : g_samples)
        if (s.handle == handle) return &s;
    return nullptr;
}

// ---- the decoder's view of a source ----

static size_t src_read(void* dst, size_t size, size_t n, void* user) {
    Source* s = (Source*)user;
    int64_t want = (int64_t)(size * n);
    if (s->len >= 0 && want > s->len - s->pos) want = s->len - s->pos;
    if (want <= 0 || size == 0) return 0;
    int64_t got;
    if (s->mem) {
        memcpy(dst, s->mem + s->start + s->pos, (size_t)want);
        got = want;
    } else {
        got = (int64_t)fread(dst, 1, (size_t)want, s->file);
    }
    s->pos += got;
    return (size_t)got / size;
}

static int src_seek(void* user, ogg_int64_t offset, int whence) {
    Source* s = (Source*)user;
    int64_t len = s->len;
    if (len < 0) {  // a file read to its end: ask it once
        if (_fseeki64(s->file, 0, SEEK_END) != 0) return -1;
        len = _ftelli64(s->file) - s->start;
        s->len = len;
    }
    int64_t to = offset;
    if (whence == SEEK_CUR) to = s->pos + offset;
    else if (whence == SEEK_END) to = len + offset;
    if (to < 0 || to > len) return -1;
    if (s->file && _fseeki64(s->file, s->start + to, SEEK_SET) != 0) return -1;
    s->pos = to;
    return 0;
}

static long src_tell(void* user) { return (long)((Source*)user)->pos; }

static void source_close(Source* s) {
    if (!s) return;
    if (s->file) fclose(s->file);
    free(s);
}

static void channel_release(Channel& c) {
    if (c.vf) {
        ov_clear(c.vf);  // closes nothing: the callbacks own no close
        free(c.vf);
    }
    source_close(c.src);
    free(c.pcm);
    memset(&c, 0, sizeof c);
}

// A stream at its end gives its decoder back at once; the handle stays known.
static void stream_finish(Channel& c) {
    if (c.vf) {
        ov_clear(c.vf);
        free(c.vf);
        c.vf = nullptr;
    }
    source_close(c.src);
    c.src = nullptr;
    free(c.pcm);
    c.pcm = nullptr;
}

// ---- source frames, before resampling ----

static bool stream_frame(Channel& c, int32_t out[2]) {
    while (c.pcm_pos >= c.pcm_count) {
        if (!c.vf) return false;
        static char raw[DECODE_BYTES];
        int section = 0;
        long got = ov_read(c.vf, raw, sizeof raw, 0, 2, 1, &section);
        if (got == OV_HOLE) continue;
        if (got <= 0) return false;
        vorbis_info* info = ov_info(c.vf, section);
        int ch = info && info->channels > 0 ? info->channels : 1;
        int32_t frames = (int32_t)(got / (2 * ch));
        const int16_t* in = (const int16_t*)raw;
        for (int32_t i = 0; i < frames; i++) {
            c.pcm[i * 2] = in[i * ch];
            c.pcm[i * 2 + 1] = in[i * ch + (ch > 1 ? 1 : 0)];
        }
        c.pcm_count = frames;
        c.pcm_pos = 0;
    }
    out[0] = c.pcm[c.pcm_pos * 2];
    out[1] = c.pcm[c.pcm_pos * 2 + 1];
    c.pcm_pos++;
    return true;
}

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

static DWORD WINAPI mixer_thread(LPVOID) {
    for (WAVEHDR& h : g_headers) fill_and_queue(h);
    while (!g_quit) {
        WaitForSingleObject(g_event, 50);
        if (g_quit) break;
        for (WAVEHDR& h : g_headers)
            if (h.dwFlags & WHDR_DONE) fill_and_queue(h);
    }
    return 0;
}

// ---- the library's routines ----

extern "C" {

BASSAPI DWORD WINAPI BASS_GetVersion(void) { return BASS_VERSION_WORD; }

BASSAPI BOOL WINAPI BASS_Init(DWORD device, DWORD freq, DWORD flags, HWND win) {
    (void)flags;
    (void)win;
    lock();
    if (g_init || freq != BASS_OUTPUT_RATE) {
        unlock();
        return FALSE;
    }
    WAVEFORMATEX fmt;
    memset(&fmt, 0, sizeof fmt);
    fmt.wFormatTag = WAVE_FORMAT_PCM;
    fmt.nChannels = 2;
    fmt.nSamplesPerSec = BASS_OUTPUT_RATE;
    fmt.wBitsPerSample = 16;
    fmt.nBlockAlign = 4;
    fmt.nAvgBytesPerSec = BASS_OUTPUT_RATE * 4;
    g_event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    UINT id = device == 0 ? WAVE_MAPPER : (UINT)(device - 1);
    if (!g_event || waveOutOpen(&g_out, id, &fmt, (DWORD_PTR)g_event, 0, CALLBACK_EVENT) !=
                        MMSYSERR_NOERROR) {
        if (g_event) CloseHandle(g_event);
        g_event = nullptr;
        g_out = nullptr;
        unlock();
        return FALSE;
    }
    waveOutPause(g_out);  // silent until BASS_Start
    for (int i = 0; i < OUT_BUFFERS; i++) {
        WAVEHDR& h = g_headers[i];
        memset(&h, 0, sizeof h);
        h.lpData = (LPSTR)g_out_pcm[i];
        h.dwBufferLength = sizeof g_out_pcm[i];
        waveOutPrepareHeader(g_out, &h, sizeof h);
    }
    g_quit = 0;
    g_init = true;
    g_thread = CreateThread(nullptr, 0, mixer_thread, nullptr, 0, nullptr);
    SetThreadPriority(g_thread, THREAD_PRIORITY_TIME_CRITICAL);
    unlock();
    return TRUE;
}

BASSAPI BOOL WINAPI BASS_Start(void) {
    lock();
    BOOL ok = g_init && waveOutRestart(g_out) == MMSYSERR_NOERROR;
    unlock();
    return ok;
}

BASSAPI BOOL WINAPI BASS_Stop(void) {
    lock();
    BOOL ok = g_init && waveOutPause(g_out) == MMSYSERR_NOERROR;
    unlock();
    return ok;
}

BASSAPI void WINAPI BASS_Free(void) {
    lock();
    if (!g_init) {
        unlock();
        return;
    }
    g_quit = 1;
    SetEvent(g_event);
    HANDLE thread = g_thread;
    unlock();
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    lock();
    waveOutReset(g_out);
    for (WAVEHDR& h : g_headers) waveOutUnprepareHeader(g_out, &h, sizeof h);
    waveOutClose(g_out);
    CloseHandle(g_event);
    g_out = nullptr;
    g_event = nullptr;
    g_thread = nullptr;
    for (Channel& c : g_channels)
        if (c.handle) channel_release(c);
    for (Sample& s : g_samples) {
        free(s.frames);
        memset(&s, 0, sizeof s);
    }
    g_init = false;
    unlock();
}

BASSAPI DWORD WINAPI BASS_ChannelIsActive(DWORD handle) {
    lock();
    DWORD r = BASS_ACTIVE_STOPPED;
    if (Channel* c = find_channel(handle)) {
        r = c->playing ? BASS_ACTIVE_PLAYING : BASS_ACTIVE_STOPPED;
    } else if (find_sample(handle)) {
        for (Channel& p : g_channels)
            if (p.handle && p.kind == KIND_PLAYBACK && p.sample == handle && p.playing)
                r = BASS_ACTIVE_PLAYING;
    }
    unlock();
    return r;
}

BASSAPI DWORD WINAPI BASS_ChannelGetPosition(DWORD handle) {
    lock();
    Channel* c = find_channel(handle);
    DWORD r = c ? (DWORD)(c->mixed_frames * 4) : 0xFFFFFFFFu;
    unlock();
    return r;
}

BASSAPI DWORD WINAPI BASS_ChannelGetLevel(DWORD handle) {
    lock();
    Channel* c = find_channel(handle);
    DWORD r = c && c->playing ? c->level : 0xFFFFFFFFu;
    unlock();
    return r;
}

BASSAPI HSYNC WINAPI BASS_ChannelSetSync(DWORD handle, DWORD type, DWORD param, SYNCPROC* proc,
                                         DWORD user) {
    (void)param;
    lock();
    Channel* c = find_channel(handle);
    HSYNC r = 0;
    if (c && c->kind == KIND_STREAM && type == BASS_SYNC_END && proc) {
        c->sync_proc = proc;
        c->sync_user = user;
        c->sync_handle = r = new_handle();
    }
    unlock();
    return r;
}

BASSAPI HSTREAM WINAPI BASS_StreamCreateFile(BOOL mem, const void* file, DWORD offset,
                                             DWORD length, DWORD flags) {
    (void)flags;
    if (!file) return 0;
    Source* src = (Source*)calloc(1, sizeof(Source));
    if (!src) return 0;
    src->start = offset;
    if (mem) {
        if (length == 0) {
            free(src);
            return 0;
        }
        src->mem = (const uint8_t*)file;
        src->len = length;
    } else {
        src->file = fopen((const char*)file, "rb");
        if (!src->file || _fseeki64(src->file, offset, SEEK_SET) != 0) {
            source_close(src);
            return 0;
        }
        src->len = length ? (int64_t)length : -1;
    }
    OggVorbis_File* vf = (OggVorbis_File*)calloc(1, sizeof(OggVorbis_File));
    ov_callbacks cb = {src_read, src_seek, nullptr, src_tell};
    if (!vf || ov_open_callbacks(src, vf, nullptr, 0, cb) != 0) {
        free(vf);
        source_close(src);
        return 0;
    }
    vorbis_info* info = ov_info(vf, -1);
    int16_t* pcm = (int16_t*)malloc(DECODE_BYTES * 2);  // room for mono expanded to stereo
    if (!info || info->rate <= 0 || !pcm) {
        ov_clear(vf);
        free(vf);
        free(pcm);
        source_close(src);
        return 0;
    }
    lock();
    Channel* c = find_channel(0);
    for (Channel& slot : g_channels)
        if (!slot.handle) {
            c = &slot;
            break;
        }
    HSTREAM h = 0;
    if (c && g_init) {
        memset(c, 0, sizeof *c);
        c->handle = h = new_handle();
        c->kind = KIND_STREAM;
        c->vf = vf;
        c->src = src;
        c->pcm = pcm;
        c->step = (double)info->rate / (double)BASS_OUTPUT_RATE;
    }
    unlock();
    if (!h) {
        ov_clear(vf);
        free(vf);
        free(pcm);
        source_close(src);
    }
    return h;
}

BASSAPI BOOL WINAPI BASS_StreamPlay(HSTREAM handle, BOOL flush, DWORD flags) {
    (void)flags;
    lock();
    Channel* c = find_channel(handle);
    BOOL ok = c && c->kind == KIND_STREAM && !c->ended;
    if (ok) {
        if (flush) c->pcm_pos = c->pcm_count;  // drop what was decoded ahead
        c->playing = true;
    }
    unlock();
    return ok;
}

BASSAPI BOOL WINAPI BASS_StreamFree(HSTREAM handle) {
    lock();
    Channel* c = find_channel(handle);
    BOOL ok = c && c->kind == KIND_STREAM;
    if (ok) channel_release(*c);
    unlock();
    return ok;
}

// ---- WAV samples ----

static uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }
static uint16_t le16(const uint8_t* p) { return (uint16_t)(p[0] | p[1] << 8); }

// Parses a PCM WAV image into stereo 16-bit frames.
static bool wav_parse(const uint8_t* d, size_t n, Sample& s) {
    if (n < 12 || memcmp(d, "RIFF", 4) != 0 || memcmp(d + 8, "WAVE", 4) != 0) return false;
    uint16_t tag = 0, channels = 0, bits = 0;
    uint32_t rate = 0;
    const uint8_t* data = nullptr;
    size_t data_len = 0;
    size_t at = 12;
    while (at + 8 <= n) {
        uint32_t len = le32(d + at + 4);
        const uint8_t* body = d + at + 8;
        size_t avail = n - (at + 8);
        if (memcmp(d + at, "fmt ", 4) == 0 && len >= 16 && avail >= 16) {
            tag = le16(body);
            channels = le16(body + 2);
            rate = le32(body + 4);
            bits = le16(body + 14);
        } else if (memcmp(d + at, "data", 4) == 0) {
            data = body;
            data_len = len < avail ? len : avail;
        }
        if (len > avail) break;
        at += 8 + (size_t)len + (len & 1);
    }
    if (tag != 1 || (channels != 1 && channels != 2) || (bits != 8 && bits != 16) || rate == 0 ||
        !data)
        return false;
    size_t bytes_per_frame = (size_t)channels * (bits / 8);
    uint32_t count = (uint32_t)(data_len / bytes_per_frame);
    int16_t* frames = (int16_t*)malloc((size_t)count * 4 + 4);
    if (!frames) return false;
    for (uint32_t i = 0; i < count; i++) {
        const uint8_t* f = data + (size_t)i * bytes_per_frame;
        for (int k = 0; k < 2; k++) {
            int ch = channels == 2 ? k : 0;
            frames[i * 2 + k] = bits == 16 ? (int16_t)le16(f + ch * 2)
                                           : (int16_t)(((int)f[ch] - 128) << 8);
        }
    }
    s.frames = frames;
    s.count = count;
    s.rate = rate;
    return true;
}

BASSAPI HSAMPLE WINAPI BASS_SampleLoad(BOOL mem, const void* file, DWORD offset, DWORD length,
                                       DWORD max, DWORD flags) {
    (void)flags;
    if (!file || max == 0 || max > 65535) return 0;
    uint8_t* owned = nullptr;
    const uint8_t* bytes;
    size_t n;
    if (mem) {
        if (length == 0) return 0;
        bytes = (const uint8_t*)file + offset;
        n = length;
    } else {
        FILE* f = fopen((const char*)file, "rb");
        if (!f) return 0;
        _fseeki64(f, 0, SEEK_END);
        int64_t size = _ftelli64(f) - (int64_t)offset;
        if (length && size > (int64_t)length) size = length;
        if (size <= 0 || _fseeki64(f, offset, SEEK_SET) != 0 ||
            !(owned = (uint8_t*)malloc((size_t)size)) ||
            fread(owned, 1, (size_t)size, f) != (size_t)size) {
            fclose(f);
            free(owned);
            return 0;
        }
        fclose(f);
        bytes = owned;
        n = (size_t)size;
    }
    Sample parsed;
    memset(&parsed, 0, sizeof parsed);
    bool ok = wav_parse(bytes, n, parsed);
    free(owned);
    if (!ok) return 0;
    lock();
    HSAMPLE h = 0;
    if (g_init)
        for (Sample& s : g_samples)
            if (!s.handle) {
                s = parsed;
                s.max = max;
                s.handle = h = new_handle();
                break;
            }
    unlock();
    if (!h) free(parsed.frames);
    return h;
}

BASSAPI HCHANNEL WINAPI BASS_SamplePlay(HSAMPLE handle) {
    lock();
    HCHANNEL h = 0;
    Sample* s = find_sample(handle);
    if (s) {
        DWORD sounding = 0;
        for (Channel& c : g_channels)
            if (c.handle && c.kind == KIND_PLAYBACK && c.sample == handle && c.playing) sounding++;
        if (sounding < s->max)
            for (Channel& c : g_channels)
                if (!c.handle) {
                    memset(&c, 0, sizeof c);
                    c.handle = h = new_handle();
                    c.kind = KIND_PLAYBACK;
                    c.sample = handle;
                    c.step = (double)s->rate / (double)BASS_OUTPUT_RATE;
                    c.playing = true;
                    break;
                }
    }
    unlock();
    return h;
}

BASSAPI BOOL WINAPI BASS_SampleStop(HSAMPLE handle) {
    lock();
    BOOL ok = find_sample(handle) != nullptr;
    if (ok)
        for (Channel& c : g_channels)
            if (c.handle && c.kind == KIND_PLAYBACK && c.sample == handle) memset(&c, 0, sizeof c);
    unlock();
    return ok;
}

}  // extern "C"

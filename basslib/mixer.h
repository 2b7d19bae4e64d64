// bass.dll inside: the channel and sample tables, the lock over them, and the
// mixing thread that feeds the waveOut device. The library's routines (basslib.cpp)
// work on these tables under the lock.
#pragma once
#include "basslib/bass.h"
#include "basslib/decoders.h"

#include <mmsystem.h>

#include <cstdint>

enum {
    MAX_CHANNELS = 256,
    MAX_SAMPLES = 256,
    OUT_BUFFERS = 4,
    OUT_FRAMES = 2048,  // 46 ms per buffer at 44100 Hz
};

enum { KIND_STREAM = 1, KIND_PLAYBACK = 2 };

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
    uint64_t end_order;  // streams: 1 for the first stream that ended, 2 for the next...
    // Stream decoding.
    Decoder dec;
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

extern bool g_init;
extern HWAVEOUT g_out;
extern HANDLE g_event;
extern HANDLE g_thread;
extern volatile LONG g_quit;
extern WAVEHDR g_headers[OUT_BUFFERS];
extern int16_t g_out_pcm[OUT_BUFFERS][OUT_FRAMES * 2];
extern Channel g_channels[MAX_CHANNELS];
extern Sample g_samples[MAX_SAMPLES];

void lock();
void unlock();
DWORD new_handle();
Channel* find_channel(DWORD handle);
Sample* find_sample(DWORD handle);
Channel* free_channel();
void channel_release(Channel& c);
void stream_finish(Channel& c);
DWORD WINAPI mixer_thread(LPVOID);

// Linux platform unit: the millisecond clock and the Ogg Vorbis player that
// writes 16-bit PCM to the OSS device from a decode thread of its own.
#pragma once
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <pthread.h>
#include <vorbis/vorbisfile.h>

struct MusicPlayer {
    FILE* file;          // handed to the decoder, which closes it in ov_clear
    OggVorbis_File* vf;  // decoder state, in a heap block of its own
    uint8_t* pcm;        // chunk * 1000 bytes; each read uses the first chunk bytes
    int32_t chunk;       // bytes asked of each decoder read
    int32_t channels;
    int32_t rate;
    int32_t dsp_fd;
    int32_t format;  // AFMT_S16_LE
};

extern MusicPlayer* g_music_player;
extern std::atomic<int> g_music_playing;  // the one datum shared with the decode thread
extern pthread_t g_music_thread;
extern bool g_music_thread_made;  // the decode thread exists: only then is it joined

// The thread calls of the unit (pthread_create, pthread_join), which a test may replace.
extern int (*g_thread_create)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
extern int (*g_thread_join)(pthread_t, void**);

// Milliseconds modulo 2^32; 0 when the system clock cannot be read.
uint32_t time_now_ms();
// The clock's formula for one reading: (sec * 1000 + usec div 1000) mod 2^32.
uint32_t time_ms_of(int64_t sec, int64_t usec);

// 0 when the music plays, 1 when it cannot (missing file, not Ogg Vorbis, no device).
int music_start(const char* path);
// The rest of music_start for a player already opened (or null): the same result.
int music_play(MusicPlayer* player);
int music_stop();  // gives 0; does nothing without a running player

MusicPlayer* player_open(const char* path, int32_t chunk);
uint8_t* player_step(MusicPlayer* player);  // null at the end of the stream
void player_close(MusicPlayer* player);
void* player_thread(void* player);
// MADE (when given) tells whether the thread was created; without it the
// identifier names no thread.
pthread_t thread_start(void* (*function)(void*), void* argument, int priority_class, bool* made);
int thread_join(pthread_t thread);
void thread_exit();

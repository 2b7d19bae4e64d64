/*
 * Plays an Ogg Vorbis file through the /dev/dsp sound device on a thread of its own. music_start
 * opens the file and the device and starts the thread, which decodes and writes chunk by chunk
 * until the stream ends or g_music_playing turns 0. music_stop clears that flag, joins the thread
 * and then frees the player; the end of the stream alone frees nothing. The decode thread reads
 * the atomic flag and its own player, and none of the other globals.
 */
#include "linux/music.h"

#include <fcntl.h>
#include <linux/soundcard.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdlib>

MusicPlayer* g_music_player = nullptr;
std::atomic<int> g_music_playing{0};
pthread_t g_music_thread = 0;
bool g_music_thread_made = false;

// thread_start and thread_join call through these pointers; a replacement for creation must return
// 0 just when there is a thread to join.
int (*g_thread_create)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*) = pthread_create;
int (*g_thread_join)(pthread_t, void**) = pthread_join;

// The decoder goes deeper than the system's minimum thread stack (it allocates
// on the stack), so the decode thread gets at least this much.
static const size_t DECODE_STACK_MIN = 256 * 1024;

// Wraps modulo 2^32, about every 49.7 days: 5 s and 250999 us give 5250, while 4294967 s and
// 296000 us give 0.
uint32_t time_ms_of(int64_t sec, int64_t usec) {
    return (uint32_t)((uint64_t)(sec * 1000 + usec / 1000) & 0xFFFFFFFFu);
}

uint32_t time_now_ms() {
    struct timeval tv;
    struct timezone tz;
    if (gettimeofday(&tv, &tz) < 0) return 0;
    return time_ms_of(tv.tv_sec, tv.tv_usec);
}

int music_start(const char* path) { return music_play(player_open(path, 256)); }

int music_play(MusicPlayer* p) {
    g_music_player = p;
    if (!p) return 1;
    // Set before the thread starts, which could otherwise find 0 and leave at once.
    g_music_playing.store(1);
    g_music_thread = thread_start(player_thread, p, 0, &g_music_thread_made);
    return 0;
}

// The join must come before player_close, which frees the decoder and the buffer that the thread
// uses. It waits until the player_step in progress returns.
int music_stop() {
    if (!g_music_player) return 0;
    g_music_playing.store(0);
    // A thread that could not be created left an identifier that names no thread.
    if (g_music_thread_made) thread_join(g_music_thread);
    g_music_thread_made = false;
    player_close(g_music_player);
    g_music_player = nullptr;
    return 0;
}

MusicPlayer* player_open(const char* path, int32_t chunk) {
    MusicPlayer* p = (MusicPlayer*)calloc(1, sizeof(MusicPlayer));
    if (!p) return nullptr;
    // calloc left 0 here, which is a valid descriptor; -1 tells the failure path that no device is
    // open.
    p->dsp_fd = -1;
    // Once ov_open succeeds the decoder owns the file and ov_clear closes it; before that, the
    // failure path must call fclose.
    bool decoding = false;
    p->vf = (OggVorbis_File*)calloc(1, sizeof(OggVorbis_File));
    if (!p->vf) goto fail;
    p->pcm = (uint8_t*)malloc((size_t)chunk * 1000);
    if (!p->pcm) goto fail;
    p->file = fopen(path, "rb");
    if (!p->file) goto fail;
    if (ov_open(p->file, p->vf, nullptr, 0) != 0) goto fail;
    decoding = true;
    {
        vorbis_info* info = ov_info(p->vf, -1);
        if (!info) goto fail;
        p->channels = info->channels;
        p->rate = (int32_t)info->rate;
    }
    p->format = AFMT_S16_LE;
    p->chunk = chunk;
    p->dsp_fd = open("/dev/dsp", O_WRONLY);
    if (p->dsp_fd < 0) goto fail;
    if (ioctl(p->dsp_fd, SNDCTL_DSP_SETFMT, &p->format) == -1) goto fail;
    {
        // The driver takes 0 for mono and 1 for stereo.
        int stereo = p->channels - 1;
        if (ioctl(p->dsp_fd, SNDCTL_DSP_STEREO, &stereo) == -1) goto fail;
    }
    ioctl(p->dsp_fd, SNDCTL_DSP_SPEED, &p->rate);
    return p;

fail:
    if (p->dsp_fd >= 0) close(p->dsp_fd);
    if (decoding)
        ov_clear(p->vf);
    else if (p->file)
        fclose(p->file);
    free(p->pcm);
    free(p->vf);
    free(p);
    return nullptr;
}

// The returned pointer just tells the thread whether to go on: null means the end of the stream.
uint8_t* player_step(MusicPlayer* p) {
    int bitstream = 0;
    // Little-endian, two bytes a sample, signed: this must match the AFMT_S16_LE set on the
    // device.
    long n = ov_read(p->vf, (char*)p->pcm, p->chunk, 0, 2, 1, &bitstream);
    if (n == 0) return nullptr;
    if (n > 0) {
        // Blocking: the device's pace is the thread's pace.
        ssize_t written = write(p->dsp_fd, p->pcm, (size_t)n);
        (void)written;
    }
    // A hole or damaged page writes nothing; the stream is read on.
    return p->pcm;
}

void* player_thread(void* arg) {
    MusicPlayer* p = (MusicPlayer*)arg;
    while (g_music_playing.load() != 0) {
        if (!player_step(p)) break;
    }
    thread_exit();
    return nullptr;
}

// The decode thread must have ended. SYNC waits until the device has played what was written, and
// ov_clear also closes the file.
void player_close(MusicPlayer* p) {
    ioctl(p->dsp_fd, SNDCTL_DSP_SYNC, 0);
    ioctl(p->dsp_fd, SNDCTL_DSP_RESET, 0);
    close(p->dsp_fd);
    ov_clear(p->vf);
    free(p->vf);
    free(p->pcm);
    free(p);
}

pthread_t thread_start(void* (*function)(void*), void* argument, int priority_class, bool* made) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    size_t stack = (size_t)sysconf(_SC_THREAD_STACK_MIN);
    if (stack < DECODE_STACK_MIN) stack = DECODE_STACK_MIN;
    pthread_attr_setstacksize(&attr, stack);
    pthread_attr_setscope(&attr, PTHREAD_SCOPE_SYSTEM);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_JOINABLE);

    int policy = 0;
    struct sched_param caller, param;
    pthread_getschedparam(pthread_self(), &policy, &caller);
    pthread_attr_getschedparam(&attr, &param);
    int max = sched_get_priority_max(SCHED_OTHER);
    int min = sched_get_priority_min(SCHED_OTHER);
    switch (priority_class) {
        case 0: param.sched_priority = caller.sched_priority; break;
        // Two thirds of the way from the caller's priority to the maximum. Linux gives SCHED_OTHER
        // the range 0 to 0, so a caller at 0 gets 0 here.
        case 1: param.sched_priority = (caller.sched_priority + 2 * max) / 3; break;
        case 2: param.sched_priority = max; break;
        case -1: param.sched_priority = min; break;
        default: break;
    }
    pthread_attr_setschedparam(&attr, &param);

    pthread_t thread = 0;
    const bool created = g_thread_create(&thread, &attr, function, argument) == 0;
    if (made) *made = created;
    pthread_attr_destroy(&attr);
    return thread;
}

int thread_join(pthread_t thread) {
    g_thread_join(thread, nullptr);
    return 0;
}

void thread_exit() { pthread_exit(nullptr); }

// bass.dll: the library's routines over the channel tables and the mixing thread
// (mixer.cpp), with the decoders of decoders.cpp.
#define BASS_BUILDING_DLL
#include "basslib/bass.h"
#include "basslib/mixer.h"

#include <cstdlib>
#include <cstring>

// ---- the library's routines ----

extern "C" {

BASSAPI DWORD WINAPI BASS_GetVersion(void) { return BASS_VERSION_WORD; }

// Refused while the library is already open, or at a rate other than BASS_OUTPUT_RATE, since each
// channel's step is computed against that rate. On success the device stays paused while the mixer
// thread fills its buffers.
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
    // Auto-reset and initially unsignalled: waveOut sets it when a buffer is done, which wakes
    // mixer_thread to refill.
    g_event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    // Device 0 lets the system choose; the others count from 1 where waveOut counts from 0, so 1
    // opens waveOut device 0.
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
    // Cleared before the thread exists, because BASS_Free leaves it at 1 and mixer_thread would
    // otherwise stop after its first round of buffers.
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
    // The lock must be let go before waiting: the thread may be about to take it in
    // fill_and_queue, and waiting with it held would never end.
    unlock();
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    lock();
    // Reset hands queued buffers back to the program; a header still in the queue can't be
    // unprepared, nor the device closed.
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

// Counts bytes of 16-bit stereo output mixed so far, not source bytes: 2048 mixed frames give 8192
// whatever the source's rate. An unknown handle gives 0xFFFFFFFF.
BASSAPI DWORD WINAPI BASS_ChannelGetPosition(DWORD handle) {
    lock();
    Channel* c = find_channel(handle);
    DWORD r = c ? (DWORD)(c->mixed_frames * 4) : 0xFFFFFFFFu;
    unlock();
    return r;
}

// Peaks of the last mixed buffer, left in the low word and right in the high: 1000 and 2000 give
// 2000 << 16 | 1000.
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
        // There is one slot per stream, so a later call replaces the earlier one. The mixer thread
        // calls PROC after releasing the lock.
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
    Decoder dec;
    if (!decoder_open(dec, mem != FALSE, file, offset, length)) return 0;
    lock();
    HSTREAM h = 0;
    Channel* c = g_init ? free_channel() : nullptr;
    if (c) {
        c->handle = h = new_handle();
        c->kind = KIND_STREAM;
        // A plain copy hands the decoder's pointers to the channel, which releases them from here
        // on; the local DEC must not be closed as well.
        c->dec = dec;
        // Source frames per output frame: a source at half the output rate gets 0.5, so each
        // source frame spans two output frames.
        c->step = (double)dec.rate / (double)BASS_OUTPUT_RATE;
    }
    unlock();
    if (!h) decoder_close(dec);
    return h;
}

BASSAPI BOOL WINAPI BASS_StreamPlay(HSTREAM handle, BOOL flush, DWORD flags) {
    (void)flags;
    lock();
    Channel* c = find_channel(handle);
    // An ended stream has already given its decoder back, so it can't be started again even though
    // its handle may still be known.
    BOOL ok = c && c->kind == KIND_STREAM && !c->ended;
    if (ok) {
        if (flush) c->dec.pcm_pos = c->dec.pcm_count;  // drop what was decoded ahead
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

BASSAPI HSAMPLE WINAPI BASS_SampleLoad(BOOL mem, const void* file, DWORD offset, DWORD length,
                                       DWORD max, DWORD flags) {
    (void)flags;
    if (!file || max == 0 || max > 65535) return 0;
    WavImage parsed;
    if (!wav_load(mem != FALSE, file, offset, length, parsed)) return 0;
    lock();
    HSAMPLE h = 0;
    if (g_init)
        for (Sample& s : g_samples)
            if (!s.handle) {
                s.frames = parsed.frames;
                s.count = parsed.count;
                s.rate = parsed.rate;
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
        // Only playbacks still sounding count against MAX. free_channel returns a cleared slot, so
        // position and resampling start from zero; it may take the slot of an ended stream.
        Channel* c = sounding < s->max ? free_channel() : nullptr;
        if (c) {
            c->handle = h = new_handle();
            c->kind = KIND_PLAYBACK;
            c->sample = handle;
            c->step = (double)s->rate / (double)BASS_OUTPUT_RATE;
            c->playing = true;
        }
    }
    unlock();
    return h;
}

// Silences all playbacks of the sample but keeps the sample loaded. Clearing the slot is enough,
// since a playback owns no decoder and its frames belong to the sample.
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

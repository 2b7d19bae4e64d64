// bass.dll: a small audio library for the Windows program. One output device at
// 44100 Hz, 16-bit stereo, through winmm's waveOut; Ogg Vorbis streams from a file
// or a memory block, with a callback at the end of a stream; WAV samples with
// several simultaneous playbacks; activity, position and level of a channel.
#pragma once
#include <windows.h>

#ifdef BASS_BUILDING_DLL
#define BASSAPI __declspec(dllexport)
#else
#define BASSAPI
#endif

typedef DWORD HSTREAM;   // a stream; 0 is never a handle
typedef DWORD HSAMPLE;   // a loaded sample
typedef DWORD HCHANNEL;  // one playback of a sample
typedef DWORD HSYNC;

// Called on the library's mixing thread, never with the library's lock held, so
// it may call any routine of the library (except BASS_Free).
typedef void(CALLBACK SYNCPROC)(HSYNC handle, DWORD channel, DWORD data, DWORD user);

enum : DWORD {
    BASS_VERSION_WORD = 0x00050001,  // 1.5: 1 in the low word, 5 in the high word
    BASS_OUTPUT_RATE = 44100,
    BASS_SYNC_END = 2,  // the stream has played its last sample
};

// Results of BASS_ChannelIsActive.
enum : DWORD { BASS_ACTIVE_STOPPED = 0, BASS_ACTIVE_PLAYING = 1 };

extern "C" {
BASSAPI DWORD WINAPI BASS_GetVersion(void);
// DEVICE 0 is the system's default output, n > 0 the n-th waveOut device. FREQ must
// be 44100; FLAGS are accepted and ignored; WIN is kept for the caller's sake only.
// FALSE when the library is already started or no device can be opened.
BASSAPI BOOL WINAPI BASS_Init(DWORD device, DWORD freq, DWORD flags, HWND win);
BASSAPI BOOL WINAPI BASS_Start(void);  // resumes the output
BASSAPI BOOL WINAPI BASS_Stop(void);   // pauses the output; channels keep their places
BASSAPI void WINAPI BASS_Free(void);   // closes the device and frees every channel

// PLAYING while a stream, or any playback of a sample, has not reached its end.
BASSAPI DWORD WINAPI BASS_ChannelIsActive(DWORD handle);
// Bytes of 44100 Hz 16-bit stereo output the channel has mixed; 0xFFFFFFFF for no channel.
BASSAPI DWORD WINAPI BASS_ChannelGetPosition(DWORD handle);
// Peak of the last mixed block, 0..32768: left in the low word, right in the high
// word; 0xFFFFFFFF for no channel or one that is not playing.
BASSAPI DWORD WINAPI BASS_ChannelGetLevel(DWORD handle);
// Only BASS_SYNC_END is known; PARAM is unused. 0 for no stream or an unknown type.
BASSAPI HSYNC WINAPI BASS_ChannelSetSync(DWORD handle, DWORD type, DWORD param, SYNCPROC* proc,
                                         DWORD user);

// MEM: FILE is a block of LENGTH bytes (from OFFSET), else a zero-terminated file
// name, read from OFFSET for LENGTH bytes, or to its end when LENGTH is 0 or reaches
// past it. A range of 2 GiB or more is refused. FLAGS are ignored. 0 = failure.
// Streams and sample playbacks share 256 channels. A stream that has reached its end
// stays known (position, BASS_StreamFree) until a new channel needs its place: then
// the stream that ended first is forgotten, so a caller that never frees ended
// streams can go on making new ones.
BASSAPI HSTREAM WINAPI BASS_StreamCreateFile(BOOL mem, const void* file, DWORD offset,
                                             DWORD length, DWORD flags);
BASSAPI BOOL WINAPI BASS_StreamPlay(HSTREAM handle, BOOL flush, DWORD flags);
BASSAPI BOOL WINAPI BASS_StreamFree(HSTREAM handle);

// A PCM WAV file (8 or 16 bits, mono or stereo, any rate), its range taken as a
// stream's but of any size. MAX is the number of playbacks that may sound at once
// (1..65535). 0 = failure.
BASSAPI HSAMPLE WINAPI BASS_SampleLoad(BOOL mem, const void* file, DWORD offset, DWORD length,
                                       DWORD max, DWORD flags);
// A new playback from the start; 0 when MAX playbacks already sound.
BASSAPI HCHANNEL WINAPI BASS_SamplePlay(HSAMPLE handle);
BASSAPI BOOL WINAPI BASS_SampleStop(HSAMPLE handle);  // ends every playback of it
}

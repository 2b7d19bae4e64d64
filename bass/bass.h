// The Windows program's sound layer over bass.dll: a list of music entries (files
// or memory blocks, played as streams, one at a time), a list of wave entries
// (samples), and a play mode for the end of the music.
#pragma once
#include <cstdint>

#include "MISC/rtl.h"

#pragma pack(push, 1)
struct bassEntry {
    kbool FROM;      // true: FNAME is a block of music in memory
    char* FNAME;     // the wrapper's copy of the file name, or the caller's block
    uint32_t SAMPLE;  // the library's sample handle (wave entries)
    uint32_t SIZE;    // bytes of a memory block; 0 for a file
};
#pragma pack(pop)
static_assert(sizeof(bassEntry) == 1 + sizeof(char*) + 8, "bassEntry is packed");

enum { BASS_MAX_MUSICS = 32, BASS_MAX_WAVES = 128 };
enum : uint32_t { BASS_NONE = 0xFFFFFFFFu };

extern bassEntry BASSMUSICS[BASS_MAX_MUSICS];
extern bassEntry BASSWAVES[BASS_MAX_WAVES];
extern uint32_t BASSNUMBEROFMUSICS;  // last music index; BASS_NONE when there is none
extern uint32_t BASSNUMBEROFWAVES;   // last wave index; BASS_NONE when there is none
extern uint32_t BASSCURRENTMUSIC;    // the music entry last started
extern uint32_t BASSPLAYEDMUSIC;     // the library's handle of the stream last created
extern uint32_t BASSPLAYMODE;        // at the end: 0 nothing, 1 the same again, 2 a random other
extern kbool BASSNOSOUND;            // BASSINIT failed: the routines do nothing

// 0 started; 1 wrong library version; 2 the library failed to start.
int32_t BASSINIT(int32_t device, uint32_t win);
void BASSDONE();
int32_t BASSADDMUSIC(const s255& name);  // the new entry's index; -1 when the list is full
int32_t BASSADDMUSICFROMMEM(const void* data, uint32_t size);
const char* BASSGETMUSICNAME(uint32_t nr);  // null when there is no such entry
bool BASSPLAYMUSIC(uint32_t music);        // true when its stream was created
uint32_t BASSMUSICPOSITION();
uint32_t BASSGETLEVEL();
uint32_t BASSADDWAVE(const char* name);  // the new entry's index; BASS_NONE when full
void BASSFREEMUSICLIST();
void BASSADDWAVESFROMDIR(const char* name);
bool BASSPLAYWAVEID(uint32_t id);
bool BASSPLAYWAVENAME(const char* name);
void BASSSETPLAYMODE(int32_t mode);
// The end-of-stream callback handed to the library; uses none of its arguments.
// Its arguments are the library's 32-bit words (unsigned long is 32 bits on Windows).
void __stdcall BASSLOOPSYNC(unsigned long handle, unsigned long channel, unsigned long data,
                            unsigned long user);

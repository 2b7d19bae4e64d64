/*
 * Keeps a table of musics and a table of waves and plays their entries through bass.dll by index.
 * BASSINIT clears both tables, so entries are added after it; if it fails it sets BASSNOSOUND, and
 * the add and play calls then refuse. BASSPLAYMUSIC hands BASSLOOPSYNC to the library, which calls
 * it at the stream's end to start the next music by play mode. That call comes on the library's
 * mixing thread, so both threads write the current index and stream handle.
 */
#include "bass/bass.h"

#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "basslib/bass.h"
#include "korvlib/random.h"

bassEntry BASSMUSICS[BASS_MAX_MUSICS];
bassEntry BASSWAVES[BASS_MAX_WAVES];
uint32_t BASSNUMBEROFMUSICS = BASS_NONE;
uint32_t BASSNUMBEROFWAVES = BASS_NONE;
uint32_t BASSCURRENTMUSIC = BASS_NONE;
uint32_t BASSPLAYEDMUSIC = 0;
uint32_t BASSPLAYMODE = 1;
kbool BASSNOSOUND = 0;

static char* copy_text(const char* text, size_t len) {
    char* p = (char*)malloc(len + 1);
    if (!p) RT_ERROR(RTE_HEAP_OVERFLOW);
    memcpy(p, text, len);
    p[len] = 0;
    return p;
}

int32_t BASSINIT(int32_t device, uint32_t win) {
    // BASSNOSOUND is not cleared here, so after a failure each later call returns 2, even if the
    // first returned 1.
    if (BASSNOSOUND) return 2;
    memset(BASSMUSICS, 0, sizeof BASSMUSICS);
    memset(BASSWAVES, 0, sizeof BASSWAVES);
    if (BASS_GetVersion() != BASS_VERSION_WORD) {
        BASSNOSOUND = 1;
        return 1;
    }
    // Only the low 16 bits of DEVICE are passed: -1 becomes 65535.
    if (!BASS_Init((DWORD)(uint16_t)device, 44100, 2, (HWND)(uintptr_t)win)) {
        BASSNOSOUND = 1;
        return 2;
    }
    BASS_Start();
    return 0;
}

void BASSDONE() {
    if (BASSNOSOUND) return;
    BASS_Stop();
    BASS_Free();
}

// The index the next entry gets, or BASS_NONE when the table is full.
static uint32_t next_index(uint32_t last, uint32_t capacity) {
    // BASS_NONE plus 1 wraps to 0, the first index of an empty table. With 32 slots, last index 31
    // gives 32 and the table is full.
    uint32_t n = last + 1;
    return n < capacity ? n : BASS_NONE;
}

int32_t BASSADDMUSIC(const s255& name) {
    if (BASSNOSOUND) return -1;
    uint32_t n = next_index(BASSNUMBEROFMUSICS, BASS_MAX_MUSICS);
    if (n == BASS_NONE) return -1;
    BASSNUMBEROFMUSICS = n;
    // The name and its zero byte fit one short string: at most 254 characters.
    size_t len = name.len < 254 ? name.len : 254;
    // FROM 0 marks FNAME as a copy to be freed; SIZE 0 has the library read the file to its end.
    BASSMUSICS[n].FROM = 0;
    BASSMUSICS[n].SIZE = 0;
    BASSMUSICS[n].FNAME = copy_text(name.ch, strnlen(name.ch, len));
    return (int32_t)n;
}

int32_t BASSADDMUSICFROMMEM(const void* data, uint32_t size) {
    if (BASSNOSOUND) return -1;
    uint32_t n = next_index(BASSNUMBEROFMUSICS, BASS_MAX_MUSICS);
    if (n == BASS_NONE) return -1;
    BASSNUMBEROFMUSICS = n;
    BASSMUSICS[n].FROM = 1;
    BASSMUSICS[n].SIZE = size;
    // The block is not copied, so it must stay valid while the entry can be played.
    BASSMUSICS[n].FNAME = (char*)data;
    return (int32_t)n;
}

static uint32_t music_count() { return BASSNUMBEROFMUSICS + 1; }
static uint32_t wave_count() { return BASSNUMBEROFWAVES + 1; }

const char* BASSGETMUSICNAME(uint32_t nr) {
    if (BASSNOSOUND || nr >= music_count()) return nullptr;
    return BASSMUSICS[nr].FNAME;
}

bool BASSPLAYMUSIC(uint32_t music) {
    if (BASSNOSOUND || music >= music_count()) return false;
    // BASS_Stop pauses the whole output, so BASS_Start below must resume it or the new stream
    // stays silent.
    if ((int16_t)BASS_ChannelIsActive(BASSPLAYEDMUSIC) > 0) {
        BASS_Stop();
        BASS_StreamFree(BASSPLAYEDMUSIC);
    }
    BASS_Start();
    const bassEntry& e = BASSMUSICS[music];
    BASSPLAYEDMUSIC = BASS_StreamCreateFile(e.FROM != 0, e.FNAME, 0, e.SIZE, 0);
    if (BASSPLAYEDMUSIC == 0) return false;
    // Set before the stream plays, so that even a very short music cannot end unnoticed.
    BASS_ChannelSetSync(BASSPLAYEDMUSIC, BASS_SYNC_END, 0, BASSLOOPSYNC, 0);
    BASS_StreamPlay(BASSPLAYEDMUSIC, 1, 0);
    BASSCURRENTMUSIC = music;
    return true;
}

void __stdcall BASSLOOPSYNC(unsigned long, unsigned long, unsigned long, unsigned long) {
    if (BASSNOSOUND) return;
    if (BASSPLAYMODE == 1) {
        BASSPLAYMUSIC(BASSCURRENTMUSIC);
    } else if (BASSPLAYMODE == 2) {
        // Entries that never play would keep this going for ever: give up after a few
        // rounds over the list.
        const uint32_t count = music_count();
        // Five entries give 20 tries; an empty list gives one, which BASSPLAYMUSIC refuses.
        const uint32_t tries = count > 0 && count <= BASS_MAX_MUSICS ? count * 4 : 1;
        for (uint32_t t = 0; t < tries; t++) {
            uint32_t pick = BASSCURRENTMUSIC;
            // A single entry has no other to draw, so it is simply played again.
            if (count > 1) {
                // The program's own generator, on the library's thread: it takes
                // draws from two threads at once.
                do pick = (uint32_t)RANDOM((int32_t)count);
                while (pick == BASSCURRENTMUSIC);
            }
            if (BASSPLAYMUSIC(pick)) break;
        }
    }
}

uint32_t BASSMUSICPOSITION() { return BASS_ChannelGetPosition(BASSPLAYEDMUSIC); }
uint32_t BASSGETLEVEL() { return BASS_ChannelGetLevel(BASSPLAYEDMUSIC); }

uint32_t BASSADDWAVE(const char* name) {
    if (BASSNOSOUND) return BASS_NONE;
    uint32_t n = next_index(BASSNUMBEROFWAVES, BASS_MAX_WAVES);
    if (n == BASS_NONE) return BASS_NONE;
    BASSNUMBEROFWAVES = n;
    BASSWAVES[n].FNAME = copy_text(name, strlen(name));
    // A failed load leaves SAMPLE 0, yet the entry and its index stay.
    BASSWAVES[n].SAMPLE = BASS_SampleLoad(FALSE, name, 0, 0, 65535, 0);
    return n;
}

void BASSFREEMUSICLIST() {
    if (BASSNOSOUND) return;
    for (uint32_t i = 0; i < music_count() && i < BASS_MAX_MUSICS; i++) {
        // The copies of file names go back to the heap; blocks stay the caller's.
        if (!BASSMUSICS[i].FROM) free(BASSMUSICS[i].FNAME);
        // Cleared so that a second call frees nothing twice.
        BASSMUSICS[i].FNAME = nullptr;
        BASSMUSICS[i].SAMPLE = 0;
    }
    BASSNUMBEROFMUSICS = BASS_NONE;
}

void BASSADDWAVESFROMDIR(const char* name) {
    if (BASSNOSOUND) return;
    std::string dir(name);
    WIN32_FIND_DATAA info;
    HANDLE h = FindFirstFileA((dir + "\\*.wav").c_str(), &info);
    if (h == INVALID_HANDLE_VALUE) return;
    do {
        // Every match counts, as the attribute mask $3F takes entries of every kind.
        BASSADDWAVE((dir + "\\\\" + info.cFileName).c_str());
    } while (FindNextFileA(h, &info));
    FindClose(h);
}

bool BASSPLAYWAVEID(uint32_t id) {
    if (BASSNOSOUND || id >= wave_count()) return false;
    const uint32_t sample = BASSWAVES[id].SAMPLE;
    // Ends the sample's running playbacks, so a repeat restarts the sound instead of overlapping
    // it.
    if ((int16_t)BASS_ChannelIsActive(sample) > 0) BASS_SampleStop(sample);
    return BASS_SamplePlay(sample) != 0;
}

// What follows the last directory or drive separator.
static const char* file_part(const char* path) {
    // "snd\click.wav" gives "click.wav"; a path without separators is returned whole.
    const char* part = path;
    for (const char* p = path; *p; p++)
        if (*p == '\\' || *p == '/' || *p == ':') part = p + 1;
    return part;
}

static bool same_name(const char* a, const char* b) {
    for (;; a++, b++) {
        char x = *a, y = *b;
        // Folds ASCII letters only; other bytes must match exactly.
        if (x >= 'a' && x <= 'z') x = (char)(x - 32);
        if (y >= 'a' && y <= 'z') y = (char)(y - 32);
        if (x != y) return false;
        if (!x) return true;
    }
}

bool BASSPLAYWAVENAME(const char* name) {
    if (BASSNOSOUND) return false;
    // NAME needs its extension but no directory; among equal names the lowest index wins.
    for (uint32_t i = 0; i < wave_count() && i < BASS_MAX_WAVES; i++)
        if (BASSWAVES[i].FNAME && same_name(file_part(BASSWAVES[i].FNAME), name))
            return BASSPLAYWAVEID(i);
    return false;
}

void BASSSETPLAYMODE(int32_t mode) {
    if (BASSNOSOUND) return;
    // Read when a music ends, so a change also applies to the one now playing; values other than 1
    // and 2 start nothing.
    BASSPLAYMODE = (uint32_t)mode;
}

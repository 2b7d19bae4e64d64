// The sound wrapper against a double of bass.dll that records every call.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "MISC/rtl.h"
#include "bass/bass.h"
#include "basslib/bass.h"
#include "korvlib/random.h"

// A report goes to standard error too, in place of the program's box that would wait
// for a click.
static void REPORT_TO_STDERR(const char* text) { fputs(text, stderr); }
// The comma expression sets the hook while statics are initialised, before main runs a test; the
// constant itself only carries that side effect.
static const bool REPORT_HOOK_SET = (RT_REPORT_HOOK = REPORT_TO_STDERR, true);

// ---- the double ----
static std::vector<std::string> calls;
// The answers below are what a test changes to steer the wrapper; fresh() puts them back, so set
// them after it.
static DWORD version = BASS_VERSION_WORD;
static BOOL init_ok = TRUE;
static DWORD active = 0;         // what BASS_ChannelIsActive answers
static DWORD create_result = 0;  // 0: a new handle each time; else this value
// Handles count up from 100, so a test can foretell the handle of each stream it causes.
static DWORD next_stream = 100;
// The callback last given to BASS_ChannelSetSync. Tests call it themselves to stand for the end of
// a music, so it runs at once and on the test's own thread.
static SYNCPROC* sync_proc = nullptr;
static std::vector<std::string> created;  // names (or "mem") of the streams made

// Text past 511 characters is cut, which vsnprintf does without overrunning the buffer.
static std::string fmt(const char* f, ...) {
    char buf[512];
    va_list ap;
    va_start(ap, f);
    vsnprintf(buf, sizeof buf, f, ap);
    va_end(ap);
    return buf;
}

extern "C" {
DWORD WINAPI BASS_GetVersion(void) {
    calls.push_back("GetVersion");
    return version;
}
BOOL WINAPI BASS_Init(DWORD device, DWORD freq, DWORD flags, HWND win) {
    calls.push_back(fmt("Init(%lu,%lu,%lu,%llu)", device, freq, flags, (unsigned long long)(uintptr_t)win));
    return init_ok;
}
BOOL WINAPI BASS_Start(void) {
    calls.push_back("Start");
    return TRUE;
}
BOOL WINAPI BASS_Stop(void) {
    calls.push_back("Stop");
    return TRUE;
}
void WINAPI BASS_Free(void) { calls.push_back("Free"); }
DWORD WINAPI BASS_ChannelIsActive(DWORD h) {
    calls.push_back(fmt("IsActive(%lu)", h));
    return active;
}
// This answer and the one of BASS_ChannelGetLevel are arbitrary but different, so a test can tell
// which of the two a wrapper routine passed on.
DWORD WINAPI BASS_ChannelGetPosition(DWORD h) {
    calls.push_back(fmt("GetPosition(%lu)", h));
    return 1234;
}
DWORD WINAPI BASS_ChannelGetLevel(DWORD h) {
    calls.push_back(fmt("GetLevel(%lu)", h));
    return 5678;
}
// The callback is recorded by name because its address is not a fixed text to compare with; a
// different function would show as "?".
HSYNC WINAPI BASS_ChannelSetSync(DWORD h, DWORD type, DWORD param, SYNCPROC* proc, DWORD user) {
    calls.push_back(fmt("SetSync(%lu,%lu,%lu,%s,%lu)", h, type, param,
                        proc == BASSLOOPSYNC ? "BASSLOOPSYNC" : "?", user));
    sync_proc = proc;
    return 1;
}
HSTREAM WINAPI BASS_StreamCreateFile(BOOL mem, const void* file, DWORD offset, DWORD length,
                                     DWORD flags) {
    // A memory block need not end in a zero, so its address is recorded and not its contents.
    std::string what = mem ? fmt("mem:%p", file) : std::string((const char*)file);
    calls.push_back(fmt("StreamCreateFile(%d,%s,%lu,%lu,%lu)", mem, what.c_str(), offset, length, flags));
    // Noted before the result is chosen, so failed attempts count too; the shuffle test relies on
    // this to bound the retries.
    created.push_back(what);
    // With create_result 0 the handles run 100, 101 and so on; 0xFFFFFFFF yields 0, the failure
    // answer, and uses up no handle; another value is returned as it is.
    return create_result ? (create_result == 0xFFFFFFFFu ? 0 : create_result) : next_stream++;
}
BOOL WINAPI BASS_StreamPlay(HSTREAM h, BOOL flush, DWORD flags) {
    calls.push_back(fmt("StreamPlay(%lu,%d,%lu)", h, flush, flags));
    return TRUE;
}
BOOL WINAPI BASS_StreamFree(HSTREAM h) {
    calls.push_back(fmt("StreamFree(%lu)", h));
    return TRUE;
}
HSAMPLE WINAPI BASS_SampleLoad(BOOL mem, const void* file, DWORD offset, DWORD length, DWORD max,
                               DWORD flags) {
    calls.push_back(fmt("SampleLoad(%d,%s,%lu,%lu,%lu,%lu)", mem, (const char*)file, offset, length,
                        max, flags));
    return 700;
}
HCHANNEL WINAPI BASS_SamplePlay(HSAMPLE h) {
    calls.push_back(fmt("SamplePlay(%lu)", h));
    return h ? 900 : 0;
}
BOOL WINAPI BASS_SampleStop(HSAMPLE h) {
    calls.push_back(fmt("SampleStop(%lu)", h));
    return TRUE;
}
}

// The wrapper as the program loads it, and the double at rest.
static void fresh() {
    memset(BASSMUSICS, 0, sizeof BASSMUSICS);
    memset(BASSWAVES, 0, sizeof BASSWAVES);
    BASSNUMBEROFMUSICS = BASSNUMBEROFWAVES = BASSCURRENTMUSIC = BASS_NONE;
    BASSPLAYEDMUSIC = 0;
    BASSPLAYMODE = 1;
    BASSNOSOUND = 0;
    version = BASS_VERSION_WORD;
    init_ok = TRUE;
    active = 0;
    create_result = 0;
    next_stream = 100;
    sync_proc = nullptr;
    calls.clear();
    created.clear();
}

using Calls = std::vector<std::string>;

// The expected calls show where the start breaks off: a wrong version ends it before BASS_Init,
// and a failed BASS_Init ends it before BASS_Start. Either failure must also set BASSNOSOUND,
// which silences the later routines.
TEST(BassWrapper, InitChecksTheVersionAndStartsTheLibrary) {
    const struct {
        DWORD version;
        BOOL init_ok;
        int32_t result;
        Calls calls;
    } cases[] = {
        {0x00050001, TRUE, 0, {"GetVersion", "Init(3,44100,2,77)", "Start"}},
        {0x00040001, TRUE, 1, {"GetVersion"}},
        {0x00010005, TRUE, 1, {"GetVersion"}},  // the words the other way round
        {0x00050001, FALSE, 2, {"GetVersion", "Init(3,44100,2,77)"}},
    };
    for (const auto& c : cases) {
        fresh();
        version = c.version;
        init_ok = c.init_ok;
        EXPECT_EQ(BASSINIT(0x10003, 77), c.result);  // the device's low 16 bits only
        EXPECT_EQ(calls, c.calls);
        EXPECT_EQ(BASSNOSOUND != 0, c.result != 0);
    }
}

TEST(BassWrapper, MusicEntriesCountFromZeroAndTheListEmpties) {
    fresh();
    EXPECT_EQ(BASSADDMUSIC(S("data/music.ogg")), 0);
    // Static because the table keeps only the pointer: a block must live as long as its entry.
    static const char block[] = "OggS";
    EXPECT_EQ(BASSADDMUSICFROMMEM(block, 4), 1);
    EXPECT_STREQ(BASSGETMUSICNAME(0), "data/music.ogg");
    EXPECT_EQ(BASSGETMUSICNAME(1), block);  // the caller's block, not a copy
    EXPECT_EQ(BASSMUSICS[1].SIZE, 4u);
    EXPECT_EQ(BASSGETMUSICNAME(2), nullptr);
    BASSFREEMUSICLIST();
    EXPECT_EQ(BASSNUMBEROFMUSICS, BASS_NONE);
    EXPECT_EQ(BASSGETMUSICNAME(0), nullptr);
    EXPECT_EQ(BASSADDMUSIC(S("again.ogg")), 0);
    // Adding music only fills the table; the stream is made when BASSPLAYMUSIC is called.
    EXPECT_TRUE(calls.empty());
}

TEST(BassWrapper, AddsStopAtTheEndOfTheTablesAndLongNamesAreCut) {
    fresh();
    for (int i = 0; i < BASS_MAX_MUSICS; i++) ASSERT_EQ(BASSADDMUSIC(S("m.ogg")), i);
    EXPECT_EQ(BASSADDMUSIC(S("one.too.many")), -1);
    // The refused add leaves the counter at the last valid index.
    EXPECT_EQ(BASSNUMBEROFMUSICS, (uint32_t)BASS_MAX_MUSICS - 1);
    BASSFREEMUSICLIST();
    BASSADDMUSIC(S(std::string(255, 'n')));
    // Of the 255 characters, 254 are kept and the name still ends in a zero.
    EXPECT_EQ(strlen(BASSGETMUSICNAME(0)), 254u);
    for (int i = 0; i < BASS_MAX_WAVES; i++) ASSERT_EQ(BASSADDWAVE("w.wav"), (uint32_t)i);
    EXPECT_EQ(BASSADDWAVE("w.wav"), BASS_NONE);
}

TEST(BassWrapper, PlayOutsideTheListDoesNothing) {
    fresh();
    EXPECT_FALSE(BASSPLAYMUSIC(0));  // empty list
    BASSADDMUSIC(S("a.ogg"));
    EXPECT_FALSE(BASSPLAYMUSIC(1));  // index equal to the number of entries
    EXPECT_FALSE(BASSPLAYMUSIC(BASS_NONE));
    // Not even BASS_ChannelIsActive was called, so the index is checked before a playing stream
    // could be disturbed.
    EXPECT_TRUE(calls.empty());
}

TEST(BassWrapper, PlayReplacesAnActiveStreamAndSetsTheEndSync) {
    fresh();
    BASSADDMUSIC(S("a.ogg"));
    BASSADDMUSIC(S("b.ogg"));
    EXPECT_TRUE(BASSPLAYMUSIC(0));
    // Handle 0 is asked about first because nothing has played yet. The end sync is set before the
    // stream plays, so that even a very short music cannot end unnoticed.
    EXPECT_EQ(calls, (Calls{"IsActive(0)", "Start", "StreamCreateFile(0,a.ogg,0,0,0)",
                            "SetSync(100,2,0,BASSLOOPSYNC,0)", "StreamPlay(100,1,0)"}));
    EXPECT_EQ(BASSPLAYEDMUSIC, 100u);
    EXPECT_EQ(BASSCURRENTMUSIC, 0u);

    // Active (taken as a signed 16-bit number above 0): stopped and freed first.
    const struct {
        DWORD active;
        bool freed;
    } cases[] = {{1, true}, {3, true}, {0, false}, {0xFFFF, false}, {0x10000, false}};
    // Only the low 16 bits count, read with a sign: 0xFFFF is -1 and 0x10000 is 0, so neither
    // counts as active.
    for (const auto& c : cases) {
        calls.clear();
        active = c.active;
        // Each case replaces the stream of the case before it, and the double numbers streams in
        // order, so the new handle is before + 1.
        const uint32_t before = BASSPLAYEDMUSIC;
        EXPECT_TRUE(BASSPLAYMUSIC(1));
        Calls want = {fmt("IsActive(%u)", before)};
        if (c.freed) {
            want.push_back("Stop");
            want.push_back(fmt("StreamFree(%u)", before));
        }
        want.push_back("Start");
        want.push_back("StreamCreateFile(0,b.ogg,0,0,0)");
        want.push_back(fmt("SetSync(%u,2,0,BASSLOOPSYNC,0)", before + 1));
        want.push_back(fmt("StreamPlay(%u,1,0)", before + 1));
        EXPECT_EQ(calls, want) << c.active;
    }
}

TEST(BassWrapper, StreamThatCannotBeMadeLeavesTheCurrentEntry) {
    fresh();
    BASSADDMUSIC(S("a.ogg"));
    BASSADDMUSIC(S("missing.ogg"));
    ASSERT_TRUE(BASSPLAYMUSIC(0));
    create_result = 0xFFFFFFFFu;  // the double answers 0
    calls.clear();
    EXPECT_FALSE(BASSPLAYMUSIC(1));
    // The failed creation is the last call, so no sync is set on handle 0 and nothing is played.
    EXPECT_EQ(calls.back(), "StreamCreateFile(0,missing.ogg,0,0,0)");
    EXPECT_EQ(BASSCURRENTMUSIC, 0u);
    // The handle is overwritten by the failed result, while the entry number changes only on
    // success.
    EXPECT_EQ(BASSPLAYEDMUSIC, 0u);
}

TEST(BassWrapper, EndOfMusicByPlayMode) {
    const struct {
        int32_t mode;
        bool plays_again;
    } cases[] = {{0, false}, {1, true}, {5, false}, {-1, false}};
    for (const auto& c : cases) {
        fresh();
        BASSADDMUSIC(S("a.ogg"));
        BASSADDMUSIC(S("b.ogg"));
        BASSSETPLAYMODE(c.mode);
        // Entry 1 is played, not entry 0, so that repeating the ended music differs from starting
        // the list again.
        ASSERT_TRUE(BASSPLAYMUSIC(1));
        created.clear();
        // Only the streams made by the callback are left in the list, as it was cleared just
        // before.
        sync_proc(1, 100, 0, 0);
        EXPECT_EQ(created, c.plays_again ? std::vector<std::string>{"b.ogg"}
                                         : std::vector<std::string>{})
            << c.mode;
    }
}

TEST(BassWrapper, ShuffleModeNeverRepeatsTheEntryThatEnded) {
    fresh();
    RANDOM_SEED(42);
    BASSADDMUSIC(S("m0"));
    BASSADDMUSIC(S("m1"));
    BASSADDMUSIC(S("m2"));
    BASSSETPLAYMODE(2);
    std::set<std::string> seen;
    for (int i = 0; i < 60; i++) {
        // Entry 1 is made current again in each pass, so the pick to be avoided stays the same.
        ASSERT_TRUE(BASSPLAYMUSIC(1));
        created.clear();
        sync_proc(1, 100, 0, 0);
        ASSERT_EQ(created.size(), 1u);
        EXPECT_NE(created[0], "m1");
        seen.insert(created[0]);
        EXPECT_NE(BASSCURRENTMUSIC, 1u);
    }
    EXPECT_EQ(seen, (std::set<std::string>{"m0", "m2"}));

    // A single entry plays again; entries that never play end the callback.
    BASSFREEMUSICLIST();
    BASSADDMUSIC(S("only"));
    // With one entry the draw can only name the music that ended, so redrawing until it differs
    // would never finish; this case needs its own way out.
    ASSERT_TRUE(BASSPLAYMUSIC(0));
    created.clear();
    sync_proc(1, 100, 0, 0);
    EXPECT_EQ(created, std::vector<std::string>{"only"});
    create_result = 0xFFFFFFFFu;
    created.clear();
    sync_proc(1, 100, 0, 0);
    EXPECT_GE(created.size(), 1u);
    // When each creation fails the callback has to give up after a limited number of tries instead
    // of looping for ever.
    EXPECT_LE(created.size(), 4u * BASS_MAX_MUSICS);
}

TEST(BassWrapper, SettingThePlayModeDrawsNothing) {
    auto draws = [] {
        std::vector<int32_t> v;
        for (int i = 0; i < 4; i++) v.push_back(RANDOM(1 << 30));
        return v;
    };
    RANDOM_SEED(7);
    const std::vector<int32_t> untouched = draws();
    fresh();
    // The same seed gives the same sequence, so a single draw inside BASSSETPLAYMODE would shift
    // the four numbers compared below.
    RANDOM_SEED(7);
    for (int32_t mode : {2, 0, 1, 5, -1, 2}) BASSSETPLAYMODE(mode);
    EXPECT_EQ(BASSPLAYMODE, 2u);
    EXPECT_EQ(draws(), untouched);
}

TEST(BassWrapper, ShuffleModeDrawsFromTheProgramsGenerator) {
    // What Random(3) gives, redrawn while it names the entry that ended.
    RANDOM_SEED(99);
    std::vector<std::string> want;
    for (int i = 0; i < 12; i++) {
        int32_t pick;
        // The redraws are part of the expected sequence: draws of 1, 1, 2 give "m2" and use up
        // three numbers.
        do pick = RANDOM(3);
        while (pick == 1);
        want.push_back("m" + std::to_string(pick));
    }
    // The number that follows the twelve picks; meeting it again at the end proves that the
    // callbacks drew exactly as often as this loop.
    const int32_t next = RANDOM(1 << 30);
    fresh();
    for (const char* name : {"m0", "m1", "m2"}) BASSADDMUSIC(S(name));
    BASSSETPLAYMODE(2);
    // Seeded after the list and mode are set, right before the passes, so that both sequences
    // start from the same state.
    RANDOM_SEED(99);
    std::vector<std::string> got;
    for (int i = 0; i < 12; i++) {
        ASSERT_TRUE(BASSPLAYMUSIC(1));
        created.clear();
        sync_proc(1, 100, 0, 0);
        got.insert(got.end(), created.begin(), created.end());
    }
    EXPECT_EQ(got, want);
    EXPECT_EQ(RANDOM(1 << 30), next);  // no other draw
}

TEST(BassWrapper, WithoutSoundTheRoutinesDoNothingButPositionAndLevelAsk) {
    fresh();
    // A version of 0 makes the first BASSINIT fail and set BASSNOSOUND. The second call then
    // answers 2 without asking the library, as the empty call list confirms.
    version = 0;
    EXPECT_EQ(BASSINIT(0, 0), 1);
    calls.clear();
    EXPECT_EQ(BASSINIT(0, 0), 2);
    EXPECT_EQ(BASSADDMUSIC(S("a.ogg")), -1);
    EXPECT_EQ(BASSNUMBEROFMUSICS, BASS_NONE);
    EXPECT_FALSE(BASSPLAYMUSIC(0));
    EXPECT_EQ(BASSADDWAVE("w.wav"), BASS_NONE);
    EXPECT_FALSE(BASSPLAYWAVEID(0));
    BASSSETPLAYMODE(2);
    // Still the mode that fresh() set: the change to 2 was ignored.
    EXPECT_EQ(BASSPLAYMODE, 1u);
    BASSDONE();
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(BASSMUSICPOSITION(), 1234u);
    EXPECT_EQ(BASSGETLEVEL(), 5678u);
    // Both pass on handle 0, since no stream was ever made.
    EXPECT_EQ(calls, (Calls{"GetPosition(0)", "GetLevel(0)"}));
}

TEST(BassWrapper, DoneStopsAndFreesTheLibrary) {
    fresh();
    ASSERT_EQ(BASSINIT(0, 0), 0);
    calls.clear();
    BASSDONE();
    EXPECT_EQ(calls, (Calls{"Stop", "Free"}));
}

TEST(BassWrapper, WavesFromADirectoryPlayByNameInAnyCase) {
    fresh();
    // The result is not checked, so a directory left by an earlier run does no harm.
    CreateDirectoryA("wavedir", nullptr);
    // Empty files are enough because the double never opens them; the text file is there to be
    // passed over.
    for (const char* f : {"wavedir\\boom.wav", "wavedir\\notes.txt"}) {
        FILE* fp = fopen(f, "wb");
        ASSERT_NE(fp, nullptr);
        fclose(fp);
    }
    BASSADDWAVESFROMDIR("wavedir");
    ASSERT_EQ(BASSNUMBEROFWAVES, 0u);
    // The literal stands for two backslashes in a row, and the name is kept and loaded in just
    // that form.
    EXPECT_STREQ(BASSWAVES[0].FNAME, "wavedir\\\\boom.wav");
    EXPECT_EQ(calls, (Calls{"SampleLoad(0,wavedir\\\\boom.wav,0,0,65535,0)"}));
    EXPECT_EQ(BASSWAVES[0].SAMPLE, 700u);

    calls.clear();
    // The lookup takes the file name without its directory but with its extension, which is why
    // "boom" alone fails below.
    EXPECT_TRUE(BASSPLAYWAVENAME("BOOM.WAV"));
    EXPECT_EQ(calls, (Calls{"IsActive(700)", "SamplePlay(700)"}));
    calls.clear();
    active = 1;
    EXPECT_TRUE(BASSPLAYWAVEID(0));
    // A sample that is still sounding is stopped before it is played again.
    EXPECT_EQ(calls, (Calls{"IsActive(700)", "SampleStop(700)", "SamplePlay(700)"}));
    calls.clear();
    EXPECT_FALSE(BASSPLAYWAVENAME("boom"));
    EXPECT_FALSE(BASSPLAYWAVEID(1));
    EXPECT_TRUE(calls.empty());
}

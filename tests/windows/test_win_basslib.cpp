// bass.dll itself on wine's sound output: Ogg Vorbis streams from memory and from a
// file with their end callback, declared lengths past the file, ranges far longer
// than their music and blocks past the largest range, pause and resume, WAV samples
// and their playbacks; and the music wrapper over it looping a short music for a
// long time.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "MISC/rtl.h"
#include "bass/bass.h"
#include "basslib/bass.h"
#include "tests/support/makeogg.h"

#include <psapi.h>

// A report goes to standard error too, in place of the program's box that would wait
// for a click.
static void REPORT_TO_STDERR(const char* text) { fputs(text, stderr); }
static const bool REPORT_HOOK_SET = (RT_REPORT_HOOK = REPORT_TO_STDERR, true);

// A PCM WAV image of FRAMES frames.
static std::vector<uint8_t> make_wav(int frames, int rate, int channels, int bits) {
    const int block = channels * bits / 8;
    const uint32_t data = (uint32_t)(frames * block);
    std::vector<uint8_t> w(44 + data, 0x40);
    auto u32 = [&](int at, uint32_t v) { memcpy(&w[at], &v, 4); };
    auto u16 = [&](int at, uint16_t v) { memcpy(&w[at], &v, 2); };
    memcpy(&w[0], "RIFF", 4);
    u32(4, 36 + data);
    memcpy(&w[8], "WAVEfmt ", 8);
    u32(16, 16);
    u16(20, 1);
    u16(22, (uint16_t)channels);
    u32(24, (uint32_t)rate);
    u32(28, (uint32_t)(rate * block));
    u16(32, (uint16_t)block);
    u16(34, (uint16_t)bits);
    memcpy(&w[36], "data", 4);
    u32(40, data);
    return w;
}

static HANDLE ended_event;
static volatile LONG ended_count;
static volatile DWORD ended_channel;

static void CALLBACK on_end(HSYNC, DWORD channel, DWORD, DWORD user) {
    ended_channel = channel;
    InterlockedIncrement(&ended_count);
    if (user == 1) {
        // Starting the next stream from the callback, as the music wrapper does.
        static std::vector<uint8_t> again = make_ogg(0.2, 44100, 2);
        HSTREAM h = BASS_StreamCreateFile(TRUE, again.data(), 0, (DWORD)again.size(), 0);
        BASS_ChannelSetSync(h, BASS_SYNC_END, 0, on_end, 0);
        BASS_StreamPlay(h, TRUE, 0);
    }
    SetEvent(ended_event);
}

static bool wait_end(DWORD ms) { return WaitForSingleObject(ended_event, ms) == WAIT_OBJECT_0; }

class BassLib : public ::testing::Test {
protected:
    void SetUp() override {
        ended_event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        ended_count = 0;
        ASSERT_TRUE(BASS_Init(0, 44100, 2, nullptr)) << "no sound output under wine";
        ASSERT_TRUE(BASS_Start());
    }
    void TearDown() override {
        BASS_Free();
        CloseHandle(ended_event);
    }
};

TEST_F(BassLib, VersionAndOneStartAtATime) {
    EXPECT_EQ(BASS_GetVersion(), 0x00050001u);
    EXPECT_FALSE(BASS_Init(0, 44100, 2, nullptr));
    BASS_Free();
    EXPECT_FALSE(BASS_Init(0, 22050, 2, nullptr));  // only the output rate of 44100
    EXPECT_TRUE(BASS_Init(0, 44100, 2, nullptr));
}

TEST_F(BassLib, StreamFromMemoryPlaysToItsEndAndCallsBack) {
    // 13230 frames at the output rate: every frame is mixed once.
    std::vector<uint8_t> ogg = make_ogg(0.3, 44100, 2);
    ASSERT_FALSE(ogg.empty());
    HSTREAM h = BASS_StreamCreateFile(TRUE, ogg.data(), 0, (DWORD)ogg.size(), 0);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_STOPPED);  // made, not yet played
    EXPECT_NE(BASS_ChannelSetSync(h, BASS_SYNC_END, 0, on_end, 7), 0u);
    ASSERT_TRUE(BASS_StreamPlay(h, TRUE, 0));
    EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_PLAYING);
    ASSERT_TRUE(wait_end(5000));
    EXPECT_EQ(ended_channel, h);
    EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_STOPPED);
    EXPECT_EQ(BASS_ChannelGetPosition(h), 13230u * 4);
    EXPECT_FALSE(wait_end(300));  // a stream ends once
    EXPECT_EQ(ended_count, 1);
    EXPECT_TRUE(BASS_StreamFree(h));
    EXPECT_EQ(BASS_ChannelGetPosition(h), 0xFFFFFFFFu);
}

TEST_F(BassLib, StreamFromFileAtHalfRateInMonoIsStretched) {
    std::vector<uint8_t> ogg = make_ogg(0.25, 22050, 1);
    FILE* f = fopen("half.ogg", "wb");
    ASSERT_NE(f, nullptr);
    fwrite(ogg.data(), 1, ogg.size(), f);
    fclose(f);
    HSTREAM h = BASS_StreamCreateFile(FALSE, "half.ogg", 0, 0, 0);
    ASSERT_NE(h, 0u);
    BASS_ChannelSetSync(h, BASS_SYNC_END, 0, on_end, 0);
    BASS_StreamPlay(h, TRUE, 0);
    ASSERT_TRUE(wait_end(5000));
    // 5512 source frames give twice as many output frames, less the last step.
    const DWORD pos = BASS_ChannelGetPosition(h);
    EXPECT_NEAR((double)pos, 5512.0 * 2 * 4, 8.0);
    remove("half.ogg");
}

TEST_F(BassLib, StreamsThatCannotBeMade) {
    static const char junk[] = "this is not an ogg vorbis stream at all";
    FILE* f = fopen("junk.ogg", "wb");
    ASSERT_NE(f, nullptr);
    fwrite(junk, 1, sizeof junk, f);
    fclose(f);
    const struct {
        BOOL mem;
        const void* file;
        DWORD offset, length;
    } cases[] = {
        {TRUE, junk, 0, sizeof junk},
        {FALSE, "no-such-file.ogg", 0, 0},
        {TRUE, junk, 0, 0},  // an empty block
        {FALSE, "junk.ogg", 0, 0},
        {FALSE, "junk.ogg", sizeof junk, 0},  // nothing from the offset on
        {FALSE, "junk.ogg", 0xFFFFFFF0u, 5},
        {TRUE, nullptr, 0, 10},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BASS_StreamCreateFile(c.mem, c.file, c.offset, c.length, 0), 0u) << c.offset;
    }
    remove("junk.ogg");
    EXPECT_FALSE(BASS_StreamPlay(12345, TRUE, 0));
    EXPECT_EQ(BASS_ChannelIsActive(12345), BASS_ACTIVE_STOPPED);
    EXPECT_EQ(BASS_ChannelSetSync(12345, BASS_SYNC_END, 0, on_end, 0), 0u);
}

// BASS_StreamCreateFile on a thread of its own: false when it has not returned
// within MS (a decoder that spins for ever fails the test instead of hanging it).
struct CreateCall {
    BOOL mem;
    const void* file;
    DWORD length;
    HSTREAM handle;
};

static DWORD WINAPI create_on_thread(LPVOID p) {
    CreateCall& c = *(CreateCall*)p;
    c.handle = BASS_StreamCreateFile(c.mem, c.file, 0, c.length, 0);
    return 0;
}

static bool create_within(CreateCall& c, DWORD ms) {
    HANDLE t = CreateThread(nullptr, 0, create_on_thread, &c, 0, nullptr);
    const bool done = WaitForSingleObject(t, ms) == WAIT_OBJECT_0;
    CloseHandle(t);  // a thread still spinning is left to the end of the process
    return done;
}

// Plays stream H to its end, which must come once, after FRAMES output frames.
static void play_to_its_end(HSTREAM h, DWORD frames) {
    ended_count = 0;
    ResetEvent(ended_event);
    BASS_ChannelSetSync(h, BASS_SYNC_END, 0, on_end, 0);
    ASSERT_TRUE(BASS_StreamPlay(h, TRUE, 0));
    ASSERT_TRUE(wait_end(5000));
    EXPECT_EQ(BASS_ChannelGetPosition(h), frames * 4);
    EXPECT_FALSE(wait_end(300));  // a stream ends once
    EXPECT_EQ(ended_count, 1);
    EXPECT_TRUE(BASS_StreamFree(h));
}

TEST_F(BassLib, DeclaredLengthsPastTheFileAreCutToIt) {
    std::vector<uint8_t> ogg = make_ogg(0.3, 44100, 2);  // 13230 frames
    FILE* f = fopen("range.ogg", "wb");
    ASSERT_NE(f, nullptr);
    fwrite(ogg.data(), 1, ogg.size(), f);
    fclose(f);
    for (DWORD length : {0x7FFFFFFFu, 0x80000000u, 3000000000u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(length);
        static CreateCall call;  // static: a call that never returns keeps its record
        call = {FALSE, "range.ogg", length, 0};
        ASSERT_TRUE(create_within(call, 10000)) << "no return";
        ASSERT_NE(call.handle, 0u);
        play_to_its_end(call.handle, 13230);
    }
    remove("range.ogg");
}

// NAME: MUSIC followed by zeros up to SIZE bytes, sparse (only the music is written).
static bool write_music_then_zeros(const char* name, const std::vector<uint8_t>& music,
                                   int64_t size) {
    FILE* f = fopen(name, "wb");
    if (!f) return false;
    const bool ok = fwrite(music.data(), 1, music.size(), f) == music.size() &&
                    _fseeki64(f, size - 1, SEEK_SET) == 0 && fputc(0, f) == 0;
    return fclose(f) == 0 && ok;
}

TEST_F(BassLib, RangesFarLongerThanTheirMusicOpenAtOnceAndEndWithIt) {
    // Up to the largest range, 2^31 - 1 bytes, of zeros after a 0.3 s music.
    const std::vector<uint8_t> ogg = make_ogg(0.3, 44100, 2);  // 13230 frames
    ASSERT_TRUE(write_music_then_zeros("zeros-64m.ogg", ogg, 64 << 20));
    ASSERT_TRUE(write_music_then_zeros("zeros-2g.ogg", ogg, 0x7FFFFFFF));
    static std::vector<uint8_t> block;  // static, as the calls' records
    block = ogg;
    block.resize(64 << 20, 0);
    // The largest block is the 2 GiB file mapped into memory: no 2 GiB are taken.
    HANDLE file = CreateFileA("zeros-2g.ogg", GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    ASSERT_NE(mapping, nullptr);
    const void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
    ASSERT_NE(view, nullptr);
    const struct {
        const char* what;
        BOOL mem;
        const void* file;
        DWORD length;
    } cases[] = {
        {"a file of 64 MB", FALSE, "zeros-64m.ogg", 0},
        {"a block of 64 MB", TRUE, block.data(), (DWORD)block.size()},
        {"a file of 2^31 - 1 bytes", FALSE, "zeros-2g.ogg", 0},
        {"a block of 2^31 - 1 bytes", TRUE, view, 0x7FFFFFFFu},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        static CreateCall call;
        call = {c.mem, c.file, c.length, 0};
        ASSERT_TRUE(create_within(call, 10000)) << "no return";
        ASSERT_NE(call.handle, 0u);
        play_to_its_end(call.handle, 13230);
    }
    UnmapViewOfFile(view);
    CloseHandle(mapping);
    CloseHandle(file);
    remove("zeros-64m.ogg");
    remove("zeros-2g.ogg");
}

TEST_F(BassLib, BlocksPastTheLargestRangeAreRefused) {
    // A stream's range is at most 2^31 - 1 bytes: a block that claims 2 GiB or more is
    // refused before a byte of it is read (these blocks are far shorter than they claim).
    std::vector<uint8_t> ogg = make_ogg(0.1, 44100, 2);
    for (DWORD length : {0x80000000u, 3000000000u, 0xFFFFFFFFu}) {
        static CreateCall call;
        call = {TRUE, ogg.data(), length, 0};
        ASSERT_TRUE(create_within(call, 10000)) << length << ": no return";
        EXPECT_EQ(call.handle, 0u) << length;
    }
}

TEST_F(BassLib, CallbackMayStartTheNextStream) {
    std::vector<uint8_t> ogg = make_ogg(0.2, 44100, 2);
    HSTREAM h = BASS_StreamCreateFile(TRUE, ogg.data(), 0, (DWORD)ogg.size(), 0);
    BASS_ChannelSetSync(h, BASS_SYNC_END, 0, on_end, 1);
    BASS_StreamPlay(h, TRUE, 0);
    ASSERT_TRUE(wait_end(5000));
    ASSERT_TRUE(wait_end(5000));  // the stream the callback started has ended too
    EXPECT_EQ(ended_count, 2);
    EXPECT_NE(ended_channel, h);
}

TEST_F(BassLib, StopPausesTheOutputAndStartResumesIt) {
    std::vector<uint8_t> ogg = make_ogg(2.0, 44100, 2);
    HSTREAM h = BASS_StreamCreateFile(TRUE, ogg.data(), 0, (DWORD)ogg.size(), 0);
    BASS_StreamPlay(h, TRUE, 0);
    Sleep(400);
    const DWORD level = BASS_ChannelGetLevel(h);
    EXPECT_GT(level & 0xFFFF, 16000u);  // a square wave at 0.8 of full scale
    EXPECT_GT(level >> 16, 16000u);
    ASSERT_TRUE(BASS_Stop());
    Sleep(200);
    const DWORD paused = BASS_ChannelGetPosition(h);
    Sleep(400);
    EXPECT_EQ(BASS_ChannelGetPosition(h), paused);
    EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_PLAYING);
    ASSERT_TRUE(BASS_Start());
    Sleep(400);
    EXPECT_GT(BASS_ChannelGetPosition(h), paused);
}

TEST_F(BassLib, SamplesPlayUpToTheirLimitAndStop) {
    std::vector<uint8_t> wav = make_wav(44100, 44100, 1, 8);  // one second
    HSAMPLE s = BASS_SampleLoad(TRUE, wav.data(), 0, (DWORD)wav.size(), 2, 0);
    ASSERT_NE(s, 0u);
    EXPECT_EQ(BASS_ChannelIsActive(s), BASS_ACTIVE_STOPPED);
    HCHANNEL a = BASS_SamplePlay(s), b = BASS_SamplePlay(s);
    EXPECT_NE(a, 0u);
    EXPECT_NE(b, 0u);
    EXPECT_NE(a, b);
    EXPECT_EQ(BASS_SamplePlay(s), 0u);  // two may sound at once
    EXPECT_EQ(BASS_ChannelIsActive(s), BASS_ACTIVE_PLAYING);
    EXPECT_TRUE(BASS_SampleStop(s));
    EXPECT_EQ(BASS_ChannelIsActive(s), BASS_ACTIVE_STOPPED);
    EXPECT_NE(BASS_SamplePlay(s), 0u);

    // A short one ends by itself.
    std::vector<uint8_t> blip = make_wav(2205, 22050, 2, 16);
    HSAMPLE t = BASS_SampleLoad(TRUE, blip.data(), 0, (DWORD)blip.size(), 1, 0);
    ASSERT_NE(t, 0u);
    ASSERT_NE(BASS_SamplePlay(t), 0u);
    Sleep(1000);
    EXPECT_EQ(BASS_ChannelIsActive(t), BASS_ACTIVE_STOPPED);
}

TEST_F(BassLib, SampleFilesThatCannotBeLoaded) {
    std::vector<uint8_t> wav = make_wav(100, 44100, 2, 16);
    std::vector<uint8_t> bad = wav;
    bad[20] = 3;  // not PCM
    EXPECT_EQ(BASS_SampleLoad(TRUE, bad.data(), 0, (DWORD)bad.size(), 1, 0), 0u);
    EXPECT_EQ(BASS_SampleLoad(TRUE, wav.data(), 0, 11, 1, 0), 0u);  // cut short
    EXPECT_EQ(BASS_SampleLoad(TRUE, wav.data(), 0, (DWORD)wav.size(), 0, 0), 0u);  // no playback
    EXPECT_EQ(BASS_SampleLoad(FALSE, "no-such.wav", 0, 0, 1, 0), 0u);
    FILE* f = fopen("ok.wav", "wb");
    fwrite(wav.data(), 1, wav.size(), f);
    fclose(f);
    EXPECT_NE(BASS_SampleLoad(FALSE, "ok.wav", 0, 0, 65535, 0), 0u);
    EXPECT_NE(BASS_SampleLoad(FALSE, "ok.wav", 0, 0xFFFFFFFFu, 1, 0), 0u);  // cut to the file
    remove("ok.wav");
}

// The private bytes of this process.
static size_t private_bytes() {
    PROCESS_MEMORY_COUNTERS_EX m;
    memset(&m, 0, sizeof m);
    GetProcessMemoryInfo(GetCurrentProcess(), (PROCESS_MEMORY_COUNTERS*)&m, sizeof m);
    return m.PrivateUsage;
}

// The wrapper's play mode 1 on a music far shorter than one output buffer: every
// buffer ends the stream and the end callback makes a new one. The library's 256
// channels are no bound on the number of passes, and the passes cost no memory.
class MusicLoop : public ::testing::TestWithParam<int> {};

TEST_P(MusicLoop, ShortMusicLoopsForEver) {
    const int passes = GetParam();
    static std::vector<uint8_t> ogg = make_ogg(0.03, 44100, 2);
    ASSERT_EQ(BASSINIT(0, 0), 0) << "no sound output under wine";
    ASSERT_EQ(BASSADDMUSICFROMMEM(ogg.data(), (uint32_t)ogg.size()), 0);
    ASSERT_TRUE(BASSPLAYMUSIC(0));
    // One pass per 46 ms output buffer; a stalled loop shows as no new stream for 2 s.
    uint32_t last = BASSPLAYEDMUSIC;
    int seen = 0;
    size_t memory_early = 0;
    DWORD changed_at = GetTickCount();
    while (seen < passes && GetTickCount() - changed_at < 2000) {
        Sleep(1);
        const uint32_t now = *(volatile uint32_t*)&BASSPLAYEDMUSIC;
        if (now == last) continue;
        last = now;
        changed_at = GetTickCount();
        if (++seen == 50) memory_early = private_bytes();
    }
    EXPECT_EQ(seen, passes) << "the loop stopped after " << seen << " passes";
    bool playing = false;
    for (int i = 0; i < 500 && !playing; i++, Sleep(1))
        playing = BASS_ChannelIsActive(*(volatile uint32_t*)&BASSPLAYEDMUSIC) == BASS_ACTIVE_PLAYING;
    EXPECT_TRUE(playing) << "silent after " << seen << " passes";
    const size_t growth = private_bytes() - memory_early;
    EXPECT_LT(growth, (size_t)4 << 20) << "the passes took " << growth << " bytes";
    BASSDONE();
    BASSFREEMUSICLIST();
}

// Well past the 256 channels; the stress run goes on for a thousand passes.
INSTANTIATE_TEST_SUITE_P(Passes, MusicLoop, ::testing::Values(300, 1000));

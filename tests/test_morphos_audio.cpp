// The MorphOS audio process: its start and stop commands, the shared flag, the
// release of its resources, its failures, the buffer fill and the pointer.
#include <gtest/gtest.h>
#include <unistd.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "morphos/audio.h"

namespace {

const std::string MUSIC = std::string(KORV_DATA_DIR) + "/music.ogg";

// What the device was sent: each write's bytes and whether the write before it
// was still playing when it came.
struct Sent {
    std::vector<uint8_t> bytes;
    bool previous_pending;
    tAHIRequest* link;
};
std::mutex sent_lock;
std::vector<Sent> sent;

void record(const uint8_t* data, uint32_t length) {
    std::lock_guard<std::mutex> g(sent_lock);
    bool pending = false;
    tAHIRequest* link = AHI_REQ_CUR ? AHI_REQ_CUR->link : nullptr;
    if (link) pending = CheckIO(&link->std.io) == nullptr;
    if (sent.size() < 8) sent.push_back({std::vector<uint8_t>(data, data + length), pending, link});
}

size_t writes() {
    std::lock_guard<std::mutex> g(sent_lock);
    return sent.size();
}

bool eventually(bool (*cond)()) {
    for (int i = 0; i < 500; i++) {
        if (cond()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return cond();
}

struct AudioTest : ::testing::Test {
    void SetUp() override {
        EXEC_FAULTS_CLEAR();
        DOS_REFUSE_PROCESS = false;
        AHI_DEVICE_WRITE_ERROR = 0;
        AHI_DEVICE_PATH = "/nonexistent/dsp";  // samples dropped at their pace
        AHI_DEVICE_SINK = record;
        sent.clear();
        // Every case plays the data set's music: without it the case fails.
        ASSERT_EQ(access(MUSIC.c_str(), R_OK), 0) << "no " << MUSIC << " (the build's KORV_DATA_DIR)";
    }
    void TearDown() override {
        AUDIO_STOP();
        RT_RUN_EXITPROCS();
        AHI_DEVICE_SINK = nullptr;
        DOS_REFUSE_PROCESS = false;
        AHI_DEVICE_WRITE_ERROR = 0;
        EXEC_FAULTS_CLEAR();
    }
};

void expect_released() {
    EXPECT_EQ(AHI_REQ_A, nullptr);
    EXPECT_EQ(AHI_REQ_B, nullptr);
    EXPECT_EQ(AHI_PORT, nullptr);
    EXPECT_EQ(AHI_OPEN_ERROR, -1);
    EXPECT_EQ(START_REPLY_PORT, nullptr);
    EXPECT_EQ(CMD_REPLY_PORT, nullptr);
    EXPECT_EQ(AUDIO_PROCESS, nullptr);
}

TEST_F(AudioTest, StartPlaysUntilStopWhichReturnsAfterTheProcessEndedAndReleasedAll) {
    AUDIO_START(MUSIC.c_str());
    EXPECT_EQ(AUDIO_ALIVE.load(), 1);
    ASSERT_NE(AUDIO_PROCESS, nullptr);
    EXPECT_STREQ(AUDIO_PROCESS->node.name, "Tidewell Audio Subsystem");
    EXPECT_EQ(AUDIO_PROCESS->pri, 10);
    ASSERT_TRUE(eventually([] { return writes() >= 3; }));
    EXPECT_EQ(AUDIO_ALIVE.load(), 1);
    EXPECT_EQ(RT_EXITPROC, VORBISFILE_CLOSE);

    AUDIO_STOP();
    EXPECT_EQ(AUDIO_ALIVE.load(), 0);
    expect_released();
    // The library stays open until the exit procedures run at program end.
    EXPECT_NE(VORBISFILE_BASE, nullptr);
    RT_RUN_EXITPROCS();
    EXPECT_EQ(VORBISFILE_BASE, nullptr);
    AUDIO_STOP();  // nothing left: returns at once
    expect_released();
}

// Two writes queue before the process first waits; each write follows the one
// before it; the samples are the decoder's little-endian words, byte-swapped.
TEST_F(AudioTest, FirstTwoBuffersQueueLinkedAndInTheDevicesByteOrder) {
    AUDIO_START(MUSIC.c_str());
    ASSERT_TRUE(eventually([] { return writes() >= 3; }));
    AUDIO_STOP();

    std::lock_guard<std::mutex> g(sent_lock);
    EXPECT_EQ(sent[0].link, nullptr);
    EXPECT_NE(sent[1].link, nullptr);
    EXPECT_TRUE(sent[1].previous_pending);
    EXPECT_NE(sent[2].link, sent[1].link);

    OggVorbis_File vf;
    ASSERT_EQ(ov_fopen(MUSIC.c_str(), &vf), 0);
    std::vector<uint8_t> pcm(2 * AUDIO_BUFFER_BYTES);
    size_t pos = 0;
    int section = 0;
    while (pos < pcm.size()) {
        long n = ov_read(&vf, (char*)pcm.data() + pos, (int)(pcm.size() - pos), 0, 2, 1, &section);
        ASSERT_GT(n, 0);
        pos += (size_t)n;
    }
    ov_clear(&vf);
    for (int k = 0; k < 2; k++) {
        ASSERT_EQ(sent[k].bytes.size(), AUDIO_BUFFER_BYTES);
        for (size_t i = 0; i < AUDIO_BUFFER_BYTES; i += 2) {
            const size_t at = k * AUDIO_BUFFER_BYTES + i;
            ASSERT_EQ(sent[k].bytes[i], pcm[at + 1]) << "buffer " << k << " byte " << i;
            ASSERT_EQ(sent[k].bytes[i + 1], pcm[at]) << "buffer " << k << " byte " << i;
        }
    }
}

// A decoder whose first read fails: the first buffer goes out silent, and from
// the second write on each one still finds the write before it playing, so two
// buffers stay queued at the device.
int32_t (*real_read)(TOggVorbis_File*, char*, int32_t, int32_t, int32_t, int32_t, int32_t*) = nullptr;
int reads = 0;
int32_t first_read_fails(TOggVorbis_File* vf, char* buffer, int32_t length, int32_t bigendianp, int32_t word,
                         int32_t sgned, int32_t* bitstream) {
    if (reads++ == 0) return -1;
    return real_read(vf, buffer, length, bigendianp, word, sgned, bitstream);
}

TEST_F(AudioTest, AfterAFailedFirstFillEveryWriteFollowsOneStillPlaying) {
    TVorbisfileBase* lib = (TVorbisfileBase*)OpenLibrary("vorbisfile.library", 3);
    ASSERT_NE(lib, nullptr);
    real_read = lib->ov_read;
    lib->ov_read = first_read_fails;
    reads = 0;
    AUDIO_START(MUSIC.c_str());
    const bool enough = eventually([] { return writes() >= 8; });
    AUDIO_STOP();
    lib->ov_read = real_read;
    CloseLibrary(&lib->lib);
    ASSERT_TRUE(enough);

    std::lock_guard<std::mutex> g(sent_lock);
    EXPECT_EQ(sent[0].link, nullptr);
    EXPECT_EQ(std::count(sent[0].bytes.begin(), sent[0].bytes.end(), 0), (long)AUDIO_BUFFER_BYTES);
    for (size_t k = 1; k < sent.size(); k++) {
        EXPECT_NE(sent[k].link, nullptr) << "write " << k;
        EXPECT_TRUE(sent[k].previous_pending) << "write " << k;
    }
}

// Other command codes are answered and change nothing; a break only wakes it.
TEST_F(AudioTest, OtherCommandsAndTheBreakSignalLeaveItPlaying) {
    AUDIO_START(MUSIC.c_str());
    ASSERT_EQ(AUDIO_ALIVE.load(), 1);
    AUDIO_SEND(7);
    WaitPort(CMD_REPLY_PORT);
    EXPECT_EQ(GetMsg(CMD_REPLY_PORT), &CMD_MSG.Msg);
    Signal(AUDIO_PROCESS, SIGBREAKF_CTRL_C);
    const size_t before = writes();
    ASSERT_TRUE(eventually([] { return writes() >= 5; }));
    EXPECT_GT(writes(), before);
    EXPECT_EQ(AUDIO_ALIVE.load(), 1);
    AUDIO_STOP();
    EXPECT_EQ(AUDIO_ALIVE.load(), 0);
}

TEST_F(AudioTest, AFailedWriteEndsTheProcessByItself) {
    AHI_DEVICE_WRITE_ERROR = -7;
    AUDIO_START(MUSIC.c_str());
    EXPECT_TRUE(eventually([] { return AUDIO_ALIVE.load() == 0; }));
    AUDIO_STOP();
    expect_released();
}

// Each set-up failure ends the process silently; the show goes on without music
// and the stop at its end returns.
TEST_F(AudioTest, SetUpFailuresEndTheProcessSilently) {
    const std::string garbage = std::string(KORV_BUILD_DIR) + "/tests/not_vorbis.ogg";
    FILE* f = fopen(garbage.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fputs("this is not an Ogg Vorbis stream, only some text in its place", f);
    fclose(f);
    struct Case {
        const char* name;
        std::string path;
        const char* refuse;
        int32_t msgports;
    } cases[] = {
        {"no vorbisfile.library", MUSIC, "vorbisfile.library", -1},
        {"no music file", std::string(KORV_DATA_DIR) + "/none.ogg", nullptr, -1},
        {"not Ogg Vorbis", garbage, nullptr, -1},
        {"no ahi.device", MUSIC, "ahi.device", -1},
        {"no AHI port", MUSIC, nullptr, 3},  // the two reply ports and the task port come first
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXEC_FAULTS_CLEAR();
        EXEC_REFUSE_OPEN = c.refuse;
        EXEC_MSGPORT_LEFT = c.msgports;
        ::testing::internal::CaptureStdout();
        AUDIO_START(c.path.c_str());
        EXPECT_EQ(AUDIO_ALIVE.load(), 0);
        AUDIO_STOP();
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(writes(), 0u);
        expect_released();
        RT_RUN_EXITPROCS();
    }
}

TEST_F(AudioTest, NoPortsOrNoProcessIsReportedAndLeavesNothingBehind) {
    struct Case {
        const char* name;
        int32_t msgports;
        bool refuse_process;
        const char* line;
    } cases[] = {
        {"first port", 0, false, "Can't create message ports.\n"},
        {"second port", 1, false, "Can't create message ports.\n"},
        {"process", -1, true, "Can't create subprocess!\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXEC_FAULTS_CLEAR();
        EXEC_MSGPORT_LEFT = c.msgports;
        DOS_REFUSE_PROCESS = c.refuse_process;
        ::testing::internal::CaptureStdout();
        AUDIO_START(MUSIC.c_str());
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(out, c.line);
        expect_released();
        ::testing::internal::CaptureStdout();
        AUDIO_STOP();
        AUDIO_SHUTDOWN(S(""));
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    }
    DOS_REFUSE_PROCESS = false;
}

// The fill: decoder words swapped in place when a whole buffer came; a short
// fill reports false and leaves the buffer and its length alone.
int32_t fake_left = 0;
int32_t fake_read(TOggVorbis_File*, char* buffer, int32_t length, int32_t bigendianp, int32_t word, int32_t sgned,
                  int32_t* bitstream) {
    EXPECT_EQ(bigendianp, 0);
    EXPECT_EQ(word, 2);
    EXPECT_EQ(sgned, 1);
    int32_t n = length < 1000 ? length : 1000;  // reads come in pieces
    if (n > fake_left) n = fake_left;
    for (int32_t i = 0; i < n; i += 2) {
        buffer[i] = 0x34;
        buffer[i + 1] = 0x12;
    }
    fake_left -= n;
    *bitstream = 0;
    return n;
}

TEST(AudioFill, WholeBuffersAreSwappedShortOnesAreLeftAlone) {
    TVorbisfileBase fake{};
    fake.ov_read = fake_read;
    TVorbisfileBase* saved = VORBISFILE_BASE;
    VORBISFILE_BASE = &fake;
    static uint8_t buf[AUDIO_BUFFER_BYTES];
    BUF_CUR = buf;
    BUF_LEN = 0;

    fake_left = AUDIO_BUFFER_BYTES + 100;
    EXPECT_TRUE(AUDIO_FILL());
    EXPECT_EQ(BUF_LEN, AUDIO_BUFFER_BYTES);
    EXPECT_EQ(buf[0], 0x12);
    EXPECT_EQ(buf[1], 0x34);
    EXPECT_EQ(buf[AUDIO_BUFFER_BYTES - 2], 0x12);
    EXPECT_EQ(buf[AUDIO_BUFFER_BYTES - 1], 0x34);

    BUF_LEN = 1234;
    EXPECT_FALSE(AUDIO_FILL());  // only 100 bytes were left
    EXPECT_EQ(BUF_LEN, 1234u);
    EXPECT_EQ(FILL_POS, 100u);
    EXPECT_EQ(buf[0], 0x34);
    EXPECT_EQ(buf[1], 0x12);
    EXPECT_EQ(buf[100], 0x12);  // the previous buffer's bytes stay behind the short fill

    VORBISFILE_BASE = saved;
}

TEST(AudioPointer, HiddenOnlyOverAWindowWithIntuitionOpen) {
    AUDIO_UNIT_INIT();
    ASSERT_NE(INTUITION_BASE, nullptr);
    ASSERT_NE(BLANK_POINTER, nullptr);
    HIDE_POINTER(nullptr);  // nothing to do

    TWindow window{};
    HIDE_POINTER(&window);
    EXPECT_TRUE(window.pointer_set);
    EXPECT_EQ(window.pointer_image, BLANK_POINTER);
    EXPECT_EQ(window.pointer_height, 0);
    EXPECT_EQ(window.pointer_width, 0);

    TWindow other{};
    TLibrary* intuition = INTUITION_BASE;
    INTUITION_BASE = nullptr;
    HIDE_POINTER(&other);
    EXPECT_FALSE(other.pointer_set);
    INTUITION_BASE = intuition;

    AUDIO_UNIT_FINAL();
    EXPECT_EQ(BLANK_POINTER, nullptr);
    CloseLibrary(INTUITION_BASE);
    INTUITION_BASE = nullptr;
}

}  // namespace

// The MorphOS layer is as strict as the platform: each rule shown with a
// deliberately wrong call.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

#include "morphos_sys/ahi_device.h"
#include "morphos_sys/dos.h"
#include "morphos_sys/exec.h"

namespace {

struct Strict : ::testing::Test {
    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        EXEC_FAULTS_CLEAR();
    }
};

// A node out of every list (never added, or removed already) cannot be removed:
// the platform would follow its pointers into nowhere.
TEST_F(Strict, RemoveOfANodeInNoListEndsTheProgram) {
    TNode fresh{};
    EXPECT_DEATH(Remove(&fresh), "exec: Remove of a node that is in no list");

    TList list;
    NewList(&list);
    TNode node{};
    AddTail(&list, &node);
    Remove(&node);
    EXPECT_TRUE(IsListEmpty(&list));
    EXPECT_DEATH(Remove(&node), "exec: Remove of a node that is in no list");
}

// A request that still waits at its reply port is in that port's list: sending it
// again would link it twice.
TEST_F(Strict, ARequestStillAtItsReplyPortCannotBeSentAgain) {
    TMsgPort* port = CreateMsgPort();
    TIORequest* req = CreateIORequest(port, sizeof(TIOStdReq));
    ASSERT_EQ(OpenDevice("timer.device", 0, req, 0), 0);
    req->command = 2;  // not a timer command: answered at once with an error
    SendIO(req);
    WaitPort(port);
    EXPECT_DEATH(SendIO(req), "exec: SendIO of a request still queued at its reply port");
    EXPECT_DEATH(DoIO(req), "exec: DoIO of a request still queued at its reply port");
    EXPECT_EQ(WaitIO(req), IOERR_NOCMD);
    EXPECT_EQ(WaitIO(req), IOERR_NOCMD);  // waited for before: returns at once
    EXPECT_EQ(GetMsg(port), nullptr);
    CloseDevice(req);
    DeleteIORequest(req);
    DeleteMsgPort(port);
}

// DeleteMsgPort frees the port's signal bit as FreeSignal does: in the calling
// task, not in the task that made the port.
TEST_F(Strict, DeleteMsgPortGivesTheBitBackToTheCallingTask) {
    TTask* self = FindTask(nullptr);
    TTask* owner = EXEC_TASK_NEW("owner", NT_TASK);
    EXEC_TASK_ADOPT(owner);
    TMsgPort* port = CreateMsgPort();
    EXEC_TASK_ADOPT(self);
    ASSERT_NE(port, nullptr);
    const int8_t bit = port->sigbit;
    ASSERT_EQ(AllocSignal(bit), bit);  // this task holds the same bit number for itself
    DeleteMsgPort(port);
    EXPECT_FALSE(self->sig_alloc & (1u << bit));
    EXPECT_TRUE(owner->sig_alloc & (1u << bit));
}

// A message still queued when its port goes is in no list afterwards, and may be
// sent again.
TEST_F(Strict, MessagesLeftAtADeletedPortAreInNoList) {
    TMsgPort* gone = CreateMsgPort();
    TMsgPort* next = CreateMsgPort();
    TMessage msg{};
    PutMsg(gone, &msg);
    DeleteMsgPort(gone);
    EXPECT_EQ(msg.node.succ, nullptr);
    PutMsg(next, &msg);
    EXPECT_EQ(GetMsg(next), &msg);
    DeleteMsgPort(next);
}

// The attribute query writes the attribute's own size, or fails and writes nothing.
TEST_F(Strict, TaskAttributesAreWrittenOnlyInTheirOwnSize) {
    TTask* task = EXEC_TASK_NEW("attributes", NT_PROCESS);
    TMessage startup{};
    TMsgPort port{};
    task->startup_msg = &startup;
    task->task_port = &port;

    TMsgPort* got_port = nullptr;
    TMessage* got_msg = nullptr;
    EXPECT_EQ(NewGetTaskAttrsA(task, &got_port, sizeof got_port, TASKINFOTYPE_TASKMSGPORT, nullptr), 1u);
    EXPECT_EQ(got_port, &port);
    EXPECT_EQ(NewGetTaskAttrsA(task, &got_msg, sizeof got_msg, TASKINFOTYPE_STARTUPMSG, nullptr), 1u);
    EXPECT_EQ(got_msg, &startup);

    struct Case {
        const char* name;
        uint32_t size;
        uint32_t type;
    } wrong[] = {
        {"four bytes for a pointer", 4, TASKINFOTYPE_TASKMSGPORT},
        {"no size", 0, TASKINFOTYPE_STARTUPMSG},
        {"unknown type", sizeof(void*), 0x7777},
    };
    for (const Case& c : wrong) {
        SCOPED_TRACE(c.name);
        uint64_t data = 0x5A5A5A5A5A5A5A5Aull;
        EXPECT_EQ(NewGetTaskAttrsA(task, &data, c.size, c.type, nullptr), 0u);
        EXPECT_EQ(data, 0x5A5A5A5A5A5A5A5Aull);
    }
    EXPECT_DEATH(NewGetTaskAttrsA(task, nullptr, sizeof(void*), TASKINFOTYPE_TASKMSGPORT, nullptr),
                 "exec: NewGetTaskAttrsA into no data");
}

// ahi.device with three requests open on unit 0; the mix that goes out is kept.
std::mutex out_lock;
std::vector<std::pair<int16_t, int16_t>> out;
void keep_output(const int16_t* frames, uint32_t count) {
    std::lock_guard<std::mutex> g(out_lock);
    for (uint32_t i = 0; i < count; i++)
        if (frames[2 * i] || frames[2 * i + 1]) out.push_back({frames[2 * i], frames[2 * i + 1]});
}

struct Ahi : Strict {
    TMsgPort* port = nullptr;
    tAHIRequest* req[3] = {};
    void SetUp() override {
        Strict::SetUp();
        AHI_DEVICE_PATH = "/nonexistent/dsp";  // dropped at its pace
        AHI_DEVICE_OUTPUT = keep_output;
        out.clear();
        port = CreateMsgPort();
        req[0] = (tAHIRequest*)CreateIORequest(port, sizeof(tAHIRequest));
        req[0]->version = 4;
        ASSERT_EQ(OpenDevice("ahi.device", 0, &req[0]->std.io, 0), 0);
        for (int i = 1; i < 3; i++) {
            req[i] = (tAHIRequest*)AllocMem(sizeof(tAHIRequest), MEMF_PUBLIC);
            CopyMem(req[0], req[i], sizeof(tAHIRequest));
        }
    }
    void TearDown() override {
        CloseDevice(&req[0]->std.io);
        FreeMem(req[2], sizeof(tAHIRequest));
        FreeMem(req[1], sizeof(tAHIRequest));
        DeleteIORequest(&req[0]->std.io);
        DeleteMsgPort(port);
        AHI_DEVICE_OUTPUT = nullptr;
    }
    // A write as the audio process makes it, with the given link, rate and position.
    static void fill(tAHIRequest* r, std::vector<uint8_t>& samples, tAHIRequest* link, uint32_t frequency = 44100,
                     int32_t position = 0x8000) {
        r->std.io.command = CMD_WRITE;
        r->std.data = samples.data();
        r->std.length = (uint32_t)samples.size();
        r->std.offset = 0;
        r->type = AHIST_S16S;
        r->frequency = frequency;
        r->volume = 0x10000;
        r->position = position;
        r->link = link;
    }
};

// FRAMES stereo frames of one big-endian value on both sides.
std::vector<uint8_t> frames_of(int16_t value, size_t frames) {
    std::vector<uint8_t> b(frames * 4);
    for (size_t i = 0; i < b.size(); i += 2) {
        b[i] = (uint8_t)((uint16_t)value >> 8);
        b[i + 1] = (uint8_t)value;
    }
    return b;
}

// B is linked to A and follows it without a gap; C, linked to nothing, plays at
// once over A instead of waiting behind it.
TEST_F(Ahi, ALinkedWriteFollowsItsLinkAndAnUnlinkedOnePlaysAtOnce) {
    std::vector<uint8_t> a = frames_of(100, 4096), c = frames_of(10, 1024), b = frames_of(1, 1024);
    fill(req[0], a, nullptr);
    fill(req[1], c, nullptr);
    fill(req[2], b, req[0]);
    for (tAHIRequest* r : {req[0], req[1], req[2]}) SendIO(&r->std.io);
    std::vector<tAHIRequest*> order;
    while (order.size() < 3) {
        WaitPort(port);
        while (TMessage* m = GetMsg(port)) order.push_back((tAHIRequest*)m);
    }
    EXPECT_EQ(order, (std::vector<tAHIRequest*>{req[1], req[0], req[2]}));
    for (tAHIRequest* r : order) EXPECT_EQ(r->std.io.error, 0);

    std::lock_guard<std::mutex> g(out_lock);
    auto count = [](int16_t v) {
        return std::count(out.begin(), out.end(), std::pair<int16_t, int16_t>(v, v));
    };
    EXPECT_EQ(count(110), 1024);  // C mixed over A
    EXPECT_EQ(count(100), 4096 - 1024);
    EXPECT_EQ(count(1), 1024);
    ASSERT_EQ(out.size(), 5120u);  // no other frame, so B came right after A's last one
    EXPECT_EQ(out[4096].first, 1);
}

// A write plays at its own frequency and stereo position: half the rate takes
// twice the frames, the far left leaves the right side silent.
TEST_F(Ahi, FrequencyAndPositionAreHonoured) {
    struct Case {
        uint32_t frequency;
        int32_t position;
        size_t frames;
        std::pair<int16_t, int16_t> frame;
    } cases[] = {
        {22050, 0, 2048, {1000, 0}},
        {88200, 0x10000, 512, {0, 1000}},
        {44100, 0x4000, 1024, {1000, 500}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.frequency);
        out.clear();
        std::vector<uint8_t> samples = frames_of(1000, 1024);
        fill(req[0], samples, nullptr, k.frequency, k.position);
        ASSERT_EQ(DoIO(&req[0]->std.io), 0);
        std::lock_guard<std::mutex> g(out_lock);
        EXPECT_EQ(out.size(), k.frames);
        EXPECT_EQ(std::count(out.begin(), out.end(), k.frame), (long)k.frames);
    }
}

// A write the device cannot play comes back at once with the device's error and
// plays nothing.
TEST_F(Ahi, WrongWritesFailWithTheDevicesErrorUnplayed) {
    struct Case {
        const char* name;
        void (*spoil)(tAHIRequest*);
        int8_t error;
    } cases[] = {
        {"read command", [](tAHIRequest* r) { r->std.io.command = 2; }, IOERR_NOCMD},
        {"mono samples", [](tAHIRequest* r) { r->type = 1; }, AHIE_BADSAMPLETYPE},
        {"half a frame", [](tAHIRequest* r) { r->std.length = 6; }, IOERR_BADLENGTH},
        {"an offset", [](tAHIRequest* r) { r->std.offset = 4; }, IOERR_BADADDRESS},
        {"no frequency", [](tAHIRequest* r) { r->frequency = 0; }, AHIE_UNKNOWN},
        {"right of the far right", [](tAHIRequest* r) { r->position = 0x10001; }, AHIE_UNKNOWN},
        {"negative volume", [](tAHIRequest* r) { r->volume = -1; }, AHIE_UNKNOWN},
    };
    std::vector<uint8_t> samples = frames_of(1000, 256);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        fill(req[0], samples, nullptr);
        k.spoil(req[0]);
        EXPECT_EQ(DoIO(&req[0]->std.io), k.error);
    }
    std::lock_guard<std::mutex> g(out_lock);
    EXPECT_TRUE(out.empty());
}

TEST_F(Ahi, AWriteWithoutDataOrSentTwiceEndsTheProgram) {
    std::vector<uint8_t> samples = frames_of(1000, 44100);  // a second: still playing when sent again
    fill(req[0], samples, nullptr);
    req[0]->std.data = nullptr;
    EXPECT_DEATH(SendIO(&req[0]->std.io), "ahi.device: a write without data");
    fill(req[0], samples, nullptr);
    EXPECT_DEATH((SendIO(&req[0]->std.io), SendIO(&req[0]->std.io)),
                 "ahi.device: a write sent again while it is still queued or playing");
}

}  // namespace

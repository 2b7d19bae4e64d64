// The MorphOS program's millisecond clock on timer.device, and the exec routines
// that build its port and request.
#include <gtest/gtest.h>

#include "morphos/timer.h"
#include "morphos_sys/dos.h"

namespace {

uint32_t clock_secs = 0, clock_micro = 0;
void fixed_clock(uint32_t* secs, uint32_t* micro) {
    *secs = clock_secs;
    *micro = clock_micro;
}

struct TimerTest : ::testing::Test {
    void (*saved)(uint32_t*, uint32_t*) = nullptr;
    void SetUp() override {
        EXEC_FAULTS_CLEAR();
        saved = TIMER_DEVICE_CLOCK;
        TIMER_DEVICE_CLOCK = fixed_clock;
        TIMER_REQ = TIMER_OPEN(0);
        ASSERT_NE(TIMER_REQ, nullptr);
    }
    void TearDown() override {
        TIMER_CLOSE(TIMER_REQ);
        TIMER_REQ = nullptr;
        TIMER_DEVICE_CLOCK = saved;
        EXEC_FAULTS_CLEAR();
    }
};

uint32_t ms_at(uint32_t secs, uint32_t micro) {
    clock_secs = secs;
    clock_micro = micro;
    return TIMER_MS();
}

TEST_F(TimerTest, MillisecondsTruncateAndWrapModulo2To32) {
    struct Case {
        uint32_t secs, micro, ms;
    } cases[] = {
        {5, 999999, 5999},
        {6, 0, 6000},
        {7, 999, 7000},   // below a millisecond adds nothing
        {7, 1000, 7001},
        {4294968, 0, 704},  // the first whole second whose product passes 2^32
        {4294967, 295999, 4294967295u},
    };
    for (const Case& c : cases) EXPECT_EQ(ms_at(c.secs, c.micro), c.ms) << c.secs << " s " << c.micro << " us";
}

TEST_F(TimerTest, DifferenceAcrossTheWrapIsTheTrueTime) {
    const uint32_t start = ms_at(4294967, 200000);  // 4294967200
    const uint32_t later = ms_at(4294968, 100000);  // 804, after the wrap
    EXPECT_EQ((uint32_t)(later - start), 900u);
}

TEST_F(TimerTest, EachReadingIsOneDeviceRequest) {
    const int32_t before = TIMER_DEVICE_READS;
    TTimeVal tv = {1, 2};
    clock_secs = 42;
    clock_micro = 17;
    EXPECT_EQ(TIMER_GET_SYS_TIME(tv), 0);
    EXPECT_EQ((uint32_t)tv.secs, 42u);
    EXPECT_EQ((uint32_t)tv.micro, 17u);
    EXPECT_EQ(TIMER_DEVICE_READS, before + 1);
}

// The three ways the request can fail to open; each writes the message once and
// leaves the clock without a request, so no device call follows.
TEST(TimerInit, AFailedOpenIsReportedOnceAndTheClockNeverTouchesTheDevice) {
    struct Case {
        const char* name;
        void (*fault)();
    } cases[] = {
        {"no signal bit", [] { EXEC_ALLOCSIGNAL_LEFT = 0; }},
        {"no memory for the port", [] { EXEC_ALLOCMEM_LEFT = 0; }},
        {"no memory for the request", [] { EXEC_ALLOCMEM_LEFT = 1; }},
        {"device refuses", [] { EXEC_REFUSE_OPEN = "timer.device"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXEC_FAULTS_CLEAR();
        c.fault();
        ::testing::internal::CaptureStdout();
        TIMER_UNIT_INIT();
        const int32_t reads = TIMER_DEVICE_READS;
        TTimeVal tv = {11, 22};
        EXPECT_EQ(TIMER_GET_SYS_TIME(tv), -1);
        EXPECT_EQ((uint32_t)tv.secs, 11u);
        EXPECT_EQ((uint32_t)tv.micro, 22u);
        TIMER_MS();  // the fallback clock, with no device call
        TIMER_UNIT_FINAL();
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "timer initialization error\n");
        EXPECT_EQ(TIMER_REQ, nullptr);
        EXPECT_EQ(TIMER_DEVICE_READS, reads);
    }
    EXEC_FAULTS_CLEAR();
}

// Without a time request the clock runs on the date stamp, in ticks of 20 ms,
// so the show time still grows; across midnight and across 2^32 its differences
// stay true, and timer.device is never asked.
int64_t dos_seconds = 0;
int32_t dos_micros = 0;
void dos_clock(int64_t* s, int32_t* us) {
    *s = dos_seconds;
    *us = dos_micros;
}

TEST(TimerInit, WithoutARequestTheClockIsTheDateStampInMilliseconds) {
    EXEC_FAULTS_CLEAR();
    EXEC_REFUSE_OPEN = "timer.device";
    ::testing::internal::CaptureStdout();
    TIMER_UNIT_INIT();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "timer initialization error\n");
    void (*saved)(int64_t*, int32_t*) = DOS_CLOCK;
    DOS_CLOCK = dos_clock;
    const int32_t reads = TIMER_DEVICE_READS;
    auto ms_at = [](int64_t s, int32_t us) {
        dos_seconds = s;
        dos_micros = us;
        return TIMER_MS();
    };
    struct Case {
        int64_t secs;
        int32_t micros;
        uint32_t ms;
    } cases[] = {
        {59, 999999, 59980},   // tick 2999 of the first minute
        {61, 19999, 61000},    // below a tick adds nothing
        {61, 20000, 61020},
        {86399, 999999, 86399980},  // the last tick of a day ...
        {86400, 0, 86400000},       // ... and the next day's first, 20 ms on
        {4294967, 280000, 4294967280u},
        {4294967, 300000, 4},  // past 2^32
    };
    for (const Case& c : cases) EXPECT_EQ(ms_at(c.secs, c.micros), c.ms) << c.secs << " s " << c.micros << " us";
    EXPECT_EQ((uint32_t)(ms_at(4294967, 300000) - ms_at(4294967, 280000)), 20u);
    EXPECT_EQ(TIMER_DEVICE_READS, reads);
    DOS_CLOCK = saved;
    TIMER_UNIT_FINAL();
    EXEC_FAULTS_CLEAR();
}

// What the failed steps took is given back: after every failure above, the task
// has as many free signal bits as before.
TEST(TimerInit, FailedOpensReleaseTheirSignalBit) {
    EXEC_FAULTS_CLEAR();
    TTask* self = FindTask(nullptr);
    const uint32_t bits = self->sig_alloc;
    EXEC_ALLOCMEM_LEFT = 1;  // the port is made, its request is not
    EXPECT_EQ(TIMER_OPEN(0), nullptr);
    EXEC_FAULTS_CLEAR();
    EXEC_REFUSE_OPEN = "timer.device";
    EXPECT_EQ(TIMER_OPEN(0), nullptr);
    EXEC_FAULTS_CLEAR();
    EXPECT_EQ(self->sig_alloc, bits);
    TTimeRequest* req = TIMER_OPEN(0);
    ASSERT_NE(req, nullptr);
    EXPECT_NE(self->sig_alloc, bits);
    TIMER_CLOSE(req);
    EXPECT_EQ(self->sig_alloc, bits);
}

TEST(TimerPorts, UnnamedPortHasAnEmptyListAndNamedPortIsPublic) {
    EXEC_FAULTS_CLEAR();
    TMsgPort* port = PORT_CREATE(nullptr, -3);
    ASSERT_NE(port, nullptr);
    // Packed fields are compared by value.
    const uint8_t type = port->node.type;
    const int8_t pri = port->node.pri;
    TTask* const owner = port->sigtask;
    TNode* const head = port->msglist.head;
    TNode* const tail = port->msglist.tail;
    TNode* const tailpred = port->msglist.tailpred;
    EXPECT_EQ(type, NT_MSGPORT);
    EXPECT_EQ(pri, -3);
    EXPECT_EQ(owner, FindTask(nullptr));
    EXPECT_EQ(head, (TNode*)&port->msglist.tail);
    EXPECT_EQ(tail, nullptr);
    EXPECT_EQ(tailpred, (TNode*)&port->msglist);

    // A message put there arrives and leaves the list empty again.
    TMessage msg{};
    PutMsg(port, &msg);
    EXPECT_EQ(WaitPort(port), &msg);
    EXPECT_EQ(GetMsg(port), &msg);
    EXPECT_EQ(GetMsg(port), nullptr);
    PORT_DELETE(port);

    char name[] = "clock port";
    TMsgPort* named = PORT_CREATE(name, 0);
    ASSERT_NE(named, nullptr);
    EXPECT_TRUE(IsListEmpty(&named->msglist));
    PORT_DELETE(named);

    EXPECT_EQ(IO_CREATE(nullptr, sizeof(TTimeRequest)), nullptr);
    IO_DELETE(nullptr);
    PORT_DELETE(nullptr);
    TIMER_CLOSE(nullptr);
}

}  // namespace

// The MorphOS layer is as strict as the platform: each rule shown with a
// deliberately wrong call.
#include <gtest/gtest.h>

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

}  // namespace

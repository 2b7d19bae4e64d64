/*
 * Provides exec's lists, memory, signals, message ports, libraries and device requests on top of
 * the C library and threads. Each thread has a current task, and signals are bits in its record:
 * PutMsg and ReplyMsg append to a port's list and set the bit of the port's task, Wait sleeps
 * until a wanted bit is set, and GetMsg takes the message off. Device requests are messages too:
 * DoIO and SendIO pass one to the device's beginio, and WaitIO collects its reply. A port is
 * therefore created, waited on and deleted by the same task.
 */
#include "morphos_sys/exec.h"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "morphos_sys/ahi_device.h"
#include "morphos_sys/intuition.h"
#include "morphos_sys/layer_log.h"
#include "morphos_sys/timer_device.h"
#include "morphos_sys/tinygl.h"
#include "morphos_sys/vorbisfile.h"

// One lock for every list, port and signal set, as Forbid guards them on the
// platform; it is never destroyed, so threads still running at exit may use it.
static std::recursive_mutex& exec_lock = *new std::recursive_mutex;
// One condition serves all tasks, so each sleeper tests its own bits again after a wake. The any
// form is needed because the lock is recursive.
static std::condition_variable_any& exec_wake = *new std::condition_variable_any;

const char* EXEC_REFUSE_OPEN = getenv("MORPHOS_REFUSE_OPEN");  // a run from outside may refuse one
// In these counters -1 lets all calls through and 0 fails them. A value of 2 lets two calls pass
// and fails those after, until it is set again.
int32_t EXEC_ALLOCSIGNAL_LEFT = -1;
int32_t EXEC_MSGPORT_LEFT = -1;
int32_t EXEC_ALLOCMEM_LEFT = -1;

void EXEC_FAULTS_CLEAR() {
    EXEC_REFUSE_OPEN = nullptr;
    EXEC_ALLOCSIGNAL_LEFT = -1;
    EXEC_MSGPORT_LEFT = -1;
    EXEC_ALLOCMEM_LEFT = -1;
}

void EXEC_MISUSE(const char* module, const char* what) {
    fprintf(stderr, "%s: %s\n", module, what);
    fflush(stderr);
    abort();
}

// True when a counted fault lets this call through.
static bool allowed(int32_t& left) {
    if (left < 0) return true;
    if (left == 0) return false;
    left--;
    return true;
}

// Lists.
void NewList(TList* list) {
    // The header doubles as two end nodes, one starting at head and one at tail, which share the
    // null in the middle. This relies on succ and pred being a node's first two fields.
    list->head = (TNode*)&list->tail;
    list->tail = nullptr;
    list->tailpred = (TNode*)&list->head;
}

void AddTail(TList* list, TNode* node) {
    TNode* last = list->tailpred;
    node->succ = (TNode*)&list->tail;
    node->pred = last;
    // On an empty list last is the header itself, so this line sets head without a special case.
    last->succ = node;
    list->tailpred = node;
}

// The platform unlinks through the node's own pointers without a look at them.
// Here a node out of every list has none, so such a call is caught instead.
void Remove(TNode* node) {
    if (!node->succ || !node->pred) EXEC_MISUSE("exec", "Remove of a node that is in no list");
    node->pred->succ = node->succ;
    node->succ->pred = node->pred;
    // Null links mark a node as being in no list; DoIO, SendIO and WaitIO read succ for that.
    node->succ = nullptr;
    node->pred = nullptr;
}

bool IsListEmpty(const TList* list) { return list->tailpred == (const TNode*)&list->head; }

TNode* RemHead(TList* list) {
    if (IsListEmpty(list)) return nullptr;
    TNode* node = list->head;
    Remove(node);
    return node;
}

// Memory.
void* AllocMem(uint32_t size, uint32_t flags) {
    {
        std::lock_guard<std::recursive_mutex> g(exec_lock);
        if (!allowed(EXEC_ALLOCMEM_LEFT)) return nullptr;
    }
    // malloc may return a block for size 0; here such a request fails on every system alike.
    if (size == 0) return nullptr;
    return (flags & MEMF_CLEAR) ? calloc(1, size) : malloc(size);
}

void FreeMem(void* block, uint32_t) { free(block); }

void CopyMem(const void* src, void* dst, uint32_t size) { memmove(dst, src, size); }

// Tasks and signals.
static thread_local TTask* current_task = nullptr;

TTask* EXEC_TASK_NEW(const char* name, uint8_t type) {
    TTask* t = (TTask*)calloc(1, sizeof(TTask));
    if (!t) return nullptr;
    t->node.type = type;
    t->node.name = name ? strdup(name) : nullptr;
    t->sig_alloc = 0xFFFF;  // the low sixteen bits belong to the system
    return t;
}

void EXEC_TASK_ADOPT(TTask* task) { current_task = task; }

TTask* FindTask(const char* name) {
    if (name) return nullptr;  // the program looks up only itself
    // A thread that has adopted no task gets a fresh record here, so a process thread has to adopt
    // its own task before any call that asks for the current one.
    if (!current_task) current_task = EXEC_TASK_NEW("main task", NT_PROCESS);
    return current_task;
}

// Records the priority in both fields and returns the old one; the thread's scheduling stays as it
// is.
int8_t SetTaskPri(TTask* task, int8_t pri) {
    std::lock_guard<std::recursive_mutex> g(exec_lock);
    int8_t old = task->pri;
    task->pri = pri;
    task->node.pri = pri;
    return old;
}

int8_t AllocSignal(int8_t bit) {
    TTask* t = FindTask(nullptr);
    std::lock_guard<std::recursive_mutex> g(exec_lock);
    if (!allowed(EXEC_ALLOCSIGNAL_LEFT)) return -1;
    // A negative bit searches from 31 down to 16, so a fresh task gets 31 first and then 30. Any
    // other value tries that one bit alone.
    int from = bit < 0 ? 31 : bit, to = bit < 0 ? 16 : bit;
    for (int b = from; b >= to; b--) {
        if (b < 0 || b > 31) break;
        if (!(t->sig_alloc & (1u << b))) {
            t->sig_alloc |= 1u << b;
            // A signal left over from the bit's last use must not wake its new owner.
            t->sig_recvd &= ~(1u << b);
            return (int8_t)b;
        }
    }
    return -1;
}

void FreeSignal(int8_t bit) {
    // The system's low bits are never given back, and the -1 of a failed AllocSignal is ignored
    // too.
    if (bit < 16 || bit > 31) return;
    TTask* t = FindTask(nullptr);
    std::lock_guard<std::recursive_mutex> g(exec_lock);
    t->sig_alloc &= ~(1u << bit);
}

void Signal(TTask* task, uint32_t mask) {
    if (!task) return;
    std::lock_guard<std::recursive_mutex> g(exec_lock);
    // The bit stays set until a Wait takes it, so a signal sent before the Wait is not lost.
    // Several signals on one bit merge into one, so a port has to be emptied after each wake.
    task->sig_recvd |= mask;
    exec_wake.notify_all();
}

uint32_t Wait(uint32_t mask) {
    TTask* t = FindTask(nullptr);
    std::unique_lock<std::recursive_mutex> g(exec_lock);
    exec_wake.wait(g, [&] { return (t->sig_recvd & mask) != 0; });
    uint32_t got = t->sig_recvd & mask;
    // Only the bits asked for are taken; others stay pending for a later Wait.
    t->sig_recvd &= ~got;
    return got;
}

// Calls nest, and each Forbid needs its Permit from the same thread.
void Forbid() { exec_lock.lock(); }
void Permit() { exec_lock.unlock(); }

uint32_t NewGetTaskAttrsA(TTask* task, void* data, uint32_t size, uint32_t type, const TTagItem*) {
    if (!task) task = FindTask(nullptr);
    void* value;
    if (type == TASKINFOTYPE_STARTUPMSG)
        value = task->startup_msg;
    else if (type == TASKINFOTYPE_TASKMSGPORT)
        value = task->task_port;
    else
        return 0;
    // The caller's buffer must be exactly one pointer wide; any other size returns 0 and writes
    // nothing.
    if (size != sizeof value) return 0;
    if (!data) EXEC_MISUSE("exec", "NewGetTaskAttrsA into no data");
    memcpy(data, &value, sizeof value);
    return 1;
}

// Message ports.
static TMsgPort* public_ports[64];

TMsgPort* CreateMsgPort() {
    {
        std::lock_guard<std::recursive_mutex> g(exec_lock);
        if (!allowed(EXEC_MSGPORT_LEFT)) return nullptr;
    }
    int8_t bit = AllocSignal(-1);
    if (bit < 0) return nullptr;
    TMsgPort* port = (TMsgPort*)calloc(1, sizeof(TMsgPort));
    if (!port) {
        FreeSignal(bit);
        return nullptr;
    }
    port->node.type = NT_MSGPORT;
    port->flags = PA_SIGNAL;
    port->sigbit = bit;
    // The signal bit was taken from the current task, so that same task has to be the one
    // signalled.
    port->sigtask = FindTask(nullptr);
    NewList(&port->msglist);
    port->msglist.type = NT_MESSAGE;
    return port;
}

void DeleteMsgPort(TMsgPort* port) {
    if (!port) return;
    // FreeSignal acts on the calling task, so a port is deleted by the task that owns its bit.
    FreeSignal(port->sigbit);
    {
        std::lock_guard<std::recursive_mutex> g(exec_lock);
        TNode* end = (TNode*)&port->msglist.tail;
        for (TNode* n = port->msglist.head; n && n != end;) {
            TNode* next = n->succ;
            // Messages still queued are cut loose without a reply. Their links would otherwise
            // lead into the freed port and make them look queued.
            n->succ = n->pred = nullptr;
            n = next;
        }
    }
    port->node.type = NT_DEAD;
    port->sigtask = (TTask*)-1;
    port->msglist.head = (TNode*)-1;
    free(port);
}

void AddPort(TMsgPort* port) {
    std::lock_guard<std::recursive_mutex> g(exec_lock);
    // The list is set up here, so anything queued before this call would be lost; add a port
    // before sending to it.
    NewList(&port->msglist);
    port->msglist.type = NT_MESSAGE;
    for (TMsgPort*& slot : public_ports)
        if (!slot) {
            slot = port;
            break;
        }
}

void RemPort(TMsgPort* port) {
    std::lock_guard<std::recursive_mutex> g(exec_lock);
    for (TMsgPort*& slot : public_ports)
        if (slot == port) slot = nullptr;
}

// Runs under the lock, so the owner cannot see the signal without the message. The bit is set even
// if earlier messages are still queued.
static void deliver(TMsgPort* port, TMessage* msg) {
    AddTail(&port->msglist, &msg->node);
    if (port->flags == PA_SIGNAL) {
        port->sigtask->sig_recvd |= 1u << port->sigbit;
        exec_wake.notify_all();
    }
}

void PutMsg(TMsgPort* port, TMessage* msg) {
    std::lock_guard<std::recursive_mutex> g(exec_lock);
    msg->node.type = NT_MESSAGE;
    deliver(port, msg);
}

TMessage* GetMsg(TMsgPort* port) {
    std::lock_guard<std::recursive_mutex> g(exec_lock);
    return (TMessage*)RemHead(&port->msglist);
}

void ReplyMsg(TMessage* msg) {
    std::lock_guard<std::recursive_mutex> g(exec_lock);
    // Without a reply port the message is only marked as free, and nobody is signalled.
    if (!msg->replyport) {
        msg->node.type = NT_FREEMSG;
        return;
    }
    // CheckIO and WaitIO take this type as the sign that a request has finished.
    msg->node.type = NT_REPLYMSG;
    deliver(msg->replyport, msg);
}

// Returns the first message but leaves it queued; GetMsg has to take it off, or the next call
// returns the same one.
TMessage* WaitPort(TMsgPort* port) {
    for (;;) {
        {
            std::lock_guard<std::recursive_mutex> g(exec_lock);
            if (!IsListEmpty(&port->msglist)) return (TMessage*)port->msglist.head;
        }
        // The lock is released before this call because Wait gives up a single level of it, and an
        // outer level would shut senders out. A message that arrives in between has already set
        // the bit, so Wait returns at once.
        Wait(1u << port->sigbit);
    }
}

void EXEC_TASK_END(TTask* task) {
    std::lock_guard<std::recursive_mutex> g(exec_lock);
    if (task->task_port) {
        DeleteMsgPort(task->task_port);  // what is still queued there is never answered
        task->task_port = nullptr;
    }
    // Set before the startup message goes back, so whoever receives it finds the task marked as
    // ended. The record itself is not freed here.
    task->ended = true;
    if (task->startup_msg) ReplyMsg(task->startup_msg);
}

// Libraries and devices: the ones this layer provides.
static TLibrary* find_library(const char* name) {
    struct Entry {
        const char* name;
        TLibrary* (*base)();
    };
    static const Entry entries[] = {
        {"tinygl.library", TINYGL_LIBRARY_BASE},
        {"intuition.library", INTUITION_LIBRARY_BASE},
        {"vorbisfile.library", VORBISFILE_LIBRARY_BASE},
        {"timer.device", TIMER_DEVICE_BASE},
        {"ahi.device", AHI_DEVICE_BASE},
    };
    if (!name) return nullptr;
    for (const Entry& e : entries)
        if (strcmp(e.name, name) == 0) return e.base();
    return nullptr;
}

static bool refused(const char* name) { return EXEC_REFUSE_OPEN && name && strcmp(EXEC_REFUSE_OPEN, name) == 0; }

TLibrary* OpenLibrary(const char* name, uint32_t version) {
    TLibrary* lib = find_library(name);
    // The type test keeps devices out, and a version below the one asked for fails like a missing
    // library.
    if (!lib || refused(name) || lib->node.type != NT_LIBRARY || lib->version < version) return nullptr;
    std::lock_guard<std::recursive_mutex> g(exec_lock);
    // The library's own open routine runs for the first user alone; if it fails, the count stays
    // at 0 and the next open tries again.
    if (lib->opencnt == 0 && lib->libopen && !lib->libopen(lib)) return nullptr;
    lib->opencnt++;
    return lib;
}

void CloseLibrary(TLibrary* lib) {
    if (!lib) return;
    LAYER_LOG_CLOSE(lib->node.name);
    std::lock_guard<std::recursive_mutex> g(exec_lock);
    if (lib->opencnt > 0 && --lib->opencnt == 0 && lib->libclose) lib->libclose(lib);
}

TIORequest* CreateIORequest(TMsgPort* port, uint32_t size) {
    if (!port || size < sizeof(TIORequest)) return nullptr;
    TIORequest* req = (TIORequest*)AllocMem(size, MEMF_PUBLIC | MEMF_CLEAR);
    if (!req) return nullptr;
    req->msg.node.type = NT_REPLYMSG;
    req->msg.replyport = port;
    // ahi.device compares this length with its own request size when it is opened, so it has to be
    // the real size of the block.
    req->msg.length = (uint16_t)size;
    return req;
}

void DeleteIORequest(TIORequest* req) {
    if (!req) return;
    req->msg.node.type = NT_DEAD;
    FreeMem(req, req->msg.length);
}

int8_t OpenDevice(const char* name, uint32_t unit, TIORequest* req, uint32_t flags) {
    TLibrary* lib = find_library(name);
    if (!lib || refused(name) || lib->node.type != NT_DEVICE) {
        req->error = IOERR_OPENFAIL;
        return IOERR_OPENFAIL;
    }
    TDevice* dev = (TDevice*)lib;
    req->error = 0;
    int8_t err = dev->open(req, unit, flags);
    req->error = err;
    // The device is stored on success alone. After a failed open of a cleared request, its null
    // device makes CloseDevice do nothing and DoIO return IOERR_OPENFAIL.
    if (err == 0) {
        std::lock_guard<std::recursive_mutex> g(exec_lock);
        req->device = dev;
        dev->lib.opencnt++;
    }
    return err;
}

void CloseDevice(TIORequest* req) {
    if (!req || !req->device || req->device == (TDevice*)-1) return;
    TDevice* dev = req->device;
    LAYER_LOG_CLOSE(dev->lib.node.name);
    // Called without the lock: ahi.device waits here for its player thread, which may need the
    // lock to reply to a write.
    dev->close(req);
    std::lock_guard<std::recursive_mutex> g(exec_lock);
    if (dev->lib.opencnt > 0) dev->lib.opencnt--;
    // Cleared so that a second close of the same request does nothing.
    req->device = nullptr;
    req->unit = nullptr;
}

static bool valid_device(TIORequest* req) { return req->device && req->device != (TDevice*)-1; }

int8_t DoIO(TIORequest* req) {
    if (!valid_device(req)) return IOERR_OPENFAIL;
    // Queuing a node that is still linked would break the port's list, so a finished request has
    // to be collected with WaitIO or GetMsg before it is used again.
    if (req->msg.node.succ) EXEC_MISUSE("exec", "DoIO of a request still queued at its reply port");
    req->flags = IOF_QUICK;
    req->msg.node.type = NT_MESSAGE;
    req->device->beginio(req);
    // A device that finishes later clears the quick flag and replies through the port, as
    // ahi.device does for its writes.
    if (!(req->flags & IOF_QUICK)) return WaitIO(req);
    req->msg.node.type = NT_REPLYMSG;  // done at once: nothing went to the reply port
    return req->error;
}

void SendIO(TIORequest* req) {
    if (!valid_device(req)) return;
    if (req->msg.node.succ) EXEC_MISUSE("exec", "SendIO of a request still queued at its reply port");
    req->flags = 0;
    // A new request carries NT_REPLYMSG, which counts as finished, so the type has to change
    // first. It must happen before beginio, because the device may reply before that returns.
    req->msg.node.type = NT_MESSAGE;
    req->device->beginio(req);
}

TIORequest* CheckIO(TIORequest* req) {
    // Only looks: a finished request stays on its reply port until WaitIO or GetMsg removes it.
    std::lock_guard<std::recursive_mutex> g(exec_lock);
    if ((req->flags & IOF_QUICK) || req->msg.node.type == NT_REPLYMSG) return req;
    return nullptr;
}

int8_t WaitIO(TIORequest* req) {
    if (req->flags & IOF_QUICK) return req->error;
    for (;;) {
        {
            std::lock_guard<std::recursive_mutex> g(exec_lock);
            if (req->msg.node.type == NT_REPLYMSG) {
                // Off its reply port; one waited for before is there no more, and
                // the platform returns at once for it as well.
                if (req->msg.node.succ) Remove(&req->msg.node);
                return req->error;
            }
        }
        // Another message on the same port may cause the wake, so the loop tests this request's
        // own type again. The caller has to be the task that owns the reply port.
        Wait(1u << req->msg.replyport->sigbit);
    }
}

void AbortIO(TIORequest* req) {
    // A finished request is left alone. An aborted one may be answered later, so WaitIO is still
    // needed before it is reused or freed.
    if (!valid_device(req) || CheckIO(req)) return;
    req->device->abortio(req);
}

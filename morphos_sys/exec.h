// exec over POSIX threads: nodes and lists, message ports and messages, signals,
// tasks, memory, libraries and devices with their I/O requests. Only what the
// MorphOS program uses. Records keep the platform's field order; pointers are
// the host's, so a record is larger here than on the 32-bit platform.
#pragma once
#include <cstddef>
#include <cstdint>

// Size of a platform record that is BYTES32 long with 4-byte pointers and holds
// POINTERS pointer fields.
#define EXEC_SIZE(bytes32, pointers) ((bytes32) + (pointers) * (sizeof(void*) - 4))

enum : uint8_t {
    NT_UNKNOWN = 0,
    NT_TASK = 1,
    NT_DEVICE = 3,
    NT_MSGPORT = 4,
    NT_MESSAGE = 5,
    NT_FREEMSG = 6,
    NT_REPLYMSG = 7,
    NT_LIBRARY = 9,
    NT_PROCESS = 13,
    NT_DEAD = 0xFF,
};

enum : uint8_t { PA_SIGNAL = 0, PA_IGNORE = 2 };
enum : uint32_t { MEMF_PUBLIC = 0x1, MEMF_CLEAR = 0x10000 };
enum : uint32_t { SIGBREAKF_CTRL_C = 0x1000 };
enum : uint8_t { IOF_QUICK = 1 };
enum : int8_t {
    IOERR_OPENFAIL = -1,
    IOERR_ABORTED = -2,
    IOERR_NOCMD = -3,
    IOERR_BADLENGTH = -4,
    IOERR_BADADDRESS = -5,
};
enum : uint16_t { CMD_WRITE = 3 };

struct TTask;
struct TDevice;
struct TTagItem;

#pragma pack(push, 1)
struct TNode {
    TNode* succ;
    TNode* pred;
    uint8_t type;
    int8_t pri;
    char* name;
};

struct TList {
    TNode* head;
    TNode* tail;  // always nil: head's end marker
    TNode* tailpred;
    uint8_t type;
    uint8_t pad;
};

struct TMsgPort {
    TNode node;
    uint8_t flags;
    int8_t sigbit;
    TTask* sigtask;
    TList msglist;
};

struct TMessage {
    TNode node;
    TMsgPort* replyport;
    uint16_t length;
};

struct TIORequest {
    TMessage msg;
    TDevice* device;
    void* unit;
    uint16_t command;
    uint8_t flags;
    int8_t error;
};

struct TIOStdReq {
    TIORequest io;
    uint32_t actual;
    uint32_t length;
    void* data;
    uint32_t offset;
};

struct TLibrary {
    TNode node;
    uint16_t version;
    int16_t opencnt;
    bool (*libopen)(TLibrary* lib);  // the first open: false refuses it
    void (*libclose)(TLibrary* lib);  // the last close
};

// A device: a library with the four entries exec calls for its requests.
struct TDevice {
    TLibrary lib;
    int8_t (*open)(TIORequest* req, uint32_t unit, uint32_t flags);  // sets device/unit, gives error
    void (*close)(TIORequest* req);
    void (*beginio)(TIORequest* req);  // with IOF_QUICK it may complete at once without a reply
    void (*abortio)(TIORequest* req);
};
#pragma pack(pop)
static_assert(sizeof(TNode) == EXEC_SIZE(14, 3), "node");
static_assert(sizeof(TList) == EXEC_SIZE(14, 3), "list");
static_assert(sizeof(TMsgPort) == EXEC_SIZE(34, 7), "message port");
static_assert(sizeof(TMessage) == EXEC_SIZE(20, 4), "message");
static_assert(sizeof(TIORequest) == EXEC_SIZE(32, 6), "I/O request");
static_assert(sizeof(TIOStdReq) == EXEC_SIZE(48, 7), "standard I/O request");

// A task or process. Exec's own record: the program only keeps pointers to it.
struct TTask {
    TNode node;
    uint32_t sig_alloc;  // allocated signal bits
    uint32_t sig_recvd;  // received and not yet waited for
    int8_t pri;
    TMessage* startup_msg;  // handed back to its reply port when a process ends
    TMsgPort* task_port;    // the process's task message port, or nil
    bool ended;
};

// Lists.
void NewList(TList* list);
void AddTail(TList* list, TNode* node);
TNode* RemHead(TList* list);
void Remove(TNode* node);  // a node that is in no list ends the program, as it would crash the platform
bool IsListEmpty(const TList* list);

// Memory: AllocMem gives nil when out of memory (or when a test makes it fail).
void* AllocMem(uint32_t size, uint32_t flags);
void FreeMem(void* block, uint32_t size);
void CopyMem(const void* src, void* dst, uint32_t size);

// Tasks and signals.
TTask* FindTask(const char* name);  // nil: the calling task
int8_t SetTaskPri(TTask* task, int8_t pri);
int8_t AllocSignal(int8_t bit);  // -1: any free bit; gives the bit or -1
void FreeSignal(int8_t bit);
void Signal(TTask* task, uint32_t mask);
uint32_t Wait(uint32_t mask);  // the received bits of MASK, which it clears
void Forbid();  // no other task touches exec's lists or ends until Permit
void Permit();

// Task attributes: attribute TYPE of TASK (nil: the calling task) is written into
// DATA, SIZE bytes, the attribute's own size; no tag is read. True when it was
// written; false, DATA untouched, for an unknown type or another size.
enum : uint32_t { TASKINFOTYPE_STARTUPMSG = 0x14, TASKINFOTYPE_TASKMSGPORT = 0x15 };
uint32_t NewGetTaskAttrsA(TTask* task, void* data, uint32_t size, uint32_t type, const TTagItem* tags);

// Message ports and messages.
TMsgPort* CreateMsgPort();
// As FreeSignal does, the port's signal bit goes back to the calling task, whichever
// task made the port; messages still queued there are in no list afterwards.
void DeleteMsgPort(TMsgPort* port);
void AddPort(TMsgPort* port);  // public, with an empty message list
void RemPort(TMsgPort* port);
void PutMsg(TMsgPort* port, TMessage* msg);
TMessage* GetMsg(TMsgPort* port);
void ReplyMsg(TMessage* msg);
TMessage* WaitPort(TMsgPort* port);  // the first waiting message, left in the port

// Libraries and devices.
TLibrary* OpenLibrary(const char* name, uint32_t version);
void CloseLibrary(TLibrary* lib);
TIORequest* CreateIORequest(TMsgPort* port, uint32_t size);
void DeleteIORequest(TIORequest* req);
int8_t OpenDevice(const char* name, uint32_t unit, TIORequest* req, uint32_t flags);
void CloseDevice(TIORequest* req);
int8_t DoIO(TIORequest* req);
void SendIO(TIORequest* req);  // a request still queued at its reply port ends the program
TIORequest* CheckIO(TIORequest* req);  // the request when it is done, else nil
int8_t WaitIO(TIORequest* req);
void AbortIO(TIORequest* req);

// Test hooks: make the platform refuse. A name matches a library or device to
// refuse; a count > 0 lets that many more calls succeed, then every call fails;
// -1 never fails.
// OpenLibrary / OpenDevice of this name fail; at start, the environment
// variable MORPHOS_REFUSE_OPEN's value.
extern const char* EXEC_REFUSE_OPEN;
extern int32_t EXEC_ALLOCSIGNAL_LEFT;  // AllocSignal
extern int32_t EXEC_MSGPORT_LEFT;      // CreateMsgPort
extern int32_t EXEC_ALLOCMEM_LEFT;     // AllocMem
void EXEC_FAULTS_CLEAR();

// For the layer's own modules: a misuse that the platform would not survive. The
// module's name and the message go to standard error, then the program aborts.
[[noreturn]] void EXEC_MISUSE(const char* module, const char* what);

// For the layer's own modules (dos, devices): tasks that exec runs on threads.
TTask* EXEC_TASK_NEW(const char* name, uint8_t type);  // not yet bound to a thread
void EXEC_TASK_ADOPT(TTask* task);  // the calling thread runs TASK from now on
// A process ends: its task port goes, then its startup message is handed back.
void EXEC_TASK_END(TTask* task);

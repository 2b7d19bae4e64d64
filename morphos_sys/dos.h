// dos over POSIX: processes on threads, the tick delay, the date stamp and
// buffered files behind handles.
#pragma once
#include <cstdint>

#include "morphos_sys/exec.h"

typedef intptr_t BPTR;  // a file handle; 0 is none

enum : uint32_t { TAG_DONE = 0, TAG_USER = 0x80000000u };
// The tags CreateNewProc reads.
enum : uint32_t {
    NP_ENTRY = TAG_USER + 1003,        // void (*)(void), the body
    NP_NAME = TAG_USER + 1012,         // zero-terminated name
    NP_STARTUPMSG = TAG_USER + 1028,   // a message handed back to its reply port at the end
    NP_TASKMSGPORT = TAG_USER + 1029,  // address of a TMsgPort* that receives the task port
    NP_CODETYPE = TAG_USER + 1100,     // 1: native code
    NP_PPCSTACKSIZE = TAG_USER + 1109, // stack bytes
};

#pragma pack(push, 1)
struct TTagItem {
    uint32_t tag;
    intptr_t data;
};
struct TDateStamp {
    int32_t days;    // since 1 January 1978
    int32_t minute;  // since midnight
    int32_t tick;    // 1/50 seconds since the start of the minute, 0 to 2999
};
#pragma pack(pop)
static_assert(sizeof(TDateStamp) == 12, "date stamp");

enum : int32_t { MODE_OLDFILE = 1005, MODE_NEWFILE = 1006 };
enum : int32_t { OFFSET_BEGINNING = -1, OFFSET_CURRENT = 0, OFFSET_END = 1 };
enum : int32_t { TICKS_PER_SECOND = 50 };

// A new process running the entry of the tags, or nil. Its task port is stored
// through NP_TASKMSGPORT before this returns.
TTask* CreateNewProc(const TTagItem* tags);
void Delay(uint32_t ticks);
TDateStamp* DateStamp(TDateStamp* ds);

BPTR Open(const char* name, int32_t mode);
int32_t Close(BPTR fh);
int32_t Read(BPTR fh, void* buffer, int32_t length);  // bytes read, 0 at the end, -1 on error
int32_t Seek(BPTR fh, int32_t position, int32_t mode);  // the old position, or -1

// Test hooks: CreateNewProc fails while this is set; the date stamp's clock
// (seconds and microseconds of local time since 1978) may be replaced.
extern bool DOS_REFUSE_PROCESS;
extern void (*DOS_CLOCK)(int64_t* seconds, int32_t* micros);

/*
 * Runs each new process as a detached thread with a task record of its own, and maps the time and
 * file calls to the system clock and stdio. CreateNewProc reads the tags, builds the task and its
 * port, and passes the task and entry to process_main in a heap block. The thread adopts the task,
 * runs the entry and ends the task, which sends the startup message home. A file handle is a FILE
 * pointer cast to an integer.
 */
#include "morphos_sys/dos.h"

#include "morphos_sys/layer_log.h"

#include <pthread.h>
#include <sys/time.h>

#include <climits>
#include <cstdio>
#include <ctime>
#include <unistd.h>

bool DOS_REFUSE_PROCESS = false;

// The platform counts from 1 January 1978, 2922 days after the POSIX epoch.
static const int64_t EPOCH_1978 = 2922LL * 86400;

// Adds the time zone's offset, daylight saving included, so that the days turn over at local
// midnight.
static void local_clock(int64_t* seconds, int32_t* micros) {
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    struct tm lt;
    time_t t = tv.tv_sec;
    localtime_r(&t, &lt);
    *seconds = (int64_t)tv.tv_sec + lt.tm_gmtoff - EPOCH_1978;
    *micros = (int32_t)tv.tv_usec;
}
void (*DOS_CLOCK)(int64_t* seconds, int32_t* micros) = local_clock;

struct ProcStart {
    TTask* task;
    void (*entry)();
};

static void* process_main(void* arg) {
    // Once the thread has started, the block is its own to free; if it could not start,
    // CreateNewProc frees it.
    ProcStart start = *(ProcStart*)arg;
    delete (ProcStart*)arg;
    // This comes before the entry because FindTask, AllocSignal and Wait act on the thread's
    // current task.
    EXEC_TASK_ADOPT(start.task);
    LAYER_LOG("start process %s", start.task->node.name ? start.task->node.name : "");
    start.entry();
    // Counted out before the startup message goes home, so whoever waits for it
    // sees the process gone.
    LAYER_PROCESSES--;
    LAYER_LOG("end process %s", start.task->node.name ? start.task->node.name : "");
    EXEC_TASK_END(start.task);
    return nullptr;
}

TTask* CreateNewProc(const TTagItem* tags) {
    void (*entry)() = nullptr;
    const char* name = nullptr;
    TMessage* startup = nullptr;
    TMsgPort** port_out = nullptr;
    size_t stack = 0;
    // A null list counts as empty, tags without a case are skipped, and of a repeated tag the last
    // one counts.
    for (const TTagItem* t = tags; t && t->tag != TAG_DONE; t++) {
        switch (t->tag) {
        case NP_ENTRY: entry = (void (*)())t->data; break;
        case NP_NAME: name = (const char*)t->data; break;
        case NP_STARTUPMSG: startup = (TMessage*)t->data; break;
        case NP_TASKMSGPORT: port_out = (TMsgPort**)t->data; break;
        case NP_PPCSTACKSIZE: stack = (size_t)t->data; break;
        default: break;
        }
    }
    if (DOS_REFUSE_PROCESS || !entry) return nullptr;
    TTask* task = EXEC_TASK_NEW(name, NT_PROCESS);
    if (!task) return nullptr;
    task->startup_msg = startup;

    // The task port belongs to the new task: its signal bit is the new task's.
    TTask* creator = FindTask(nullptr);
    EXEC_TASK_ADOPT(task);
    task->task_port = CreateMsgPort();
    // The creator must be current again before any return, or its later signal calls would act on
    // the new task.
    EXEC_TASK_ADOPT(creator);
    if (!task->task_port) return nullptr;
    if (port_out) *port_out = task->task_port;

    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    // A size below the system's minimum would be refused and leave the default, so it is raised.
    if (stack) pthread_attr_setstacksize(&attr, stack < (size_t)PTHREAD_STACK_MIN ? (size_t)PTHREAD_STACK_MIN : stack);
    pthread_t thread;
    ProcStart* start = new ProcStart{task, entry};
    // Counted before the thread exists, since a short process may count itself out before
    // pthread_create returns.
    LAYER_PROCESSES++;
    int rc = pthread_create(&thread, &attr, process_main, start);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        LAYER_PROCESSES--;
        delete start;
        EXEC_TASK_ADOPT(task);  // its signal bit goes back to the task that took it
        DeleteMsgPort(task->task_port);
        EXEC_TASK_ADOPT(creator);
        if (port_out) *port_out = nullptr;
        return nullptr;
    }
    return task;
}

void Delay(uint32_t ticks) { usleep((useconds_t)ticks * (1000000 / TICKS_PER_SECOND)); }

TDateStamp* DateStamp(TDateStamp* ds) {
    int64_t s;
    int32_t us;
    DOS_CLOCK(&s, &us);
    // With s = 90061 and us = 500000 this gives day 1, minute 61 and tick 1 * 50 + 25 = 75.
    ds->days = (int32_t)(s / 86400);
    int64_t in_day = s % 86400;
    ds->minute = (int32_t)(in_day / 60);
    ds->tick = (int32_t)((in_day % 60) * TICKS_PER_SECOND + us / (1000000 / TICKS_PER_SECOND));
    return ds;
}

BPTR Open(const char* name, int32_t mode) {
    const char* how = mode == MODE_OLDFILE ? "rb" : mode == MODE_NEWFILE ? "wb" : nullptr;
    if (!name || !how) return 0;
    FILE* f = fopen(name, how);
    return (BPTR)f;
}

int32_t Close(BPTR fh) {
    if (!fh) return 0;
    return fclose((FILE*)fh) == 0 ? 1 : 0;
}

int32_t Read(BPTR fh, void* buffer, int32_t length) {
    if (!fh || length < 0) return -1;
    size_t n = fread(buffer, 1, (size_t)length, (FILE*)fh);
    // An error after some bytes still returns those bytes; the next read that gets none reports
    // -1.
    if (n == 0 && ferror((FILE*)fh)) return -1;
    return (int32_t)n;
}

// The old position is what gives a file's size: after a seek to the end of a 1000-byte file, the
// next seek returns 1000. An unknown mode counts from the current position.
int32_t Seek(BPTR fh, int32_t position, int32_t mode) {
    if (!fh) return -1;
    FILE* f = (FILE*)fh;
    long old = ftell(f);
    int whence = mode == OFFSET_BEGINNING ? SEEK_SET : mode == OFFSET_END ? SEEK_END : SEEK_CUR;
    if (old < 0 || fseek(f, position, whence) != 0) return -1;
    return (int32_t)old;
}

/*
 * Keeps a millisecond clock on one shared timer.device request, with the date stamp as its
 * fallback. TIMER_UNIT_INIT opens the request, TIMER_MS reads the time through it, and
 * TIMER_UNIT_FINAL closes it and clears the pointer, after which readings come from the date
 * stamp. A request needs its reply port first, so opening builds port, request and device in that
 * order, and closing or a failed step undoes them in reverse.
 */
#include "morphos/timer.h"

#include <cstdio>

#include "morphos_sys/dos.h"

TTimeRequest* TIMER_REQ = nullptr;

void LIST_INIT(TList* list) {
    // An empty list points into itself: head at the tail field, whose null ends a walk, and
    // tailpred at the head field.
    list->head = (TNode*)&list->tail;
    list->tail = nullptr;
    list->tailpred = (TNode*)list;
}

TIORequest* IO_CREATE(TMsgPort* port, uint32_t size) {
    if (!port) return nullptr;
    TIORequest* req = (TIORequest*)AllocMem(size, MEMF_PUBLIC | MEMF_CLEAR);
    if (!req) return nullptr;
    req->msg.node.type = NT_REPLYMSG;
    req->msg.length = (uint16_t)size;
    req->msg.replyport = port;
    return req;
}

void IO_DELETE(TIORequest* request) {
    if (!request) return;
    request->msg.node.type = NT_DEAD;
    request->msg.replyport = (TMsgPort*)-1;
    request->device = (TDevice*)-1;
    FreeMem(request, request->msg.length);
}

TMsgPort* PORT_CREATE(const char* name, int8_t pri) {
    int8_t bit = AllocSignal(-1);
    if (bit == -1) return nullptr;
    TMsgPort* port = (TMsgPort*)AllocMem(sizeof(TMsgPort), MEMF_PUBLIC | MEMF_CLEAR);
    if (!port) {
        FreeSignal(bit);
        return nullptr;
    }
    port->node.name = (char*)name;
    port->node.pri = pri;
    port->node.type = NT_MSGPORT;
    port->flags = PA_SIGNAL;
    port->sigbit = bit;
    port->sigtask = FindTask(nullptr);
    // AddPort sets up the message list of a named port; a private port has to get its list here.
    if (name)
        AddPort(port);
    else
        LIST_INIT(&port->msglist);
    return port;
}

void PORT_DELETE(TMsgPort* port) {
    if (!port) return;
    if (port->node.name) RemPort(port);
    port->node.type = NT_DEAD;
    port->msglist.head = (TNode*)-1;
    // The bit goes back to the calling task, so the task that created the port has to delete it.
    FreeSignal(port->sigbit);
    FreeMem(port, sizeof(TMsgPort));
}

TTimeRequest* TIMER_OPEN(uint32_t unit) {
    TMsgPort* port = PORT_CREATE(nullptr, 0);
    if (!port) return nullptr;
    TIORequest* req = IO_CREATE(port, sizeof(TTimeRequest));
    if (!req) {
        PORT_DELETE(port);
        return nullptr;
    }
    if (OpenDevice("timer.device", unit, req, 0) != 0) {
        IO_DELETE(req);
        PORT_DELETE(port);
        return nullptr;
    }
    return (TTimeRequest*)req;
}

void TIMER_CLOSE(TTimeRequest* request) {
    if (!request) return;
    TMsgPort* port = request->io.msg.replyport;  // IO_DELETE overwrites it
    CloseDevice(&request->io);
    IO_DELETE(&request->io);
    PORT_DELETE(port);
}

int32_t TIMER_GET_SYS_TIME(TTimeVal& tv) {
    if (!TIMER_REQ) return -1;
    TIMER_REQ->io.command = TR_GETSYSTIME;
    DoIO(&TIMER_REQ->io);
    tv = TIMER_REQ->time;
    return 0;
}

// Without a time request the show still needs a clock that runs: dos.library's
// date stamp, in whole ticks of 1/50 s, taken modulo 2^32 like the timer's.
static uint32_t DATE_STAMP_MS() {
    TDateStamp now;
    DateStamp(&now);
    // Day 0, minute 1 and tick 75 give 60000 + 75 * 20 = 61500.
    return (uint32_t)now.days * 86400000u + (uint32_t)now.minute * 60000u +
           (uint32_t)now.tick * (1000u / TICKS_PER_SECOND);
}

uint32_t TIMER_MS() {
    TTimeVal tv;
    if (TIMER_GET_SYS_TIME(tv) != 0) return DATE_STAMP_MS();
    // The sum wraps about every 49.7 days, so an interval is the unsigned difference of two
    // readings.
    return tv.secs * 1000u + tv.micro / 1000u;
}

void TIMER_UNIT_INIT() {
    TIMER_REQ = TIMER_OPEN(0);
    if (!TIMER_REQ) {
        puts("timer initialization error");
        fflush(stdout);
    }
}

void TIMER_UNIT_FINAL() {
    TIMER_CLOSE(TIMER_REQ);
    TIMER_REQ = nullptr;
}

/*
 * Answers a time request within the beginio call itself, so nothing is left pending: the clock is
 * read through a replaceable pointer and its result written into the request.
 */
#include "morphos_sys/timer_device.h"

#include <sys/time.h>

// 2922 days are the years 1970 to 1977, with leap days in 1972 and 1976.
static void system_clock(uint32_t* secs, uint32_t* micro) {
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    *secs = (uint32_t)((int64_t)tv.tv_sec - 2922LL * 86400);  // the platform counts from 1978
    *micro = (uint32_t)tv.tv_usec;
}
void (*TIMER_DEVICE_CLOCK)(uint32_t* secs, uint32_t* micro) = system_clock;
int32_t TIMER_DEVICE_READS = 0;

static int8_t timer_open(TIORequest* req, uint32_t unit, uint32_t) {
    if (unit >= TIMER_UNITS) return IOERR_OPENFAIL;
    // Stored plus one, so that unit 0 is not a null pointer.
    req->unit = (void*)(uintptr_t)(unit + 1);
    return 0;
}

static void timer_close(TIORequest*) {}

static void timer_beginio(TIORequest* req) {
    // The length test keeps the time from being written past a shorter request.
    if (req->command == TR_GETSYSTIME && req->msg.length >= sizeof(TTimeRequest)) {
        TTimeRequest* tr = (TTimeRequest*)req;
        TIMER_DEVICE_READS++;
        TIMER_DEVICE_CLOCK(&tr->time.secs, &tr->time.micro);
        req->error = 0;
    } else {
        req->error = IOERR_NOCMD;
    }
    if (!(req->flags & IOF_QUICK)) ReplyMsg(&req->msg);
}

static void timer_abortio(TIORequest*) {}  // every request completes at once

static TDevice timer_device = {
    {{nullptr, nullptr, NT_DEVICE, 0, (char*)"timer.device"}, 50, 0, nullptr, nullptr},
    timer_open,
    timer_close,
    timer_beginio,
    timer_abortio,
};

TLibrary* TIMER_DEVICE_BASE() { return &timer_device.lib; }

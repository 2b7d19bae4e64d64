// timer.device: the system time on request.
#pragma once
#include <cstdint>

#include "morphos_sys/exec.h"

enum : uint16_t { TR_GETSYSTIME = 10 };
enum : uint32_t { UNIT_MICROHZ = 0, TIMER_UNITS = 5 };

#pragma pack(push, 1)
struct TTimeVal {
    uint32_t secs;
    uint32_t micro;
};
struct TTimeRequest {
    TIORequest io;
    TTimeVal time;
};
#pragma pack(pop)
static_assert(sizeof(TTimeVal) == 8, "time value");
static_assert(sizeof(TTimeRequest) == EXEC_SIZE(40, 6), "time request");

TLibrary* TIMER_DEVICE_BASE();

// The system clock the device reads: seconds and microseconds since 1978 (the
// host's wall clock). Tests may replace it; TIMER_DEVICE_READS counts its uses.
extern void (*TIMER_DEVICE_CLOCK)(uint32_t* secs, uint32_t* micro);
extern int32_t TIMER_DEVICE_READS;

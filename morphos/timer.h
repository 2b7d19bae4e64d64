// The MorphOS program's show clock: milliseconds from timer.device, with the
// small exec routines that build and tear down its port and request.
#pragma once
#include <cstdint>

#include "morphos_sys/exec.h"
#include "morphos_sys/timer_device.h"

extern TTimeRequest* TIMER_REQ;  // unit 0, or nil when it did not open

void LIST_INIT(TList* list);
TIORequest* IO_CREATE(TMsgPort* port, uint32_t size);
void IO_DELETE(TIORequest* request);
TMsgPort* PORT_CREATE(const char* name, int8_t pri);
void PORT_DELETE(TMsgPort* port);
TTimeRequest* TIMER_OPEN(uint32_t unit);
void TIMER_CLOSE(TTimeRequest* request);
int32_t TIMER_GET_SYS_TIME(TTimeVal& tv);  // 0, or -1 without a request
// seconds * 1000 + microseconds div 1000, modulo 2^32. Without a request: the
// date stamp's milliseconds (days, minutes and ticks), modulo 2^32, in steps of 20.
uint32_t TIMER_MS();
void TIMER_UNIT_INIT();  // "timer initialization error" when the request does not open
void TIMER_UNIT_FINAL();

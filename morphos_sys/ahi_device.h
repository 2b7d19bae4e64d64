// ahi.device: sample writes played in the order they were sent, each right
// after the one before. Here the samples go to the OSS device; where none opens
// they are dropped at the pace they would have played, so timing stays real.
#pragma once
#include <cstdint>

#include "morphos_sys/exec.h"

enum : uint32_t { AHIST_S16S = 3 };  // 16-bit signed stereo, the platform's byte order (big-endian)
enum : uint16_t { AHI_DEVICE_VERSION = 6 };
enum : int8_t { AHIE_BADSAMPLETYPE = -5 };

#pragma pack(push, 1)
struct tAHIRequest {
    TIOStdReq std;
    uint16_t version;  // lowest device version the opener accepts
    uint16_t pad;
    uint32_t private_words[2];
    uint32_t type;
    uint32_t frequency;
    int32_t volume;    // 16.16 fixed point
    int32_t position;  // 16.16 fixed point, 0.5 the centre
    tAHIRequest* link;  // the request this one follows, or nil
};
#pragma pack(pop)
static_assert(sizeof(tAHIRequest) == EXEC_SIZE(80, 8), "AHI request");

TLibrary* AHI_DEVICE_BASE();

// The OSS device the unit opens ("/dev/dsp").
extern const char* AHI_DEVICE_PATH;
// Test hook: sees every write's samples as they were sent, before they play.
extern void (*AHI_DEVICE_SINK)(const uint8_t* data, uint32_t length);
// Test hook: when not 0, every write comes back with this error.
extern int8_t AHI_DEVICE_WRITE_ERROR;
// True while the open unit plays into the OSS device, false while it drops the samples.
bool AHI_DEVICE_AUDIBLE();

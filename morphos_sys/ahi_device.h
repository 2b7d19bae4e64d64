// ahi.device: sample writes. A write linked to one still queued or playing plays
// right after it, without a gap; any other write starts at once, mixed with what
// plays (up to AHI_DEVICE_CHANNELS sounds; more wait for a free channel). Each
// write's frequency, volume and stereo position are honoured. Here the mix goes
// to the OSS device at 44100 Hz; where none opens it is dropped at the pace it
// would have played, so timing stays real.
// A write fails unplayed: IOERR_NOCMD for another command, AHIE_BADSAMPLETYPE
// for a sample type other than AHIST_S16S, IOERR_BADLENGTH for a length that is
// not whole frames, IOERR_BADADDRESS for an offset other than 0, AHIE_UNKNOWN for
// a frequency of 0 or a volume or position outside 0 to 1.0. A write without data,
// or one sent again while it is still queued or playing, ends the program.
#pragma once
#include <cstdint>

#include "morphos_sys/exec.h"

enum : uint32_t { AHIST_S16S = 3 };  // 16-bit signed stereo, the platform's byte order (big-endian)
enum : uint16_t { AHI_DEVICE_VERSION = 6 };
enum : int8_t { AHIE_BADSAMPLETYPE = 3, AHIE_UNKNOWN = 5 };
enum : uint32_t { AHI_DEVICE_CHANNELS = 4 };
constexpr uint32_t AHI_DEVICE_RATE = 44100;  // of the mix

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
// Test hook: sees the mix as it goes out, FRAMES stereo frames of host-order words.
extern void (*AHI_DEVICE_OUTPUT)(const int16_t* frames, uint32_t count);
// Test hook: when not 0, every write comes back with this error.
extern int8_t AHI_DEVICE_WRITE_ERROR;
// True while the open unit plays into the OSS device, false while it drops the samples.
bool AHI_DEVICE_AUDIBLE();

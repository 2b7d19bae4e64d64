// The MorphOS program's music: an audio process that decodes the Ogg Vorbis file
// with vorbisfile.library and plays it through ahi.device with two buffers and
// two linked write requests; the main task talks to it by exec messages. Also
// the hidden mouse pointer over the show's window.
#pragma once
#include <atomic>
#include <cstdint>

#include "MISC/rtl.h"
#include "morphos_sys/ahi_device.h"
#include "morphos_sys/dos.h"
#include "morphos_sys/exec.h"
#include "morphos_sys/intuition.h"
#include "morphos_sys/vorbisfile.h"

#pragma pack(push, 1)
struct tMyMsg {
    TMessage Msg;
    uint32_t Value;  // the command code
};
#pragma pack(pop)
static_assert(sizeof(tMyMsg) == EXEC_SIZE(24, 4), "command message");

enum : uint32_t { AUDIO_CMD_START = 1, AUDIO_CMD_STOP = 255 };
enum : uint32_t { AUDIO_BUFFER_BYTES = 16384 };

extern tMyMsg START_MSG, CMD_MSG;
extern TMsgPort* START_REPLY_PORT;
extern TMsgPort* CMD_REPLY_PORT;
extern TMsgPort* AUDIO_TASK_PORT;
extern TTask* AUDIO_PROCESS;
extern std::atomic<uint8_t> AUDIO_ALIVE;  // written by the process, read by AUDIO_STOP
extern uint8_t STOP_REQUESTED;
extern const char* MUSIC_PATH;
extern uint8_t* BUF_CUR;
extern uint8_t* BUF_NEXT;
extern uint32_t BUF_LEN;
extern uint32_t FILL_POS;  // bytes the last fill decoded
extern uint8_t MORE_DATA;
extern TOggVorbis_File VORBIS_FILE;
extern BPTR MUSIC_FH;
extern int32_t CUR_SECTION;
extern TMsgPort* AHI_PORT;
extern tAHIRequest* AHI_REQ_A;
extern tAHIRequest* AHI_REQ_B;
extern tAHIRequest* AHI_REQ_CUR;
extern tAHIRequest* AHI_REQ_NEXT;
extern tAHIRequest* AHI_REQ_PREV;
extern int8_t AHI_OPEN_ERROR;
extern void* BLANK_POINTER;
extern TVorbisfileBase* VORBISFILE_BASE;
extern TLibrary* INTUITION_BASE;

// Starts the audio process on the zero-terminated file name; returns once the
// process has answered the start command (or has ended). No result: failures
// write their own line and leave the show silent.
void AUDIO_START(const char* path);
// Stops the process, waits for its end and releases the player's resources.
void AUDIO_STOP();
void AUDIO_SEND(uint32_t code);
void AUDIO_SHUTDOWN(const s255& message);  // the message, when not empty, as a line
void AUDIO_TASK();   // the process's body
bool AUDIO_FILL();   // true when a whole buffer was decoded
void HIDE_POINTER(TWindow* window);
void AUDIO_UNIT_INIT();
void AUDIO_UNIT_FINAL();
bool VORBISFILE_OPEN();
void VORBISFILE_CLOSE();

/*
 * Plays the music in a process of its own, steered by messages from the main task. AUDIO_START
 * creates the reply ports, launches AUDIO_TASK and sends the start command; the process opens
 * library, file and device, answers, and stays in playback, filling one buffer while the device
 * plays the other. AUDIO_STOP sends the stop command and waits for START_MSG to come back, which
 * marks the end of the process. Only then does AUDIO_SHUTDOWN release the ports, requests and
 * device, since both sides share these globals without a lock.
 */
#include "morphos/audio.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

tMyMsg START_MSG, CMD_MSG;
TMsgPort* START_REPLY_PORT = nullptr;
TMsgPort* CMD_REPLY_PORT = nullptr;
TMsgPort* AUDIO_TASK_PORT = nullptr;
TTask* AUDIO_PROCESS = nullptr;
std::atomic<uint8_t> AUDIO_ALIVE{0};
uint8_t STOP_REQUESTED = 0;
const char* MUSIC_PATH = nullptr;
// Each buffer holds 4096 frames of 16-bit stereo, about 93 ms at 44100 Hz.
static uint8_t SAMPLE_BUFFERS[2][AUDIO_BUFFER_BYTES];
uint8_t* BUF_CUR = nullptr;
uint8_t* BUF_NEXT = nullptr;
uint32_t BUF_LEN = 0;
uint32_t FILL_POS = 0;
uint8_t MORE_DATA = 0;
TOggVorbis_File VORBIS_FILE;
BPTR MUSIC_FH = 0;
int32_t CUR_SECTION = 0;
TMsgPort* AHI_PORT = nullptr;
tAHIRequest* AHI_REQ_A = nullptr;
tAHIRequest* AHI_REQ_B = nullptr;
tAHIRequest* AHI_REQ_CUR = nullptr;
tAHIRequest* AHI_REQ_NEXT = nullptr;
tAHIRequest* AHI_REQ_PREV = nullptr;
// 0 means the device is open; AUDIO_SHUTDOWN closes it only then and sets -1 again.
int8_t AHI_OPEN_ERROR = -1;
void* BLANK_POINTER = nullptr;
TVorbisfileBase* VORBISFILE_BASE = nullptr;
TLibrary* INTUITION_BASE = nullptr;

static void (*saved_exit_proc)() = nullptr;
static bool start_msg_back = false;  // START_MSG has come home: the process has ended

static void prepare(tMyMsg& msg, TMsgPort* reply, uint32_t value) {
    // Also clears the NT_REPLYMSG left by an earlier run, which send_to_running would read as an
    // ended process.
    msg.Msg.node.type = NT_MESSAGE;
    msg.Msg.length = sizeof(tMyMsg);
    msg.Msg.replyport = reply;
    msg.Value = value;
}

// There is a single CMD_MSG, so the answer to one command must be collected before the next is
// sent; otherwise a message still in a port's list would be overwritten.
void AUDIO_SEND(uint32_t code) {
    prepare(CMD_MSG, CMD_REPLY_PORT, code);
    PutMsg(AUDIO_TASK_PORT, &CMD_MSG.Msg);
}

// Sends a command only to a process that has not ended; the check and the send
// are one step, so the process cannot end between them.
static bool send_to_running(uint32_t code) {
    Forbid();
    // A reply sets the node type to NT_REPLYMSG, so the type shows that the process has ended
    // without taking START_MSG from its port.
    const bool running = START_MSG.Msg.node.type != NT_REPLYMSG && AUDIO_TASK_PORT;
    if (running) AUDIO_SEND(code);
    Permit();
    return running;
}

static bool take_start_msg() {
    // The message can be fetched only once, and await_answer may be the one to fetch it. The flag
    // remembers that, or AUDIO_STOP would wait for it forever.
    if (!start_msg_back && START_REPLY_PORT && GetMsg(START_REPLY_PORT)) start_msg_back = true;
    return start_msg_back;
}

// The answer to the command just sent, or the process's end, whichever comes
// first: a process that ended with the command unread never answers it.
static bool await_answer() {
    for (;;) {
        // The ports are looked at before each Wait, and again after it, because a signal says only
        // that something may have arrived.
        if (GetMsg(CMD_REPLY_PORT)) return true;
        if (take_start_msg()) return false;
        Wait((1u << CMD_REPLY_PORT->sigbit) | (1u << START_REPLY_PORT->sigbit));
    }
}

void AUDIO_START(const char* path) {
    // Only the pointer is kept, and the process opens the file through it, so the text must stay
    // in place until then.
    MUSIC_PATH = path;
    START_REPLY_PORT = CreateMsgPort();
    CMD_REPLY_PORT = CreateMsgPort();
    if (!START_REPLY_PORT || !CMD_REPLY_PORT) {
        AUDIO_SHUTDOWN(S("Can't create message ports."));
        return;
    }
    prepare(START_MSG, START_REPLY_PORT, 0);
    start_msg_back = false;
    const TTagItem tags[] = {
        {NP_CODETYPE, 1},
        {NP_ENTRY, (intptr_t)AUDIO_TASK},
        {NP_NAME, (intptr_t) "Tidewell Audio Subsystem"},
        {NP_STARTUPMSG, (intptr_t)&START_MSG},
        {NP_TASKMSGPORT, (intptr_t)&AUDIO_TASK_PORT},
        {NP_PPCSTACKSIZE, 262144},
        {TAG_DONE, 0},
    };
    AUDIO_PROCESS = CreateNewProc(tags);
    if (!AUDIO_PROCESS) {
        AUDIO_SHUTDOWN(S("Can't create subprocess!"));
        return;
    }
    Delay(1);
    // A process whose setup failed never reads this command; await_answer then returns on
    // START_MSG instead.
    if (send_to_running(AUDIO_CMD_START)) await_answer();
}

void AUDIO_STOP() {
    if (AUDIO_ALIVE.load() == 1 && START_REPLY_PORT && send_to_running(AUDIO_CMD_STOP)) await_answer();
    // The answer to the stop command comes before playback has ended, so the requests and the
    // decoder belong to the process until START_MSG is back. Clearing AUDIO_PROCESS lets a second
    // call skip the wait.
    if (AUDIO_PROCESS) {
        while (!take_start_msg()) WaitPort(START_REPLY_PORT);
        AUDIO_PROCESS = nullptr;
    }
    AUDIO_SHUTDOWN(S(""));
}

void AUDIO_SHUTDOWN(const s255& message) {
    // The device is closed through its request, so it goes before the request, and the reply port
    // goes after both. AHI_REQ_B is a plain malloc block and is freed as one.
    if (AHI_OPEN_ERROR == 0) CloseDevice(&AHI_REQ_A->std.io);
    AHI_OPEN_ERROR = -1;
    DeleteIORequest(AHI_REQ_A ? &AHI_REQ_A->std.io : nullptr);
    AHI_REQ_A = nullptr;
    free(AHI_REQ_B);
    AHI_REQ_B = nullptr;
    AHI_REQ_CUR = AHI_REQ_NEXT = AHI_REQ_PREV = nullptr;
    DeleteMsgPort(AHI_PORT);
    AHI_PORT = nullptr;
    if (VORBISFILE_BASE) VORBISFILE_BASE->ov_clear(&VORBIS_FILE);
    if (START_REPLY_PORT) DeleteMsgPort(START_REPLY_PORT);
    START_REPLY_PORT = nullptr;
    if (CMD_REPLY_PORT) DeleteMsgPort(CMD_REPLY_PORT);
    CMD_REPLY_PORT = nullptr;
    if (message.len > 0) {
        fwrite(message.ch, 1, message.len, stdout);
        fputc('\n', stdout);
        fflush(stdout);
    }
}

bool AUDIO_FILL() {
    int32_t pos = 0, n = 1;
    // ov_read may deliver less than asked, so reads are repeated until the buffer is full or a
    // read gives 0 or an error.
    while (pos < (int32_t)AUDIO_BUFFER_BYTES && n > 0) {
        n = VORBISFILE_BASE->ov_read(&VORBIS_FILE, (char*)BUF_CUR + pos, (int32_t)AUDIO_BUFFER_BYTES - pos, 0, 2,
                                     1, &CUR_SECTION);
        if (n > 0) pos += n;  // an error ends the fill without taking bytes back
    }
    FILL_POS = (uint32_t)pos;
    if (pos < (int32_t)AUDIO_BUFFER_BYTES) return false;
    // The decoder was asked for little-endian samples and the device takes big-endian ones: bytes
    // 34 12 become 12 34. A short fill returns above this loop, so short_buffer swaps its own part
    // and no sample is swapped twice.
    for (uint32_t i = 0; i < AUDIO_BUFFER_BYTES; i += 2) {
        uint8_t lo = BUF_CUR[i];
        BUF_CUR[i] = BUF_CUR[i + 1];
        BUF_CUR[i + 1] = lo;
    }
    BUF_LEN = AUDIO_BUFFER_BYTES;
    return true;
}

// After a short fill: what was decoded, in the device's byte order, then silence
// to the end of the buffer; from the end of the stream on, silence only. The
// loop keeps its pace and still takes commands.
static uint32_t short_buffer() {
    // Rounds down to whole samples: 5001 bytes give 5000, and the odd byte is overwritten with
    // silence.
    const uint32_t whole = FILL_POS & ~1u;
    for (uint32_t i = 0; i < whole; i += 2) {
        uint8_t lo = BUF_CUR[i];
        BUF_CUR[i] = BUF_CUR[i + 1];
        BUF_CUR[i + 1] = lo;
    }
    memset(BUF_CUR + whole, 0, AUDIO_BUFFER_BYTES - whole);
    return AUDIO_BUFFER_BYTES;
}

static void send_current(uint32_t length) {
    tAHIRequest* r = AHI_REQ_CUR;
    r->std.io.msg.node.pri = 127;
    r->std.io.command = CMD_WRITE;
    r->std.data = BUF_CUR;
    r->std.length = length;
    r->std.offset = 0;
    r->type = AHIST_S16S;
    r->frequency = 44100;
    r->volume = 0x10000;
    r->position = 0x8000;
    // The link makes the device start this request when the previous one ends, without a gap. It
    // is null for the first request.
    r->link = AHI_REQ_PREV;
    SendIO(&r->std.io);
}

// Alternates two requests and two buffers. Cycle 1 sends A and does not wait; cycle 2 sends B
// linked to A and waits for A; cycle 3 refills A's buffer, sends A linked to B and waits for B. A
// buffer is thus refilled only after its request has finished.
static void playback(TMsgPort* task_port) {
    STOP_REQUESTED = 0;
    AHI_REQ_PREV = nullptr;
    do {
        MORE_DATA = AUDIO_FILL();
        send_current(MORE_DATA ? BUF_LEN : short_buffer());
        // The first cycle never waits, whatever its fill gave: waiting there for
        // the only request queued would leave one buffer at the device from then on.
        if (AHI_REQ_PREV != nullptr) {
            // At most one command is taken per cycle. It is answered at once, while the stop
            // itself takes effect at the end of the cycle.
            if (tMyMsg* cmd = (tMyMsg*)GetMsg(task_port)) {
                if (cmd->Value == AUDIO_CMD_STOP) STOP_REQUESTED = 1;
                ReplyMsg(&cmd->Msg);
            }
            Wait((1u << AHI_PORT->sigbit) | SIGBREAKF_CTRL_C);
            // The signal can also come from Ctrl-C, so WaitIO makes sure that this very request is
            // done and takes its reply off the port. A device error ends playback.
            if (AHI_REQ_PREV && WaitIO(&AHI_REQ_PREV->std.io) != 0) STOP_REQUESTED = 1;
        }
        AHI_REQ_PREV = AHI_REQ_CUR;
        uint8_t* b = BUF_CUR;
        BUF_CUR = BUF_NEXT;
        BUF_NEXT = b;
        tAHIRequest* r = AHI_REQ_CUR;
        AHI_REQ_CUR = AHI_REQ_NEXT;
        AHI_REQ_NEXT = r;
    } while (STOP_REQUESTED == 0);

    AbortIO(&AHI_REQ_CUR->std.io);
    WaitIO(&AHI_REQ_CUR->std.io);
    if (AHI_REQ_PREV) {
        // After the last exchange AHI_REQ_NEXT is the request sent most recently. It is ended here
        // so that the device no longer uses it or its buffer when AUDIO_SHUTDOWN frees the
        // requests.
        AbortIO(&AHI_REQ_NEXT->std.io);
        WaitIO(&AHI_REQ_NEXT->std.io);
    }
}

// Runs each setup step only if the ones before it succeeded; a failure falls through to the end,
// where the returning process gives START_MSG back. What was opened by then is left to
// AUDIO_SHUTDOWN and the exit procedure.
void AUDIO_TASK() {
    AUDIO_ALIVE = 1;
    TTask* self = FindTask(nullptr);
    TMsgPort* task_port = nullptr;
    TMessage* startup = nullptr;  // handed back by the system at the end
    NewGetTaskAttrsA(self, &task_port, sizeof task_port, TASKINFOTYPE_TASKMSGPORT, nullptr);
    NewGetTaskAttrsA(self, &startup, sizeof startup, TASKINFOTYPE_STARTUPMSG, nullptr);
    BUF_CUR = SAMPLE_BUFFERS[0];
    BUF_NEXT = SAMPLE_BUFFERS[1];
    // Above the usual priority 0, so that decoding gets the processor before ordinary tasks.
    SetTaskPri(self, 10);

    bool ready = VORBISFILE_OPEN();
    if (ready) {
        MUSIC_FH = Open(MUSIC_PATH, MODE_OLDFILE);
        ready = MUSIC_FH != 0;
    }
    if (ready) ready = VORBISFILE_BASE->ov_open(MUSIC_FH, &VORBIS_FILE, nullptr, 0) >= 0;
    if (ready) {
        AHI_PORT = CreateMsgPort();
        AHI_REQ_A = (tAHIRequest*)CreateIORequest(AHI_PORT, sizeof(tAHIRequest));
        if (AHI_REQ_A) {
            AHI_REQ_A->version = 4;
            AHI_OPEN_ERROR = OpenDevice("ahi.device", 0, &AHI_REQ_A->std.io, 0);
        }
        ready = AHI_OPEN_ERROR == 0;
    }
    if (ready) {
        AHI_REQ_B = (tAHIRequest*)malloc(sizeof(tAHIRequest));
        ready = AHI_REQ_B != nullptr;
    }
    if (ready) {
        // Copied after OpenDevice, so the second request carries the same open device, unit and
        // reply port.
        CopyMem(AHI_REQ_A, AHI_REQ_B, sizeof(tAHIRequest));
        AHI_REQ_CUR = AHI_REQ_A;
        AHI_REQ_NEXT = AHI_REQ_B;
        WaitPort(task_port);
        // Answering only now tells AUDIO_START that the whole setup has succeeded.
        ReplyMsg(GetMsg(task_port));  // the start command
        playback(task_port);
    }
    AUDIO_ALIVE = 0;
}

bool VORBISFILE_OPEN() {
    VORBISFILE_BASE = nullptr;
    VORBISFILE_BASE = (TVorbisfileBase*)OpenLibrary("vorbisfile.library", 3);
    if (!VORBISFILE_BASE) return false;
    // Puts VORBISFILE_CLOSE at the head of the chain of exit procedures; the saved one is restored
    // when it runs.
    saved_exit_proc = RT_EXITPROC;
    RT_EXITPROC = VORBISFILE_CLOSE;
    return true;
}

void VORBISFILE_CLOSE() {
    RT_EXITPROC = saved_exit_proc;
    if (VORBISFILE_BASE) {
        CloseLibrary(&VORBISFILE_BASE->lib);
        VORBISFILE_BASE = nullptr;
    }
}

void HIDE_POINTER(TWindow* window) {
    // Without a window or the library the pointer simply stays visible.
    if (!window || !INTUITION_BASE) return;
    SetPointer(window, BLANK_POINTER, 0, 0, 0, 0);
}

void AUDIO_UNIT_INIT() {
    INTUITION_BASE = OpenLibrary("intuition.library", 50);
    BLANK_POINTER = malloc(256);
}

void AUDIO_UNIT_FINAL() {
    free(BLANK_POINTER);
    BLANK_POINTER = nullptr;
}

/*
 * Mixes sample writes on a thread of its own and sends the result out in fixed chunks. ahi_beginio
 * puts a write into a chain; the player takes the next stretch of each playing chain through
 * mix_chain, clamps the sum, passes it to output and then replies to the writes that ended.
 * Callers and player meet in the shared unit, whose lock is released while a chunk goes out and
 * while replies are sent. The first open starts the player; the last close stops it and returns
 * the unplayed writes as aborted.
 */
#include "morphos_sys/ahi_device.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/soundcard.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

const char* AHI_DEVICE_PATH = "/dev/dsp";
void (*AHI_DEVICE_SINK)(const uint8_t* data, uint32_t length) = nullptr;
void (*AHI_DEVICE_OUTPUT)(const int16_t* frames, uint32_t count) = nullptr;
int8_t AHI_DEVICE_WRITE_ERROR = 0;

namespace {

using Clock = std::chrono::steady_clock;
// A chunk lasts 1024 / 44100 s, about 23 ms. A new write is first heard, and a playing one stops,
// at these steps.
enum : uint32_t { FRAME_BYTES = 4, CHUNK_FRAMES = 1024 };

// One sound: a write and the writes linked behind it, each played right after
// the one before. POS is the place in the first one, in its own frames.
struct Chain {
    std::deque<tAHIRequest*> reqs;
    double pos = 0;
    // Refers to the first write alone, so it is cleared when that one leaves the chain.
    bool abort_front = false;
};

// m guards the chains, the open count and quit; cv wakes the player when a write arrives or the
// unit is to stop.
struct Unit {
    std::mutex m;
    std::condition_variable cv;
    std::vector<Chain> playing;  // mixed together, at most AHI_DEVICE_CHANNELS
    std::deque<Chain> waiting;   // for a free channel
    bool quit = false;
    int opens = 0;
    int fd = -1;
    std::thread player;
    Clock::time_point due;  // when the mix dropped so far would have finished
};

Unit& unit = *new Unit;  // never destroyed: the player may still run at exit

int open_dsp() {
    int fd = open(AHI_DEVICE_PATH, O_WRONLY);
    if (fd < 0) return -1;
    int format = AFMT_S16_LE, channels = 2, rate = (int)AHI_DEVICE_RATE;
    // The driver writes back the format and channel count it settled on, so both are compared; a
    // mismatch counts as no device.
    if (ioctl(fd, SNDCTL_DSP_SETFMT, &format) < 0 || format != AFMT_S16_LE ||
        ioctl(fd, SNDCTL_DSP_CHANNELS, &channels) < 0 || channels != 2 ||
        ioctl(fd, SNDCTL_DSP_SPEED, &rate) < 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// The chain that holds REQ, queued or playing, or nil. Under the unit's lock.
Chain* chain_of(const tAHIRequest* req) {
    for (Chain& c : unit.playing)
        for (tAHIRequest* r : c.reqs)
            if (r == req) return &c;
    for (Chain& c : unit.waiting)
        for (tAHIRequest* r : c.reqs)
            if (r == req) return &c;
    return nullptr;
}

// The bytes FF 00 give 0xFF00, which is -256 as a signed word.
int16_t big_endian_word(const uint8_t* p) { return (int16_t)(uint16_t)((p[0] << 8) | p[1]); }

// Adds the chain's next frames to MIX, as far as its writes reach; writes that
// end (or were aborted) go to DONE. Under the unit's lock.
void mix_chain(Chain& c, int32_t* mix, std::vector<tAHIRequest*>& done) {
    // f runs on across writes, so a following write begins in the same chunk, at the very frame
    // where the last one ended.
    uint32_t f = 0;
    while (!c.reqs.empty()) {
        tAHIRequest* r = c.reqs.front();
        const uint32_t frames = r->std.length / FRAME_BYTES;
        const bool aborted = c.abort_front;
        if (aborted) {
            r->std.actual = (uint32_t)c.pos * FRAME_BYTES;
            r->std.io.error = IOERR_ABORTED;
        } else {
            // Volume, and the stereo position as a balance: 0.5 leaves both sides whole.
            const int64_t right = r->position >= 0x8000 ? 0x10000 : 2 * (int64_t)r->position;
            // Position 0x4000 gives right 0x8000 and left 0x10000: the right side at half volume,
            // the left at full.
            const int64_t left = r->position <= 0x8000 ? 0x10000 : 2 * (0x10000 - (int64_t)r->position);
            const int64_t gain_l = ((int64_t)r->volume * left) >> 16, gain_r = ((int64_t)r->volume * right) >> 16;
            // A write at 22050 Hz steps by 0.5, so each of its frames is used twice; nothing is
            // interpolated.
            const double step = (double)r->frequency / AHI_DEVICE_RATE;
            const uint8_t* data = (const uint8_t*)r->std.data;
            for (; f < CHUNK_FRAMES && (uint32_t)c.pos < frames; f++, c.pos += step) {
                const uint8_t* frame = data + (size_t)c.pos * FRAME_BYTES;
                mix[2 * f] += (int32_t)((big_endian_word(frame) * gain_l) >> 16);
                mix[2 * f + 1] += (int32_t)((big_endian_word(frame + 2) * gain_r) >> 16);
            }
            if ((uint32_t)c.pos < frames) return;  // goes on in the next chunk
            r->std.actual = r->std.length;
            r->std.io.error = AHI_DEVICE_WRITE_ERROR;
            c.pos -= frames;  // the next write starts where this one ended
        }
        done.push_back(r);
        c.reqs.pop_front();
        c.abort_front = false;
        // The place reached in an aborted write means nothing to its successor, which starts at
        // its first frame.
        if (aborted || c.reqs.empty()) c.pos = 0;
    }
}

// One chunk to the OSS device, or dropped at its pace. False when the device failed.
bool output(const int16_t* frames) {
    if (AHI_DEVICE_OUTPUT) AHI_DEVICE_OUTPUT(frames, CHUNK_FRAMES);
    if (unit.fd >= 0) {
        const uint8_t* p = (const uint8_t*)frames;
        size_t left = CHUNK_FRAMES * FRAME_BYTES;
        while (left > 0) {
            // The device may accept part of the chunk, so the rest is offered again.
            ssize_t w = write(unit.fd, p, left);
            if (w <= 0) return false;
            p += w;
            left -= (size_t)w;
        }
        return true;
    }
    const Clock::time_point now = Clock::now();
    // After an idle spell the deadline restarts from now, so the missed time is not made up in a
    // burst. Otherwise each deadline builds on the last, and late wake-ups do not add up.
    if (unit.due < now) unit.due = now;
    unit.due += std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>((double)CHUNK_FRAMES / AHI_DEVICE_RATE));
    std::this_thread::sleep_until(unit.due);
    return true;
}

void player_main() {
    std::unique_lock<std::mutex> g(unit.m);
    for (;;) {
        // Waiting chains need no test of their own: one is put there only when all channels are
        // taken, and freed channels are refilled below before the lock is released.
        unit.cv.wait(g, [] { return unit.quit || !unit.playing.empty(); });
        if (unit.quit) return;
        int32_t mix[2 * CHUNK_FRAMES] = {0};
        std::vector<tAHIRequest*> done;
        for (size_t i = 0; i < unit.playing.size();) {
            mix_chain(unit.playing[i], mix, done);
            // Erasing moves the next chain into slot i, so i advances only when the chain stays.
            if (unit.playing[i].reqs.empty())
                unit.playing.erase(unit.playing.begin() + (long)i);
            else
                i++;
        }
        while (unit.playing.size() < AHI_DEVICE_CHANNELS && !unit.waiting.empty()) {
            unit.playing.push_back(std::move(unit.waiting.front()));
            unit.waiting.pop_front();
        }
        // Playing a chunk takes real time; without the lock, callers can queue and abort writes
        // meanwhile.
        g.unlock();

        int16_t out[2 * CHUNK_FRAMES];
        for (uint32_t i = 0; i < 2 * CHUNK_FRAMES; i++)
            out[i] = (int16_t)(mix[i] > 32767 ? 32767 : mix[i] < -32768 ? -32768 : mix[i]);
        if (!output(out)) {
            close(unit.fd);
            unit.fd = -1;  // dropped at its pace from here on
        }
        // Answered once the chunk in which they ended has played.
        for (tAHIRequest* r : done) ReplyMsg(&r->std.io.msg);
        g.lock();
    }
}

int8_t ahi_open(TIORequest* io, uint32_t unit_no, uint32_t) {
    tAHIRequest* req = (tAHIRequest*)io;
    if (io->msg.length < sizeof(tAHIRequest) || req->version > AHI_DEVICE_VERSION || unit_no > 3)
        return IOERR_OPENFAIL;
    std::lock_guard<std::mutex> g(unit.m);
    // Units 0 to 3 share this one player. The lock held here keeps the new thread from looking at
    // the unit before the open is complete.
    if (unit.opens++ == 0) {
        unit.fd = open_dsp();
        unit.quit = false;
        unit.due = Clock::now();
        unit.player = std::thread(player_main);
    }
    io->unit = &unit;
    return 0;
}

void ahi_close(TIORequest*) {
    std::vector<tAHIRequest*> left;
    {
        std::lock_guard<std::mutex> g(unit.m);
        if (unit.opens == 0 || --unit.opens > 0) return;
        unit.quit = true;
    }
    unit.cv.notify_all();
    // The player needs the lock to see quit, so it is joined with the lock released, and before
    // its chains and its device are taken away.
    if (unit.player.joinable()) unit.player.join();
    {
        std::lock_guard<std::mutex> g(unit.m);
        for (Chain& c : unit.playing) left.insert(left.end(), c.reqs.begin(), c.reqs.end());
        for (Chain& c : unit.waiting) left.insert(left.end(), c.reqs.begin(), c.reqs.end());
        unit.playing.clear();
        unit.waiting.clear();
    }
    for (tAHIRequest* r : left) {
        r->std.io.error = IOERR_ABORTED;
        ReplyMsg(&r->std.io.msg);
    }
    if (unit.fd >= 0) close(unit.fd);
    unit.fd = -1;
}

int8_t write_error(const tAHIRequest* req) {
    if (req->std.io.command != CMD_WRITE) return IOERR_NOCMD;
    if (req->type != AHIST_S16S) return AHIE_BADSAMPLETYPE;
    if (req->std.length % FRAME_BYTES != 0) return IOERR_BADLENGTH;
    if (req->std.offset != 0) return IOERR_BADADDRESS;
    // These ranges keep both gains in mix_chain within 0 to 0x10000, and a frequency of 0 would
    // never move the position on.
    if (req->frequency == 0 || req->volume < 0 || req->volume > 0x10000 || req->position < 0 ||
        req->position > 0x10000)
        return AHIE_UNKNOWN;
    return 0;
}

void ahi_beginio(TIORequest* io) {
    tAHIRequest* req = (tAHIRequest*)io;
    io->flags &= (uint8_t)~IOF_QUICK;  // writes always complete later, with a reply
    if (int8_t err = write_error(req)) {
        io->error = err;
        ReplyMsg(&io->msg);
        return;
    }
    if (!req->std.data && req->std.length > 0) EXEC_MISUSE("ahi.device", "a write without data");
    if (AHI_DEVICE_SINK) AHI_DEVICE_SINK((const uint8_t*)req->std.data, req->std.length);
    {
        std::lock_guard<std::mutex> g(unit.m);
        if (chain_of(req)) EXEC_MISUSE("ahi.device", "a write sent again while it is still queued or playing");
        io->error = 0;
        // A linked write joins the end of the chain, behind whatever is already there. If the
        // write it names has ended, no chain holds that one and the new write starts a chain of
        // its own.
        if (Chain* after = req->link ? chain_of(req->link) : nullptr) {
            after->reqs.push_back(req);
        } else {
            Chain c;
            c.reqs.push_back(req);
            if (unit.playing.size() < AHI_DEVICE_CHANNELS)
                unit.playing.push_back(std::move(c));
            else
                unit.waiting.push_back(std::move(c));
        }
    }
    unit.cv.notify_all();
}

void ahi_abortio(TIORequest* io) {
    tAHIRequest* req = (tAHIRequest*)io;
    bool queued = false;
    {
        std::lock_guard<std::mutex> g(unit.m);
        Chain* c = chain_of(req);
        // A write in no chain has ended or was never queued, so it gets no second reply.
        if (!c) return;
        if (c->reqs.front() == req && c->pos > 0) {
            c->abort_front = true;  // playing: the player ends it at its next chunk
        } else {
            for (auto it = c->reqs.begin(); it != c->reqs.end(); ++it)
                if (*it == req) {
                    // A chain emptied here stays in its list; the player erases it when it next
                    // comes round to it.
                    c->reqs.erase(it);
                    break;
                }
            queued = true;
        }
    }
    // The player no longer sees this write, so its reply has to come from here.
    if (queued) {
        io->error = IOERR_ABORTED;
        req->std.actual = 0;
        ReplyMsg(&io->msg);
    }
}

// The type NT_DEVICE lets OpenDevice take this entry and makes OpenLibrary refuse it.
TDevice ahi_device = {
    {{nullptr, nullptr, NT_DEVICE, 0, (char*)"ahi.device"}, AHI_DEVICE_VERSION, 0, nullptr, nullptr},
    ahi_open,
    ahi_close,
    ahi_beginio,
    ahi_abortio,
};

}  // namespace

TLibrary* AHI_DEVICE_BASE() { return &ahi_device.lib; }

bool AHI_DEVICE_AUDIBLE() {
    std::lock_guard<std::mutex> g(unit.m);
    return unit.fd >= 0;
}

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

const char* AHI_DEVICE_PATH = "/dev/dsp";
void (*AHI_DEVICE_SINK)(const uint8_t* data, uint32_t length) = nullptr;
int8_t AHI_DEVICE_WRITE_ERROR = 0;

namespace {

using Clock = std::chrono::steady_clock;

struct Unit {
    std::mutex m;
    std::condition_variable cv;
    std::deque<tAHIRequest*> queue;
    tAHIRequest* playing = nullptr;
    bool abort_playing = false;
    bool quit = false;
    int opens = 0;
    int fd = -1;
    std::thread player;
    Clock::time_point due;  // when the samples dropped so far would have finished
};

Unit& unit = *new Unit;  // never destroyed: the player may still run at exit

int open_dsp() {
    int fd = open(AHI_DEVICE_PATH, O_WRONLY);
    if (fd < 0) return -1;
    int format = AFMT_S16_LE, channels = 2, rate = 44100;
    if (ioctl(fd, SNDCTL_DSP_SETFMT, &format) < 0 || format != AFMT_S16_LE ||
        ioctl(fd, SNDCTL_DSP_CHANNELS, &channels) < 0 || channels != 2 ||
        ioctl(fd, SNDCTL_DSP_SPEED, &rate) < 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Plays one chunk: big-endian samples to the host's order, volume applied.
// False when the OSS device failed (the unit then drops samples from here on).
bool play_chunk(const uint8_t* src, uint32_t len, int32_t volume, uint32_t frequency) {
    if (unit.fd >= 0) {
        int16_t out[2048];
        uint32_t n = len / 2;
        for (uint32_t i = 0; i < n; i++) {
            int32_t s = (int16_t)(uint16_t)((src[2 * i] << 8) | src[2 * i + 1]);
            if (volume != 0x10000) s = (int32_t)(((int64_t)s * volume) >> 16);
            out[i] = (int16_t)(s > 32767 ? 32767 : s < -32768 ? -32768 : s);
        }
        const uint8_t* p = (const uint8_t*)out;
        size_t left = n * 2;
        while (left > 0) {
            ssize_t w = write(unit.fd, p, left);
            if (w <= 0) return false;
            p += w;
            left -= (size_t)w;
        }
        return true;
    }
    const double seconds = (double)len / (4.0 * (frequency ? frequency : 44100));
    Clock::time_point now = Clock::now();
    if (unit.due < now) unit.due = now;
    unit.due += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    std::this_thread::sleep_until(unit.due);
    return true;
}

void player_main() {
    std::unique_lock<std::mutex> g(unit.m);
    for (;;) {
        unit.cv.wait(g, [] { return unit.quit || !unit.queue.empty(); });
        if (unit.quit) return;
        tAHIRequest* req = unit.queue.front();
        unit.queue.pop_front();
        unit.playing = req;
        unit.abort_playing = false;
        g.unlock();

        const uint8_t* data = (const uint8_t*)req->std.data;
        const uint32_t length = req->std.length & ~3u;
        uint32_t done = 0;
        bool aborted = false;
        while (done < length) {
            uint32_t n = length - done < 4096 ? length - done : 4096;
            if (!play_chunk(data + done, n, req->volume, req->frequency)) {
                close(unit.fd);
                unit.fd = -1;
                continue;  // the same chunk again, dropped at its pace
            }
            done += n;
            std::lock_guard<std::mutex> a(unit.m);
            if (unit.abort_playing || unit.quit) {
                aborted = true;
                break;
            }
        }
        req->std.actual = done;
        req->std.io.error = aborted ? (int8_t)IOERR_ABORTED : AHI_DEVICE_WRITE_ERROR;
        g.lock();
        unit.playing = nullptr;
        g.unlock();
        ReplyMsg(&req->std.io.msg);
        g.lock();
    }
}

int8_t ahi_open(TIORequest* io, uint32_t unit_no, uint32_t) {
    tAHIRequest* req = (tAHIRequest*)io;
    if (io->msg.length < sizeof(tAHIRequest) || req->version > AHI_DEVICE_VERSION || unit_no > 3)
        return IOERR_OPENFAIL;
    std::lock_guard<std::mutex> g(unit.m);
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
    std::deque<tAHIRequest*> left;
    {
        std::lock_guard<std::mutex> g(unit.m);
        if (unit.opens == 0 || --unit.opens > 0) return;
        unit.quit = true;
        left.swap(unit.queue);
    }
    unit.cv.notify_all();
    if (unit.player.joinable()) unit.player.join();
    for (tAHIRequest* r : left) {
        r->std.io.error = IOERR_ABORTED;
        ReplyMsg(&r->std.io.msg);
    }
    if (unit.fd >= 0) close(unit.fd);
    unit.fd = -1;
}

void ahi_beginio(TIORequest* io) {
    tAHIRequest* req = (tAHIRequest*)io;
    io->flags &= (uint8_t)~IOF_QUICK;  // writes always complete later, with a reply
    if (io->command != CMD_WRITE || req->type != AHIST_S16S) {
        io->error = io->command != CMD_WRITE ? (int8_t)IOERR_NOCMD : (int8_t)AHIE_BADSAMPLETYPE;
        ReplyMsg(&io->msg);
        return;
    }
    if (AHI_DEVICE_SINK) AHI_DEVICE_SINK((const uint8_t*)req->std.data, req->std.length);
    {
        std::lock_guard<std::mutex> g(unit.m);
        unit.queue.push_back(req);
    }
    unit.cv.notify_all();
}

void ahi_abortio(TIORequest* io) {
    tAHIRequest* req = (tAHIRequest*)io;
    bool queued = false;
    {
        std::lock_guard<std::mutex> g(unit.m);
        for (auto it = unit.queue.begin(); it != unit.queue.end(); ++it)
            if (*it == req) {
                unit.queue.erase(it);
                queued = true;
                break;
            }
        if (!queued && unit.playing == req) unit.abort_playing = true;
    }
    if (queued) {
        io->error = IOERR_ABORTED;
        ReplyMsg(&io->msg);
    }
}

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

// bass.dll's file side: the decoder's view of a source, Ogg Vorbis streams, WAV images.
#include "basslib/decoders.h"

#include <cstdlib>
#include <cstring>

// 64-bit file positions: the C run-time's own calls on Windows, POSIX's elsewhere.
static int file_seek(FILE* f, int64_t at, int whence) {
#ifdef _WIN32
    return _fseeki64(f, at, whence);
#else
    return fseeko(f, (off_t)at, whence);
#endif
}
static int64_t file_tell(FILE* f) {
#ifdef _WIN32
    return _ftelli64(f);
#else
    return (int64_t)ftello(f);
#endif
}

// The bytes of F from OFFSET on, cut to LENGTH when LENGTH is not 0; F is left at
// OFFSET. False when there are none or the file cannot be measured.
static bool file_range(FILE* f, uint32_t offset, uint32_t length, int64_t& len) {
    if (file_seek(f, 0, SEEK_END) != 0) return false;
    const int64_t size = file_tell(f);
    const int64_t avail = size - (int64_t)offset;
    if (size < 0 || avail <= 0) return false;
    len = length != 0 && (int64_t)length < avail ? (int64_t)length : avail;
    return file_seek(f, offset, SEEK_SET) == 0;
}

// ---- the decoder's view of a source ----

// SOURCE_MAX_GAP over the N bytes just read at AT: notes the pages that begin in
// them and returns where the Ogg data ends, or S->len while it goes on.
static int64_t ogg_data_end(Source* s, const uint8_t* bytes, int64_t n, int64_t at) {
    // A page that begins later than 4 bytes before the gap's end would not fit.
    auto page = [s](int64_t c) {
        if (c > s->page_at + SOURCE_MAX_GAP - 4) return false;
        s->page_at = c;
        return true;
    };
    // A pattern may begin in the last three bytes of the read before.
    const int64_t head = n < 3 ? n : 3, carried = at < 3 ? at : 3;
    uint8_t seam[6];
    memcpy(seam, s->tail + 3 - carried, (size_t)carried);
    memcpy(seam + carried, bytes, (size_t)head);
    uint8_t last[6];  // the three bytes before the next read, kept right-aligned
    memcpy(last, s->tail, 3);
    memcpy(last + 3, bytes + n - head, (size_t)head);
    memcpy(s->tail, last + head, 3);
    for (int64_t i = 0; i < carried && i + 4 <= carried + head; i++)
        if (memcmp(seam + i, "OggS", 4) == 0 && !page(at - carried + i))
            return s->page_at + SOURCE_MAX_GAP;
    const uint8_t* const stop = bytes + n;
    for (const uint8_t* p = bytes; (p = (const uint8_t*)memchr(p, 'O', (size_t)(stop - p)));
         p++) {
        if (p + 4 > stop) break;
        if (memcmp(p, "OggS", 4) == 0 && !page(at + (p - bytes)))
            return s->page_at + SOURCE_MAX_GAP;
    }
    return at + n >= s->page_at + SOURCE_MAX_GAP ? s->page_at + SOURCE_MAX_GAP : s->len;
}

size_t src_read(void* dst, size_t size, size_t n, void* user) {
    Source* s = (Source*)user;
    if (size == 0 || n == 0) return 0;
    const uint64_t room = (uint64_t)(s->len - s->pos);  // the position never passes the range
    const uint64_t items = (uint64_t)n < room / size ? (uint64_t)n : room / size;
    uint64_t bytes = items * size;
    if (bytes == 0) return 0;
    if (s->mem) memcpy(dst, s->mem + s->start + s->pos, (size_t)bytes);
    else bytes = (uint64_t)fread(dst, 1, (size_t)bytes, s->file);
    const int64_t end = ogg_data_end(s, (const uint8_t*)dst, (int64_t)bytes, s->pos);
    if (end < s->pos + (int64_t)bytes) {  // the range ends with the Ogg data
        bytes = end > s->pos ? (uint64_t)(end - s->pos) / size * size : 0;
        s->len = s->pos + (int64_t)bytes;
    }
    s->pos += (int64_t)bytes;
    return (size_t)(bytes / size);
}

void source_close(Source* s) {
    if (!s) return;
    if (s->file) fclose(s->file);
    free(s);
}

// ---- Ogg Vorbis streams ----

bool decoder_open(Decoder& d, bool mem, const void* file, uint32_t offset, uint32_t length) {
    memset(&d, 0, sizeof d);
    if (!file) return false;
    Source* src = (Source*)calloc(1, sizeof(Source));
    if (!src) return false;
    src->start = offset;
    bool ok;
    if (mem) {
        src->mem = (const uint8_t*)file;
        src->len = length;
        ok = true;
    } else {
        src->file = fopen((const char*)file, "rb");
        ok = src->file && file_range(src->file, offset, length, src->len);
    }
    if (!ok || src->len == 0 || src->len > SOURCE_MAX_RANGE) {
        source_close(src);
        return false;
    }
    OggVorbis_File* vf = (OggVorbis_File*)calloc(1, sizeof(OggVorbis_File));
    // No seek callback: vorbisfile then reads the range once, front to back, and does not
    // search it backwards from its end for the last page.
    ov_callbacks cb = {src_read, nullptr, nullptr, nullptr};
    if (!vf || ov_open_callbacks(src, vf, nullptr, 0, cb) != 0) {
        free(vf);
        source_close(src);
        return false;
    }
    vorbis_info* info = ov_info(vf, -1);
    int16_t* pcm = (int16_t*)malloc(DECODE_BYTES * 2);  // room for mono expanded to stereo
    if (!info || info->rate <= 0 || !pcm) {
        ov_clear(vf);
        free(vf);
        free(pcm);
        source_close(src);
        return false;
    }
    d.vf = vf;
    d.src = src;
    d.pcm = pcm;
    d.rate = (int32_t)info->rate;
    return true;
}

// The vorbisfile state goes before the source it reads from. Each pointer is nulled once released,
// which lets stream_finish and a later channel_release both call this.
void decoder_close(Decoder& d) {
    if (d.vf) {
        ov_clear(d.vf);  // closes nothing: the callbacks own no close
        free(d.vf);
        d.vf = nullptr;
    }
    source_close(d.src);
    d.src = nullptr;
    free(d.pcm);
    d.pcm = nullptr;
}

bool decoder_frame(Decoder& d, int32_t out[2]) {
    while (d.pcm_pos >= d.pcm_count) {
        if (!d.vf) return false;
        char raw[DECODE_BYTES];
        int section = 0;
        const int64_t got = ov_read(d.vf, raw, sizeof raw, 0, 2, 1, &section);
        if (got == OV_HOLE) continue;
        if (got <= 0) return false;
        vorbis_info* info = ov_info(d.vf, section);
        int ch = info && info->channels > 0 ? info->channels : 1;
        int32_t frames = (int32_t)(got / (2 * ch));
        const int16_t* in = (const int16_t*)raw;
        for (int32_t i = 0; i < frames; i++) {
            d.pcm[i * 2] = in[i * ch];
            d.pcm[i * 2 + 1] = in[i * ch + (ch > 1 ? 1 : 0)];
        }
        d.pcm_count = frames;
        d.pcm_pos = 0;
    }
    out[0] = d.pcm[d.pcm_pos * 2];
    out[1] = d.pcm[d.pcm_pos * 2 + 1];
    d.pcm_pos++;
    return true;
}

// ---- WAV images ----

static uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }
static uint16_t le16(const uint8_t* p) { return (uint16_t)(p[0] | p[1] << 8); }

bool wav_parse(const uint8_t* d, size_t n, WavImage& s) {
    if (n < 12 || memcmp(d, "RIFF", 4) != 0 || memcmp(d + 8, "WAVE", 4) != 0) return false;
    uint16_t tag = 0, channels = 0, bits = 0;
    uint32_t rate = 0;
    const uint8_t* data = nullptr;
    size_t data_len = 0;
    size_t at = 12;
    while (at + 8 <= n) {
        uint32_t len = le32(d + at + 4);
        const uint8_t* body = d + at + 8;
        size_t avail = n - (at + 8);
        if (memcmp(d + at, "fmt ", 4) == 0 && len >= 16 && avail >= 16) {
            tag = le16(body);
            channels = le16(body + 2);
            rate = le32(body + 4);
            bits = le16(body + 14);
        } else if (memcmp(d + at, "data", 4) == 0) {
            data = body;
            // A data chunk that claims more than the block holds is cut to what is there, so a
            // truncated file still loads.
            data_len = len < avail ? len : avail;
        }
        if (len > avail) break;
        // Chunks are padded to an even length: a LEN of 5 advances AT by 8 + 5 + 1 = 14.
        at += 8 + (size_t)len + (len & 1);
    }
    if (tag != 1 || (channels != 1 && channels != 2) || (bits != 8 && bits != 16) || rate == 0 ||
        !data)
        return false;
    size_t bytes_per_frame = (size_t)channels * (bits / 8);
    // A partial last frame is dropped: 10 bytes at 4 per frame give 2 frames.
    uint32_t count = (uint32_t)(data_len / bytes_per_frame);
    // The extra 4 bytes keep the request above zero for an empty data chunk, as malloc(0) may
    // return null and look like a failure.
    int16_t* frames = (int16_t*)malloc((size_t)count * 4 + 4);
    if (!frames) return false;
    for (uint32_t i = 0; i < count; i++) {
        const uint8_t* f = data + (size_t)i * bytes_per_frame;
        for (int k = 0; k < 2; k++) {
            int ch = channels == 2 ? k : 0;
            // 8-bit WAV is unsigned around 128: 128 becomes 0, 255 becomes 32512 and 0 becomes
            // -32768.
            frames[i * 2 + k] = bits == 16 ? (int16_t)le16(f + ch * 2)
                                           : (int16_t)(((int)f[ch] - 128) << 8);
        }
    }
    s.frames = frames;
    s.count = count;
    s.rate = rate;
    return true;
}

bool wav_load(bool mem, const void* file, uint32_t offset, uint32_t length, WavImage& s) {
    memset(&s, 0, sizeof s);
    if (!file) return false;
    if (mem) return length != 0 && wav_parse((const uint8_t*)file + offset, length, s);
    FILE* f = fopen((const char*)file, "rb");
    if (!f) return false;
    int64_t len = 0;
    uint8_t* bytes = nullptr;
    bool ok = file_range(f, offset, length, len) && (uint64_t)len <= SIZE_MAX &&
              (bytes = (uint8_t*)malloc((size_t)len)) && fread(bytes, 1, (size_t)len, f) == (size_t)len;
    fclose(f);
    ok = ok && wav_parse(bytes, (size_t)len, s);
    free(bytes);
    return ok;
}

// bass.dll's file side: Ogg Vorbis streams and PCM WAV images, from a file or a
// caller's block, decoded to 16-bit stereo frames. Nothing here needs Win32, so the
// same code builds for the host (the fuzz targets) as for the library.
#pragma once
#include <vorbis/vorbisfile.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

enum { DECODE_BYTES = 8192 };

// A stream's range is at most this many bytes (a long's worth on 64-bit Windows); a
// block that claims more is refused before a byte of it is read. The bound is the
// same on every platform, so a host build computes what the library does.
constexpr int64_t SOURCE_MAX_RANGE = INT32_MAX;

// Ogg pages follow each other, the longest is 65307 bytes, and vorbisfile looks for a
// stream's first page within 64 KiB: a stretch longer than this in which no page
// begins is no Ogg data, and the source ends before it. The bytes after a music are
// then not read through to the end of the range.
constexpr int64_t SOURCE_MAX_GAP = 1 << 17;

// The bytes a stream decodes, front to back: a file or a caller's block, from START
// for LEN bytes (a file's range never reaches past its end; LEN shrinks to where the
// Ogg data ends once that is seen).
struct Source {
    FILE* file;
    const uint8_t* mem;
    int64_t start;
    int64_t len;
    int64_t pos;       // relative to START
    int64_t page_at;   // where the last page's "OggS" begins (0 before the first)
    uint8_t tail[3];   // the last bytes read, for a pattern split between two reads
};

// One open Ogg Vorbis stream and the frames it has decoded but not yet given out.
struct Decoder {
    OggVorbis_File* vf;  // nil once closed
    Source* src;
    int16_t* pcm;  // decoded stereo frames
    int32_t pcm_count;
    int32_t pcm_pos;
    int32_t rate;  // source frames per second
};

// A PCM WAV image as stereo 16-bit frames.
struct WavImage {
    int16_t* frames;  // interleaved stereo, from malloc; the caller frees it
    uint32_t count;   // frames
    uint32_t rate;
};

// The decoder's read callback. The source has no seek: the decoder reads it once.
size_t src_read(void* dst, size_t size, size_t n, void* user);
void source_close(Source* s);

// MEM: FILE is a block of LENGTH bytes from OFFSET, else a zero-terminated file name read
// from OFFSET for LENGTH bytes, cut at its end (to its end when LENGTH is 0). False when
// the bytes are no Ogg Vorbis stream or their range is empty or beyond SOURCE_MAX_RANGE;
// D is then all zero and owns nothing. The open reads the stream's headers only, and the
// stream ends where its Ogg data does (SOURCE_MAX_GAP), whatever follows in the range.
bool decoder_open(Decoder& d, bool mem, const void* file, uint32_t offset, uint32_t length);
// Gives the decoder and its source back; safe to call twice.
void decoder_close(Decoder& d);
// The next source frame; false at the end of the stream (or a read error).
bool decoder_frame(Decoder& d, int32_t out[2]);

// Parses a PCM WAV image (8 or 16 bits, mono or stereo, any rate) into stereo frames.
bool wav_parse(const uint8_t* d, size_t n, WavImage& s);
// A WAV image from a block (MEM) or a file, from OFFSET for LENGTH bytes (0: to the end;
// a file's range is cut at its end).
bool wav_load(bool mem, const void* file, uint32_t offset, uint32_t length, WavImage& s);

// The Windows sound library's file side, built for the host: the input opened as an
// Ogg Vorbis stream (from a block and from a file, whole and from an offset) and
// decoded, and loaded as a WAV sample the same ways, also with declared lengths past
// the file's end and with zeros after it, past the gap that ends a stream's Ogg data.
#include <cstdlib>
#include <vector>

#include "basslib/decoders.h"
#include "fuzz/harness.h"

// A stream decodes for as long as it gives frames; the first second shows it all.
enum { FRAMES_DECODED = 44100 };

static void DECODE(bool mem, const void* file, uint32_t offset, uint32_t length) {
    Decoder d;
    if (!decoder_open(d, mem, file, offset, length)) return;
    int32_t frame[2];
    for (int i = 0; i < FRAMES_DECODED && decoder_frame(d, frame); i++) {
    }
    decoder_close(d);
    decoder_close(d);  // a second close gives nothing back twice
}

static void SAMPLE(bool mem, const void* file, uint32_t offset, uint32_t length) {
    WavImage w;
    if (wav_load(mem, file, offset, length, w)) free(w.frames);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = (FUZZ_INIT(), true);
    (void)ready;
    static const s255 in = FUZZ_FILE("in.ogg");
    static const std::string path = S_STR(in);
    FUZZ_WRITE(in, data, size);
    const uint32_t n = (uint32_t)size, skip = n / 3;
    if (n > 0) {
        DECODE(true, data, 0, n);
        DECODE(true, data, skip, n - skip);
        static std::vector<uint8_t> padded;
        padded.assign(data, data + size);
        padded.resize(size + SOURCE_MAX_GAP + 4096, 0);
        DECODE(true, padded.data(), 0, (uint32_t)padded.size());
        SAMPLE(true, data, 0, n);
        SAMPLE(true, data, skip, n - skip);
    }
    DECODE(false, path.c_str(), 0, 0);
    DECODE(false, path.c_str(), skip, n / 2);
    SAMPLE(false, path.c_str(), 0, 0);
    SAMPLE(false, path.c_str(), skip, n / 2);
    // Declared lengths far past the file's end: cut to the file.
    DECODE(false, path.c_str(), 0, 0x80000000u);
    DECODE(false, path.c_str(), skip, 0xFFFFFFFFu);
    SAMPLE(false, path.c_str(), skip, 0xFFFFFFFFu);
    FUZZ_END_INPUT();
    return 0;
}

// vorbisfile.library: Ogg Vorbis decoding from a dos file handle, reached
// through the library base.
#pragma once
#include <cstdint>

#include "morphos_sys/dos.h"
#include "morphos_sys/exec.h"

enum : uint16_t { VORBISFILE_LIBRARY_VERSION = 3 };

// The decoder state, opaque to its user; the library keeps its own record behind it.
#pragma pack(push, 1)
struct TOggVorbis_File {
    uint8_t opaque[1025];
};
#pragma pack(pop)
static_assert(sizeof(TOggVorbis_File) == 1025, "decoder state");

struct TVorbisfileBase {
    TLibrary lib;
    // Negative on failure; on success the decoder owns FH and closes it in ov_clear.
    int32_t (*ov_open)(BPTR fh, TOggVorbis_File* vf, char* initial, int32_t ibytes);
    // Bytes decoded (at most LENGTH), 0 at the end of the stream, negative on an error.
    int32_t (*ov_read)(TOggVorbis_File* vf, char* buffer, int32_t length, int32_t bigendianp,
                       int32_t word, int32_t sgned, int32_t* bitstream);
    int32_t (*ov_clear)(TOggVorbis_File* vf);
};

TLibrary* VORBISFILE_LIBRARY_BASE();

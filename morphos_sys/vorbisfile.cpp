/*
 * Decodes Ogg Vorbis through a library base whose entries wrap the host's libvorbisfile, with file
 * access going through Read, Seek and Close. The decoder state lives on the heap and the caller's
 * opaque bytes hold a pointer to it: open stores it, read and clear fetch it, and null means
 * nothing is open.
 */
#include "morphos_sys/vorbisfile.h"

#include <vorbis/vorbisfile.h>

#include <cstring>

static OggVorbis_File* state_of(TOggVorbis_File* vf) {
    OggVorbis_File* s;
    memcpy(&s, vf->opaque, sizeof s);
    return s;
}

static size_t cb_read(void* ptr, size_t size, size_t n, void* source) {
    if (size == 0) return 0;
    int32_t got = Read((BPTR)source, ptr, (int32_t)(size * n));
    // Counts whole items, as fread does: 10 bytes at size 4 give 2. An error gives 0, like the end
    // of the file.
    return got > 0 ? (size_t)got / size : 0;
}
static int cb_seek(void* source, ogg_int64_t offset, int whence) {
    int32_t mode = whence == SEEK_SET ? OFFSET_BEGINNING : whence == SEEK_END ? OFFSET_END : OFFSET_CURRENT;
    return Seek((BPTR)source, (int32_t)offset, mode) < 0 ? -1 : 0;
}
static int cb_close(void* source) { return Close((BPTR)source) ? 0 : EOF; }
static long cb_tell(void* source) {
    // Moving by 0 bytes leaves the position unchanged and yields it.
    int32_t here = Seek((BPTR)source, 0, OFFSET_CURRENT);
    return here;
}

static int32_t lib_ov_open(BPTR fh, TOggVorbis_File* vf, char* initial, int32_t ibytes) {
    // Zeroed before anything can fail, so after a failed open a read gives OV_EINVAL and a clear
    // does nothing.
    memset(vf->opaque, 0, sizeof vf->opaque);
    if (!fh) return OV_EREAD;
    OggVorbis_File* s = new OggVorbis_File;
    ov_callbacks cb = {cb_read, cb_seek, cb_close, cb_tell};
    int rc = ov_open_callbacks((void*)fh, s, initial, ibytes, cb);
    if (rc < 0) {
        delete s;  // the caller keeps its handle
        return rc;
    }
    memcpy(vf->opaque, &s, sizeof s);
    return 0;
}

static int32_t lib_ov_read(TOggVorbis_File* vf, char* buffer, int32_t length, int32_t bigendianp,
                           int32_t word, int32_t sgned, int32_t* bitstream) {
    OggVorbis_File* s = state_of(vf);
    if (!s) return OV_EINVAL;
    int section = 0;
    long n = ov_read(s, buffer, length, bigendianp, word, sgned, &section);
    if (bitstream) *bitstream = section;
    return (int32_t)n;
}

static int32_t lib_ov_clear(TOggVorbis_File* vf) {
    OggVorbis_File* s = state_of(vf);
    if (!s) return 0;
    ov_clear(s);  // closes the file handle
    delete s;
    // A second clear then finds null and does not free the state again.
    memset(vf->opaque, 0, sizeof vf->opaque);
    return 0;
}

static TVorbisfileBase vorbisfile_base = {
    {{nullptr, nullptr, NT_LIBRARY, 0, (char*)"vorbisfile.library"}, VORBISFILE_LIBRARY_VERSION, 0, nullptr,
     nullptr},
    lib_ov_open,
    lib_ov_read,
    lib_ov_clear,
};

TLibrary* VORBISFILE_LIBRARY_BASE() { return &vorbisfile_base.lib; }

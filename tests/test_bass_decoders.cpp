// bass.dll's decoders built for the host: the frames a stream gives match the Linux
// program's decoding (vorbisfile over a seekable file) for the data set's music and
// small streams, from a file and from a block; a stream ends where its Ogg data ends,
// without reading the rest of its range.
#include <gtest/gtest.h>
#include <vorbis/vorbisfile.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "basslib/decoders.h"
#include "tests/support/files.h"
#include "tests/support/makeogg.h"

static bool write_file(const std::string& path, const std::vector<uint8_t>& b) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = fwrite(b.data(), 1, b.size(), f) == b.size();
    return fclose(f) == 0 && ok;
}

// Every frame of an open decoder, interleaved; the decoder is closed.
static std::vector<int32_t> drain(Decoder& d) {
    std::vector<int32_t> out;
    int32_t f[2];
    while (decoder_frame(d, f)) out.insert(out.end(), f, f + 2);
    decoder_close(d);
    return out;
}

// The Linux program's way: ov_open over the file, 16-bit frames, mono given to both sides.
static std::vector<int32_t> reference_frames(const std::string& path) {
    std::vector<int32_t> out;
    FILE* f = fopen(path.c_str(), "rb");
    OggVorbis_File vf;
    if (!f || ov_open(f, &vf, nullptr, 0) != 0) {
        if (f) fclose(f);
        return out;
    }
    char raw[DECODE_BYTES];
    int section = 0;
    long got;
    while ((got = ov_read(&vf, raw, sizeof raw, 0, 2, 1, &section)) != 0) {
        if (got < 0) continue;  // a hole: decoding goes on after it
        const int ch = ov_info(&vf, section)->channels;
        const int16_t* in = (const int16_t*)raw;
        for (long i = 0; i < got / (2 * ch); i++) {
            out.push_back(in[i * ch]);
            out.push_back(in[i * ch + (ch > 1 ? 1 : 0)]);
        }
    }
    ov_clear(&vf);  // closes F
    return out;
}

static std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
static std::vector<uint8_t> zeros(size_t n) { return std::vector<uint8_t>(n, 0); }

TEST(BassDecoders, FramesAreThoseOfTheLinuxProgramsDecoding) {
    // Links of more than 64 KiB: over shorter ones the seekable decoding finds the
    // links wrongly and gives one link's length, where a stream gives both.
    const std::vector<uint8_t> chain = make_ogg(8, 44100, 1, 1) + make_ogg(6, 44100, 2, 2);
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"the data set's music", read_all(std::string(KORV_DATA_DIR) + "/music.ogg")},
        {"stereo at 44100 Hz", make_ogg(0.3, 44100, 2)},
        {"mono at 22050 Hz", make_ogg(0.25, 22050, 1)},
        {"two chained streams, mono then stereo", chain},
    };
    const std::string path = "bass-decoders-frames.ogg";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_GT(c.bytes.size(), 1000u) << "missing";
        ASSERT_TRUE(write_file(path, c.bytes));
        const std::vector<int32_t> want = reference_frames(path);
        ASSERT_GT(want.size(), 1000u);
        Decoder d;
        ASSERT_TRUE(decoder_open(d, false, path.c_str(), 0, 0));
        EXPECT_TRUE(drain(d) == want) << "from the file";
        ASSERT_TRUE(decoder_open(d, true, c.bytes.data(), 0, (uint32_t)c.bytes.size()));
        EXPECT_TRUE(drain(d) == want) << "from a block";
        const std::vector<uint8_t> padded = zeros(100) + c.bytes + zeros(1 << 20);
        ASSERT_TRUE(decoder_open(d, true, padded.data(), 100, (uint32_t)(padded.size() - 100)));
        EXPECT_TRUE(drain(d) == want) << "from an offset, with zeros after it";
    }
    remove(path.c_str());
}

TEST(BassDecoders, StreamEndsWhereItsOggDataEnds) {
    const std::vector<uint8_t> a = make_ogg(0.3, 44100, 2, 1), b = make_ogg(0.2, 44100, 2, 2);
    const size_t a_frames = 13230, b_frames = 8820;
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        size_t frames;
        size_t read_at_most;  // bytes of the range the decoder reads
    } cases[] = {
        {"16 MB of zeros after it", a + zeros(16 << 20), a_frames, a.size() + SOURCE_MAX_GAP},
        {"a stream after a few zeros", a + zeros(1000) + b, a_frames + b_frames, SIZE_MAX},
        {"a stream after a gap", a + zeros(SOURCE_MAX_GAP) + b, a_frames,
         a.size() + SOURCE_MAX_GAP},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Decoder d;
        ASSERT_TRUE(decoder_open(d, true, c.bytes.data(), 0, (uint32_t)c.bytes.size()));
        size_t frames = 0;
        int32_t f[2];
        while (decoder_frame(d, f)) frames++;
        EXPECT_EQ(frames, c.frames);
        EXPECT_LE((size_t)d.src->pos, c.read_at_most);
        decoder_close(d);
    }
}

// The end of the Ogg data found whatever the reads' sizes: a page's "OggS" split
// between two reads still counts, one that begins too late to fit does not.
TEST(BassDecoders, GapIsFoundWhateverTheReadSize) {
    const int64_t gap = SOURCE_MAX_GAP;
    std::vector<uint8_t> block((size_t)(3 * gap), 0);
    auto mark = [&](int64_t at) { memcpy(&block[(size_t)at], "OggS", 4); };
    mark(0);
    mark(gap - 4);          // the latest start that fits
    mark(2 * gap - 7);      // one byte too late: the data ends at GAP - 4 + GAP
    for (size_t step : {1, 3, 2048, 5000, 1 << 20}) {
        SCOPED_TRACE(step);
        Source s{};
        s.mem = block.data();
        s.len = (int64_t)block.size();
        std::vector<uint8_t> buf(step);
        int64_t total = 0;
        size_t got;
        while ((got = src_read(buf.data(), 1, step, &s)) > 0) total += (int64_t)got;
        EXPECT_EQ(total, 2 * gap - 4);
        EXPECT_EQ(s.page_at, gap - 4);
    }
}

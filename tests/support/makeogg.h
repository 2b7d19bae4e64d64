// Small Ogg Vorbis streams made on the spot, for the sound library's tests and
// benchmarks (host and Windows builds alike; link vorbisenc).
#pragma once
#include <vorbis/vorbisenc.h>

#include <cstdint>
#include <vector>

// SECONDS of a loud square wave as Ogg Vorbis, in a stream of serial number SERIAL.
inline std::vector<uint8_t> make_ogg(double seconds, int rate, int channels, int serial = 1) {
    std::vector<uint8_t> out;
    vorbis_info vi;
    vorbis_info_init(&vi);
    // A rate and channel count the encoder has no mode for gives an empty vector; only VI needs
    // clearing at this point.
    if (vorbis_encode_init_vbr(&vi, channels, rate, 0.3f) != 0) {
        vorbis_info_clear(&vi);
        return out;
    }
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_dsp_state vd;
    vorbis_block vb;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, serial);
    ogg_packet h1, h2, h3;
    vorbis_analysis_headerout(&vd, &vc, &h1, &h2, &h3);
    // The three headers must come first and in this order. Flushing them closes their page, so
    // audio starts on a fresh one, as Vorbis requires.
    ogg_stream_packetin(&os, &h1);
    ogg_stream_packetin(&os, &h2);
    ogg_stream_packetin(&os, &h3);
    ogg_page og;
    // Copies at once, because the page points into memory the stream reuses.
    auto put = [&](const ogg_page& p) {
        out.insert(out.end(), p.header, p.header + p.header_len);
        out.insert(out.end(), p.body, p.body + p.body_len);
    };
    while (ogg_stream_flush(&os, &og)) put(og);
    // Fractions are dropped: 0.25 s at 22050 Hz gives 5512 samples, sent as five blocks of 1024
    // and one of 392.
    const int total = (int)(seconds * rate);
    int done = 0;
    bool eos = false;
    while (!eos) {
        const int n = total - done < 1024 ? total - done : 1024;
        if (n > 0) {
            float** buf = vorbis_analysis_buffer(&vd, n);
            // The sign flips every 50 samples; counting from DONE keeps the wave unbroken across
            // blocks.
            for (int i = 0; i < n; i++)
                for (int c = 0; c < channels; c++)
                    buf[c][i] = ((done + i) / 50) % 2 ? 0.8f : -0.8f;
            vorbis_analysis_wrote(&vd, n);
            done += n;
        } else {
            // Zero samples mark the end, so the last packet carries the end flag that stops the
            // outer loop.
            vorbis_analysis_wrote(&vd, 0);
        }
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            ogg_packet op;
            while (vorbis_bitrate_flushpacket(&vd, &op)) {
                ogg_stream_packetin(&os, &op);
                while (ogg_stream_pageout(&os, &og)) {
                    put(og);
                    if (ogg_page_eos(&og)) eos = true;
                }
            }
        }
    }
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return out;
}

// vorbis_encoder.cpp -- libvorbisenc's variable-bit-rate encoder into Ogg pages.
#include "audio/vorbis_encoder.h"

#include <vorbis/vorbisenc.h>

#include <algorithm>

namespace audio {

namespace {

// Encodes stereo samples to a complete Ogg Vorbis stream in memory. The three header packets go
// out first, then the samples are fed in small portions; after each portion the finished blocks
// become packets, the packets go into the Ogg stream, and appendPages copies the full pages to the
// result. A portion of 0 frames ends the stream, and a last flush writes what has not filled a
// page.
constexpr int serialNumber = 0x4B414C49;   // fixed, so that the same music gives the same file
constexpr int framesPerWrite = 1024;

void appendPages(ogg_stream_state& stream, std::vector<std::uint8_t>& out, bool flush)
{
    ogg_page page;
    // Without flush a page comes out only once libogg has gathered enough for it; with flush the
    // waiting packets are forced out. The page points into the stream's own memory, so it is
    // copied before the next call.
    while (flush ? ogg_stream_flush(&stream, &page) : ogg_stream_pageout(&stream, &page)) {
        out.insert(out.end(), page.header, page.header + page.header_len);
        out.insert(out.end(), page.body, page.body + page.body_len);
    }
}

}  // namespace

std::vector<std::uint8_t> encodeVorbis(const std::vector<float>& stereo, float quality, const std::string& title,
                                       std::string* problem)
{
    vorbis_info info;
    vorbis_info_init(&info);
    // The info has to be cleared even when the settings are refused.
    if (vorbis_encode_init_vbr(&info, 2, 44100, quality) != 0) {
        vorbis_info_clear(&info);
        *problem = "the Vorbis encoder refuses quality " + std::to_string(quality);
        return {};
    }
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_comment_add_tag(&comment, "TITLE", title.c_str());
    vorbis_dsp_state dsp;
    vorbis_block block;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    ogg_stream_init(&stream, serialNumber);

    std::vector<std::uint8_t> out;
    ogg_packet header, commentHeader, codeHeader;
    vorbis_analysis_headerout(&dsp, &comment, &header, &commentHeader, &codeHeader);
    ogg_stream_packetin(&stream, &header);
    ogg_stream_packetin(&stream, &commentHeader);
    ogg_stream_packetin(&stream, &codeHeader);
    appendPages(stream, out, true);   // the headers stand on pages of their own

    const std::size_t frames = stereo.size() / 2;
    for (std::size_t done = 0;;) {
        // 2500 frames go in as 1024, 1024, 452 and then 0.
        const int count = static_cast<int>(std::min<std::size_t>(framesPerWrite, frames - done));
        if (count > 0) {
            // The encoder wants one array for each channel, so the interleaved pairs are split
            // here.
            float** buffer = vorbis_analysis_buffer(&dsp, count);
            for (int i = 0; i < count; ++i) {
                buffer[0][i] = stereo[2 * (done + static_cast<std::size_t>(i))];
                buffer[1][i] = stereo[2 * (done + static_cast<std::size_t>(i)) + 1];
            }
        }
        vorbis_analysis_wrote(&dsp, count);   // 0 marks the end of the stream
        done += static_cast<std::size_t>(count);
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&dsp, &packet)) {
                ogg_stream_packetin(&stream, &packet);
                appendPages(stream, out, false);
            }
        }
        // Left only after the loop above, since the closing call with 0 releases the final blocks.
        if (count == 0) break;
    }
    appendPages(stream, out, true);

    // Torn down in reverse order of setup; the info goes last because the encoder state refers to
    // it.
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return out;
}

}  // namespace audio

// vorbis.cpp -- the music stream: the whole Ogg Vorbis file in memory, decoded into 16-bit stereo on demand.
//
// A thin layer over libogg and libvorbis. initStream loads the file and parses the three headers; afterwards the
// sound callback alternates getBlock (decode every complete page buffered) and nextBlock (feed the next 4096 bytes
// of the file). Nothing here touches the file system after initStream or allocates per block.
#include "sound/vorbis.h"

#include <algorithm>
#include <cstring>

#include "core/check.h"
#include "core/error.h"
#include "core/interfaces.h"
#include "archive/file.h"
#include "memory/memsys.h"
#include "sound/vorbis_local.h"

namespace {

constexpr int musicChannels = 2;       // the sound output plays stereo ...
constexpr long musicRate = 44100;      // ... at 44100 frames per second, and nothing converts

const std::uint8_t* rawBytes(const vorbis_streamt* stream) { return static_cast<const std::uint8_t*>(stream->raw.ptr); }

// Interleaves m frames of both channels at out.
void convert(float** pcm, int m, std::int16_t* out)
{
    const float* left = pcm[0];
    const float* right = pcm[1];
    for (int j = 0; j < m; ++j) {
        out[2 * j] = vorbis::toSample(left[j]);
        out[2 * j + 1] = vorbis::toSample(right[j]);
    }
}

}  // namespace

std::int16_t vorbis::toSample(float value)
{
    const double scaled = value * 32767.0;
    if (scaled >= 32767.0) return 32767;
    if (scaled <= -32768.0) return -32768;
    if (scaled != scaled) return 0;   // a damaged packet may decode to NaN
    return static_cast<std::int16_t>(scaled);
}

std::int32_t vorbis_nextBlock(vorbis_streamt* stream)
{
    if (!stream || stream->closed) return -1;
    char* area = ogg_sync_buffer(&stream->syncState, vorbis::chunkSize);
    const std::int32_t n = std::min(vorbis::chunkSize, stream->rawSize - stream->rawPos);
    if (n <= 0 || !area) return -1;   // the file is used up
    std::memcpy(area, rawBytes(stream) + stream->rawPos, static_cast<std::size_t>(n));
    ogg_sync_wrote(&stream->syncState, n);
    stream->rawPos += n;
    return n;
}

// Decodes every complete page buffered, up to vorbisBlockFrames frames; what does not fit stays in the decoder
// (pcm in dspState, packets in streamState) and comes out first on the next call. Lost sync and gaps are skipped,
// a packet that fails to decode is dropped. The call that finishes the end-of-stream page returns -1, and the
// frames it wrote are not counted.
std::int32_t vorbis_getBlock(std::int16_t* buffer, vorbis_streamt* stream)
{
    if (!stream || !buffer || stream->closed) return -1;
    std::int32_t total = 0;
    std::int16_t* out = buffer;
    for (;;) {
        if (stream->pageOpen) {
            float** pcm;
            int n;
            while (total < vorbisBlockFrames && (n = vorbis_synthesis_pcmout(&stream->dspState, &pcm)) > 0) {
                const int m = std::min({n, vorbis::maxConvert, vorbisBlockFrames - total});
                convert(pcm, m, out);
                total += m;
                out += m * musicChannels;
                vorbis_synthesis_read(&stream->dspState, m);
            }
            if (total == vorbisBlockFrames) return total;
            const int got = ogg_stream_packetout(&stream->streamState, &stream->packet);
            if (got < 0) continue;   // a gap in the packets
            if (got > 0) {
                if (vorbis_synthesis(&stream->vorbisBlock, &stream->packet) == 0)
                    vorbis_synthesis_blockin(&stream->dspState, &stream->vorbisBlock);
                continue;
            }
            stream->pageOpen = 0;
            if (stream->pageEos) return -1;
        }
        const int got = ogg_sync_pageout(&stream->syncState, &stream->page);
        if (got == 0) return total;   // no complete page left
        if (got < 0) continue;        // bytes skipped to regain sync
        ogg_stream_pagein(&stream->streamState, &stream->page);
        stream->pageOpen = 1;
        stream->pageEos = ogg_page_eos(&stream->page);   // read now: the page points into syncState's buffer
    }
}

vorbis_streamt* vorbis_initStream(const char* oggfile)
{
    handlet<vorbis_streamt> stream;
    std::int32_t size;
    // A stream that cannot be loaded is reported and not returned: every operation takes null as "no music".
    // clang-format off
    if (!CHECK(nonZero, error_fail, (int)(stream = (vorbis_streamt *)interfaces.mem->malloc(sizeof(vorbis_streamt))))) return nullptr;
    *stream.ptr = vorbis_streamt{};
    if (!CHECK(nonZero, error_fail, size = interfaces.file->loadFileToTemp(oggfile)) || size < 0) return nullptr;
    if (!CHECK(nonZero, error_fail, (int)(stream->raw = interfaces.mem->malloc(size)))) return nullptr;
    // clang-format on
    interfaces.mem->copyFromTemp(stream->raw, static_cast<std::uint32_t>(size));
    stream->rawSize = size;
    stream->rawPos = 0;

    // A file refused here is fatal; what libogg and libvorbis hold for it is given back first.
    auto refuse = [&stream] { vorbis_closeStream(stream); };
    ogg_sync_init(&stream->syncState);
    vorbis_nextBlock(stream);
    if (ogg_sync_pageout(&stream->syncState, &stream->page) != 1) {
        refuse();
        error_fatal("Input does not appear to be an Ogg bitstream.\n");
    }
    ogg_stream_init(&stream->streamState, ogg_page_serialno(&stream->page));
    vorbis_info_init(&stream->info);
    vorbis_comment_init(&stream->comment);
    if (ogg_stream_pagein(&stream->streamState, &stream->page) < 0) {
        refuse();
        error_fatal("Error reading first page of Ogg bitstream data.\n");
    }
    if (ogg_stream_packetout(&stream->streamState, &stream->packet) != 1) {
        refuse();
        error_fatal("Error reading initial header packet.\n");
    }
    if (vorbis_synthesis_headerin(&stream->info, &stream->comment, &stream->packet) < 0) {
        refuse();
        error_fatal("This Ogg bitstream does not contain Vorbis audio data.\n");
    }
    if (stream->info.channels != musicChannels || stream->info.rate != musicRate) {
        const int rate = static_cast<int>(stream->info.rate);
        const int channels = stream->info.channels;
        refuse();
        error_fatal("%s: the music is %d Hz with %d channels; it must be 44100 Hz stereo.\n", oggfile, rate, channels);
    }

    // The comment and set-up headers; a chunk is fed after every pass, also after the last header.
    int i = 0;
    while (i < 2) {
        while (i < 2) {
            const int page = ogg_sync_pageout(&stream->syncState, &stream->page);
            if (page == 0) break;
            if (page < 0) continue;
            ogg_stream_pagein(&stream->streamState, &stream->page);
            while (i < 2) {
                const int packet = ogg_stream_packetout(&stream->streamState, &stream->packet);
                if (packet == 0) break;
                if (packet < 0) {
                    refuse();
                    error_fatal("Corrupt secondary header.  Exiting.\n");
                }
                vorbis_synthesis_headerin(&stream->info, &stream->comment, &stream->packet);
                ++i;
            }
        }
        if (vorbis_nextBlock(stream) < 0 && i < 2) {
            refuse();
            error_fatal("%s: the file ends before its Vorbis comment and set-up headers are complete.\n", oggfile);
        }
    }
    // A damaged set-up header leaves the decoder without codebooks; synthesis must not start on it.
    if (vorbis_synthesis_init(&stream->dspState, &stream->info) != 0) {
        refuse();
        error_fatal("%s: the Vorbis set-up header is damaged.\n", oggfile);
    }
    vorbis_block_init(&stream->dspState, &stream->vorbisBlock);
    stream->pageOpen = 1;   // packets that came with the header pages are decoded first
    return stream;
}

// The record and raw stay in the static heap; a closed stream decodes nothing, and a second close does nothing.
std::int32_t vorbis_closeStream(vorbis_streamt* stream)
{
    if (!stream || stream->closed) return 0;
    ogg_stream_clear(&stream->streamState);
    vorbis_block_clear(&stream->vorbisBlock);
    vorbis_dsp_clear(&stream->dspState);
    vorbis_comment_clear(&stream->comment);
    vorbis_info_clear(&stream->info);
    ogg_sync_clear(&stream->syncState);
    stream->closed = 1;
    return 0;
}

namespace {
constinit vorbist table = {
    .initStream = vorbis_initStream,
    .closeStream = vorbis_closeStream,
    .getBlock = vorbis_getBlock,     // buffer first, stream second
    .nextBlock = vorbis_nextBlock,
};
[[gnu::used]] const char banner[] = "Ogg Vorbis interface library v0.1";   // kept in the binary, shown nowhere
}  // namespace

vorbist* vorbis_getInterface() { return &table; }

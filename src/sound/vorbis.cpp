// vorbis.cpp -- the music stream: the whole Ogg Vorbis file in memory, decoded into 16-bit stereo on demand.
//
// A thin layer over libogg and libvorbis. initStream loads the file and parses the three headers; afterwards the
// sound callback alternates getBlock (decode every complete page buffered) and nextBlock (feed the next 4096 bytes
// of the file). A seek starts decoding again from a page near the frame asked for. Nothing here touches the file
// system after initStream or allocates per block.
#include "sound/vorbis.h"

#include <algorithm>
#include <cstring>

#include "core/bytes.h"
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

// --- Moving through the music ---

namespace {

// Ogg page header fields: offsets from the page's start.
constexpr std::size_t pageGranuleOffset = 6;    // signed 64-bit granule position: the music frame the page ends on
constexpr std::size_t pageSerialOffset = 14;    // the logical stream's serial number
constexpr std::size_t pageSegmentsOffset = 26;  // count of the lacing values that follow
constexpr std::size_t pageHeaderSize = 27;      // up to the lacing values
constexpr std::uint8_t capturePattern[4] = {'O', 'g', 'g', 'S'};

struct pageHeadert {
    std::size_t size;       // header and body, in bytes
    std::int64_t granule;   // -1 when no packet ends on the page
    std::uint32_t serial;
};

// The page starting at offset, when a whole one lies there (its checksum is left to the page synchroniser).
bool readPageHeader(bytes::view file, std::size_t offset, pageHeadert* page)
{
    if (!bytes::inside(file, offset, pageHeaderSize) || std::memcmp(file.data() + offset, capturePattern, 4) != 0) return false;
    const std::size_t segments = bytes::u8(file, offset + pageSegmentsOffset);
    if (!bytes::inside(file, offset + pageHeaderSize, segments)) return false;
    std::size_t body = 0;
    for (std::size_t i = 0; i < segments; ++i) body += bytes::u8(file, offset + pageHeaderSize + i);
    page->size = pageHeaderSize + segments + body;
    if (!bytes::inside(file, offset, page->size)) return false;
    const std::uint64_t granule = bytes::u32(file, offset + pageGranuleOffset) |
                                  static_cast<std::uint64_t>(bytes::u32(file, offset + pageGranuleOffset + 4)) << 32;
    page->granule = static_cast<std::int64_t>(granule);
    page->serial = bytes::u32(file, offset + pageSerialOffset);
    return true;
}

// Where decoding can start again to reach `frame`: the last page of the music that ends at or before it, once an
// earlier page has ended on a frame after the first. Decoding from there knows each frame's place from that page's
// granule position on; before such a page (or with none) the music is decoded from its start. -1: from the start.
std::int64_t restartOffset(const vorbis_streamt* stream, std::int64_t frame)
{
    const bytes::view file(rawBytes(stream), static_cast<std::size_t>(stream->rawSize));
    const auto serial = static_cast<std::uint32_t>(stream->streamState.serialno);
    std::int64_t found = -1;
    bool musicBegun = false;
    for (std::size_t at = 0; at < file.size();) {
        pageHeadert page;
        if (!readPageHeader(file, at, &page)) {   // bytes between pages are skipped, as the synchroniser does
            ++at;
            continue;
        }
        if (page.serial == serial && page.granule >= 0) {
            if (page.granule > frame) break;
            if (musicBegun) found = static_cast<std::int64_t>(at);
            musicBegun = musicBegun || page.granule > 0;
        }
        at += page.size;
    }
    return found;
}

// The next packet of the music into stream->packet, feeding the file as needed; false at the music's end.
bool nextPacket(vorbis_streamt* stream)
{
    for (;;) {
        if (stream->pageOpen) {
            const int got = ogg_stream_packetout(&stream->streamState, &stream->packet);
            if (got > 0) return true;
            if (got < 0) continue;   // a gap in the packets
            stream->pageOpen = 0;
            if (stream->pageEos) return false;
        }
        const int got = ogg_sync_pageout(&stream->syncState, &stream->page);
        if (got < 0) continue;
        if (got == 0) {
            if (vorbis_nextBlock(stream) < 0) return false;
            continue;
        }
        ogg_stream_pagein(&stream->streamState, &stream->page);
        stream->pageOpen = 1;
        stream->pageEos = ogg_page_eos(&stream->page);
    }
}

// Back to the state initStream left: the file fed again from its start, the header packets passed over.
void rewind(vorbis_streamt* stream)
{
    ogg_sync_reset(&stream->syncState);
    ogg_stream_reset(&stream->streamState);
    vorbis_synthesis_restart(&stream->dspState);
    stream->rawPos = 0;
    stream->pageOpen = 0;
    stream->pageEos = 0;
    for (int header = 0; header < 3 && nextPacket(stream); ++header) {
    }
}

// Decoding from the page at offset, with nothing decoded before it.
void restartAt(vorbis_streamt* stream, std::int64_t offset)
{
    ogg_sync_reset(&stream->syncState);
    ogg_stream_reset(&stream->streamState);
    vorbis_synthesis_restart(&stream->dspState);
    stream->rawPos = static_cast<std::int32_t>(offset);
    stream->pageOpen = 0;
    stream->pageEos = 0;
}

// Decodes from wherever the stream was put, dropping every frame before `frame`. next is the music frame the next
// decoded frame has, or -1 until a packet's granule position tells. Returns the frame reached, or -1 when the
// position told lies past `frame` already.
std::int64_t decodeTo(vorbis_streamt* stream, std::int64_t frame, std::int64_t next)
{
    for (;;) {
        const int buffered = vorbis_synthesis_pcmout(&stream->dspState, nullptr);
        if (next > frame) return -1;
        const int drop = next < 0 ? buffered : static_cast<int>(std::min<std::int64_t>(buffered, frame - next));
        vorbis_synthesis_read(&stream->dspState, drop);
        if (next >= 0) next += drop;
        if (next == frame) return frame;
        if (!nextPacket(stream)) return std::max<std::int64_t>(next, 0);
        if (vorbis_synthesis(&stream->vorbisBlock, &stream->packet) != 0) continue;
        vorbis_synthesis_blockin(&stream->dspState, &stream->vorbisBlock);
        if (next < 0 && stream->packet.granulepos >= 0)
            next = stream->packet.granulepos - vorbis_synthesis_pcmout(&stream->dspState, nullptr);
    }
}

}  // namespace

std::int64_t vorbis_seekFrame(vorbis_streamt* stream, std::int64_t frame)
{
    if (!stream || stream->closed) return 0;
    frame = std::max<std::int64_t>(frame, 0);
    if (const std::int64_t offset = restartOffset(stream, frame); offset >= 0) {
        restartAt(stream, offset);
        const std::int64_t reached = decodeTo(stream, frame, -1);
        if (reached >= 0) return reached;
    }
    rewind(stream);
    return decodeTo(stream, frame, 0);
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

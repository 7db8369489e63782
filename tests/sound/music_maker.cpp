// music_maker.cpp -- test music made with libvorbisenc and served through a real archive.
#include "music_maker.h"

#include <ogg/ogg.h>
#include <vorbis/vorbisenc.h>

#include <cmath>
#include <cstring>
#include <map>
#include <stdexcept>

#include "archive/archive.h"
#include "archive/file.h"
#include "archive/file_local.h"
#include "core/interfaces.h"
#include "memory/memsys.h"
#include "rar/rar_encoder.h"

namespace soundtest {

namespace {

// libogg keeps a page's header and body in separate memory that belongs to the stream, so both are
// copied here, before the next libogg call can reuse them.
void appendPage(bytes& out, const ogg_page& page)
{
    out.insert(out.end(), page.header, page.header + page.header_len);
    out.insert(out.end(), page.body, page.body + page.body_len);
}

// With flush set, pages come out until no packet data is left, however short the last page is, and
// pageBytes is ignored. Without it only pages that have filled up come out, and the remainder
// waits in the stream for a later call.
void drainPages(ogg_stream_state& os, bytes& out, int pageBytes, bool flush)
{
    ogg_page page;
    for (;;) {
        int got;
        if (flush) got = ogg_stream_flush(&os, &page);
        else if (pageBytes > 0) got = ogg_stream_pageout_fill(&os, &page, pageBytes);
        else got = ogg_stream_pageout(&os, &page);
        if (!got) break;
        appendPage(out, page);
    }
}

// The map outlives each test and keeps its entries sorted by name, which also fixes the order of
// members in the archive.
std::map<std::string, bytes>& files()
{
    static std::map<std::string, bytes> served;
    return served;
}

}  // namespace

bytes makeMusic(const musicSettingst& settings)
{
    vorbis_info vi;
    vorbis_info_init(&vi);
    if (vorbis_encode_init_vbr(&vi, settings.channels, settings.rate, settings.quality) != 0)
        throw std::runtime_error("libvorbisenc refused the test music's format");
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_comment_add_tag(&vc, "ENCODER", "quaver sound tests");
    vorbis_dsp_state vd;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block vb;
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, 0x51A7);

    bytes out;
    ogg_packet header, comment, code;
    vorbis_analysis_headerout(&vd, &vc, &header, &comment, &code);
    ogg_stream_packetin(&os, &header);
    ogg_stream_packetin(&os, &comment);
    ogg_stream_packetin(&os, &code);
    drainPages(os, out, 0, true);   // audio starts on a page of its own

    // Counted in samples per channel, with any fraction cut off: 3.0 s at 44100 gives 132300.
    const long total = static_cast<long>(settings.seconds * static_cast<double>(settings.rate));
    long done = 0;
    constexpr double twoPi = 6.283185307179586;
    std::uint32_t seed = 12345;
    auto noise = [&] {   // a fixed sequence: the same file every run
        // The unsigned product wraps at 32 bits. The top 24 bits then map to -1 up to just under
        // 1, scaled by the noise setting. Each call advances the sequence, so changing the order
        // of calls changes the file.
        seed = seed * 1664525u + 1013904223u;
        return settings.noise * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
    };
    // Takes whatever blocks the samples written so far complete. Finished packets come from
    // libvorbis's bitrate manager, which is why vorbis_analysis gets no packet to fill.
    auto encodeReady = [&] {
        ogg_packet packet;
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            while (vorbis_bitrate_flushpacket(&vd, &packet)) {
                ogg_stream_packetin(&os, &packet);
                drainPages(os, out, settings.pageBytes, false);
            }
        }
    };
    while (done < total) {
        // 132300 samples make 129 rounds of 1024 and a last one of 204.
        const int n = static_cast<int>(std::min<long>(1024, total - done));
        float** buffer = vorbis_analysis_buffer(&vd, n);
        for (int j = 0; j < n; ++j) {
            // Time comes from the absolute sample index, so the sines run on without a jump
            // between rounds.
            const double t = static_cast<double>(done + j) / static_cast<double>(settings.rate);
            buffer[0][j] = static_cast<float>(0.5 * std::sin(twoPi * 440.0 * t)) + noise();
            for (int c = 1; c < settings.channels; ++c)
                buffer[c][j] = static_cast<float>(0.25 * std::sin(twoPi * 660.0 * t)) + noise();
        }
        vorbis_analysis_wrote(&vd, n);
        done += n;
        encodeReady();
    }
    // Writing zero samples marks the end of the input, which lets the encoder release its last
    // blocks. The final flush then writes out the partly filled page.
    vorbis_analysis_wrote(&vd, 0);
    encodeReady();
    drainPages(os, out, 0, true);

    // The block refers to the analysis state and that state to the info, so they are cleared in
    // this order.
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return out;
}

// Flushing after every packet keeps two packets from sharing a page. An empty list gives an empty
// file.
bytes makeOgg(const std::vector<bytes>& packets)
{
    ogg_stream_state os;
    ogg_stream_init(&os, 7);
    bytes out;
    for (std::size_t i = 0; i < packets.size(); ++i) {
        // ogg_packet wants a writable pointer, and libogg copies the data on packetin, so this
        // copy need only last for one round.
        bytes data = packets[i];
        ogg_packet packet{};
        packet.packet = data.data();
        packet.bytes = static_cast<long>(data.size());
        packet.b_o_s = i == 0;
        packet.e_o_s = i + 1 == packets.size();
        packet.packetno = static_cast<ogg_int64_t>(i);
        // The three header packets stand at position 0. Later positions follow from the index
        // alone, not from the packet's content: packet 3 gets 3072, packet 4 gets 4096.
        packet.granulepos = i < 3 ? 0 : static_cast<ogg_int64_t>(i) * 1024;
        ogg_stream_packetin(&os, &packet);
        drainPages(os, out, 0, true);
    }
    ogg_stream_clear(&os);
    return out;
}

std::vector<bytes> vorbisHeaders(int channels, long rate)
{
    vorbis_info vi;
    vorbis_info_init(&vi);
    if (vorbis_encode_init_vbr(&vi, channels, rate, 0.1f) != 0) throw std::runtime_error("libvorbisenc refused the format");
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_dsp_state vd;
    vorbis_analysis_init(&vd, &vi);
    ogg_packet header, comment, code;
    vorbis_analysis_headerout(&vd, &vc, &header, &comment, &code);
    std::vector<bytes> packets;
    // The packets point into memory owned by the analysis state, so they are copied before it is
    // cleared.
    for (const ogg_packet* p : {&header, &comment, &code}) packets.emplace_back(p->packet, p->packet + p->bytes);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return packets;
}

std::vector<bytes> splitPages(const bytes& file)
{
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    char* area = ogg_sync_buffer(&sync, static_cast<long>(file.size()));
    std::memcpy(area, file.data(), file.size());
    ogg_sync_wrote(&sync, static_cast<long>(file.size()));
    std::vector<bytes> pages;
    ogg_page page;
    // Stops at the first result other than 1, so an incomplete last page is left out and bytes
    // that are not a page end the split.
    while (ogg_sync_pageout(&sync, &page) == 1) {
        bytes one;
        appendPage(one, page);
        pages.push_back(std::move(one));
    }
    ogg_sync_clear(&sync);
    return pages;
}

void serveFile(const std::string& name, bytes content)
{
    static bytes image;   // the last linked image, packed again only when a file changes
    bytes& served = files()[name];
    if (image.empty() || served != content) {
        served = std::move(content);
        std::vector<rar::memberInt> members;
        for (const auto& [member, data] : files()) members.push_back({"data\\" + member, data});
        bytes archive = rar::writeArchive(members, {});
        // The archive is scrambled before linking, so the cached image stays in the form openImage
        // expects.
        archive_scramble(archive.data(), archive.size());
        image.assign(64, 0x90);   // the program part
        image.insert(image.end(), archive.begin(), archive.end());
        std::uint8_t trailer[archiveTrailerSize];
        // The trailer is computed over the program part and archive together, with 64 as the size
        // of the program part, and only then appended.
        archive_makeTrailer(image.data(), image.size(), 64, trailer);
        image.insert(image.end(), trailer, trailer + archiveTrailerSize);
    }
    // Every call hands over a fresh copy, because openImage changes and keeps its block while the
    // cached image must stay intact for the next call.
    HGLOBAL block = GlobalAlloc(GMEM_FIXED, image.size());
    std::memcpy(block.ptr, image.data(), image.size());
    file::openImage(block, image.size());   // takes the block over and unscrambles it in place
    interfaces.file = file_getInterface();
}

}  // namespace soundtest

// audio_decoder.cpp -- libavformat demuxing, libavcodec decoding and libswresample conversion.
#include "audio/audio_decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libswresample/swresample.h>
}

#include <memory>

#include "av/av_handles.h"

namespace audio {

namespace {

// Turns an audio file into interleaved stereo floats in one pass: the demuxer gives packets, the
// decoder turns them into frames, and convert puts the resampled frames at the end of one growing
// vector. At the end of the file the decoder is drained first and the resampler second, because
// the decoder's last frames still have to pass through the resampler. A failure to open, set up or
// convert drops what was gathered and returns an empty vector with the reason in *problem.
constexpr int outputRate = 44100;

using av::codecFree;
using av::describe;
using av::formatClose;
using av::frameFree;
using av::packetFree;

struct resamplerFree {
    void operator()(SwrContext* s) const { swr_free(&s); }
};

// Appends what the resampler gives for `in` (null input drains it).
bool convert(SwrContext* resampler, const AVFrame* in, std::vector<float>& out)
{
    const int inputFrames = in ? in->nb_samples : 0;
    // An upper bound that also counts samples the resampler still holds, so out is grown to it
    // first and cut to what was made afterwards: with room for 1100 frames and 1058 made, it grows
    // by 2200 floats and ends up 2116 longer.
    const int room = swr_get_out_samples(resampler, inputFrames);
    if (room < 0) return false;
    const std::size_t start = out.size();
    out.resize(start + static_cast<std::size_t>(room) * 2);
    // Taken after the resize, which may move the vector's storage.
    auto* target = reinterpret_cast<std::uint8_t*>(out.data() + start);
    const int made = swr_convert(resampler, &target, room, in ? const_cast<const std::uint8_t**>(in->extended_data) : nullptr, inputFrames);
    if (made < 0) return false;
    out.resize(start + static_cast<std::size_t>(made) * 2);
    return true;
}

}  // namespace

std::vector<float> decodeToStereo44100(const std::string& path, std::string* problem)
{
    av_log_set_level(AV_LOG_ERROR);
    AVFormatContext* opened = nullptr;
    // On failure avformat_open_input frees the context itself, so ownership starts only after this
    // check.
    if (const int error = avformat_open_input(&opened, path.c_str(), nullptr, nullptr); error < 0) {
        *problem = describe(error);
        return {};
    }
    std::unique_ptr<AVFormatContext, formatClose> format(opened);
    if (avformat_find_stream_info(format.get(), nullptr) < 0) {
        *problem = "not a file libavformat can read";
        return {};
    }
    const AVCodec* codec = nullptr;
    const int stream = av_find_best_stream(format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (stream < 0 || !codec) {
        *problem = "holds no audio that can be decoded";
        return {};
    }
    std::unique_ptr<AVCodecContext, codecFree> decoder(avcodec_alloc_context3(codec));
    if (!decoder || avcodec_parameters_to_context(decoder.get(), format->streams[stream]->codecpar) < 0 ||
        avcodec_open2(decoder.get(), codec, nullptr) < 0) {
        *problem = std::string("cannot open the ") + codec->name + " decoder";
        return {};
    }
    // The resampler needs a known layout to mix from, so a bare channel count gets the usual one,
    // such as stereo for 2.
    if (decoder->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) av_channel_layout_default(&decoder->ch_layout, decoder->ch_layout.nb_channels);

    SwrContext* made = nullptr;
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    const bool allocated = swr_alloc_set_opts2(&made, &stereo, AV_SAMPLE_FMT_FLT, outputRate, &decoder->ch_layout,
                                               decoder->sample_fmt, decoder->sample_rate, 0, nullptr) >= 0;
    static const double monoToStereo[] = {1.0, 1.0};   // mono plays at full level on both sides, not 3 dB down
    // The matrix has to be set after the allocation and before swr_init.
    if (allocated && decoder->ch_layout.nb_channels == 1) swr_set_matrix(made, monoToStereo, 1);
    if (!allocated || swr_init(made) < 0) {
        swr_free(&made);
        *problem = "cannot convert its samples to 44100 Hz stereo";
        return {};
    }
    std::unique_ptr<SwrContext, resamplerFree> resampler(made);
    std::unique_ptr<AVFrame, frameFree> frame(av_frame_alloc());
    std::unique_ptr<AVPacket, packetFree> packet(av_packet_alloc());

    std::vector<float> out;
    // Takes frames until the decoder has none ready; false means that a conversion failed.
    auto receive = [&]() {
        while (avcodec_receive_frame(decoder.get(), frame.get()) == 0)
            if (!convert(resampler.get(), frame.get(), out)) return false;
        return true;
    };
    while (av_read_frame(format.get(), packet.get()) >= 0) {
        // Noted before the unref below, which resets the packet's fields.
        const bool ours = packet->stream_index == stream;
        if (ours) avcodec_send_packet(decoder.get(), packet.get());   // a damaged packet is skipped
        av_packet_unref(packet.get());
        if (ours && !receive()) {
            *problem = "decoding failed";
            return {};
        }
    }
    // A null packet makes the decoder hand out the frames it still holds.
    avcodec_send_packet(decoder.get(), nullptr);
    if (!receive() || !convert(resampler.get(), nullptr, out)) {
        *problem = "decoding failed";
        return {};
    }
    if (out.empty()) *problem = "holds no audio samples";
    return out;
}

}  // namespace audio

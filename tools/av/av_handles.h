// av_handles.h -- owning handles for the libavformat, libavcodec and libavutil records the tools use, and error
// texts, shared by the audio decoder and the clip encoder.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
}

#include <memory>
#include <string>

namespace av {

struct formatClose {
    void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};
struct codecFree {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct frameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct packetFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};

using inputt = std::unique_ptr<AVFormatContext, formatClose>;
using codect = std::unique_ptr<AVCodecContext, codecFree>;
using framet = std::unique_ptr<AVFrame, frameFree>;
using packett = std::unique_ptr<AVPacket, packetFree>;

// libav's text for an error code.
inline std::string describe(int error)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof text);
    return text;
}

}  // namespace av

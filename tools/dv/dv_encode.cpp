// dv_encode.cpp -- clip contents from videos or PNG folders (encoded), and from MPEG-4 Part 2 streams (wrapped).
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cctype>
#include <memory>
#include <optional>

#include "av/av_handles.h"
#include "clip/dv_format.h"
#include "dv/dv_tool.h"
#include "dzn/dzn.h"

namespace dvtool {

namespace {

using av::codect;
using av::framet;
using av::inputt;
using av::packett;

// Builds a clip's coded frames in a streamt, by one of two ways. encode decodes a video or loads a
// folder of PNG files and passes the pictures through encodert, which scales them to the clip's
// size and codes them as MPEG-4 Part 2; copy takes the packets of a video already in that format
// and checks that a clip can hold them. On both ways the first frame must start with a layer
// header, B-frames are refused and the file size is held to largestClip. Failures are thrown as
// errort, and the owning handles free the libav objects on the way out.
struct freeScaler {
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};

std::string avError(int code) { return av::describe(code); }

inputt openInput(const std::filesystem::path& path)
{
    AVFormatContext* raw = nullptr;
    // A failed open frees the context itself, so the handle takes it over only once this has
    // succeeded.
    if (const int e = avformat_open_input(&raw, path.c_str(), nullptr, nullptr); e < 0) throw errort(avError(e));
    inputt input(raw);
    if (const int e = avformat_find_stream_info(raw, nullptr); e < 0) throw errort(avError(e));
    return input;
}

// A clip larger than the player loads: how large it got, and what to change.
errort tooLarge(const std::string& clip, const std::string& advice)
{
    return errort(clip + ", more than the " + std::to_string(largestClip) + " bytes (16 MiB) the player loads a file into: " + advice);
}

void checkSize(int width, int height)
{
    // The size must be even because 4:2:0 stores colour at half the width and height. This holds
    // for encoded clips only; copy has its own, wider check.
    if (width < 16 || height < 16 || width > dv::maxDimension || height > dv::maxDimension || width % 2 || height % 2)
        throw errort("the clip size " + std::to_string(width) + "x" + std::to_string(height) +
                     " is not even and 16 to 1024 each way; give --size WxH");
}

// Scales pictures of any format to the clip's size in 4:2:0 and encodes them, one coded plane a frame.
struct encodert {
    // The encoder appends to the caller's stream through out and reads its size in the
    // constructor, so width and height must be set before it is made, and the stream and the
    // progress callback must outlive it.
    codect context;
    framet picture;
    packett packet;
    std::unique_ptr<SwsContext, freeScaler> scaler;
    streamt* out;
    const progresst* progress;
    int quality;
    std::uint64_t coded = 0;   // bytes of the frames so far

    encodert(streamt* stream, int fps, int quantiser, const progresst* onProgress)
        : out(stream), progress(onProgress), quality(quantiser)
    {
        const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
        if (!codec) throw errort("this libavcodec has no MPEG-4 Part 2 encoder");
        context.reset(avcodec_alloc_context3(codec));
        picture.reset(av_frame_alloc());
        packet.reset(av_packet_alloc());
        if (!context || !picture || !packet) throw errort("out of memory");
        context->width = out->width;
        context->height = out->height;
        // Timestamps count frames, so put can use the frame number as the pts.
        context->time_base = {1, fps};
        context->framerate = {fps, 1};
        context->pix_fmt = AV_PIX_FMT_YUV420P;
        // No B-frames, which finish would refuse; together with the single thread this also lets
        // each picture come out as a packet at once, which the numbering in put relies on.
        context->max_b_frames = 0;
        // Asks for an intra plane at least once a second of clip time.
        context->gop_size = fps;
        context->thread_count = 1;
        // A fixed quantiser; the layer header goes with every intra plane, so the first plane carries it.
        context->flags |= AV_CODEC_FLAG_QSCALE | AV_CODEC_FLAG_BITEXACT;
        // libavcodec takes the quantiser in its lambda units, where one step is FF_QP2LAMBDA
        // (118), so a quality of 4 becomes 472.
        context->global_quality = FF_QP2LAMBDA * quality;
        if (const int e = avcodec_open2(context.get(), codec, nullptr); e < 0) throw errort("MPEG-4 encoder: " + avError(e));
        picture->format = AV_PIX_FMT_YUV420P;
        picture->width = out->width;
        picture->height = out->height;
        if (av_frame_get_buffer(picture.get(), 0) < 0) throw errort("out of memory");
    }

    void drain()
    {
        // Stops when the encoder wants more input or has ended.
        while (avcodec_receive_packet(context.get(), packet.get()) >= 0) {
            out->frames.emplace_back(packet->data, packet->data + packet->size);
            coded += static_cast<std::uint64_t>(packet->size);
            av_packet_unref(packet.get());
            // Checked after each frame, so that an oversized clip stops here and not after the
            // whole input has been encoded.
            if (const std::uint64_t size = fileSize(out->frames.size(), coded); size > largestClip)
                throw tooLarge("the clip reaches " + std::to_string(size) + " bytes with " + std::to_string(out->frames.size()) + " frames",
                               "encode it smaller (--size) or coarser (a --quality above " + std::to_string(quality) + ")");
            if (*progress && out->frames.size() % 30 == 0) (*progress)(static_cast<int>(out->frames.size()));
        }
    }

    void put(const std::uint8_t* const planes[], const int strides[], int width, int height, AVPixelFormat format)
    {
        // sws_getCachedContext either returns the context it was given or frees it and makes a new
        // one, so the handle must let go of it first; otherwise it would be freed twice. This lets
        // pictures of differing size or format follow one another in one clip.
        scaler.reset(sws_getCachedContext(scaler.release(), width, height, format, out->width, out->height,
                                          AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr));
        if (!scaler) throw errort("cannot convert pictures of this format");
        // The encoder may still refer to the last picture's buffer; this gives the picture a
        // buffer of its own before it is overwritten.
        if (av_frame_make_writable(picture.get()) < 0) throw errort("out of memory");
        sws_scale(scaler.get(), planes, strides, 0, height, picture->data, picture->linesize);
        // The number of frames already out serves as this picture's number; if the encoder held
        // pictures back, the count would lag and timestamps would repeat.
        picture->pts = static_cast<std::int64_t>(out->frames.size());
        picture->quality = context->global_quality;
        if (const int e = avcodec_send_frame(context.get(), picture.get()); e < 0) throw errort("MPEG-4 encoder: " + avError(e));
        drain();
    }

    void finish()
    {
        // A null picture ends the input, and the drain after it collects what is left. To be
        // called once, after the last put.
        avcodec_send_frame(context.get(), nullptr);
        drain();
        if (out->frames.empty()) throw errort("the input holds no pictures");
        if (!dv::startsWithLayerHeader(out->frames.front())) throw errort("the encoder wrote no layer header first");
        for (std::size_t i = 0; i < out->frames.size(); ++i)
            if (dv::firstFrameKind(out->frames[i]) == dv::frameKind::bidirectional)
                throw errort("the encoder wrote a B-frame at frame " + std::to_string(i));
    }
};

bool isPng(const std::filesystem::path& path)
{
    std::string ext = path.extension().string();
    // The unsigned char matters: tolower is undefined for negative values, which a plain char can
    // hold for bytes above 127.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext == ".png";
}

streamt encodePngFolder(const std::filesystem::path& folder, const encodeOptionst& options, const progresst& progress)
{
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.is_regular_file() && isPng(entry.path())) files.push_back(entry.path());
    // Directory order is unspecified, so the names decide the order of the frames. They compare as
    // text: 10.png comes before 2.png, while 002.png comes before 010.png.
    std::sort(files.begin(), files.end());
    if (files.empty()) throw errort("the folder holds no PNG files");
    streamt stream;
    // Made at the first picture, because its size is the clip's size where the options give 0.
    // Later pictures are scaled to that same size.
    std::optional<encodert> encoder;
    for (const auto& file : files) {
        dzn::picturet picture;
        try {
            picture = dzn::loadPicture(file);
        } catch (const std::exception& e) {
            // Adds the name of the file, so that one bad picture in a long folder can be found.
            throw errort(file.string() + ": " + e.what());
        }
        if (!encoder) {
            stream.width = options.width ? options.width : picture.width;
            stream.height = options.height ? options.height : picture.height;
            checkSize(stream.width, stream.height);
            encoder.emplace(&stream, options.fps, options.quality, &progress);
        }
        const std::uint8_t* planes[4] = {picture.rgba.data(), nullptr, nullptr, nullptr};
        // Four bytes a pixel with no padding between rows, all in the first plane.
        const int strides[4] = {picture.width * 4, 0, 0, 0};
        encoder->put(planes, strides, picture.width, picture.height, AV_PIX_FMT_RGBA);
    }
    encoder->finish();
    return stream;
}

// Samples the video at fps: output frame k shows the input picture on screen at time k / fps.
streamt encodeVideo(const std::filesystem::path& path, const encodeOptionst& options, const progresst& progress)
{
    inputt input = openInput(path);
    const int index = av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index < 0) throw errort("no video stream");
    AVStream* video = input->streams[index];
    const AVCodec* codec = avcodec_find_decoder(video->codecpar->codec_id);
    if (!codec) throw errort("no decoder for this video");
    codect decoder(avcodec_alloc_context3(codec));
    if (!decoder || avcodec_parameters_to_context(decoder.get(), video->codecpar) < 0) throw errort("out of memory");
    if (const int e = avcodec_open2(decoder.get(), codec, nullptr); e < 0) throw errort("video decoder: " + avError(e));

    streamt stream;
    std::optional<encodert> encoder;
    // frame receives the newest picture, while held keeps the one before it until the newer one's
    // time shows how long it lasted.
    framet frame(av_frame_alloc()), held(av_frame_alloc());
    packett packet(av_packet_alloc());
    if (!frame || !held || !packet) throw errort("out of memory");
    const double timeBase = av_q2d(video->time_base);
    // Taken off the timestamps, so that a stream that does not start at 0 still begins at output
    // frame 0.
    const std::int64_t start = video->start_time == AV_NOPTS_VALUE ? 0 : video->start_time;
    bool holding = false;      // held has a picture
    std::int64_t emitted = 0;  // output frames so far
    auto emit = [&](const AVFrame* f) {
        if (!encoder) {
            stream.width = options.width ? options.width : f->width;
            stream.height = options.height ? options.height : f->height;
            checkSize(stream.width, stream.height);
            encoder.emplace(&stream, options.fps, options.quality, &progress);
        }
        encoder->put(f->data, f->linesize, f->width, f->height, static_cast<AVPixelFormat>(f->format));
        ++emitted;
    };
    // A new picture at time t ends the held one: the held picture fills every output frame that falls before t.
    auto receive = [&] {
        while (avcodec_receive_frame(decoder.get(), frame.get()) >= 0) {
            const std::int64_t pts = frame->best_effort_timestamp == AV_NOPTS_VALUE ? 0 : frame->best_effort_timestamp - start;
            const double t = static_cast<double>(pts) * timeBase;
            // At 30 fps, with input pictures at 0, 0.04 and 0.08 s, the second picture's arrival
            // emits the first for output frames 0 and 1 (0 and 0.033 s), and the third's emits the
            // second for frame 2 (0.067 s). With faster input the loop may not run at all, and the
            // held picture is dropped. The 1e-6 keeps rounding from giving a frame that falls
            // exactly on t to the old picture.
            if (holding)
                while (static_cast<double>(emitted) / options.fps < t - 1e-6) emit(held.get());
            // av_frame_move_ref expects an empty target, so the old picture is released first; the
            // move then leaves frame empty for the next one.
            av_frame_unref(held.get());
            av_frame_move_ref(held.get(), frame.get());
            holding = true;
        }
    };
    while (av_read_frame(input.get(), packet.get()) >= 0) {
        if (packet->stream_index == index) avcodec_send_packet(decoder.get(), packet.get());
        av_packet_unref(packet.get());
        receive();
    }
    // The decoder may hold back pictures for reordering; a null packet releases them.
    avcodec_send_packet(decoder.get(), nullptr);
    receive();
    // No later picture ends this one, so its length is unknown.
    if (holding) emit(held.get());   // the last picture, once
    if (!encoder) throw errort("the video holds no pictures");
    encoder->finish();
    return stream;
}

}  // namespace

streamt encode(const std::filesystem::path& input, const encodeOptionst& options, const progresst& progress)
{
    if (std::filesystem::is_directory(input)) return encodePngFolder(input, options, progress);
    return encodeVideo(input, options, progress);
}

streamt copy(const std::filesystem::path& path)
{
    inputt input = openInput(path);
    int index = -1;
    // Takes the first video stream, whereas encodeVideo lets libavformat choose the best one.
    for (unsigned i = 0; i < input->nb_streams; ++i)
        if (input->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
            index = static_cast<int>(i);
            break;
        }
    if (index < 0) throw errort("no video stream");
    const AVCodecParameters* video = input->streams[index]->codecpar;
    if (video->codec_id != AV_CODEC_ID_MPEG4)
        throw errort(std::string("the video is ") + avcodec_get_name(video->codec_id) +
                     ", not MPEG-4 Part 2: encode without --copy");
    streamt stream;
    stream.width = video->width;
    stream.height = video->height;
    if (stream.width < 1 || stream.height < 1 || stream.width > dv::maxDimension || stream.height > dv::maxDimension)
        throw errort("the video is " + std::to_string(stream.width) + "x" + std::to_string(stream.height) +
                     ", not 1 to 1024 pixels each way: encode without --copy and give --size");
    packett packet(av_packet_alloc());
    if (!packet) throw errort("out of memory");
    while (av_read_frame(input.get(), packet.get()) >= 0) {
        if (packet->stream_index == index) {
            std::vector<std::uint8_t> data(packet->data, packet->data + packet->size);
            // Every plane in the packet counts: a packed stream may carry a B-frame after a P-frame.
            for (std::size_t at = 0; at < data.size(); ++at) {
                // Looks at the first plane from at onwards; the scan below then moves at to that
                // plane's start code, and the loop's step goes one byte past it, so the next round
                // finds the following plane. With planes at 0 and 900 the rounds start at 0, 1 and
                // 901, and the last finds none.
                const dv::frameKind kind = dv::firstFrameKind(std::span(data).subspan(at));
                if (kind == dv::frameKind::none) break;
                if (kind == dv::frameKind::bidirectional) {
                    av_packet_unref(packet.get());
                    throw errort("coded frame " + std::to_string(stream.frames.size()) +
                                 " is a B-frame, which a clip cannot hold: encode without --copy to re-encode it");
                }
                while (at + 4 < data.size() && !(data[at] == 0 && data[at + 1] == 0 && data[at + 2] == 1 && data[at + 3] == dv::vopStartCode)) ++at;
            }
            // Containers such as MP4 keep the layer header in the extradata and not in the
            // packets, so it is put before the first frame. The check is then repeated, since the
            // extradata may be absent or hold something else.
            if (stream.frames.empty() && !dv::startsWithLayerHeader(data) && video->extradata_size > 0)
                data.insert(data.begin(), video->extradata, video->extradata + video->extradata_size);
            if (stream.frames.empty() && !dv::startsWithLayerHeader(data))
                throw errort("the stream's first frame carries no layer header");
            stream.frames.push_back(std::move(data));
        }
        av_packet_unref(packet.get());
    }
    if (stream.frames.empty()) throw errort("the video holds no frames");
    std::uint64_t coded = 0;
    for (const auto& frame : stream.frames) coded += frame.size();
    // The frames are already coded, so unlike in encodert the size is added up once at the end.
    if (const std::uint64_t size = fileSize(stream.frames.size(), coded); size > largestClip)
        throw tooLarge("the clip would be " + std::to_string(size) + " bytes",
                       "encode it without --copy, smaller (--size) or coarser (--quality)");
    return stream;
}

}  // namespace dvtool

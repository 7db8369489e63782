// capture_mp4.cpp -- H.264 and AAC into an MP4 file through libavcodec and libavformat.
#include "capture/capture_local.h"

#include "platform/sys_thread.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace capture {

// One piece of the show waiting for the encoders: a picture, or sound when picture is empty.
struct jobt {
    std::vector<std::uint8_t> picture;
    std::vector<std::int16_t> sound;
};

struct mp4Writert {
    AVFormatContext* format;
    AVCodecContext* video;
    AVCodecContext* audio;
    AVStream* videoStream;
    AVStream* audioStream;
    AVFrame* picture;
    AVFrame* sound;
    AVPacket* packet;
    int width, height;
    std::int64_t videoFrames;
    std::int64_t audioFrames;
    std::vector<std::int16_t> pending;   // samples waiting for a whole AAC frame
    bool opened;                         // the file was created

    // The encoders run on a thread of their own, so the show draws its next frame while this one is encoded.
    std::thread encoder;
    std::mutex lock;                     // guards everything below
    std::condition_variable changed;
    std::deque<jobt> jobs;               // in the order the show made them
    int picturesQueued;
    std::vector<std::vector<std::uint8_t>> spare;   // picture buffers to reuse
    bool finishing;                      // no more jobs will come
    bool failed;                         // an encoder or the file failed; later jobs are dropped
};

namespace {

constexpr int sampleRate = 44100;
constexpr int maxPicturesQueued = 16;   // pictures read back but not yet encoded: evens out light and heavy scenes

bool drain(mp4Writert* w, AVCodecContext* codec, AVStream* stream)
{
    for (;;) {
        const int got = avcodec_receive_packet(codec, w->packet);
        if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return true;
        if (got < 0) return false;
        // Every picture lasts one frame; without a duration the file's track would end where the last one starts.
        if (codec == w->video && w->packet->duration == 0) w->packet->duration = 1;
        av_packet_rescale_ts(w->packet, codec->time_base, stream->time_base);
        w->packet->stream_index = stream->index;
        if (av_interleaved_write_frame(w->format, w->packet) < 0) return false;
    }
}

bool send(mp4Writert* w, AVCodecContext* codec, AVStream* stream, AVFrame* frame)
{
    return avcodec_send_frame(codec, frame) >= 0 && drain(w, codec, stream);
}

AVCodecContext* openVideo(mp4Writert* w, int fps)
{
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (!codec) codec = avcodec_find_encoder(AV_CODEC_ID_H264);
    if (!codec) return nullptr;
    AVCodecContext* c = avcodec_alloc_context3(codec);
    if (!c) return nullptr;
    c->width = w->width;
    c->height = w->height;
    c->time_base = {1, fps};
    c->framerate = {fps, 1};
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->gop_size = fps * 2;
    if (w->format->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    av_opt_set(c->priv_data, "preset", "superfast", 0);
    av_opt_set(c->priv_data, "crf", "20", 0);
    if (avcodec_open2(c, codec, nullptr) < 0) avcodec_free_context(&c);
    return c;
}

AVCodecContext* openAudio(mp4Writert* w)
{
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!codec) return nullptr;
    AVCodecContext* c = avcodec_alloc_context3(codec);
    if (!c) return nullptr;
    c->sample_fmt = AV_SAMPLE_FMT_FLTP;
    c->sample_rate = sampleRate;
    c->bit_rate = 160000;
    av_opt_set(c->priv_data, "aac_coder", "fast", 0);   // the default search costs more than all the other sound work
    av_channel_layout_default(&c->ch_layout, 2);
    c->time_base = {1, sampleRate};
    if (w->format->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(c, codec, nullptr) < 0) avcodec_free_context(&c);
    return c;
}

void release(mp4Writert* w)
{
    if (w->format && w->opened) avio_closep(&w->format->pb);
    avformat_free_context(w->format);
    avcodec_free_context(&w->video);
    avcodec_free_context(&w->audio);
    av_frame_free(&w->picture);
    av_frame_free(&w->sound);
    av_packet_free(&w->packet);
    delete w;
}

// Encodes whole AAC frames from the pending samples; at the end the last partial frame is padded with silence.
bool encodePending(mp4Writert* w, bool final)
{
    const int size = w->audio->frame_size;
    while (static_cast<int>(w->pending.size()) >= 2 * size || (final && !w->pending.empty())) {
        if (av_frame_make_writable(w->sound) < 0) return false;
        auto* left = reinterpret_cast<float*>(w->sound->data[0]);
        auto* right = reinterpret_cast<float*>(w->sound->data[1]);
        const int available = static_cast<int>(w->pending.size() / 2);
        for (int i = 0; i < size; ++i) {
            left[i] = i < available ? w->pending[2 * i] / 32768.0f : 0.0f;
            right[i] = i < available ? w->pending[2 * i + 1] / 32768.0f : 0.0f;
        }
        w->pending.erase(w->pending.begin(), w->pending.begin() + 2 * std::min(size, available));
        w->sound->pts = w->audioFrames;
        w->audioFrames += size;
        if (!send(w, w->audio, w->audioStream, w->sound)) return false;
    }
    return true;
}

bool encodePicture(mp4Writert* w, const std::uint8_t* bgra)
{
    if (av_frame_make_writable(w->picture) < 0) return false;
    const AVFrame* p = w->picture;
    bgraToYuv420(bgra, w->width, w->height, {p->data[0], p->data[1], p->data[2], p->linesize[0], p->linesize[1], p->linesize[2]});
    w->picture->pts = w->videoFrames++;
    return send(w, w->video, w->videoStream, w->picture);
}

bool encodeSound(mp4Writert* w, const std::vector<std::int16_t>& samples)
{
    w->pending.insert(w->pending.end(), samples.begin(), samples.end());
    return encodePending(w, false);
}

// Runs in the background: the show's drawing comes first, and the encoders fill the time the drawing leaves free.
void runEncoder(mp4Writert* w)
{
    sys_runInBackground();
    std::unique_lock<std::mutex> guard(w->lock);
    for (;;) {
        w->changed.wait(guard, [w] { return !w->jobs.empty() || w->finishing; });
        if (w->jobs.empty()) return;
        jobt job = std::move(w->jobs.front());
        w->jobs.pop_front();
        if (!w->failed) {
            guard.unlock();
            const bool ok = job.picture.empty() ? encodeSound(w, job.sound) : encodePicture(w, job.picture.data());
            guard.lock();
            if (!ok) w->failed = true;
        }
        if (!job.picture.empty()) {
            --w->picturesQueued;
            w->spare.push_back(std::move(job.picture));
        }
        w->changed.notify_all();
    }
}

// Hands a job to the encoder thread, waiting while it is a few pictures behind.
bool queue(mp4Writert* w, jobt&& job)
{
    std::unique_lock<std::mutex> guard(w->lock);
    const bool picture = !job.picture.empty();
    if (picture) w->changed.wait(guard, [w] { return w->picturesQueued < maxPicturesQueued || w->failed; });
    if (w->failed) return false;
    if (picture) ++w->picturesQueued;
    w->jobs.push_back(std::move(job));
    w->changed.notify_all();
    return true;
}

}  // namespace

mp4Writert* openMp4(const char* path, int width, int height, int fps, char* why, int whySize)
{
    av_log_set_level(AV_LOG_ERROR);   // the encoders' statistics would bury the progress line
    auto* w = new mp4Writert{};
    w->width = width;
    w->height = height;
    auto failWith = [&](const char* text) {
        std::snprintf(why, static_cast<std::size_t>(whySize), "%s", text);
        release(w);
        return nullptr;
    };
    if (avformat_alloc_output_context2(&w->format, nullptr, "mp4", path) < 0 || !w->format) return failWith("no MP4 writer in libavformat");
    w->video = openVideo(w, fps);
    if (!w->video) return failWith("no H.264 encoder in libavcodec");
    w->audio = openAudio(w);
    if (!w->audio) return failWith("no AAC encoder in libavcodec");
    w->videoStream = avformat_new_stream(w->format, nullptr);
    w->audioStream = avformat_new_stream(w->format, nullptr);
    if (!w->videoStream || !w->audioStream) return failWith("out of memory");
    w->videoStream->time_base = w->video->time_base;
    w->audioStream->time_base = w->audio->time_base;
    avcodec_parameters_from_context(w->videoStream->codecpar, w->video);
    avcodec_parameters_from_context(w->audioStream->codecpar, w->audio);

    w->picture = av_frame_alloc();
    w->sound = av_frame_alloc();
    w->packet = av_packet_alloc();
    if (!w->picture || !w->sound || !w->packet) return failWith("out of memory");
    w->picture->format = AV_PIX_FMT_YUV420P;
    w->picture->width = width;
    w->picture->height = height;
    w->sound->format = AV_SAMPLE_FMT_FLTP;
    w->sound->nb_samples = w->audio->frame_size;
    w->sound->sample_rate = sampleRate;
    av_channel_layout_copy(&w->sound->ch_layout, &w->audio->ch_layout);
    if (av_frame_get_buffer(w->picture, 0) < 0 || av_frame_get_buffer(w->sound, 0) < 0) return failWith("out of memory");

    if (avio_open(&w->format->pb, path, AVIO_FLAG_WRITE) < 0) return failWith("cannot create the file");
    w->opened = true;
    if (avformat_write_header(w->format, nullptr) < 0) return failWith("cannot write the file's header");
    w->encoder = std::thread(runEncoder, w);
    return w;
}

bool writeVideo(mp4Writert* w, const std::uint8_t* bgra)
{
    jobt job;
    {
        std::lock_guard<std::mutex> guard(w->lock);
        if (!w->spare.empty()) {
            job.picture = std::move(w->spare.back());
            w->spare.pop_back();
        }
    }
    job.picture.assign(bgra, bgra + static_cast<std::size_t>(w->width) * w->height * 4);
    return queue(w, std::move(job));
}

bool writeAudio(mp4Writert* w, const std::int16_t* samples, int frames)
{
    jobt job;
    job.sound.assign(samples, samples + 2 * frames);
    return queue(w, std::move(job));
}

bool closeMp4(mp4Writert* w)
{
    {
        std::lock_guard<std::mutex> guard(w->lock);
        w->finishing = true;
    }
    w->changed.notify_all();
    w->encoder.join();
    const bool ok = !w->failed && encodePending(w, true) && send(w, w->video, w->videoStream, nullptr) &&
                    send(w, w->audio, w->audioStream, nullptr) && av_write_trailer(w->format) == 0;
    release(w);
    return ok;
}

}  // namespace capture

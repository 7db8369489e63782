// dv_decore.cpp -- the MPEG-4 Part 2 decoder behind the clip module, over libavcodec's mpeg4 decoder.
//
// Each clip gets its own decoder context (an instance); "make current" selects the clip's instance and every
// decode uses the current one, so clips can be decoded in any interleaving. Instances live outside the arenas,
// on a list of their own, so shut-down can release them all whatever became of the parameter blocks.
#include "clip/dv_local.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include <cstring>
#include <vector>

namespace {

struct instancet {
    void* handle;                       // the clip record it belongs to
    AVCodecContext* context;
    AVFrame* frame;                     // the picture being received
    AVFrame* shown;                     // the last picture converted: shown again when a frame brings none
    AVPacket* packet;
    std::vector<std::uint8_t> coded;    // the frame's data with the zero padding libavcodec reads past its end
    instancet* next;
};

struct statet {
    instancet* instances;               // every open instance
    instancet* current;
};
statet state;

void release(instancet* instance)
{
    for (instancet** link = &state.instances; *link; link = &(*link)->next)
        if (*link == instance) {
            *link = instance->next;
            break;
        }
    if (state.current == instance) state.current = nullptr;
    avcodec_free_context(&instance->context);
    av_frame_free(&instance->frame);
    av_frame_free(&instance->shown);
    av_packet_free(&instance->packet);
    delete instance;
}

// The instance in a parameter block, if it is still open.
instancet* openInstance(const decParamt* block)
{
    for (instancet* i = state.instances; i; i = i->next)
        if (i == block->instance) return i;
    return nullptr;
}

std::int32_t initialise(void* handle, decParamt* block)
{
    if (block->x_dim <= 0 || block->y_dim <= 0 || block->output_format != DEC_RGB32) return DEC_BAD_FORMAT;
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MPEG4);
    if (!codec) return DEC_ERROR;
    auto* instance = new instancet{handle, avcodec_alloc_context3(codec), av_frame_alloc(), av_frame_alloc(),
                                   av_packet_alloc(), {}, state.instances};
    state.instances = instance;
    if (!instance->context || !instance->frame || !instance->shown || !instance->packet) {
        release(instance);
        return DEC_ERROR;
    }
    // One thread, and every picture handed out as soon as it is decoded: clips carry no B-frames.
    instance->context->thread_count = 1;
    instance->context->flags |= AV_CODEC_FLAG_LOW_DELAY;
    instance->context->width = block->x_dim;
    instance->context->height = block->y_dim;
    if (avcodec_open2(instance->context, codec, nullptr) < 0) {
        release(instance);
        return DEC_ERROR;
    }
    block->instance = instance;
    state.current = instance;
    return DEC_OK;
}

void show(const AVFrame* picture, const decFramet* out, const decParamt* block)
{
    const dv::planest planes = {picture->data[0], picture->data[1], picture->data[2],
                                picture->linesize[0], picture->linesize[1], picture->linesize[2]};
    dv::yuvToBgr(planes, block->x_dim, block->y_dim, static_cast<std::uint8_t*>(out->bmp), out->stride);
}

// Only a picture of the clip's own size and layout is converted: the output holds no more than that.
bool fits(const AVFrame* picture, const decParamt* block)
{
    return picture->width == block->x_dim && picture->height == block->y_dim &&
           (picture->format == AV_PIX_FMT_YUV420P || picture->format == AV_PIX_FMT_YUVJ420P);
}

std::int32_t decodeFrame(const decFramet* out, const decParamt* block)
{
    instancet* instance = state.current;
    if (!instance || !block || openInstance(block) != instance || !out || out->length < 0) return DEC_ERROR;
    if (out->stride < block->x_dim) return DEC_BAD_FORMAT;
    const auto length = static_cast<std::size_t>(out->length);
    instance->coded.assign(length + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    if (length) std::memcpy(instance->coded.data(), out->bitstream, length);
    instance->packet->data = instance->coded.data();
    instance->packet->size = out->length;

    bool pictured = false;
    if (length && avcodec_send_packet(instance->context, instance->packet) >= 0)
        while (avcodec_receive_frame(instance->context, instance->frame) >= 0) {
            if (fits(instance->frame, block)) {
                av_frame_unref(instance->shown);
                av_frame_move_ref(instance->shown, instance->frame);
                pictured = true;
            } else {
                av_frame_unref(instance->frame);
            }
        }
    // Without a new picture the last one is converted again: the caller's texture upload may have resampled the
    // output in place since.
    const bool any = instance->shown->data[0] != nullptr;
    if (out->render_flag && any) show(instance->shown, out, block);
    return pictured ? DEC_OK : DEC_NO_PICTURE;
}

}  // namespace

std::int32_t decore(void* handle, std::int32_t option, void* first, void* second)
{
    switch (option) {
    case DEC_OPT_MEMORY_REQS: {
        // libavcodec keeps its own buffers; the caller's six stay empty.
        auto* sizes = static_cast<decMemReqst*>(second);
        if (!sizes) return DEC_ERROR;
        *sizes = {};
        return DEC_OK;
    }
    case DEC_OPT_INIT:
        return first ? initialise(handle, static_cast<decParamt*>(first)) : DEC_ERROR;
    case DEC_OPT_SETPP:
        return first && static_cast<const decSetPPt*>(first)->level == 0 ? DEC_OK : DEC_BAD_FORMAT;
    case DEC_OPT_SETCURRENT:
        state.current = first ? openInstance(static_cast<const decParamt*>(first)) : nullptr;
        return state.current ? DEC_OK : DEC_ERROR;
    case DEC_OPT_RESTART: {
        instancet* instance = state.current;
        if (!first || !instance || openInstance(static_cast<const decParamt*>(first)) != instance) return DEC_ERROR;
        avcodec_flush_buffers(instance->context);
        av_frame_unref(instance->frame);
        av_frame_unref(instance->shown);
        return DEC_OK;
    }
    case DEC_OPT_FRAME:
        return decodeFrame(static_cast<const decFramet*>(first), static_cast<const decParamt*>(second));
    case DEC_OPT_RELEASE:
        for (instancet* i = state.instances; i; i = i->next)
            if (i->handle == handle) {
                release(i);
                return DEC_OK;
            }
        return DEC_ERROR;
    default:
        return DEC_BAD_FORMAT;
    }
}

namespace dv {

void releaseAllDecoders()
{
    while (state.instances) release(state.instances);
}

}  // namespace dv

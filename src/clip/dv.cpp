// dv.cpp -- loading DV files, the clip's decoder instance and frame image, frames on request, and the table.
#include "clip/dv_local.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "archive/file.h"
#include "clip/dv_format.h"
#include "core/bytes.h"
#include "core/check.h"
#include "core/error.h"
#include "core/interfaces.h"
#include "core/log.h"
#include "core/showclock.h"
#include "image/image.h"
#include "memory/memsys.h"
#include "platform/sys.h"

namespace {

// Loads DV files as clips and decodes their frames into an image. dv_loadDV has dv::checkDV vet
// the bytes, then builds a record whose frame table points into the loaded file, so that block has
// to live as long as the clip. dv_decBegin must run before frames can be decoded. After it,
// dv_getNextFrame and dv_followClock both go through dv_decDecode and share nextFrame as their
// position. Memory from allocate is zeroed, or null on failure, while decoder instances belong to
// decore until dv_decEnd or dv_freeSystem releases them.
void* allocate(std::size_t size)
{
    void* block = interfaces.mem->malloc(static_cast<std::uint32_t>(size));
    if (block) std::memset(block, 0, size);
    return block;
}

std::size_t frameBytes(const clipt* clip) { return static_cast<std::size_t>(clip->width) * static_cast<std::size_t>(clip->height) * 4; }

}  // namespace

namespace dv {

// Returns the first problem found. The order matters: each test makes the reads after it valid.
const char* checkDV(std::span<const std::uint8_t> file)
{
    if (!bytes::inside(file, 0, headerSize)) return "shorter than the 64-byte header";
    if (std::memcmp(file.data() + magicOffset, magic, sizeof magic) != 0) return "no DV!! magic";
    const std::int32_t width = bytes::i32(file, widthOffset), height = bytes::i32(file, heightOffset);
    if (width < 1 || width > maxDimension || height < 1 || height > maxDimension)
        return "the frame size is not 1 to 1024 pixels each way";
    const std::int32_t frames = bytes::i32(file, numFramesOffset);
    if (frames < 1) return "the clip has no frames";
    if (bytes::u32(file, tableOffset) != 0) return "the frame table does not follow the header (its offset is not 0)";
    // Three frames give a table at 64 to 87 and data from 88. The 64-bit sum cannot overflow for a
    // 32-bit frame count.
    const std::uint64_t table = headerSize, dataStart = table + entrySize * static_cast<std::uint64_t>(frames);
    if (!bytes::inside(file, table, dataStart - table)) return "the frame table runs past the end of the file";
    std::uint64_t end = dataStart;
    for (std::int32_t i = 0; i < frames; ++i) {
        const std::int32_t size = bytes::i32(file, table + entrySize * static_cast<std::uint64_t>(i) + entryFrameSizeOffset);
        if (size < 0) return "a frame has a negative size";
        end += static_cast<std::uint64_t>(size);
        // Testing inside the loop stops at the first frame that overruns, and leaves each accepted
        // frame wholly inside the file for the subspan below.
        if (end > file.size()) return "a frame's data runs past the end of the file";
    }
    // The decoder draws the stream's own size into a picture of the header's: any other size gives black frames.
    const std::uint32_t firstSize = bytes::u32(file, table + entryFrameSizeOffset);
    std::int32_t streamWidth = 0, streamHeight = 0;
    // A stream whose layer header yields no size passes; only a size that was read and differs is
    // a problem.
    if (layerSize(file.subspan(dataStart, firstSize), &streamWidth, &streamHeight) &&
        (streamWidth != width || streamHeight != height)) {
        // The text must outlive this call, and being per thread it is not overwritten by checks
        // running on others.
        thread_local char problem[120];
        sys_format(problem, sizeof problem, "the header gives %d x %d pixels, the coded stream %d x %d", width, height,
                   streamWidth, streamHeight);
        return problem;
    }
    return nullptr;
}

}  // namespace dv

// clang-format off
clipt* dv_loadDV(const char* dvfile)
{
    char line[300];
    sys_format(line, sizeof line, "video: %s\n", dvfile);
    interfaces.log->addLine(line);
    std::int32_t size;
    handlet<void> raw;
    if (!CHECK(nonZero, error_fail, size = interfaces.file->loadFileToTemp(dvfile))) return nullptr;
    if (!CHECK(nonZero, error_fail, (int)(raw = interfaces.mem->malloc(size)))) return nullptr;
    // clang-format on
    interfaces.mem->copyFromTemp(raw, static_cast<std::uint32_t>(size));
    const std::span<const std::uint8_t> file(static_cast<const std::uint8_t*>(raw.ptr), static_cast<std::size_t>(size));
    // The length is tested first so that memcmp never reads past a tiny file. A wrong magic gets
    // its own message, without the detail checkDV adds.
    if (file.size() < sizeof dv::magic || std::memcmp(file.data(), dv::magic, sizeof dv::magic) != 0) {
        error_fail("DV error: %s not a DV file!", dvfile);
        return nullptr;
    }
    if (const char* problem = dv::checkDV(file)) {
        error_fail("DV error: %s: %s", dvfile, problem);
        return nullptr;
    }

    // Zeroed memory leaves decoder, speed, startTime, image and decoded unset, which is what
    // dv_decDecode and dv_followClock test for.
    auto* clip = static_cast<clipt*>(allocate(sizeof(clipt)));
    if (!clip) return nullptr;
    clip->width = bytes::i32(file, dv::widthOffset);
    clip->height = bytes::i32(file, dv::heightOffset);
    clip->nextFrame = 0;   // playback state starts afresh whatever the file holds
    clip->numFrames = bytes::i32(file, dv::numFramesOffset);
    clip->frameTable = static_cast<dvFramet*>(allocate(sizeof(dvFramet) * static_cast<std::size_t>(clip->numFrames)));
    if (!clip->frameTable) return nullptr;
    // Entries store only sizes, so positions are running sums: three frames of 100, 50 and 70
    // bytes start at file offsets 88, 188 and 238.
    const std::uint8_t* data = file.data() + dv::headerSize + dv::entrySize * static_cast<std::size_t>(clip->numFrames);
    for (std::int32_t i = 0; i < clip->numFrames; ++i) {
        dvFramet& entry = clip->frameTable[i];
        entry.size = bytes::i32(file, dv::headerSize + dv::entrySize * static_cast<std::size_t>(i) + dv::entryFrameSizeOffset);
        entry.data = data;
        data += entry.size;
    }
    return clip;
}

// Fills in the parameter block before DEC_OPT_INIT, which reads its size and output format and
// stores the new instance in it.
std::int32_t dv_decBegin(clipt* clip, imaget* image)
{
    if (!clip) return -1;
    auto* block = static_cast<decParamt*>(allocate(sizeof(decParamt)));
    if (!block) return -1;
    clip->decoder = block;
    block->x_dim = clip->width;
    block->y_dim = clip->height;
    block->output_format = DEC_RGB32;

    image->width = clip->width;
    image->height = clip->height;
    image->format = imageBGRA;
    image->raw = allocate(image::bufferBytes(clip->width, clip->height));
    image->size = 0;
    // A 256 x 128 clip needs no second copy; a 320 x 240 one gets 307200 bytes, from which
    // dv_followClock restores the picture.
    const bool resampled = !std::has_single_bit(static_cast<std::uint32_t>(clip->width)) ||
                           !std::has_single_bit(static_cast<std::uint32_t>(clip->height));
    clip->decoded = resampled ? allocate(frameBytes(clip)) : nullptr;

    decMemReqst sizes{};
    decore(clip, DEC_OPT_MEMORY_REQS, block, &sizes);
    // decore currently reports six zero sizes, so nothing is allocated here.
    for (int i = 0; i < 6; ++i)
        if (sizes.sizes[i]) block->buffers[i] = allocate(sizes.sizes[i]);
    decore(clip, DEC_OPT_INIT, block, nullptr);
    decSetPPt level{0};
    decore(clip, DEC_OPT_SETPP, &level, nullptr);
    return 0;
}

// The instance is found by the clip's address, not its parameter block. The clip's own memory and
// its decoder pointer stay as they are.
std::int32_t dv_decEnd(clipt* clip)
{
    decore(clip, DEC_OPT_RELEASE, nullptr, nullptr);
    return 0;
}

// An index out of range or a clip without dv_decBegin also returns 0, with the picture unchanged,
// so 0 does not prove that a frame was decoded.
std::int32_t dv_decDecode(clipt* clip, std::int32_t index, imaget* image)
{
    if (!clip) return -1;
    if (!clip->decoder || !image->raw || index < 0 || index >= clip->numFrames) return 0;
    // decore decodes with one shared current instance, which another clip may have taken since the
    // last call.
    decore(clip, DEC_OPT_SETCURRENT, clip->decoder, nullptr);
    decFramet frame = {.bmp = image->raw, .bitstream = clip->frameTable[index].data,
                       .length = clip->frameTable[index].size, .render_flag = 1, .stride = clip->width};
    decore(clip, DEC_OPT_FRAME, &frame, clip->decoder);
    return 0;
}

// For three frames from the start, successive calls return 0, 0, 1 and leave nextFrame at 1, 2, 0.
std::int32_t dv_getNextFrame(clipt* clip, imaget* image)
{
    if (!clip) return -1;
    dv_decDecode(clip, clip->nextFrame, image);
    const std::int32_t last = clip->nextFrame == clip->numFrames - 1 ? 1 : 0;
    clip->nextFrame = (clip->nextFrame + 1) % clip->numFrames;
    return last;
}

void dv_followClock(clipt* clip, float now)
{
    if (!clip) return;
    if (clip->startTime == 0.0f) {
        clip->startTime = now;
        if (clip->speed == 0.0f) clip->speed = 1.0f;
    }
    // A clock that runs backwards, or a speed beyond reason, asks for no frame rather than an undefined one.
    const float elapsed = showclock::sceneFrames((now - clip->startTime) * clip->speed);
    // The negated comparison also rejects NaN. The upper bound is the largest float below 2 to the
    // 31st, so the cast to int32 stays in range.
    if (!(elapsed >= 0.0f) || elapsed >= 2147483520.0f) return;
    const std::int32_t wanted = static_cast<std::int32_t>(elapsed) % clip->numFrames;
    const std::int32_t before = clip->nextFrame;
    // Predicted frames build on earlier ones, so none is skipped: going from nextFrame 0 to wanted
    // 3 decodes 0, 1 and 2.
    while (clip->nextFrame < wanted) {
        const std::int32_t c = clip->nextFrame;
        clip->nextFrame = c + 1;
        dv_decDecode(clip, c, &clip->image);
    }
    if (!clip->decoded || !clip->image.raw) return;
    // A fresh decode is saved before the caller's upload can resample it; with no decode, the
    // saved copy overwrites the resampled picture.
    if (clip->nextFrame != before) std::memcpy(clip->decoded, clip->image.raw, frameBytes(clip));
    else std::memcpy(clip->image.raw, clip->decoded, frameBytes(clip));
}

void dv_freeSystem() { dv::releaseAllDecoders(); }

namespace {
// constinit fills the table before any dynamic initialisation runs, so start-up code may already
// use it.
constinit dvt table = {
    .decBegin = dv_decBegin,
    .decEnd = dv_decEnd,
    .decDecode = dv_decDecode,
    .loadDV = dv_loadDV,
    .getNextFrame = dv_getNextFrame,
    .freeSystem = dv_freeSystem,
};
// Nothing refers to the string; the attribute keeps the compiler from dropping it.
[[gnu::used]] const char banner[] = "digital video library v0.1";
}  // namespace

dvt* dv_getInterface() { return &table; }

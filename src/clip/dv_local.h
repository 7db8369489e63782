// dv_local.h -- the clip module's operations, the decoder behind them, and the picture conversion.
#pragma once

#include <cstdint>
#include <span>

#include "clip/dv.h"

std::int32_t dv_decBegin(clipt* clip, imaget* image);
std::int32_t dv_decEnd(clipt* clip);
std::int32_t dv_decDecode(clipt* clip, std::int32_t index, imaget* image);
clipt* dv_loadDV(const char* dvfile);
std::int32_t dv_getNextFrame(clipt* clip, imaget* image);
void dv_freeSystem();

// --- The decoder: one entry point, an option and two parameters ---

enum : std::int32_t {
    DEC_OPT_MEMORY_REQS = 0x4000,   // (parameter block, decMemReqst) -> the six buffer sizes
    DEC_OPT_INIT = 0x8000,          // (parameter block, -): a new instance for the handle, made current
    DEC_OPT_SETPP = 0x20000,        // (decSetPPt, -): post-processing level; only 0 is offered
    DEC_OPT_SETCURRENT = 0x10001,   // (parameter block, -): its instance becomes the current one
    DEC_OPT_FRAME = 0,              // (decFramet, parameter block): decode one frame with the current instance
    DEC_OPT_RELEASE = 0x10000,      // (-, -): release the handle's instance
    DEC_OPT_RESTART = 0x10002,      // (parameter block, -): the current instance forgets its pictures; the next
                                    // frame it decodes must need no reference
};
enum : std::int32_t { DEC_OK = 0, DEC_BAD_FORMAT = 1, DEC_NO_PICTURE = 2, DEC_ERROR = 3 };
inline constexpr std::int32_t DEC_RGB32 = 8;   // output: 32-bit blue, green, red, 0; top row first

struct decParamt {
    std::int32_t x_dim;           // = clip width
    std::int32_t y_dim;           // = clip height
    std::int32_t output_format;   // DEC_RGB32
    std::int32_t unused;
    void* buffers[6];             // from the memory-requirements sizes; null where a size was 0
    void* instance;               // the decoder instance, written by initialise
};

struct decMemReqst {
    std::uint32_t sizes[6];       // bytes
};

struct decSetPPt {
    std::int32_t level;           // 0 to 100
};

struct decFramet {
    void* bmp;                    // output pixels
    const void* bitstream;        // one frame's coded data
    std::int32_t length;          // bytes
    std::int32_t render_flag;     // 1: convert the picture into bmp
    std::int32_t stride;          // output pixels from one row to the next
};

// The handle names the instance (the clip record's address).
std::int32_t decore(void* handle, std::int32_t option, void* first, void* second);

namespace dv {

// Releases every instance still open (shut-down).
void releaseAllDecoders();

// --- 4:2:0 BT.601 studio range to blue, green, red, 0 ---

struct planest {
    const std::uint8_t* y;
    const std::uint8_t* u;
    const std::uint8_t* v;
    int yStride, uStride, vStride;   // bytes from one row to the next
};

// width x height pixels, top row first, rows stride pixels apart. Chroma sample (x / 2, y / 2) colours pixel (x, y).
void yuvToBgr(const planest& in, int width, int height, std::uint8_t* out, int stride);
// The same without vector instructions: the reference the vector pass is held to, byte for byte.
void yuvToBgrScalar(const planest& in, int width, int height, std::uint8_t* out, int stride);

}  // namespace dv

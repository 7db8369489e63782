// dv_layer.cpp -- the frame size a clip's coded stream gives: the video object layer header that the first frame
// carries (ISO/IEC 14496-2, video_object_layer), read as far as its width and height.
#include "clip/dv_format.h"

#include <algorithm>
#include <bit>

namespace {

// Most significant bit first; a read past the end gives 0 and marks the reader short.
struct bitReadert {
    std::span<const std::uint8_t> data;
    std::size_t bit;
    bool shortOfData;
};

std::uint32_t take(bitReadert& r, int count)
{
    std::uint32_t value = 0;
    for (int i = 0; i < count; ++i, ++r.bit) {
        if (r.bit / 8 >= r.data.size()) {
            r.shortOfData = true;
            return 0;
        }
        value = value << 1 | (r.data[r.bit / 8] >> (7 - r.bit % 8) & 1u);
    }
    return value;
}

bool marker(bitReadert& r) { return take(r, 1) == 1; }

constexpr std::uint32_t extendedPixelAspect = 0xF;   // aspect_ratio_info: par_width and par_height follow
constexpr std::uint32_t rectangularShape = 0;        // video_object_layer_shape
constexpr std::uint32_t fineGranularityScalable = 0x12;   // an object type whose layer header reads otherwise

// The layer header's start code: 00 00 01 20 to 00 00 01 2F. Returns the offset of the bits after it.
std::size_t layerStart(std::span<const std::uint8_t> data)
{
    for (std::size_t i = 0; i + 3 < data.size(); ++i)
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 && (data[i + 3] & 0xF0) == dv::layerStartCodeFirst) return i + 4;
    return data.size();
}

}  // namespace

namespace dv {

bool layerSize(std::span<const std::uint8_t> data, std::int32_t* width, std::int32_t* height)
{
    const std::size_t start = layerStart(data);
    if (start >= data.size()) return false;
    bitReadert r{data.subspan(start), 0, false};
    take(r, 1);                                          // random_accessible_vol
    if (take(r, 8) == fineGranularityScalable) return false;   // video_object_type_indication
    if (take(r, 1)) take(r, 4 + 3);                      // is_object_layer_identifier: verid, priority
    if (take(r, 4) == extendedPixelAspect) take(r, 8 + 8);
    if (take(r, 1)) {                                    // vol_control_parameters
        take(r, 2 + 1);                                  // chroma_format, low_delay
        if (take(r, 1)) {                                // vbv_parameters: halves, each but the fourth then a marker
            for (const int bits : {15, 15, 15, 3, 11, 15}) {
                take(r, bits);
                if (bits != 3 && !marker(r)) return false;
            }
        }
    }
    if (take(r, 2) != rectangularShape) return false;   // other shapes give no frame size here
    if (!marker(r)) return false;
    const std::uint32_t resolution = take(r, 16);        // vop_time_increment_resolution
    if (!marker(r) || resolution == 0) return false;
    if (take(r, 1)) take(r, std::max(1, static_cast<int>(std::bit_width(resolution - 1))));   // fixed_vop_time_increment
    if (!marker(r)) return false;
    const std::uint32_t w = take(r, 13);
    if (!marker(r)) return false;
    const std::uint32_t h = take(r, 13);
    if (!marker(r) || r.shortOfData) return false;
    *width = static_cast<std::int32_t>(w);
    *height = static_cast<std::int32_t>(h);
    return true;
}

}  // namespace dv

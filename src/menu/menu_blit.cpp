// menu_blit.cpp -- the menu's own software blit: a scaled image blended into the menu picture.
//
// Positions and sizes are floats truncated the way the menu's layout expects; the source is stepped in 16.16 fixed
// point and blended at 64 levels. Every byte lane is worked in 16 bits (the products stay below 32768), four lanes
// to a 64-bit word.
#include "menu/menu_local.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace {

// Float to int, truncating toward zero; values beyond the int range saturate instead of being undefined.
std::int32_t trunc32(float v)
{
    if (v != v) return 0;
    if (v >= 2147483648.0f) return std::numeric_limits<std::int32_t>::max();
    if (v < -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

// Clips one axis: the scaled image of size `size` at `pos` against 0..limit. Sets the skipped leading pixels and
// the drawn count; false when nothing is drawn.
bool clipAxis(float& pos, float size, std::int32_t limit, std::int32_t& skip, std::int32_t& drawn)
{
    skip = 0;
    if (pos < 0) {
        skip = trunc32(-pos);
        pos = 0;
    }
    if (skip >= size || pos > limit) return false;
    const std::int32_t over = trunc32(pos + (size - skip) - limit);
    drawn = over > 0 ? trunc32(size - skip - over) : trunc32(size) - skip;
    return drawn > 0;
}

// Four bytes spread into four 16-bit lanes, and back.
std::uint64_t unpack(std::uint32_t v)
{
    const std::uint64_t w = v;
    return (w & 0xFF) | (w & 0xFF00) << 8 | (w & 0xFF0000) << 16 | (w & 0xFF000000) << 24;
}
std::uint32_t pack(std::uint64_t lanes)   // saturating each lane to 255
{
    std::uint32_t v = 0;
    for (int lane = 0; lane < 4; ++lane) {
        const std::uint64_t byte = std::min<std::uint64_t>((lanes >> (16 * lane)) & 0xFFFF, 255);
        v |= static_cast<std::uint32_t>(byte) << (8 * lane);
    }
    return v;
}

std::uint32_t blend(std::uint32_t source, std::uint32_t destination, std::uint32_t level)
{
    const std::uint32_t sa = source >> 26;   // source alpha in 64ths (0 to 63)
    const std::uint64_t f = (sa * level) >> 6, g = 64 - f;
    const std::uint64_t mixed = (((unpack(source) * f) >> 6) & 0x03FF03FF03FF03FFull) + (((unpack(destination) * g) >> 6) & 0x03FF03FF03FF03FFull);
    return pack(mixed);
}

}  // namespace

namespace menu {

void k3d_RenderImage(float x, float y, float w, float h, float alpha, imaget* image)
{
    const std::int32_t wWidth = state.wWidth, wHeight = state.wHeight;
    if (!image || !image->raw || image->width <= 0 || image->height <= 0 || !state.menuBits) return;
    if (x != x || y != y || w != w || h != h) return;
    std::int32_t skipX, skipY, drawW, drawH;
    if (!clipAxis(x, w, wWidth, skipX, drawW) || !clipAxis(y, h, wHeight, skipY, drawH)) return;

    const std::int64_t stepX = trunc32(static_cast<float>(image->width) / w * 65536.0f);
    const std::int64_t stepY = trunc32(static_cast<float>(image->height) / h * 65536.0f);
    const std::uint32_t level = alpha < 0 ? 64 : static_cast<std::uint32_t>(std::clamp(trunc32(alpha * 64.0f), 0, 64));

    std::uint32_t* destination = state.menuBits + trunc32(static_cast<float>(trunc32(y) * wWidth) + x);
    const auto* pixels = static_cast<const std::uint32_t*>(image->raw.ptr);
    const std::int64_t columnOffset = (stepX * skipX) >> 16;
    std::int64_t rowAccumulator = stepY * skipY;
    for (std::int32_t j = 0; j < drawH; ++j) {
        const std::uint32_t* source = pixels + (rowAccumulator >> 16) * image->width + columnOffset;
        std::int64_t columnAccumulator = 0;
        for (std::int32_t i = 0; i < drawW; ++i) {
            destination[i] = blend(source[columnAccumulator >> 16], destination[i], level);
            columnAccumulator += stepX;
        }
        rowAccumulator += stepY;
        destination += wWidth;   // rows are stored bottom first: the next row up
    }
}

}  // namespace menu

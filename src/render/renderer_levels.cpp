// renderer_levels.cpp -- point-sampled reduced texture levels, built the same way by both renderers.
#include "render/renderer_local.h"

namespace render {

// Shrinks a picture by copying every 2^k-th pixel of every 2^k-th row; the caller keeps those
// positions inside the base.
void sampleLevel(const std::uint32_t* base, std::int32_t baseWidth, int k, std::int32_t w, std::int32_t h, std::uint32_t* out,
                 std::size_t pitch, bool swapRedBlue)
{
    for (std::int32_t y = 0; y < h; ++y) {
        // For k = 2, row 3 starts at base pixel 12 * baseWidth.
        const std::uint32_t* row = base + (static_cast<std::size_t>(y) << k) * static_cast<std::size_t>(baseWidth);
        std::uint32_t* to = out + static_cast<std::size_t>(y) * pitch;
        if (swapRedBlue)
            for (std::int32_t x = 0; x < w; ++x) {
                const std::uint32_t p = row[static_cast<std::size_t>(x) << k];
                // Bytes 3 and 1 stay put: 0x11223344 becomes 0x11443322.
                to[x] = (p & 0xFF00FF00u) | ((p & 0xFFu) << 16) | ((p >> 16) & 0xFFu);
            }
        else
            for (std::int32_t x = 0; x < w; ++x) to[x] = row[static_cast<std::size_t>(x) << k];
    }
}

}  // namespace render

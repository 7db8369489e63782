// renderer_opaque.cpp -- the live textures whose pixels are all opaque, by texture handle.
#include "render/renderer_local.h"

#include <unordered_set>

namespace render {

namespace {
std::unordered_set<std::uint32_t> opaqueTextures;
}

bool allOpaque(const void* pixels, std::size_t count)
{
    const auto* bytes = static_cast<const std::uint8_t*>(pixels);
    for (std::size_t i = 0; i < count; ++i)
        if (bytes[4 * i + 3] != 0xFF) return false;
    return true;
}

void noteTexture(std::uint32_t handle, bool opaque)
{
    if (opaque) opaqueTextures.insert(handle);
    else opaqueTextures.erase(handle);
}

bool isOpaque(std::uint32_t handle) { return opaqueTextures.contains(handle); }

void forgetTexture(std::uint32_t handle) { opaqueTextures.erase(handle); }

void forgetAllTextures() { opaqueTextures.clear(); }

}  // namespace render

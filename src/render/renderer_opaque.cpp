// renderer_opaque.cpp -- the live textures whose pixels are all opaque, by texture handle.
#include "render/renderer_local.h"

#include <unordered_set>

#include "image/image.h"

namespace render {

namespace {

std::unordered_set<std::uint32_t> opaqueTextures;

// Every alpha byte (the last of each pixel) 255; the pixels need no alignment.
bool allOpaque(const imaget* image)
{
    const auto* bytes = static_cast<const std::uint8_t*>(image->raw.ptr);
    const std::size_t count = static_cast<std::size_t>(image->width) * static_cast<std::size_t>(image->height);
    for (std::size_t i = 0; i < count; ++i)
        if (bytes[4 * i + 3] != 0xFF) return false;
    return true;
}

}  // namespace

void noteTexture(std::uint32_t handle, const imaget* uploaded)
{
    if (allOpaque(uploaded)) opaqueTextures.insert(handle);
    else opaqueTextures.erase(handle);
}

bool isOpaque(std::uint32_t handle) { return opaqueTextures.contains(handle); }

void forgetTexture(std::uint32_t handle) { opaqueTextures.erase(handle); }

void forgetAllTextures() { opaqueTextures.clear(); }

}  // namespace render

// renderer_texels.cpp -- what each live texture's pixels allow the movie quads to leave out, by texture handle.
#include "render/renderer_local.h"

#include <unordered_map>

namespace render {

namespace {
// Remembers one classification per texture handle, worked out from its pixels by classifyTexels
// and stored by noteTexels until forgotten.
std::unordered_map<std::uint32_t, texelst> kinds;
}

texelst classifyTexels(const std::uint32_t* pixels, std::size_t count)
{
    bool opaque = true, premultiplied = true;
    // Stops once both properties have failed; zero pixels count as opaque.
    for (std::size_t i = 0; i < count && (opaque || premultiplied); ++i) {
        const std::uint32_t p = pixels[i], alpha = p >> 24;
        opaque = opaque && alpha == 0xFF;
        // No colour byte may exceed alpha: 0x80402010 passes, 0x80FF0000 fails.
        premultiplied = premultiplied && (p & 0xFF) <= alpha && (p >> 8 & 0xFF) <= alpha && (p >> 16 & 0xFF) <= alpha;
    }
    return opaque ? texelst::opaque : premultiplied ? texelst::premultiplied : texelst::mixed;
}

void noteTexels(std::uint32_t handle, texelst kind) { kinds[handle] = kind; }

texelst texelsOf(std::uint32_t handle)
{
    const auto found = kinds.find(handle);
    // An unknown handle gets mixed, the kind that promises nothing about its pixels.
    return found == kinds.end() ? texelst::mixed : found->second;
}

void forgetTexels(std::uint32_t handle) { kinds.erase(handle); }

void forgetAllTexels() { kinds.clear(); }

}  // namespace render

// k3d_textures.cpp -- textures at power-of-two sizes, every level point-sampled from the picture.
#include "render/d3d8/d3d8_local.h"

#include <algorithm>

#include "core/check.h"
#include "core/error.h"
#include "core/interfaces.h"
#include "image/image.h"
#include "render/renderer_local.h"

namespace d3d8 {

// The record keeps its natural size while raw holds the picture resampled to powers of two. The texture's pixels
// are blue, green, red, alpha: a picture in red-green-blue order has its red and blue exchanged on the way, one
// already in blue-green-red order (a video frame) goes as it is. Level k's pixel (x, y) is the picture's pixel
// (x * 2^k, y * 2^k); the picture's first row is the texture's row 0.
// clang-format off
void k3d_AddTexture(imaget* image, std::int32_t mip)
{
    const imaget entry = *image;
    interfaces.image->adjustTo2n(image);
    if (CHECK(zeroCode, error_fail, D3D_Device->lpVtbl->CreateTexture(D3D_Device,image->width,image->height, mip^1,0,D3DFMT_A8R8G8B8,D3DPOOL_MANAGED, (IDirect3DTexture8**)&image->texture)) == D3D_OK) {
        // clang-format on
        IDirect3DTexture8* texture = d3d8_texture(image->texture);
        const auto* base = static_cast<const std::uint32_t*>(image->raw.ptr);
        const bool swap = !(image->format & imageBGRA);
        render::noteTexture(image->texture, image);
        const UINT levels = texture->lpVtbl->GetLevelCount(texture);
        for (UINT k = 0; k < levels; ++k) {
            D3DLOCKED_RECT locked;
            if (texture->lpVtbl->LockRect(texture, k, &locked, nullptr, 0) != D3D_OK) break;
            const std::int32_t w = std::max(image->width >> k, 1), h = std::max(image->height >> k, 1);
            render::sampleLevel(base, image->width, static_cast<int>(k), w, h, static_cast<std::uint32_t*>(locked.pBits),
                                static_cast<std::size_t>(locked.Pitch) / 4, swap);
            texture->lpVtbl->UnlockRect(texture, k);
        }
    }
    image->width = entry.width;
    image->height = entry.height;
}

// The handle stays in the record.
void k3d_DeleteTexture(imaget* image)
{
    if (IDirect3DTexture8* texture = d3d8_texture(image->texture)) texture->lpVtbl->Release(texture);
    render::forgetTexture(image->texture);
}

}  // namespace d3d8

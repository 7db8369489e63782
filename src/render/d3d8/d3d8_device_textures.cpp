// d3d8_device_textures.cpp -- textures named by 32-bit handles, each level written in memory while locked and
// handed to OpenGL on unlock.
#include "render/d3d8/d3d8_device_local.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace d3d8_device {

namespace {

// Textures by handle: the slot index plus one. Handles of released textures are given out again.
std::vector<std::unique_ptr<deviceTexturet>>& textures()
{
    // One list serves every device. It holds pointers, so a texture's address stays put when the
    // list grows.
    static std::vector<std::unique_ptr<deviceTexturet>> list;
    return list;
}

UINT texGetLevelCount(IDirect3DTexture8* self) { return reinterpret_cast<deviceTexturet*>(self)->levels; }

// Each level halves the size, but never below 1: 256 at level 3 is 32, and 4 at level 3 is 1.
UINT levelSize(UINT size, UINT level) { return std::max(size >> level, 1u); }

// Only one level of a texture can be locked at a time, and only as a whole, because there is a
// single lockedPixels buffer.
HRESULT texLockRect(IDirect3DTexture8* self, UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD)
{
    auto* texture = reinterpret_cast<deviceTexturet*>(self);
    if (!locked || rect || level >= texture->levels || texture->lockedLevel >= 0) return D3DERR_INVALIDCALL;
    const UINT w = levelSize(texture->width, level), h = levelSize(texture->height, level);
    // The buffer starts at zero and the level's present picture is not read back, so pixels the
    // caller leaves unwritten become transparent black on unlock.
    texture->lockedPixels.assign(static_cast<std::size_t>(w) * h, 0);
    texture->lockedLevel = static_cast<int>(level);
    locked->Pitch = static_cast<std::int32_t>(w * 4);
    locked->pBits = texture->lockedPixels.data();
    return D3D_OK;
}

// Row 0 of a level is texture coordinate v = 0, as it is t = 0 in OpenGL: the rows go up unchanged.
HRESULT texUnlockRect(IDirect3DTexture8* self, UINT level)
{
    auto* texture = reinterpret_cast<deviceTexturet*>(self);
    if (texture->lockedLevel != static_cast<int>(level)) return D3DERR_INVALIDCALL;
    glBindTexture(GL_TEXTURE_2D, texture->name);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // Replaces the picture inside storage that devCreateTexture has already allocated for this
    // level.
    glTexSubImage2D(GL_TEXTURE_2D, static_cast<GLint>(level), 0, 0, static_cast<GLsizei>(levelSize(texture->width, level)),
                    static_cast<GLsizei>(levelSize(texture->height, level)), GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                    texture->lockedPixels.data());
    texture->lockedLevel = -1;
    texture->lockedPixels = {};
    return D3D_OK;
}

UINT texRelease(IDirect3DTexture8* self)
{
    auto* texture = reinterpret_cast<deviceTexturet*>(self);
    glDeleteTextures(1, &texture->name);
    // Destroys the record but keeps the slot, since removing it would shift the handles after it.
    // The texture pointer is dead from here on.
    textures()[texture->handle - 1].reset();
    return 0;
}

constexpr IDirect3DTexture8Vtbl textureTable = {
    .GetLevelCount = texGetLevelCount, .LockRect = texLockRect, .UnlockRect = texUnlockRect, .Release = texRelease};

}  // namespace

// Textures are not counted in the device's resources and hold no pointer to it, unlike vertex
// buffers and surfaces.
HRESULT devCreateTexture(IDirect3DDevice8* self, UINT width, UINT height, UINT levels, DWORD, D3DFORMAT format, D3DPOOL,
                         IDirect3DTexture8** out)
{
    if (!out || deviceOf(self)->lost || width == 0 || height == 0 || width > 4096 || height > 4096 || format != D3DFMT_A8R8G8B8)
        return D3DERR_INVALIDCALL;
    // Counts the levels down to 1x1 by the longer side: 256x64 gives 9. Asking for 0 levels, or
    // for more than this, gets the full chain.
    UINT full = 1;
    while ((width >> full) || (height >> full)) ++full;
    if (levels == 0 || levels > full) levels = full;
    auto& list = textures();
    // The lowest empty slot is used first: with slots 0 and 2 taken, the new texture gets slot 1
    // and handle 2.
    std::size_t slot = 0;
    while (slot < list.size() && list[slot]) ++slot;
    if (slot == list.size()) list.emplace_back();
    list[slot].reset(new deviceTexturet{{&textureTable}, static_cast<DWORD>(slot + 1), 0, width, height, levels, {}, -1});
    deviceTexturet* texture = list[slot].get();
    glGenTextures(1, &texture->name);
    glBindTexture(GL_TEXTURE_2D, texture->name);
    // Allocates each level without a picture; its contents are undefined until the level is locked
    // and unlocked.
    for (UINT k = 0; k < levels; ++k)
        glTexImage2D(GL_TEXTURE_2D, static_cast<GLint>(k), GL_RGBA8, static_cast<GLsizei>(levelSize(width, k)),
                     static_cast<GLsizei>(levelSize(height, k)), 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    // OpenGL otherwise expects a chain down to 1x1 and treats a shorter one as incomplete when
    // filtering between levels.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(levels - 1));
    // The caller receives this number in place of an address and must pass it to d3d8_texture to
    // reach the interface.
    const DWORD handle = texture->handle;
    std::memcpy(out, &handle, sizeof handle);   // a 32-bit word, see the header
    return D3D_OK;
}

}  // namespace d3d8_device

// Turns a handle into its interface, or null for 0, a number past the list or a released texture.
// devSetTexture relies on that null to refuse bad handles. The pointer is good until the texture's
// release.
IDirect3DTexture8* d3d8_texture(DWORD handle)
{
    auto& list = d3d8_device::textures();
    if (handle == 0 || handle > list.size() || !list[handle - 1]) return nullptr;
    return &list[handle - 1]->com;
}

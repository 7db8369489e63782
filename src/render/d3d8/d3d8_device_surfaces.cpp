// d3d8_device_surfaces.cpp -- the back buffer and image surfaces in memory, and copies from the one to the other.
#include "render/d3d8/d3d8_device_local.h"

namespace d3d8_device {

namespace {

// Gives direct access to an image surface's pixels. The back buffer is refused because its picture
// is in OpenGL, not in pixels, and a rectangle is refused because only whole surfaces can be
// locked.
HRESULT surfLockRect(IDirect3DSurface8* self, D3DLOCKED_RECT* locked, const RECT* rect, DWORD)
{
    auto* surface = reinterpret_cast<surfacet*>(self);
    if (!locked || rect || surface->backBuffer) return D3DERR_INVALIDCALL;
    // Pitch is in bytes, four to a pixel: a width of 640 gives 2560.
    locked->Pitch = static_cast<std::int32_t>(surface->width * 4);
    locked->pBits = surface->pixels.data();
    return D3D_OK;
}

// Locking hands out the surface's own memory and records nothing, so there is nothing to write
// back.
HRESULT surfUnlockRect(IDirect3DSurface8*) { return D3D_OK; }

UINT surfRelease(IDirect3DSurface8* self)
{
    auto* surface = reinterpret_cast<surfacet*>(self);
    // The back buffer's record is a member of the device and was not allocated alone, so deleting
    // it would corrupt the heap. It is not counted in resources either.
    if (surface->backBuffer) return 1;   // part of the device
    releaseDevice(surface->device);
    delete surface;
    return 0;
}

}  // namespace

const IDirect3DSurface8Vtbl surfaceTable = {.LockRect = surfLockRect, .UnlockRect = surfUnlockRect, .Release = surfRelease};

HRESULT devCreateImageSurface(IDirect3DDevice8* self, UINT width, UINT height, D3DFORMAT format, IDirect3DSurface8** out)
{
    devicet* device = deviceOf(self);
    if (!out || width == 0 || height == 0 || format != D3DFMT_A8R8G8B8) return D3DERR_INVALIDCALL;
    // The product is taken in size_t so that it does not wrap at 32 bits. Pixels start as 0,
    // transparent black.
    auto* surface = new surfacet{{&surfaceTable}, device, false, width, height, std::vector<std::uint32_t>(static_cast<std::size_t>(width) * height)};
    ++device->resources;
    *out = &surface->com;
    return D3D_OK;
}

// Returns the same record each time and counts nothing, so the pointer lasts only as long as the
// device.
HRESULT devGetBackBuffer(IDirect3DDevice8* self, UINT index, D3DBACKBUFFER_TYPE, IDirect3DSurface8** out)
{
    if (!out || index != 0) return D3DERR_INVALIDCALL;
    *out = &deviceOf(self)->backBuffer.com;
    return D3D_OK;
}

// The frame buffer's rows run bottom to top; a surface's top to bottom.
HRESULT devCopyRects(IDirect3DDevice8* self, IDirect3DSurface8* source, const RECT* rects, UINT count, IDirect3DSurface8* destination,
                     const POINT* points)
{
    devicet* device = deviceOf(self);
    auto* from = reinterpret_cast<surfacet*>(source);
    auto* to = reinterpret_cast<surfacet*>(destination);
    if (!from || !to || !from->backBuffer || to->backBuffer || device->lost) return D3DERR_INVALIDCALL;
    const RECT whole = {0, 0, static_cast<std::int32_t>(device->width), static_cast<std::int32_t>(device->height)};
    // Null rects means one copy of the whole back buffer, whatever count says.
    if (!rects) count = 1;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, device->frameBuffer);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    for (UINT i = 0; i < count; ++i) {
        const RECT r = rects ? rects[i] : whole;
        // Without points a rectangle lands at its own source position.
        const POINT at = points ? points[i] : POINT{r.left, r.top};
        const std::int32_t w = r.right - r.left, h = r.bottom - r.top;
        // Rectangles are not clipped: one reaching outside either surface ends the call, with
        // those before it already copied.
        if (r.left < 0 || r.top < 0 || w <= 0 || h <= 0 || r.right > whole.right || r.bottom > whole.bottom || at.x < 0 || at.y < 0 ||
            at.x + w > static_cast<std::int32_t>(to->width) || at.y + h > static_cast<std::int32_t>(to->height))
            return D3DERR_INVALIDCALL;
        // Rows are read singly to turn the picture over: with height 480 and r.top 10, row 0 comes
        // from OpenGL row 469. The format and type give 0xAARRGGBB words.
        for (std::int32_t y = 0; y < h; ++y)
            glReadPixels(r.left, whole.bottom - (r.top + y) - 1, w, 1, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                         &to->pixels[static_cast<std::size_t>(at.y + y) * to->width + static_cast<std::size_t>(at.x)]);
    }
    return D3D_OK;
}

}  // namespace d3d8_device

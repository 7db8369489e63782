// d3d8_device_draw.cpp -- clearing, scenes, presenting, and drawing from the stream source.
#include "render/d3d8/d3d8_device_local.h"

#include <algorithm>

namespace d3d8_device {

// Clears the chosen planes of the back buffer. Count and rects must be given together or both left
// out; without them a single pass clears the viewport's area.
HRESULT devClear(IDirect3DDevice8* self, DWORD count, const RECT* rects, DWORD flags, DWORD color, float z, DWORD stencil)
{
    devicet* device = deviceOf(self);
    if (device->lost || (count && !rects) || (rects && count == 0)) return D3DERR_INVALIDCALL;
    glBindFramebuffer(GL_FRAMEBUFFER, device->frameBuffer);
    const D3DVIEWPORT8& v = device->viewport;
    // glClear ignores the OpenGL viewport but obeys the scissor rectangle, so that is what bounds
    // each clear.
    glEnable(GL_SCISSOR_TEST);
    GLbitfield mask = 0;
    if (flags & D3DCLEAR_TARGET) {
        float c[4];
        argbToFloats(color, c);
        glClearColor(c[0], c[1], c[2], c[3]);
        // glClear also obeys the write masks. They are opened here, and likewise for depth and
        // stencil below, or a mask left by an earlier draw would hold back the clear. The next
        // draw's applyState sets its own.
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        mask |= GL_COLOR_BUFFER_BIT;
    }
    if (flags & D3DCLEAR_ZBUFFER) {
        glClearDepth(std::clamp(z, 0.0f, 1.0f));   // a depth outside the buffer's range clears to its nearest end
        glDepthMask(GL_TRUE);
        mask |= GL_DEPTH_BUFFER_BIT;
    }
    if (flags & D3DCLEAR_STENCIL) {
        glClearStencil(static_cast<GLint>(stencil));
        glStencilMask(0xFF);
        mask |= GL_STENCIL_BUFFER_BIT;
    }
    // Only the viewport's rectangle within the back buffer is cleared, or the parts of the given rectangles inside it.
    for (DWORD i = 0; i < (count ? count : 1); ++i) {
        std::int32_t left = static_cast<std::int32_t>(v.X), top = static_cast<std::int32_t>(v.Y);
        // The viewport may reach past the back buffer: X 600 and Width 200 on a width of 640 give
        // a right edge of 640, not 800.
        std::int32_t right = std::min(left + static_cast<std::int32_t>(v.Width), static_cast<std::int32_t>(device->width));
        std::int32_t bottom = std::min(top + static_cast<std::int32_t>(v.Height), static_cast<std::int32_t>(device->height));
        if (count) {
            left = std::max(left, rects[i].left), top = std::max(top, rects[i].top);
            right = std::min(right, rects[i].right), bottom = std::min(bottom, rects[i].bottom);
        }
        // Nothing is left of this rectangle after clipping. A negative width or height would be an
        // error to glScissor.
        if (right <= left || bottom <= top) continue;
        // OpenGL counts y from the bottom, so the lower edge becomes the origin: with height 480,
        // top 10 and bottom 110, the scissor starts at y 370 and is 100 high.
        glScissor(left, static_cast<GLint>(device->height) - bottom, right - left, bottom - top);
        glClear(mask);
    }
    // Left on, the scissor test would also cut the blit in devPresent and later draws.
    glDisable(GL_SCISSOR_TEST);
    return D3D_OK;
}

// Scenes are only a flag that keeps begin and end calls paired; clearing, drawing and presenting
// here do not look at it.
HRESULT devBeginScene(IDirect3DDevice8* self)
{
    devicet* device = deviceOf(self);
    if (device->inScene) return D3DERR_INVALIDCALL;
    device->inScene = true;
    return D3D_OK;
}

HRESULT devEndScene(IDirect3DDevice8* self)
{
    devicet* device = deviceOf(self);
    if (!device->inScene) return D3DERR_INVALIDCALL;
    device->inScene = false;
    return D3D_OK;
}

// Copies the whole back buffer to the window and swaps. Partial presents are refused: both
// rectangles must be null.
HRESULT devPresent(IDirect3DDevice8* self, const RECT* source, const RECT* destination, hwndt, const void*)
{
    devicet* device = deviceOf(self);
    if (device->lost || source || destination) return D3DERR_INVALIDCALL;
    int width = 0, height = 0;
    sys_getClientSize(device->window, &width, &height);
    // A window without a client area, such as a minimised one, gets the back buffer's own size, so
    // the blit is never given an empty target.
    if (width <= 0 || height <= 0) width = static_cast<int>(device->width), height = static_cast<int>(device->height);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, device->frameBuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    // At equal sizes pixels are copied one to one; otherwise, as with 640x480 shown at 1280x960,
    // the picture is stretched with linear filtering.
    const bool same = static_cast<UINT>(width) == device->width && static_cast<UINT>(height) == device->height;
    glBlitFramebuffer(0, 0, static_cast<GLint>(device->width), static_cast<GLint>(device->height), 0, 0, width, height,
                      GL_COLOR_BUFFER_BIT, same ? GL_NEAREST : GL_LINEAR);
    glBindFramebuffer(GL_FRAMEBUFFER, device->frameBuffer);
    sys_swapBuffers(device->dc);
    glBindFramebuffer(GL_FRAMEBUFFER, device->frameBuffer);   // a frame hook may have read from elsewhere
    return D3D_OK;
}

// A null buffer detaches the stream, with any stride. The device keeps the pointer without owning
// it, and vbRelease clears it if that buffer goes first.
HRESULT devSetStreamSource(IDirect3DDevice8* self, UINT stream, IDirect3DVertexBuffer8* buffer, UINT stride)
{
    devicet* device = deviceOf(self);
    auto* vb = reinterpret_cast<vertexBuffert*>(buffer);
    if (stream != 0 || (vb && vb->device != device) || (vb && stride == 0)) return D3DERR_INVALIDCALL;
    device->stream = vb;
    device->stride = stride;
    return D3D_OK;
}

// Takes a vertex format instead of a shader handle. A position is required, and bits other than
// normal and texture coordinates are refused, because devDrawPrimitive can lay out only those.
HRESULT devSetVertexShader(IDirect3DDevice8* self, DWORD fvf)
{
    if (!(fvf & D3DFVF_XYZ) || (fvf & ~(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1 | D3DFVF_TEX2))) return D3DERR_INVALIDCALL;
    deviceOf(self)->fvf = fvf;
    return D3D_OK;
}

HRESULT devDrawPrimitive(IDirect3DDevice8* self, D3DPRIMITIVETYPE type, UINT startVertex, UINT count)
{
    devicet* device = deviceOf(self);
    const vertexBuffert* vb = device->stream;
    const UINT vertices = 3 * count;
    // The last vertex must end inside the buffer: startVertex 3 and count 2 at stride 32 need (3 +
    // 6) * 32 = 288 bytes.
    if (device->lost || type != D3DPT_TRIANGLELIST || !vb || vb->locked || !device->fvf ||
        (static_cast<std::uint64_t>(startVertex) + vertices) * device->stride > vb->length)
        return D3DERR_INVALIDCALL;
    // Tested after the checks, so an empty draw with a bad stream still fails.
    if (count == 0) return D3D_OK;
    applyState(device);

    glBindBuffer(GL_ARRAY_BUFFER, vb->name);
    const auto stride = static_cast<GLsizei>(device->stride);
    // Fields are packed in the order position, normal, texture coordinates. The coordinates
    // therefore start at byte 24 with a normal and at byte 12 without.
    std::uintptr_t offset = 0;
    glEnableClientState(GL_VERTEX_ARRAY);
    // While a buffer is bound, OpenGL takes the pointer argument as a byte offset into it, so the
    // bind has to come first.
    glVertexPointer(3, GL_FLOAT, stride, reinterpret_cast<const void*>(offset));
    offset += 3 * sizeof(float);
    if (device->fvf & D3DFVF_NORMAL) {
        glEnableClientState(GL_NORMAL_ARRAY);
        glNormalPointer(GL_FLOAT, stride, reinterpret_cast<const void*>(offset));
        offset += 3 * sizeof(float);
    } else {
        // Without an array OpenGL uses the current normal for every vertex; setting it keeps one
        // from an earlier draw out of the lighting.
        glNormal3f(0.0f, 0.0f, 0.0f);
    }
    if (device->fvf & (D3DFVF_TEX1 | D3DFVF_TEX2)) {   // stage 0 reads the first set
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glTexCoordPointer(2, GL_FLOAT, stride, reinterpret_cast<const void*>(offset));
    } else {
        glTexCoord2f(0.0f, 0.0f);
    }
    glDrawArrays(GL_TRIANGLES, static_cast<GLint>(startVertex), static_cast<GLsizei>(vertices));
    // All three are turned off, whether used or not, so the next draw starts with no array enabled
    // from this one.
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    return D3D_OK;
}

}  // namespace d3d8_device

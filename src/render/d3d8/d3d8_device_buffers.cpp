// d3d8_device_buffers.cpp -- vertex buffers: OpenGL buffer objects, written through a mapped range while locked.
#include "render/d3d8/d3d8_device_local.h"

namespace d3d8_device {

namespace {

// Maps bytes of the buffer for writing and hands the address out through data. The mapping stays
// open until vbUnlock, and vb->locked marks that time, during which devDrawPrimitive refuses the
// buffer.
HRESULT vbLock(IDirect3DVertexBuffer8* self, UINT offset, UINT size, BYTE** data, DWORD flags)
{
    auto* vb = reinterpret_cast<vertexBuffert*>(self);
    if (!data || vb->locked || vb->device->lost || offset > vb->length) return D3DERR_INVALIDCALL;
    // A size of 0 means everything from offset to the end: with length 100 and offset 40 it
    // becomes 60.
    if (size == 0) size = vb->length - offset;
    // Since offset is at most length here, the subtraction cannot wrap, whereas offset + size
    // could.
    if (size > vb->length - offset) return D3DERR_INVALIDCALL;
    glBindBuffer(GL_ARRAY_BUFFER, vb->name);
    // Either flag lets the driver drop the old bytes of the mapped range, so the caller has to
    // write all of it.
    const GLbitfield access = GL_MAP_WRITE_BIT | ((flags & D3DLOCK_DISCARD) ? GL_MAP_INVALIDATE_BUFFER_BIT : GL_MAP_INVALIDATE_RANGE_BIT);
    *data = static_cast<BYTE*>(glMapBufferRange(GL_ARRAY_BUFFER, offset, size ? size : 1, access));
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    if (!*data) return D3DERR_INVALIDCALL;
    vb->locked = true;
    return D3D_OK;
}

HRESULT vbUnlock(IDirect3DVertexBuffer8* self)
{
    auto* vb = reinterpret_cast<vertexBuffert*>(self);
    if (!vb->locked) return D3DERR_INVALIDCALL;
    glBindBuffer(GL_ARRAY_BUFFER, vb->name);
    glUnmapBuffer(GL_ARRAY_BUFFER);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    vb->locked = false;
    return D3D_OK;
}

// There is no reference count: one call ends the buffer. On a lost device the OpenGL name is left
// alone and only the record goes.
UINT vbRelease(IDirect3DVertexBuffer8* self)
{
    auto* vb = reinterpret_cast<vertexBuffert*>(self);
    if (!vb->device->lost) glDeleteBuffers(1, &vb->name);
    // The device borrows this pointer, so it is cleared before the record is freed.
    if (vb->device->stream == vb) vb->device->stream = nullptr;
    releaseDevice(vb->device);
    delete vb;
    return 0;
}

constexpr IDirect3DVertexBuffer8Vtbl vertexBufferTable = {.Lock = vbLock, .Unlock = vbUnlock, .Release = vbRelease};

}  // namespace

HRESULT devCreateVertexBuffer(IDirect3DDevice8* self, UINT length, DWORD, DWORD, D3DPOOL, IDirect3DVertexBuffer8** buffer)
{
    devicet* device = deviceOf(self);
    if (!buffer || length == 0 || device->lost) return D3DERR_INVALIDCALL;
    auto* vb = new vertexBuffert{{&vertexBufferTable}, device, 0, length, false};
    glGenBuffers(1, &vb->name);
    glBindBuffer(GL_ARRAY_BUFFER, vb->name);
    // Takes off an error left by earlier calls, which the check after glBufferData would otherwise
    // read as its own.
    glGetError();
    glBufferData(GL_ARRAY_BUFFER, length, nullptr, GL_DYNAMIC_DRAW);
    const bool made = glGetError() == GL_NO_ERROR;
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    if (!made) {
        glDeleteBuffers(1, &vb->name);
        delete vb;
        return D3DERR_OUTOFVIDEOMEMORY;
    }
    ++device->resources;
    *buffer = &vb->com;
    return D3D_OK;
}

}  // namespace d3d8_device

// d3d8_device.cpp -- the device layer carried out with OpenGL: a frame-buffer object as the back buffer, vertex
// buffer objects, textures with locked levels, and fixed-function state applied in full at every draw.
#define GL_GLEXT_PROTOTYPES 1
#include "render/d3d8/d3d8_device.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/sys_gl.h"

namespace {

constexpr int lightCount = 8;
constexpr int stageCount = 8;

struct devicet;

// Each object is its interface record followed by its own fields; the record comes first so that the interface
// pointer the caller holds is the object's address.
struct vertexBuffert {
    IDirect3DVertexBuffer8 com;
    devicet* device;
    GLuint name;
    UINT length;              // bytes
    bool locked;
};

struct texturet {
    IDirect3DTexture8 com;
    DWORD handle;
    GLuint name;
    UINT width, height, levels;
    std::vector<std::uint32_t> lockedPixels;   // the level being written, top row first
    int lockedLevel;          // -1: none
};

struct surfacet {
    IDirect3DSurface8 com;
    devicet* device;
    bool backBuffer;          // the device's back buffer, else an image surface in memory
    UINT width, height;
    std::vector<std::uint32_t> pixels;   // image surfaces: 0xAARRGGBB, top row first
};

struct devicet {
    IDirect3DDevice8 com;
    bool lost;                // released by its owner; what remains waits for its resources
    int resources;            // vertex buffers and surfaces still pointing here
    hwndt window;
    hdct dc;
    hglrct rc;
    GLuint frameBuffer, colour, depth, white;
    UINT width, height;       // the back buffer
    DWORD renderState[D3DRS_COUNT];
    DWORD stageState[stageCount][D3DTSS_COUNT];
    DWORD texture[stageCount];
    D3DMATRIX transform[3];   // by D3DTRANSFORMSTATETYPE
    D3DLIGHT8 lights[lightCount];
    bool lightOn[lightCount];
    D3DMATERIAL8 material;
    D3DVIEWPORT8 viewport;
    vertexBuffert* stream;
    UINT stride;
    DWORD fvf;
    bool inScene;
    surfacet backBuffer;
};

// Textures by handle: the slot index plus one. Handles of released textures are given out again.
std::vector<std::unique_ptr<texturet>>& textures()
{
    static std::vector<std::unique_ptr<texturet>> list;
    return list;
}

devicet* deviceOf(IDirect3DDevice8* self) { return reinterpret_cast<devicet*>(self); }

constexpr D3DMATRIX identity = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};

D3DMATRIX multiply(const D3DMATRIX& a, const D3DMATRIX& b)
{
    D3DMATRIX out{};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            for (int k = 0; k < 4; ++k) out.m[4 * r + c] += a.m[4 * r + k] * b.m[4 * k + c];
    return out;
}

// A released device stays in memory, without its OpenGL context, until its last resource goes.
void releaseDevice(devicet* device)
{
    if (--device->resources == 0 && device->lost) delete device;
}

// --- Vertex buffers ---

HRESULT vbLock(IDirect3DVertexBuffer8* self, UINT offset, UINT size, BYTE** data, DWORD flags)
{
    auto* vb = reinterpret_cast<vertexBuffert*>(self);
    if (!data || vb->locked || vb->device->lost || offset > vb->length) return D3DERR_INVALIDCALL;
    if (size == 0) size = vb->length - offset;
    if (size > vb->length - offset) return D3DERR_INVALIDCALL;
    glBindBuffer(GL_ARRAY_BUFFER, vb->name);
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

UINT vbRelease(IDirect3DVertexBuffer8* self)
{
    auto* vb = reinterpret_cast<vertexBuffert*>(self);
    if (!vb->device->lost) glDeleteBuffers(1, &vb->name);
    if (vb->device->stream == vb) vb->device->stream = nullptr;
    releaseDevice(vb->device);
    delete vb;
    return 0;
}

constexpr IDirect3DVertexBuffer8Vtbl vertexBufferTable = {.Lock = vbLock, .Unlock = vbUnlock, .Release = vbRelease};

// --- Textures ---

UINT texGetLevelCount(IDirect3DTexture8* self) { return reinterpret_cast<texturet*>(self)->levels; }

UINT levelSize(UINT size, UINT level) { return std::max(size >> level, 1u); }

HRESULT texLockRect(IDirect3DTexture8* self, UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD)
{
    auto* texture = reinterpret_cast<texturet*>(self);
    if (!locked || rect || level >= texture->levels || texture->lockedLevel >= 0) return D3DERR_INVALIDCALL;
    const UINT w = levelSize(texture->width, level), h = levelSize(texture->height, level);
    texture->lockedPixels.assign(static_cast<std::size_t>(w) * h, 0);
    texture->lockedLevel = static_cast<int>(level);
    locked->Pitch = static_cast<std::int32_t>(w * 4);
    locked->pBits = texture->lockedPixels.data();
    return D3D_OK;
}

// Row 0 of a level is texture coordinate v = 0, as it is t = 0 in OpenGL: the rows go up unchanged.
HRESULT texUnlockRect(IDirect3DTexture8* self, UINT level)
{
    auto* texture = reinterpret_cast<texturet*>(self);
    if (texture->lockedLevel != static_cast<int>(level)) return D3DERR_INVALIDCALL;
    glBindTexture(GL_TEXTURE_2D, texture->name);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexSubImage2D(GL_TEXTURE_2D, static_cast<GLint>(level), 0, 0, static_cast<GLsizei>(levelSize(texture->width, level)),
                    static_cast<GLsizei>(levelSize(texture->height, level)), GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                    texture->lockedPixels.data());
    texture->lockedLevel = -1;
    texture->lockedPixels = {};
    return D3D_OK;
}

UINT texRelease(IDirect3DTexture8* self)
{
    auto* texture = reinterpret_cast<texturet*>(self);
    glDeleteTextures(1, &texture->name);
    textures()[texture->handle - 1].reset();
    return 0;
}

constexpr IDirect3DTexture8Vtbl textureTable = {
    .GetLevelCount = texGetLevelCount, .LockRect = texLockRect, .UnlockRect = texUnlockRect, .Release = texRelease};

// --- Surfaces ---

HRESULT surfLockRect(IDirect3DSurface8* self, D3DLOCKED_RECT* locked, const RECT* rect, DWORD)
{
    auto* surface = reinterpret_cast<surfacet*>(self);
    if (!locked || rect || surface->backBuffer) return D3DERR_INVALIDCALL;
    locked->Pitch = static_cast<std::int32_t>(surface->width * 4);
    locked->pBits = surface->pixels.data();
    return D3D_OK;
}

HRESULT surfUnlockRect(IDirect3DSurface8*) { return D3D_OK; }

UINT surfRelease(IDirect3DSurface8* self)
{
    auto* surface = reinterpret_cast<surfacet*>(self);
    if (surface->backBuffer) return 1;   // part of the device
    releaseDevice(surface->device);
    delete surface;
    return 0;
}

constexpr IDirect3DSurface8Vtbl surfaceTable = {.LockRect = surfLockRect, .UnlockRect = surfUnlockRect, .Release = surfRelease};

// --- Device: resources ---

HRESULT devCreateVertexBuffer(IDirect3DDevice8* self, UINT length, DWORD, DWORD, D3DPOOL, IDirect3DVertexBuffer8** buffer)
{
    devicet* device = deviceOf(self);
    if (!buffer || length == 0 || device->lost) return D3DERR_INVALIDCALL;
    auto* vb = new vertexBuffert{{&vertexBufferTable}, device, 0, length, false};
    glGenBuffers(1, &vb->name);
    glBindBuffer(GL_ARRAY_BUFFER, vb->name);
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

HRESULT devCreateTexture(IDirect3DDevice8* self, UINT width, UINT height, UINT levels, DWORD, D3DFORMAT format, D3DPOOL,
                         IDirect3DTexture8** out)
{
    if (!out || deviceOf(self)->lost || width == 0 || height == 0 || width > 4096 || height > 4096 || format != D3DFMT_A8R8G8B8)
        return D3DERR_INVALIDCALL;
    UINT full = 1;
    while ((width >> full) || (height >> full)) ++full;
    if (levels == 0 || levels > full) levels = full;
    auto& list = textures();
    std::size_t slot = 0;
    while (slot < list.size() && list[slot]) ++slot;
    if (slot == list.size()) list.emplace_back();
    list[slot].reset(new texturet{{&textureTable}, static_cast<DWORD>(slot + 1), 0, width, height, levels, {}, -1});
    texturet* texture = list[slot].get();
    glGenTextures(1, &texture->name);
    glBindTexture(GL_TEXTURE_2D, texture->name);
    for (UINT k = 0; k < levels; ++k)
        glTexImage2D(GL_TEXTURE_2D, static_cast<GLint>(k), GL_RGBA8, static_cast<GLsizei>(levelSize(width, k)),
                     static_cast<GLsizei>(levelSize(height, k)), 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(levels - 1));
    const DWORD handle = texture->handle;
    std::memcpy(out, &handle, sizeof handle);   // a 32-bit word, see the header
    return D3D_OK;
}

HRESULT devCreateImageSurface(IDirect3DDevice8* self, UINT width, UINT height, D3DFORMAT format, IDirect3DSurface8** out)
{
    devicet* device = deviceOf(self);
    if (!out || width == 0 || height == 0 || format != D3DFMT_A8R8G8B8) return D3DERR_INVALIDCALL;
    auto* surface = new surfacet{{&surfaceTable}, device, false, width, height, std::vector<std::uint32_t>(static_cast<std::size_t>(width) * height)};
    ++device->resources;
    *out = &surface->com;
    return D3D_OK;
}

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
    if (!rects) count = 1;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, device->frameBuffer);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    for (UINT i = 0; i < count; ++i) {
        const RECT r = rects ? rects[i] : whole;
        const POINT at = points ? points[i] : POINT{r.left, r.top};
        const std::int32_t w = r.right - r.left, h = r.bottom - r.top;
        if (r.left < 0 || r.top < 0 || w <= 0 || h <= 0 || r.right > whole.right || r.bottom > whole.bottom || at.x < 0 || at.y < 0 ||
            at.x + w > static_cast<std::int32_t>(to->width) || at.y + h > static_cast<std::int32_t>(to->height))
            return D3DERR_INVALIDCALL;
        for (std::int32_t y = 0; y < h; ++y)
            glReadPixels(r.left, whole.bottom - (r.top + y) - 1, w, 1, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                         &to->pixels[static_cast<std::size_t>(at.y + y) * to->width + static_cast<std::size_t>(at.x)]);
    }
    return D3D_OK;
}

// --- Device: state ---

HRESULT devSetRenderState(IDirect3DDevice8* self, D3DRENDERSTATETYPE state, DWORD value)
{
    if (state >= D3DRS_COUNT) return D3DERR_INVALIDCALL;
    deviceOf(self)->renderState[state] = value;
    return D3D_OK;
}

HRESULT devGetRenderState(IDirect3DDevice8* self, D3DRENDERSTATETYPE state, DWORD* value)
{
    if (state >= D3DRS_COUNT || !value) return D3DERR_INVALIDCALL;
    *value = deviceOf(self)->renderState[state];
    return D3D_OK;
}

HRESULT devSetTextureStageState(IDirect3DDevice8* self, DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value)
{
    if (stage >= stageCount || type >= D3DTSS_COUNT) return D3DERR_INVALIDCALL;
    deviceOf(self)->stageState[stage][type] = value;
    return D3D_OK;
}

HRESULT devGetTextureStageState(IDirect3DDevice8* self, DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value)
{
    if (stage >= stageCount || type >= D3DTSS_COUNT || !value) return D3DERR_INVALIDCALL;
    *value = deviceOf(self)->stageState[stage][type];
    return D3D_OK;
}

HRESULT devSetTexture(IDirect3DDevice8* self, DWORD stage, DWORD texture)
{
    if (stage >= stageCount || (texture && !d3d8_texture(texture))) return D3DERR_INVALIDCALL;
    deviceOf(self)->texture[stage] = texture;
    return D3D_OK;
}

HRESULT devSetTransform(IDirect3DDevice8* self, D3DTRANSFORMSTATETYPE type, const D3DMATRIX* matrix)
{
    if (type > D3DTS_WORLD || !matrix) return D3DERR_INVALIDCALL;
    deviceOf(self)->transform[type] = *matrix;
    return D3D_OK;
}

HRESULT devGetTransform(IDirect3DDevice8* self, D3DTRANSFORMSTATETYPE type, D3DMATRIX* matrix)
{
    if (type > D3DTS_WORLD || !matrix) return D3DERR_INVALIDCALL;
    *matrix = deviceOf(self)->transform[type];
    return D3D_OK;
}

HRESULT devMultiplyTransform(IDirect3DDevice8* self, D3DTRANSFORMSTATETYPE type, const D3DMATRIX* matrix)
{
    if (type > D3DTS_WORLD || !matrix) return D3DERR_INVALIDCALL;
    D3DMATRIX& current = deviceOf(self)->transform[type];
    current = multiply(*matrix, current);
    return D3D_OK;
}

HRESULT devSetLight(IDirect3DDevice8* self, DWORD index, const D3DLIGHT8* light)
{
    if (index >= lightCount || !light || light->Type != D3DLIGHT_POINT) return D3DERR_INVALIDCALL;
    deviceOf(self)->lights[index] = *light;
    return D3D_OK;
}

HRESULT devLightEnable(IDirect3DDevice8* self, DWORD index, BOOL enable)
{
    if (index >= lightCount) return D3DERR_INVALIDCALL;
    deviceOf(self)->lightOn[index] = enable != FALSE;
    return D3D_OK;
}

HRESULT devSetMaterial(IDirect3DDevice8* self, const D3DMATERIAL8* material)
{
    if (!material) return D3DERR_INVALIDCALL;
    deviceOf(self)->material = *material;
    return D3D_OK;
}

HRESULT devSetViewport(IDirect3DDevice8* self, const D3DVIEWPORT8* viewport)
{
    devicet* device = deviceOf(self);
    if (!viewport || viewport->Width == 0 || viewport->Height == 0 || viewport->X + viewport->Width > device->width ||
        viewport->Y + viewport->Height > device->height || !(viewport->MinZ >= 0.0f && viewport->MinZ <= viewport->MaxZ && viewport->MaxZ <= 1.0f))
        return D3DERR_INVALIDCALL;
    device->viewport = *viewport;
    return D3D_OK;
}

HRESULT devGetViewport(IDirect3DDevice8* self, D3DVIEWPORT8* viewport)
{
    if (!viewport) return D3DERR_INVALIDCALL;
    *viewport = deviceOf(self)->viewport;
    return D3D_OK;
}

// --- Device: drawing ---

void applyViewport(const devicet* device)
{
    const D3DVIEWPORT8& v = device->viewport;
    glViewport(static_cast<GLint>(v.X), static_cast<GLint>(device->height - v.Y - v.Height), static_cast<GLsizei>(v.Width),
               static_cast<GLsizei>(v.Height));
    glDepthRange(v.MinZ, v.MaxZ);
}

void argbToFloats(DWORD argb, float out[4])
{
    out[0] = static_cast<float>((argb >> 16) & 0xFF) / 255.0f;
    out[1] = static_cast<float>((argb >> 8) & 0xFF) / 255.0f;
    out[2] = static_cast<float>(argb & 0xFF) / 255.0f;
    out[3] = static_cast<float>(argb >> 24) / 255.0f;
}

HRESULT devClear(IDirect3DDevice8* self, DWORD count, const RECT* rects, DWORD flags, DWORD color, float z, DWORD stencil)
{
    devicet* device = deviceOf(self);
    if (device->lost || (count && !rects) || (rects && count == 0)) return D3DERR_INVALIDCALL;
    glBindFramebuffer(GL_FRAMEBUFFER, device->frameBuffer);
    const D3DVIEWPORT8& v = device->viewport;
    glEnable(GL_SCISSOR_TEST);
    GLbitfield mask = 0;
    if (flags & D3DCLEAR_TARGET) {
        float c[4];
        argbToFloats(color, c);
        glClearColor(c[0], c[1], c[2], c[3]);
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
    // Only the viewport's rectangle is cleared, or the parts of the given rectangles inside it.
    for (DWORD i = 0; i < (count ? count : 1); ++i) {
        std::int32_t left = static_cast<std::int32_t>(v.X), top = static_cast<std::int32_t>(v.Y);
        std::int32_t right = left + static_cast<std::int32_t>(v.Width), bottom = top + static_cast<std::int32_t>(v.Height);
        if (count) {
            left = std::max(left, rects[i].left), top = std::max(top, rects[i].top);
            right = std::min(right, rects[i].right), bottom = std::min(bottom, rects[i].bottom);
        }
        if (right <= left || bottom <= top) continue;
        glScissor(left, static_cast<GLint>(device->height) - bottom, right - left, bottom - top);
        glClear(mask);
    }
    glDisable(GL_SCISSOR_TEST);
    return D3D_OK;
}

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

HRESULT devPresent(IDirect3DDevice8* self, const RECT* source, const RECT* destination, hwndt, const void*)
{
    devicet* device = deviceOf(self);
    if (device->lost || source || destination) return D3DERR_INVALIDCALL;
    int width = 0, height = 0;
    sys_getClientSize(device->window, &width, &height);
    if (width <= 0 || height <= 0) width = static_cast<int>(device->width), height = static_cast<int>(device->height);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, device->frameBuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    const bool same = static_cast<UINT>(width) == device->width && static_cast<UINT>(height) == device->height;
    glBlitFramebuffer(0, 0, static_cast<GLint>(device->width), static_cast<GLint>(device->height), 0, 0, width, height,
                      GL_COLOR_BUFFER_BIT, same ? GL_NEAREST : GL_LINEAR);
    glBindFramebuffer(GL_FRAMEBUFFER, device->frameBuffer);
    sys_swapBuffers(device->dc);
    glBindFramebuffer(GL_FRAMEBUFFER, device->frameBuffer);   // a frame hook may have read from elsewhere
    return D3D_OK;
}

HRESULT devSetStreamSource(IDirect3DDevice8* self, UINT stream, IDirect3DVertexBuffer8* buffer, UINT stride)
{
    devicet* device = deviceOf(self);
    auto* vb = reinterpret_cast<vertexBuffert*>(buffer);
    if (stream != 0 || (vb && vb->device != device) || (vb && stride == 0)) return D3DERR_INVALIDCALL;
    device->stream = vb;
    device->stride = stride;
    return D3D_OK;
}

HRESULT devSetVertexShader(IDirect3DDevice8* self, DWORD fvf)
{
    if (!(fvf & D3DFVF_XYZ) || (fvf & ~(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1 | D3DFVF_TEX2))) return D3DERR_INVALIDCALL;
    deviceOf(self)->fvf = fvf;
    return D3D_OK;
}

GLenum blendFactor(DWORD blend)
{
    switch (blend) {
    case D3DBLEND_ZERO: return GL_ZERO;
    case D3DBLEND_SRCALPHA: return GL_SRC_ALPHA;
    case D3DBLEND_INVSRCALPHA: return GL_ONE_MINUS_SRC_ALPHA;
    default: return GL_ONE;
    }
}

GLenum comparison(DWORD cmp)
{
    switch (cmp) {
    case D3DCMP_NEVER: return GL_NEVER;
    case D3DCMP_LESS: return GL_LESS;
    case D3DCMP_EQUAL: return GL_EQUAL;
    case D3DCMP_LESSEQUAL: return GL_LEQUAL;
    case D3DCMP_GREATER: return GL_GREATER;
    default: return GL_ALWAYS;
    }
}

// Stage 0's texture arguments: its texture, the vertex colour (lit or white), or the texture factor.
GLint argument(DWORD arg)
{
    switch (arg) {
    case D3DTA_TEXTURE: return GL_TEXTURE;
    case D3DTA_TFACTOR: return GL_CONSTANT;
    default: return GL_PRIMARY_COLOR;
    }
}

// One stage operation (colour or alpha) as a texture-combine function.
void combine(DWORD op, DWORD arg1, DWORD arg2, GLenum mode, GLenum source0, GLenum source1)
{
    switch (op) {
    case D3DTOP_MODULATE:
        glTexEnvi(GL_TEXTURE_ENV, mode, GL_MODULATE);
        glTexEnvi(GL_TEXTURE_ENV, source0, argument(arg1));
        glTexEnvi(GL_TEXTURE_ENV, source1, argument(arg2));
        break;
    case D3DTOP_SELECTARG2:
        glTexEnvi(GL_TEXTURE_ENV, mode, GL_REPLACE);
        glTexEnvi(GL_TEXTURE_ENV, source0, argument(arg2));
        break;
    case D3DTOP_DISABLE:
        glTexEnvi(GL_TEXTURE_ENV, mode, GL_REPLACE);
        glTexEnvi(GL_TEXTURE_ENV, source0, GL_PRIMARY_COLOR);
        break;
    default:   // D3DTOP_SELECTARG1
        glTexEnvi(GL_TEXTURE_ENV, mode, GL_REPLACE);
        glTexEnvi(GL_TEXTURE_ENV, source0, argument(arg1));
        break;
    }
}

void applyStage0(const devicet* device)
{
    const DWORD* s = device->stageState[0];
    const auto* texture = reinterpret_cast<const texturet*>(d3d8_texture(device->texture[0]));
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, texture ? texture->name : device->white);
    const bool mip = texture && texture->levels > 1 && s[D3DTSS_MIPFILTER] != D3DTEXF_NONE;
    const bool linear = s[D3DTSS_MINFILTER] == D3DTEXF_LINEAR;
    GLint minFilter = linear ? GL_LINEAR : GL_NEAREST;
    if (mip) {
        const bool linearMip = s[D3DTSS_MIPFILTER] == D3DTEXF_LINEAR;
        minFilter = linear ? (linearMip ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_NEAREST)
                           : (linearMip ? GL_NEAREST_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST);
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, minFilter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, s[D3DTSS_MAGFILTER] == D3DTEXF_LINEAR ? GL_LINEAR : GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, s[D3DTSS_ADDRESSU] == D3DTADDRESS_CLAMP ? GL_CLAMP_TO_EDGE : GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, s[D3DTSS_ADDRESSV] == D3DTADDRESS_CLAMP ? GL_CLAMP_TO_EDGE : GL_REPEAT);

    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
    combine(s[D3DTSS_COLOROP], s[D3DTSS_COLORARG1], s[D3DTSS_COLORARG2], GL_COMBINE_RGB, GL_SOURCE0_RGB, GL_SOURCE1_RGB);
    const DWORD alphaOp = s[D3DTSS_COLOROP] == D3DTOP_DISABLE ? D3DTOP_DISABLE : s[D3DTSS_ALPHAOP];
    combine(alphaOp, s[D3DTSS_ALPHAARG1], s[D3DTSS_ALPHAARG2], GL_COMBINE_ALPHA, GL_SOURCE0_ALPHA, GL_SOURCE1_ALPHA);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_RGB, GL_SRC_COLOR);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND1_RGB, GL_SRC_COLOR);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_ALPHA, GL_SRC_ALPHA);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND1_ALPHA, GL_SRC_ALPHA);
    float factor[4];
    argbToFloats(device->renderState[D3DRS_TEXTUREFACTOR], factor);
    glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, factor);
}

// Lights are placed in world space: their positions go in under the view matrix alone.
void applyLighting(const devicet* device)
{
    if (!device->renderState[D3DRS_LIGHTING]) {
        glDisable(GL_LIGHTING);
        glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
        return;
    }
    glEnable(GL_LIGHTING);
    glDisable(GL_COLOR_MATERIAL);
    float ambient[4];
    argbToFloats(device->renderState[D3DRS_AMBIENT], ambient);
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
    const D3DMATERIAL8& m = device->material;
    const float none[4] = {0, 0, 0, 1};
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, &m.Ambient.r);
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, &m.Diffuse.r);
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, none);   // specular highlights are never switched on
    glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, &m.Emissive.r);
    for (int i = 0; i < lightCount; ++i) {
        const GLenum id = GL_LIGHT0 + static_cast<GLenum>(i);
        if (!device->lightOn[i]) {
            glDisable(id);
            continue;
        }
        const D3DLIGHT8& l = device->lights[i];
        glEnable(id);
        const float position[4] = {l.Position.x, l.Position.y, l.Position.z, 1.0f};
        glLightfv(id, GL_POSITION, position);
        glLightfv(id, GL_DIFFUSE, &l.Diffuse.r);
        glLightfv(id, GL_AMBIENT, &l.Ambient.r);
        glLightfv(id, GL_SPECULAR, &l.Specular.r);
        glLightf(id, GL_CONSTANT_ATTENUATION, l.Attenuation0);
        glLightf(id, GL_LINEAR_ATTENUATION, l.Attenuation1);
        glLightf(id, GL_QUADRATIC_ATTENUATION, l.Attenuation2);
    }
}

// Clip-space depth from 0..1 to OpenGL's -1..1: z' = 2z - w, applied after the projection.
D3DMATRIX openGLProjection(const D3DMATRIX& projection)
{
    D3DMATRIX depth = identity;
    depth.m[10] = 2.0f;
    depth.m[14] = -1.0f;
    return multiply(projection, depth);
}

void applyState(const devicet* device)
{
    const DWORD* rs = device->renderState;
    glBindFramebuffer(GL_FRAMEBUFFER, device->frameBuffer);
    applyViewport(device);
    glEnable(GL_DEPTH_CLAMP);
    if (rs[D3DRS_ZENABLE]) glEnable(GL_DEPTH_TEST);
    else glDisable(GL_DEPTH_TEST);
    glDepthFunc(comparison(rs[D3DRS_ZFUNC]));
    glDepthMask(rs[D3DRS_ZWRITEENABLE] ? GL_TRUE : GL_FALSE);
    glPolygonMode(GL_FRONT_AND_BACK, rs[D3DRS_FILLMODE] == D3DFILL_WIREFRAME ? GL_LINE : GL_FILL);
    glShadeModel(rs[D3DRS_SHADEMODE] == D3DSHADE_FLAT ? GL_FLAT : GL_SMOOTH);
    glProvokingVertex(GL_FIRST_VERTEX_CONVENTION);
    // The picture is not mirrored on its way to the frame buffer, so the winding seen on the screen is OpenGL's.
    if (rs[D3DRS_CULLMODE] == D3DCULL_NONE) {
        glDisable(GL_CULL_FACE);
    } else {
        glEnable(GL_CULL_FACE);
        glFrontFace(GL_CCW);
        glCullFace(rs[D3DRS_CULLMODE] == D3DCULL_CW ? GL_BACK : GL_FRONT);
    }
    if (rs[D3DRS_ALPHATESTENABLE]) glEnable(GL_ALPHA_TEST);
    else glDisable(GL_ALPHA_TEST);
    glAlphaFunc(comparison(rs[D3DRS_ALPHAFUNC]), static_cast<float>(rs[D3DRS_ALPHAREF] & 0xFF) / 255.0f);
    if (rs[D3DRS_ALPHABLENDENABLE]) glEnable(GL_BLEND);
    else glDisable(GL_BLEND);
    glBlendFunc(blendFactor(rs[D3DRS_SRCBLEND]), blendFactor(rs[D3DRS_DESTBLEND]));
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDisable(GL_TEXTURE_GEN_S);
    glDisable(GL_TEXTURE_GEN_T);

    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(openGLProjection(device->transform[D3DTS_PROJECTION]).m);
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(device->transform[D3DTS_VIEW].m);
    applyLighting(device);
    glMultMatrixf(device->transform[D3DTS_WORLD].m);
    applyStage0(device);
}

HRESULT devDrawPrimitive(IDirect3DDevice8* self, D3DPRIMITIVETYPE type, UINT startVertex, UINT count)
{
    devicet* device = deviceOf(self);
    const vertexBuffert* vb = device->stream;
    const UINT vertices = 3 * count;
    if (device->lost || type != D3DPT_TRIANGLELIST || !vb || vb->locked || !device->fvf ||
        (static_cast<std::uint64_t>(startVertex) + vertices) * device->stride > vb->length)
        return D3DERR_INVALIDCALL;
    if (count == 0) return D3D_OK;
    applyState(device);

    glBindBuffer(GL_ARRAY_BUFFER, vb->name);
    const auto stride = static_cast<GLsizei>(device->stride);
    std::uintptr_t offset = 0;
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, stride, reinterpret_cast<const void*>(offset));
    offset += 3 * sizeof(float);
    if (device->fvf & D3DFVF_NORMAL) {
        glEnableClientState(GL_NORMAL_ARRAY);
        glNormalPointer(GL_FLOAT, stride, reinterpret_cast<const void*>(offset));
        offset += 3 * sizeof(float);
    } else {
        glNormal3f(0.0f, 0.0f, 0.0f);
    }
    if (device->fvf & (D3DFVF_TEX1 | D3DFVF_TEX2)) {   // stage 0 reads the first set
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glTexCoordPointer(2, GL_FLOAT, stride, reinterpret_cast<const void*>(offset));
    } else {
        glTexCoord2f(0.0f, 0.0f);
    }
    glDrawArrays(GL_TRIANGLES, static_cast<GLint>(startVertex), static_cast<GLsizei>(vertices));
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    return D3D_OK;
}

UINT devRelease(IDirect3DDevice8* self)
{
    devicet* device = deviceOf(self);
    if (device->lost) return 0;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &device->frameBuffer);
    glDeleteRenderbuffers(1, &device->colour);
    glDeleteRenderbuffers(1, &device->depth);
    glDeleteTextures(1, &device->white);
    sys_makeCurrent(device->dc, nullptr);
    sys_deleteContext(device->rc);
    device->lost = true;
    if (device->resources == 0) delete device;
    return 0;
}

constexpr IDirect3DDevice8Vtbl deviceTable = {
    .CreateVertexBuffer = devCreateVertexBuffer,
    .CreateTexture = devCreateTexture,
    .CreateImageSurface = devCreateImageSurface,
    .GetBackBuffer = devGetBackBuffer,
    .CopyRects = devCopyRects,
    .SetRenderState = devSetRenderState,
    .GetRenderState = devGetRenderState,
    .SetTextureStageState = devSetTextureStageState,
    .GetTextureStageState = devGetTextureStageState,
    .SetTexture = devSetTexture,
    .SetTransform = devSetTransform,
    .GetTransform = devGetTransform,
    .MultiplyTransform = devMultiplyTransform,
    .SetLight = devSetLight,
    .LightEnable = devLightEnable,
    .SetMaterial = devSetMaterial,
    .SetViewport = devSetViewport,
    .GetViewport = devGetViewport,
    .Clear = devClear,
    .BeginScene = devBeginScene,
    .EndScene = devEndScene,
    .Present = devPresent,
    .SetStreamSource = devSetStreamSource,
    .SetVertexShader = devSetVertexShader,
    .DrawPrimitive = devDrawPrimitive,
    .Release = devRelease,
};

// The states a new device starts with.
void defaultState(devicet* device)
{
    DWORD* rs = device->renderState;
    rs[D3DRS_ZENABLE] = TRUE;
    rs[D3DRS_FILLMODE] = D3DFILL_SOLID;
    rs[D3DRS_SHADEMODE] = D3DSHADE_GOURAUD;
    rs[D3DRS_ZWRITEENABLE] = TRUE;
    rs[D3DRS_ALPHATESTENABLE] = FALSE;
    rs[D3DRS_SRCBLEND] = D3DBLEND_ONE;
    rs[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
    rs[D3DRS_CULLMODE] = D3DCULL_CCW;
    rs[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
    rs[D3DRS_ALPHAREF] = 0;
    rs[D3DRS_ALPHAFUNC] = D3DCMP_ALWAYS;
    rs[D3DRS_ALPHABLENDENABLE] = FALSE;
    rs[D3DRS_TEXTUREFACTOR] = 0xFFFFFFFFu;
    rs[D3DRS_LIGHTING] = TRUE;
    rs[D3DRS_AMBIENT] = 0;
    for (int stage = 0; stage < stageCount; ++stage) {
        DWORD* s = device->stageState[stage];
        s[D3DTSS_COLOROP] = stage == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
        s[D3DTSS_COLORARG1] = D3DTA_TEXTURE;
        s[D3DTSS_COLORARG2] = D3DTA_CURRENT;
        s[D3DTSS_ALPHAOP] = stage == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
        s[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
        s[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
        s[D3DTSS_ADDRESSU] = s[D3DTSS_ADDRESSV] = D3DTADDRESS_WRAP;
        s[D3DTSS_MAGFILTER] = s[D3DTSS_MINFILTER] = D3DTEXF_POINT;
        s[D3DTSS_MIPFILTER] = D3DTEXF_NONE;
    }
    device->transform[D3DTS_VIEW] = device->transform[D3DTS_PROJECTION] = device->transform[D3DTS_WORLD] = identity;
    device->material.Diffuse = device->material.Ambient = {1, 1, 1, 1};
    device->viewport = {0, 0, device->width, device->height, 0.0f, 1.0f};
}

// A back buffer of colour and 24-bit depth with 8-bit stencil, the size the parameters ask.
bool makeBackBuffer(devicet* device)
{
    glGenFramebuffers(1, &device->frameBuffer);
    glGenRenderbuffers(1, &device->colour);
    glGenRenderbuffers(1, &device->depth);
    glBindRenderbuffer(GL_RENDERBUFFER, device->colour);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, static_cast<GLsizei>(device->width), static_cast<GLsizei>(device->height));
    glBindRenderbuffer(GL_RENDERBUFFER, device->depth);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, static_cast<GLsizei>(device->width), static_cast<GLsizei>(device->height));
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, device->frameBuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, device->colour);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, device->depth);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return false;
    const std::uint32_t white = 0xFFFFFFFFu;
    glGenTextures(1, &device->white);
    glBindTexture(GL_TEXTURE_2D, device->white);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_BGRA, GL_UNSIGNED_BYTE, &white);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    return true;
}

HRESULT d3dCreateDevice(IDirect3D8*, UINT adapter, D3DDEVTYPE type, hwndt window, DWORD, D3DPRESENT_PARAMETERS* parameters,
                        IDirect3DDevice8** out)
{
    if (!out || !parameters || adapter != D3DADAPTER_DEFAULT || type != D3DDEVTYPE_HAL || !window) return D3DERR_INVALIDCALL;
    const hdct dc = sys_getDC(window);
    int clientWidth = 0, clientHeight = 0;
    sys_getClientSize(window, &clientWidth, &clientHeight);
    const UINT width = parameters->Windowed ? static_cast<UINT>(clientWidth) : parameters->BackBufferWidth;
    const UINT height = parameters->Windowed ? static_cast<UINT>(clientHeight) : parameters->BackBufferHeight;
    if (!dc || width == 0 || height == 0) return D3DERR_NOTAVAILABLE;
    // The window itself only receives finished pictures: colour, no depth.
    const pixelFormatRequestt request = {pfdDoubleBuffer | pfdSupportOpenGL, pfdTypeRGBA, 32, 0, 0};
    sys_setPixelFormat(dc, sys_choosePixelFormat(dc, &request), &request);
    const hglrct rc = sys_createContext(dc);
    if (!rc) return D3DERR_NOTAVAILABLE;
    if (!sys_makeCurrent(dc, rc)) {
        sys_deleteContext(rc);
        return D3DERR_NOTAVAILABLE;
    }
    auto* device = new devicet{};
    device->com.lpVtbl = &deviceTable;
    device->window = window;
    device->dc = dc;
    device->rc = rc;
    device->width = width;
    device->height = height;
    device->backBuffer = {{&surfaceTable}, device, true, width, height, {}};
    if (!makeBackBuffer(device)) {
        devRelease(&device->com);
        return D3DERR_NOTAVAILABLE;
    }
    defaultState(device);
    *out = &device->com;
    return D3D_OK;
}

UINT d3dRelease(IDirect3D8*) { return 0; }

constexpr IDirect3D8Vtbl d3dTable = {.CreateDevice = d3dCreateDevice, .Release = d3dRelease};
IDirect3D8 d3d = {&d3dTable};

}  // namespace

struct d3d8Libraryt {
    const char* name;
};

namespace {
d3d8Libraryt library = {"d3d8.dll"};
}

IDirect3DTexture8* d3d8_texture(DWORD handle)
{
    auto& list = textures();
    if (handle == 0 || handle > list.size() || !list[handle - 1]) return nullptr;
    return &list[handle - 1]->com;
}

HMODULE LoadLibrary(const char* name)
{
    return name && std::strcmp(name, library.name) == 0 ? &library : nullptr;
}

FARPROC GetProcAddress(HMODULE module, const char* name)
{
    if (module != &library || !name || std::strcmp(name, "Direct3DCreate8") != 0) return {nullptr};
    return {reinterpret_cast<void (*)()>(&Direct3DCreate8)};
}

IDirect3D8* Direct3DCreate8(int sdkVersion) { return sdkVersion == static_cast<int>(D3D_SDK_VERSION) ? &d3d : nullptr; }

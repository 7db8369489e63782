// d3d8_device.cpp -- the device layer carried out with OpenGL: a frame-buffer object as the back buffer, vertex
// buffer objects, textures with locked levels, and fixed-function state applied in full at every draw. This file
// makes and releases the device and hands it out through the library's entry points.
#include "render/d3d8/d3d8_device_local.h"

#include <cstring>

namespace d3d8_device {

// --- Shared by the layer's files ---

D3DMATRIX multiply(const D3DMATRIX& a, const D3DMATRIX& b)
{
    // Zeroed first because the loop adds each product onto it. With points as row vectors, the
    // result applies a first and then b.
    D3DMATRIX out{};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            for (int k = 0; k < 4; ++k) out.m[4 * r + c] += a.m[4 * r + k] * b.m[4 * k + c];
    return out;
}

// A released device stays in memory, without its OpenGL context, until its last resource goes.
void releaseDevice(devicet* device)
{
    // Two things must both hold before the record goes: Release has marked the device lost, and no
    // resource is left. With two textures alive after Release, the first takes the count from 2 to
    // 1 and the second from 1 to 0, which deletes the device, so a caller must not touch it
    // afterwards.
    if (--device->resources == 0 && device->lost) delete device;
}

// --- The device ---

namespace {

UINT devRelease(IDirect3DDevice8* self)
{
    devicet* device = deviceOf(self);
    // Resources may keep a lost device in memory; a second Release then stops here instead of
    // deleting the context again.
    if (device->lost) return 0;
    // The OpenGL objects go while the context is still current. The glDelete calls ignore names
    // that are 0, so a device whose back buffer was only partly made can come through here too.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &device->frameBuffer);
    glDeleteRenderbuffers(1, &device->colour);
    glDeleteRenderbuffers(1, &device->depth);
    glDeleteTextures(1, &device->white);
    sys_makeCurrent(device->dc, nullptr);
    sys_deleteContext(device->rc);
    // From here on releaseDevice may delete the record; with no resources left, nothing would call
    // it, so the next line does it at once.
    device->lost = true;
    if (device->resources == 0) delete device;
    return 0;
}

// The initialisers must follow the field order of IDirect3DDevice8Vtbl, and a field left out would
// be a null pointer.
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
    // Only the device's record is written; applyState carries the values to OpenGL at a draw.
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
        // Stage 0 multiplies the texture by the current colour, which at the first stage is the
        // vertex colour; the later stages start disabled.
        s[D3DTSS_COLOROP] = stage == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
        s[D3DTSS_COLORARG1] = D3DTA_TEXTURE;
        s[D3DTSS_COLORARG2] = D3DTA_CURRENT;
        s[D3DTSS_ALPHAOP] = stage == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
        s[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
        s[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
        s[D3DTSS_ADDRESSU] = s[D3DTSS_ADDRESSV] = D3DTADDRESS_WRAP;
        s[D3DTSS_MAGFILTER] = s[D3DTSS_MINFILTER] = D3DTEXF_POINT;
        s[D3DTSS_MIPFILTER] = D3DTEXF_NONE;
        s[D3DTSS_TEXCOORDINDEX] = D3DTSS_TCI_PASSTHRU;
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
    // Depth and stencil share one packed buffer, so it goes on the combined attachment point
    // below.
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, static_cast<GLsizei>(device->width), static_cast<GLsizei>(device->height));
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, device->frameBuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, device->colour);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, device->depth);
    // The names made so far stay in the device on failure, for devRelease to delete.
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return false;
    const std::uint32_t white = 0xFFFFFFFFu;
    glGenTextures(1, &device->white);
    glBindTexture(GL_TEXTURE_2D, device->white);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_BGRA, GL_UNSIGNED_BYTE, &white);
    // Ends the mipmap chain at the only level there is; otherwise a mipmapping filter would make
    // the texture incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    return true;
}

HRESULT d3dCreateDevice(IDirect3D8*, UINT adapter, D3DDEVTYPE type, hwndt window, DWORD, D3DPRESENT_PARAMETERS* parameters,
                        IDirect3DDevice8** out)
{
    // This and the other failing returns leave *out untouched.
    if (!out || !parameters || adapter != D3DADAPTER_DEFAULT || type != D3DDEVTYPE_HAL || !window) return D3DERR_INVALIDCALL;
    const hdct dc = sys_getDC(window);
    int clientWidth = 0, clientHeight = 0;
    sys_getClientSize(window, &clientWidth, &clientHeight);
    // In a window the client size wins over the parameters: a client area of 800 x 600 gives that
    // back buffer even if 640 x 480 was asked. A zero size is refused below.
    const UINT width = parameters->Windowed ? static_cast<UINT>(clientWidth) : parameters->BackBufferWidth;
    const UINT height = parameters->Windowed ? static_cast<UINT>(clientHeight) : parameters->BackBufferHeight;
    if (!dc || width == 0 || height == 0) return D3DERR_NOTAVAILABLE;
    // The window itself only receives finished pictures: colour, no depth.
    const pixelFormatRequestt request = {pfdDoubleBuffer | pfdSupportOpenGL, pfdTypeRGBA, 32, 0, 0};
    // sys_createContext receives only the device context, so the pixel format has to be set on it
    // beforehand.
    sys_setPixelFormat(dc, sys_choosePixelFormat(dc, &request), &request);
    const hglrct rc = sys_createContext(dc);
    if (!rc) return D3DERR_NOTAVAILABLE;
    if (!sys_makeCurrent(dc, rc)) {
        sys_deleteContext(rc);
        return D3DERR_NOTAVAILABLE;
    }
    // The empty braces zero the fields that have no initialiser of their own, among them names
    // that devRelease may see before they are made.
    auto* device = new devicet{};
    device->com.lpVtbl = &deviceTable;
    device->window = window;
    device->dc = dc;
    device->rc = rc;
    device->width = width;
    device->height = height;
    // The back buffer's surface is part of the device record and points back to it, so it has no
    // allocation of its own.
    device->backBuffer = {{&surfaceTable}, device, true, width, height, {}};
    if (!makeBackBuffer(device)) {
        // Frees the OpenGL objects, the context and the record together, so device must not be
        // deleted again here.
        devRelease(&device->com);
        return D3DERR_NOTAVAILABLE;
    }
    defaultState(device);
    *out = &device->com;
    return D3D_OK;
}

// The interface object is static, so there is nothing to count or free.
UINT d3dRelease(IDirect3D8*) { return 0; }

constexpr IDirect3D8Vtbl d3dTable = {.CreateDevice = d3dCreateDevice, .Release = d3dRelease};
IDirect3D8 d3d = {&d3dTable};

}  // namespace

}  // namespace d3d8_device

// --- The library ---

struct d3d8Libraryt {
    const char* name;
};

namespace {
d3d8Libraryt library = {"d3d8.dll"};
}

HMODULE LoadLibrary(const char* name)
{
    // The comparison is exact, including case: "D3D8.DLL" gives null. The handle is the address of
    // the one library record.
    return name && std::strcmp(name, library.name) == 0 ? &library : nullptr;
}

FARPROC GetProcAddress(HMODULE module, const char* name)
{
    if (module != &library || !name || std::strcmp(name, "Direct3DCreate8") != 0) return {nullptr};
    // The pointer travels under a generic function type; the caller must convert it back to the
    // real signature before calling it.
    return {reinterpret_cast<void (*)()>(&Direct3DCreate8)};
}

IDirect3D8* Direct3DCreate8(int sdkVersion) { return sdkVersion == static_cast<int>(D3D_SDK_VERSION) ? &d3d8_device::d3d : nullptr; }

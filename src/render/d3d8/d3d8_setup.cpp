// d3d8_setup.cpp -- opening the device, the viewport, clearing, presenting and reading the frame back.
#define CHECK_SOURCE "k3d_init"
#include "render/d3d8/d3d8_local.h"

#include <cstring>
#include <type_traits>
#include <vector>

#include "core/check.h"
#include "core/error.h"
#include "platform/sys_gl.h"
#include "render/d3d8/d3d8.h"
#include "render/renderer_local.h"

// The device's entry point is called through the pointer type its library publishes; the calling convention that
// type names is the only one this machine has.
#define __stdcall

namespace d3d8 {

namespace {

const char banner[] = "K3D Direct3D Renderer v0.08.";

// The unit square as two triangles, texture coordinates equal to x and y.
constexpr vertex2dt imageTemplate[6] = {{0, 0, 0, 0, 0}, {1, 0, 0, 1, 0}, {0, 1, 0, 0, 1},
                                        {1, 0, 0, 1, 0}, {1, 1, 0, 1, 1}, {0, 1, 0, 0, 1}};

// What GetProcAddress gave, held as the pointer type the call names until it is called as a function.
struct entryPointt {
    IDirect3D8* ptr;
    entryPointt& operator=(IDirect3D8* p)
    {
        ptr = p;
        return *this;
    }
    explicit operator int() const { return ptr != nullptr; }
    template <class F>
        requires std::is_function_v<F>
    explicit operator F*() const { return reinterpret_cast<F*>(ptr); }
};

}  // namespace

// clang-format off
hdct k3d_Init(hwndt window, std::int32_t width, std::int32_t height, std::int32_t, std::int32_t fullScreen)
{
    HMODULE& HLIB = state.HLIB;
    handlet<IDirect3D8>& D3D = state.D3D;
    entryPointt Direct3DCreate8t{};
    CHECK(nonZero, error_fatal, (int)(HLIB = LoadLibrary("d3d8.dll")));
    CHECK(nonZero, error_fatal, (int)(Direct3DCreate8t = (IDirect3D8 *)GetProcAddress(HLIB,"Direct3DCreate8")));
    CHECK(nonZero, error_fatal, (int)(D3D = (*(IDirect3D8 *(__stdcall *)(int)) Direct3DCreate8t)(D3D_SDK_VERSION)));
    // clang-format on

    D3DPRESENT_PARAMETERS parameters{};
    parameters.BackBufferFormat = D3DFMT_X8R8G8B8;
    parameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
    parameters.EnableAutoDepthStencil = TRUE;
    parameters.AutoDepthStencilFormat = D3DFMT_D24S8;
    if (fullScreen) {
        parameters.Windowed = FALSE;
        parameters.BackBufferWidth = static_cast<UINT>(width);
        parameters.BackBufferHeight = static_cast<UINT>(height);
    } else {
        parameters.Windowed = TRUE;
    }
    IDirect3DDevice8* device = nullptr;
    if (D3D->lpVtbl->CreateDevice(D3D, D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window, D3DCREATE_HARDWARE_VERTEXPROCESSING, &parameters,
                                  &device) != D3D_OK &&
        D3D->lpVtbl->CreateDevice(D3D, D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &parameters,
                                  &device) != D3D_OK)
        return nullptr;
    D3D_Device = device;
    D3D_Device->lpVtbl->SetRenderState(D3D_Device, D3DRS_LIGHTING, FALSE);   // until a scene sets a light
    state.referenceWidth = width;
    state.referenceHeight = height;
    k3d_ImageInit();
    k3d_initQuad();
    // Scaling goes by the back buffer: the client size in a window, the size asked for in full screen, where the
    // platform may keep the desktop's mode and stretch the picture onto it.
    D3D_Device->lpVtbl->GetViewport(D3D_Device, &state.fullViewport);
    state.W = static_cast<std::int32_t>(state.fullViewport.Width);
    state.H = static_cast<std::int32_t>(state.fullViewport.Height);
    state.dc = sys_getDC(window);
    return state.dc;
}

void k3d_ImageInit()
{
    if (D3D_Device->lpVtbl->CreateVertexBuffer(D3D_Device, sizeof imageTemplate, D3DUSAGE_WRITEONLY, D3DFVF_VERTEX_2D, D3DPOOL_DEFAULT,
                                               &state.imageVB) != D3D_OK)
        return;
    BYTE* data = nullptr;
    if (state.imageVB->lpVtbl->Lock(state.imageVB, 0, 0, &data, 0) != D3D_OK) return;
    std::memcpy(data, imageTemplate, sizeof imageTemplate);
    state.imageVB->lpVtbl->Unlock(state.imageVB);
}

void k3d_initQuad()
{
    D3D_Device->lpVtbl->CreateVertexBuffer(D3D_Device, 6 * sizeof(vertex2dt), D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC, D3DFVF_VERTEX_2D,
                                           D3DPOOL_DEFAULT, &state.quadVB);
}

// The stream buffers go with the device that made them: a device opened later streams its meshes again.
void k3d_Close()
{
    releaseObjects();
    if (state.imageVB) state.imageVB->lpVtbl->Release(state.imageVB);
    if (state.quadVB) state.quadVB->lpVtbl->Release(state.quadVB);
    state.imageVB = state.quadVB = nullptr;
    if (D3D_Device) D3D_Device->lpVtbl->Release(D3D_Device);
    D3D_Device = nullptr;
    if (state.D3D) state.D3D->lpVtbl->Release(state.D3D);
    state.D3D = nullptr;
    render::forgetAllTextures();
}

// The back buffer keeps the size it was made with, and presenting stretches it onto the window.
void k3d_Resize(std::int32_t, std::int32_t) {}

// A rectangle of the reference frame in back-buffer pixels, each edge as x / (640 / W) in single precision.
void k3d_setViewport(float x, float y, float w, float h)
{
    if (!D3D_Device) return;
    D3DVIEWPORT8 viewport;
    D3D_Device->lpVtbl->GetViewport(D3D_Device, &viewport);
    const float sx = static_cast<float>(state.referenceWidth) / static_cast<float>(state.W);
    const float sy = static_cast<float>(state.referenceHeight) / static_cast<float>(state.H);
    viewport.X = static_cast<DWORD>(static_cast<std::int64_t>(x / sx));
    viewport.Y = static_cast<DWORD>(static_cast<std::int64_t>(y / sy));
    viewport.Width = static_cast<DWORD>(static_cast<std::int64_t>(w / sx));
    viewport.Height = static_cast<DWORD>(static_cast<std::int64_t>(h / sy));
    D3D_Device->lpVtbl->SetViewport(D3D_Device, &viewport);
}

void k3d_resetViewport()
{
    if (D3D_Device) D3D_Device->lpVtbl->SetViewport(D3D_Device, &state.fullViewport);
}

// The depth value lies beyond the buffer's range; the device clears to its far end.
void k3d_ClearBuffer()
{
    D3D_Device->lpVtbl->Clear(D3D_Device, 0, nullptr, D3DCLEAR_TARGET, 0, 10000.0f, 0);
    D3D_Device->lpVtbl->BeginScene(D3D_Device);
}

void k3d_ClearZBuffer()
{
    D3D_Device->lpVtbl->Clear(D3D_Device, 0, nullptr, D3DCLEAR_ZBUFFER, 0, 10000.0f, 0);
    D3D_Device->lpVtbl->BeginScene(D3D_Device);
}

std::int32_t k3d_ShowBuffer()
{
    D3D_Device->lpVtbl->EndScene(D3D_Device);
    return D3D_Device->lpVtbl->Present(D3D_Device, nullptr, nullptr, nullptr, nullptr) == D3D_OK;
}

// The back buffer is copied into an image surface and handed out bottom row first, with x and y counted from the
// bottom-left corner, as blue-green-red-alpha bytes; the back buffer has no alpha of its own, so alpha reads 255.
void k3d_GetBuffer(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, void* destination)
{
    if (!D3D_Device || w <= 0 || h <= 0) return;
    IDirect3DSurface8* back = nullptr;
    IDirect3DSurface8* image = nullptr;
    if (D3D_Device->lpVtbl->GetBackBuffer(D3D_Device, 0, D3DBACKBUFFER_TYPE_MONO, &back) != D3D_OK) return;
    if (D3D_Device->lpVtbl->CreateImageSurface(D3D_Device, static_cast<UINT>(w), static_cast<UINT>(h), D3DFMT_A8R8G8B8, &image) == D3D_OK) {
        const RECT rect = {x, state.H - y - h, x + w, state.H - y};
        const POINT origin = {0, 0};
        D3DLOCKED_RECT locked;
        if (D3D_Device->lpVtbl->CopyRects(D3D_Device, back, &rect, 1, image, &origin) == D3D_OK &&
            image->lpVtbl->LockRect(image, &locked, nullptr, D3DLOCK_READONLY) == D3D_OK) {
            auto* out = static_cast<BYTE*>(destination);
            for (std::int32_t row = 0; row < h; ++row) {
                const BYTE* from = static_cast<const BYTE*>(locked.pBits) + static_cast<std::ptrdiff_t>(h - 1 - row) * locked.Pitch;
                std::memcpy(out, from, static_cast<std::size_t>(w) * 4);
                for (std::int32_t i = 0; i < w; ++i) out[4 * i + 3] = 0xFF;
                out += static_cast<std::ptrdiff_t>(w) * 4;
            }
            image->lpVtbl->UnlockRect(image);
        }
        image->lpVtbl->Release(image);
    }
    back->lpVtbl->Release(back);
}

const char* k3d_QueryRenderer() { return banner; }

}  // namespace d3d8

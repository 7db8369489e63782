// d3d8_device.h -- our graphics device in the shape of a Direct3D 8 device: the calls the Direct3D renderer makes,
// carried out with OpenGL vertex buffers, a frame-buffer object as the back buffer and fixed-function state.
//
// Objects are C-style interfaces: a record whose first field points to a table of operations, each taking the object
// first (device->lpVtbl->Clear(device, ...)). Constants keep the names the renderer's checked expressions spell; their
// values are this device's own. Conventions the renderer relies on:
// - Matrices are 16 floats, points as row vectors (p' = p x M), translation in elements 12 to 14. A vertex goes
//   through world, then view, then projection; clip-space depth runs from 0 (near) to 1 (far).
// - Screen rectangles (viewport, copies) count pixels from the top-left corner of the back buffer. A viewport may
//   reach past the right and bottom edges: the picture is mapped onto all of it and cut off there.
// - Depth is clamped to the viewport's depth range instead of being clipped, and depth values given to Clear are
//   clamped to 0..1: only x and y decide what is drawn.
// - Unlit vertices without a colour are white; a texture stage without a texture reads opaque white.
// - Textures are named by 32-bit handles, because the renderer keeps a texture in one 32-bit word of its records.
#pragma once

#include <cstdint>

#include "platform/sys_window.h"

using HRESULT = std::int32_t;
using UINT = std::uint32_t;
using DWORD = std::uint32_t;
using BOOL = std::int32_t;
using BYTE = std::uint8_t;

inline constexpr BOOL FALSE = 0;
inline constexpr BOOL TRUE = 1;

inline constexpr HRESULT D3D_OK = 0;
inline constexpr HRESULT D3DERR_INVALIDCALL = static_cast<HRESULT>(0x88760001u);    // a bad argument or state
inline constexpr HRESULT D3DERR_NOTAVAILABLE = static_cast<HRESULT>(0x88760002u);   // no OpenGL context or frame buffer
inline constexpr HRESULT D3DERR_OUTOFVIDEOMEMORY = static_cast<HRESULT>(0x88760003u);

inline constexpr UINT D3D_SDK_VERSION = 220;
inline constexpr UINT D3DADAPTER_DEFAULT = 0;

enum D3DDEVTYPE : DWORD { D3DDEVTYPE_HAL = 1 };
enum D3DFORMAT : DWORD { D3DFMT_UNKNOWN = 0, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_D24S8 };
enum D3DPOOL : DWORD { D3DPOOL_DEFAULT = 0, D3DPOOL_MANAGED, D3DPOOL_SYSTEMMEM };
enum D3DSWAPEFFECT : DWORD { D3DSWAPEFFECT_DISCARD = 1 };
enum D3DBACKBUFFER_TYPE : DWORD { D3DBACKBUFFER_TYPE_MONO = 0 };
enum D3DPRIMITIVETYPE : DWORD { D3DPT_TRIANGLELIST = 4 };
enum D3DTRANSFORMSTATETYPE : DWORD { D3DTS_VIEW = 0, D3DTS_PROJECTION, D3DTS_WORLD };
enum D3DLIGHTTYPE : DWORD { D3DLIGHT_POINT = 1 };

inline constexpr DWORD D3DCREATE_SOFTWARE_VERTEXPROCESSING = 0x20;
inline constexpr DWORD D3DCREATE_HARDWARE_VERTEXPROCESSING = 0x40;
inline constexpr DWORD D3DUSAGE_WRITEONLY = 0x8;
inline constexpr DWORD D3DUSAGE_DYNAMIC = 0x200;
inline constexpr DWORD D3DLOCK_READONLY = 0x10;
inline constexpr DWORD D3DLOCK_NOSYSLOCK = 0x800;
inline constexpr DWORD D3DLOCK_DISCARD = 0x2000;
inline constexpr DWORD D3DCLEAR_TARGET = 0x1;
inline constexpr DWORD D3DCLEAR_ZBUFFER = 0x2;
inline constexpr DWORD D3DCLEAR_STENCIL = 0x4;

// Flexible vertex formats: the fields present, in this order: position, normal, texture coordinate sets.
inline constexpr DWORD D3DFVF_XYZ = 0x002;
inline constexpr DWORD D3DFVF_NORMAL = 0x010;
inline constexpr DWORD D3DFVF_TEX1 = 0x100;
inline constexpr DWORD D3DFVF_TEX2 = 0x200;

enum D3DRENDERSTATETYPE : DWORD {
    D3DRS_ZENABLE,            // TRUE: depth test
    D3DRS_FILLMODE,           // D3DFILL_*
    D3DRS_SHADEMODE,          // D3DSHADE_*
    D3DRS_ZWRITEENABLE,
    D3DRS_ALPHATESTENABLE,
    D3DRS_SRCBLEND,           // D3DBLEND_*
    D3DRS_DESTBLEND,
    D3DRS_CULLMODE,           // D3DCULL_*: faces wound that way on the screen are not drawn
    D3DRS_ZFUNC,              // D3DCMP_*
    D3DRS_ALPHAREF,           // 0-255
    D3DRS_ALPHAFUNC,
    D3DRS_ALPHABLENDENABLE,
    D3DRS_TEXTUREFACTOR,      // 0xAARRGGBB, the D3DTA_TFACTOR argument
    D3DRS_LIGHTING,
    D3DRS_AMBIENT,            // 0xAARRGGBB, the ambient light of the whole scene
    D3DRS_COUNT
};

enum : DWORD { D3DFILL_WIREFRAME = 2, D3DFILL_SOLID = 3 };
enum : DWORD { D3DSHADE_FLAT = 1, D3DSHADE_GOURAUD = 2 };
enum : DWORD { D3DBLEND_ZERO = 1, D3DBLEND_ONE, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA };
enum : DWORD { D3DCULL_NONE = 1, D3DCULL_CW, D3DCULL_CCW };
enum : DWORD { D3DCMP_NEVER = 1, D3DCMP_LESS, D3DCMP_EQUAL, D3DCMP_LESSEQUAL, D3DCMP_GREATER, D3DCMP_ALWAYS };

enum D3DTEXTURESTAGESTATETYPE : DWORD {
    D3DTSS_COLOROP,           // D3DTOP_*
    D3DTSS_COLORARG1,         // D3DTA_*
    D3DTSS_COLORARG2,
    D3DTSS_ALPHAOP,
    D3DTSS_ALPHAARG1,
    D3DTSS_ALPHAARG2,
    D3DTSS_ADDRESSU,          // D3DTADDRESS_*
    D3DTSS_ADDRESSV,
    D3DTSS_MAGFILTER,         // D3DTEXF_*
    D3DTSS_MINFILTER,
    D3DTSS_MIPFILTER,
    D3DTSS_TEXCOORDINDEX,     // D3DTSS_TCI_* with the vertex's coordinate set; the stages read set 0
    D3DTSS_COUNT
};

enum : DWORD { D3DTOP_DISABLE = 1, D3DTOP_SELECTARG1, D3DTOP_SELECTARG2, D3DTOP_MODULATE };
enum : DWORD { D3DTA_DIFFUSE = 0, D3DTA_CURRENT, D3DTA_TEXTURE, D3DTA_TFACTOR };
enum : DWORD { D3DTADDRESS_WRAP = 1, D3DTADDRESS_CLAMP = 3 };
enum : DWORD { D3DTEXF_NONE = 0, D3DTEXF_POINT, D3DTEXF_LINEAR };
// Texture coordinates from the vertex, or generated as a sphere map from the vertex's normal and position in the view
// (the mirror direction's x and y, as fixed-function OpenGL generates them).
enum : DWORD { D3DTSS_TCI_PASSTHRU = 0, D3DTSS_TCI_SPHEREMAP = 0x40000 };

struct D3DMATRIX {
    float m[16];   // element (row r, column c) at 4r + c
};

struct D3DCOLORVALUE {
    float r, g, b, a;
};

struct D3DVECTOR {
    float x, y, z;
};

struct D3DVIEWPORT8 {
    DWORD X, Y;               // top-left corner in back-buffer pixels
    DWORD Width, Height;
    float MinZ, MaxZ;         // the depth range, within 0..1
};

struct D3DLIGHT8 {
    D3DLIGHTTYPE Type;
    D3DCOLORVALUE Diffuse;
    D3DCOLORVALUE Specular;
    D3DCOLORVALUE Ambient;
    D3DVECTOR Position;       // world space
    D3DVECTOR Direction;      // not used by point lights
    float Range;              // not applied: fixed-function OpenGL has no cut-off distance
    float Falloff;
    float Attenuation0;       // constant, linear and quadratic attenuation
    float Attenuation1;
    float Attenuation2;
    float Theta;
    float Phi;
};

struct D3DMATERIAL8 {
    D3DCOLORVALUE Diffuse;
    D3DCOLORVALUE Ambient;
    D3DCOLORVALUE Specular;
    D3DCOLORVALUE Emissive;
    float Power;
};

struct D3DPRESENT_PARAMETERS {
    UINT BackBufferWidth;     // 0 in a window: the window's client size
    UINT BackBufferHeight;
    D3DFORMAT BackBufferFormat;
    UINT BackBufferCount;
    DWORD MultiSampleType;
    D3DSWAPEFFECT SwapEffect;
    hwndt hDeviceWindow;
    BOOL Windowed;
    BOOL EnableAutoDepthStencil;
    D3DFORMAT AutoDepthStencilFormat;
    DWORD Flags;
    UINT FullScreen_RefreshRateInHz;
    UINT FullScreen_PresentationInterval;
};

struct D3DLOCKED_RECT {
    std::int32_t Pitch;       // bytes from one row to the next
    void* pBits;              // the first pixel of the locked rectangle
};

struct RECT {
    std::int32_t left, top, right, bottom;
};

struct POINT {
    std::int32_t x, y;
};

struct IDirect3D8;
struct IDirect3DDevice8;
struct IDirect3DVertexBuffer8;
struct IDirect3DTexture8;
struct IDirect3DSurface8;

struct IDirect3D8Vtbl {
    // The device draws into the window's OpenGL context; software and hardware vertex processing are the same here.
    HRESULT (*CreateDevice)(IDirect3D8* self, UINT adapter, D3DDEVTYPE type, hwndt window, DWORD behaviour,
                            D3DPRESENT_PARAMETERS* parameters, IDirect3DDevice8** device);
    UINT (*Release)(IDirect3D8* self);
};

struct IDirect3D8 {
    const IDirect3D8Vtbl* lpVtbl;
};

struct IDirect3DDevice8Vtbl {
    HRESULT (*CreateVertexBuffer)(IDirect3DDevice8* self, UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                  IDirect3DVertexBuffer8** buffer);
    // Writes the new texture's 32-bit handle into the four bytes at `texture`. levels 0: the full chain down to 1 x 1.
    HRESULT (*CreateTexture)(IDirect3DDevice8* self, UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                             D3DPOOL pool, IDirect3DTexture8** texture);
    HRESULT (*CreateImageSurface)(IDirect3DDevice8* self, UINT width, UINT height, D3DFORMAT format, IDirect3DSurface8** surface);
    HRESULT (*GetBackBuffer)(IDirect3DDevice8* self, UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface8** surface);
    // Copies rectangles of the back buffer into an image surface, each to its point (null: the same place).
    HRESULT (*CopyRects)(IDirect3DDevice8* self, IDirect3DSurface8* source, const RECT* rects, UINT count,
                         IDirect3DSurface8* destination, const POINT* points);
    HRESULT (*SetRenderState)(IDirect3DDevice8* self, D3DRENDERSTATETYPE state, DWORD value);
    HRESULT (*GetRenderState)(IDirect3DDevice8* self, D3DRENDERSTATETYPE state, DWORD* value);
    HRESULT (*SetTextureStageState)(IDirect3DDevice8* self, DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value);
    HRESULT (*GetTextureStageState)(IDirect3DDevice8* self, DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value);
    HRESULT (*SetTexture)(IDirect3DDevice8* self, DWORD stage, DWORD texture);   // a texture handle, 0 for none
    HRESULT (*SetTransform)(IDirect3DDevice8* self, D3DTRANSFORMSTATETYPE type, const D3DMATRIX* matrix);
    HRESULT (*GetTransform)(IDirect3DDevice8* self, D3DTRANSFORMSTATETYPE type, D3DMATRIX* matrix);
    HRESULT (*MultiplyTransform)(IDirect3DDevice8* self, D3DTRANSFORMSTATETYPE type, const D3DMATRIX* matrix);   // matrix x current
    HRESULT (*SetLight)(IDirect3DDevice8* self, DWORD index, const D3DLIGHT8* light);
    HRESULT (*LightEnable)(IDirect3DDevice8* self, DWORD index, BOOL enable);   // lights 0 to 7
    HRESULT (*SetMaterial)(IDirect3DDevice8* self, const D3DMATERIAL8* material);
    HRESULT (*SetViewport)(IDirect3DDevice8* self, const D3DVIEWPORT8* viewport);
    HRESULT (*GetViewport)(IDirect3DDevice8* self, D3DVIEWPORT8* viewport);
    // Clears the viewport's rectangle; z is clamped to 0..1.
    HRESULT (*Clear)(IDirect3DDevice8* self, DWORD count, const RECT* rects, DWORD flags, DWORD color, float z, DWORD stencil);
    HRESULT (*BeginScene)(IDirect3DDevice8* self);   // fails inside a scene
    HRESULT (*EndScene)(IDirect3DDevice8* self);     // fails outside a scene
    // Shows the back buffer in the window, stretched to the window's client size; null rectangles: all of it.
    HRESULT (*Present)(IDirect3DDevice8* self, const RECT* source, const RECT* destination, hwndt window, const void* dirty);
    HRESULT (*SetStreamSource)(IDirect3DDevice8* self, UINT stream, IDirect3DVertexBuffer8* buffer, UINT stride);
    HRESULT (*SetVertexShader)(IDirect3DDevice8* self, DWORD fvf);   // only flexible vertex formats
    HRESULT (*DrawPrimitive)(IDirect3DDevice8* self, D3DPRIMITIVETYPE type, UINT startVertex, UINT count);
    UINT (*Release)(IDirect3DDevice8* self);
};

struct IDirect3DDevice8 {
    const IDirect3DDevice8Vtbl* lpVtbl;
};

struct IDirect3DVertexBuffer8Vtbl {
    // offset and size in bytes; size 0 locks the rest of the buffer. D3DLOCK_DISCARD drops the old contents.
    HRESULT (*Lock)(IDirect3DVertexBuffer8* self, UINT offset, UINT size, BYTE** data, DWORD flags);
    HRESULT (*Unlock)(IDirect3DVertexBuffer8* self);   // the locked range reaches the device here
    UINT (*Release)(IDirect3DVertexBuffer8* self);
};

struct IDirect3DVertexBuffer8 {
    const IDirect3DVertexBuffer8Vtbl* lpVtbl;
};

struct IDirect3DTexture8Vtbl {
    UINT (*GetLevelCount)(IDirect3DTexture8* self);
    // Rows of 0xAARRGGBB pixels (bytes blue, green, red, alpha), top row first; the level reaches the device on unlock.
    HRESULT (*LockRect)(IDirect3DTexture8* self, UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags);
    HRESULT (*UnlockRect)(IDirect3DTexture8* self, UINT level);
    UINT (*Release)(IDirect3DTexture8* self);
};

struct IDirect3DTexture8 {
    const IDirect3DTexture8Vtbl* lpVtbl;
};

struct IDirect3DSurface8Vtbl {
    HRESULT (*LockRect)(IDirect3DSurface8* self, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags);   // image surfaces
    HRESULT (*UnlockRect)(IDirect3DSurface8* self);
    UINT (*Release)(IDirect3DSurface8* self);
};

struct IDirect3DSurface8 {
    const IDirect3DSurface8Vtbl* lpVtbl;
};

// The texture behind a handle of CreateTexture; null for 0 or a released texture.
IDirect3DTexture8* d3d8_texture(DWORD handle);

// --- The library ---
//
// The device is built into the program; "loading" it hands out the one entry point the renderer asks for.

struct d3d8Libraryt;
using HMODULE = handlet<d3d8Libraryt>;

// An entry point: converts to the function type the caller names, and to int (non-zero when found) for checks.
struct FARPROC {
    void (*entry)();
    constexpr explicit operator int() const { return entry != nullptr; }
    template <class F>
    explicit operator F*() const { return reinterpret_cast<F*>(entry); }
};

HMODULE LoadLibrary(const char* name);                   // "d3d8.dll" only; null otherwise
FARPROC GetProcAddress(HMODULE module, const char* name);   // "Direct3DCreate8" only
IDirect3D8* Direct3DCreate8(int sdkVersion);             // null for any version but D3D_SDK_VERSION

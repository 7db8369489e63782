// d3d8_device_local.h -- what the device layer's files share: its objects' records, the GL state they are carried
// out with, and the operations that fill the device's table.
#pragma once

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdint>
#include <vector>

#include "platform/sys_gl.h"
#include "render/d3d8/d3d8_device.h"

namespace d3d8_device {

constexpr int lightCount = 8;
constexpr int stageCount = 8;
constexpr DWORD maxViewportExtent = 32768;   // beyond any back buffer; OpenGL limits a viewport's size to about this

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

struct deviceTexturet {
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

inline devicet* deviceOf(IDirect3DDevice8* self) { return reinterpret_cast<devicet*>(self); }

constexpr D3DMATRIX identity = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};

D3DMATRIX multiply(const D3DMATRIX& a, const D3DMATRIX& b);   // a x b
void releaseDevice(devicet* device);                          // one resource of the device gone

extern const IDirect3DSurface8Vtbl surfaceTable;   // image surfaces and the device's back buffer

// Every draw sets the whole OpenGL state from the device's (d3d8_device_apply.cpp).
void applyState(const devicet* device);
void argbToFloats(DWORD argb, float out[4]);

// The device's operations, in the order of its table.
// Resources (d3d8_device_buffers.cpp, d3d8_device_textures.cpp, d3d8_device_surfaces.cpp).
HRESULT devCreateVertexBuffer(IDirect3DDevice8* self, UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer8** buffer);
HRESULT devCreateTexture(IDirect3DDevice8* self, UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                         IDirect3DTexture8** out);
HRESULT devCreateImageSurface(IDirect3DDevice8* self, UINT width, UINT height, D3DFORMAT format, IDirect3DSurface8** out);
HRESULT devGetBackBuffer(IDirect3DDevice8* self, UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface8** out);
HRESULT devCopyRects(IDirect3DDevice8* self, IDirect3DSurface8* source, const RECT* rects, UINT count, IDirect3DSurface8* destination,
                     const POINT* points);
// State (d3d8_device_state.cpp).
HRESULT devSetRenderState(IDirect3DDevice8* self, D3DRENDERSTATETYPE state, DWORD value);
HRESULT devGetRenderState(IDirect3DDevice8* self, D3DRENDERSTATETYPE state, DWORD* value);
HRESULT devSetTextureStageState(IDirect3DDevice8* self, DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value);
HRESULT devGetTextureStageState(IDirect3DDevice8* self, DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value);
HRESULT devSetTexture(IDirect3DDevice8* self, DWORD stage, DWORD texture);
HRESULT devSetTransform(IDirect3DDevice8* self, D3DTRANSFORMSTATETYPE type, const D3DMATRIX* matrix);
HRESULT devGetTransform(IDirect3DDevice8* self, D3DTRANSFORMSTATETYPE type, D3DMATRIX* matrix);
HRESULT devMultiplyTransform(IDirect3DDevice8* self, D3DTRANSFORMSTATETYPE type, const D3DMATRIX* matrix);
HRESULT devSetLight(IDirect3DDevice8* self, DWORD index, const D3DLIGHT8* light);
HRESULT devLightEnable(IDirect3DDevice8* self, DWORD index, BOOL enable);
HRESULT devSetMaterial(IDirect3DDevice8* self, const D3DMATERIAL8* material);
HRESULT devSetViewport(IDirect3DDevice8* self, const D3DVIEWPORT8* viewport);
HRESULT devGetViewport(IDirect3DDevice8* self, D3DVIEWPORT8* viewport);
// Drawing (d3d8_device_draw.cpp).
HRESULT devClear(IDirect3DDevice8* self, DWORD count, const RECT* rects, DWORD flags, DWORD color, float z, DWORD stencil);
HRESULT devBeginScene(IDirect3DDevice8* self);
HRESULT devEndScene(IDirect3DDevice8* self);
HRESULT devPresent(IDirect3DDevice8* self, const RECT* source, const RECT* destination, hwndt window, const void* dirty);
HRESULT devSetStreamSource(IDirect3DDevice8* self, UINT stream, IDirect3DVertexBuffer8* buffer, UINT stride);
HRESULT devSetVertexShader(IDirect3DDevice8* self, DWORD fvf);
HRESULT devDrawPrimitive(IDirect3DDevice8* self, D3DPRIMITIVETYPE type, UINT startVertex, UINT count);

}  // namespace d3d8_device

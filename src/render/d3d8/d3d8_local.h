// d3d8_local.h -- the Direct3D 8 renderer's operations and state, shared by its files.
#pragma once

#include <cstdint>

#include "platform/sys_handle.h"
#include "render/d3d8/d3d8_device.h"
#include "render/renderer_slots.h"

namespace d3d8 {

// Position and one set of texture coordinates: the movie quads and screen images.
struct vertex2dt {
    float x, y, z, u, v;
};
static_assert(sizeof(vertex2dt) == 20);
inline constexpr DWORD D3DFVF_VERTEX_2D = D3DFVF_XYZ | D3DFVF_TEX1;

// Position, normal and two sets of texture coordinates: the streamed meshes. The second set is never written.
struct VERTEX_W_2TEXTUREt {
    float x, y, z;
    float nx, ny, nz;
    float u0, v0;
    float u1, v1;
};
static_assert(sizeof(VERTEX_W_2TEXTUREt) == 40);
inline constexpr DWORD D3DFVF_VERTEX_W_2TEXTURE = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX2;

inline constexpr std::int32_t VB_POINTS = 16384;   // vertices of a shared stream buffer
inline constexpr int maxStreamBuffers = 100;

// Mesh flags of msObjt.
inline constexpr std::uint32_t msTriangleList = 0x1;   // always: three vertices per face
inline constexpr std::uint32_t msFlatNormals = 0x2;    // face normals, from the node's face-normal flag

struct streamBuffert {
    IDirect3DVertexBuffer8* VB;
    std::int32_t numVerts;    // vertices already used
    std::int32_t capacity;    // VB_POINTS, or the vertices of the one mesh too large for that
};

// One streamed mesh, kept in its node's rendererData.
struct msObjt {
    std::uint32_t flags;      // ms* bits
    std::int32_t VBnum;       // index into msVB
    std::int32_t vertStart;   // first vertex in that buffer
    std::int32_t numVerts;
};

struct statet {
    HMODULE HLIB;
    handlet<IDirect3D8> D3D;
    handlet<IDirect3DDevice8> D3D_Device;
    hdct dc;                          // the window's device context, returned by k3d_Init
    std::int32_t referenceWidth;      // the size given to k3d_Init (640 x 480)
    std::int32_t referenceHeight;
    std::int32_t W, H;                // the back buffer's size: the window's client size when the device was made
    D3DVIEWPORT8 fullViewport;        // the device's viewport at set-up
    D3DMATRIX view, projection;       // built by the last k3d_SetCamera
    D3DMATRIX savedWorld, savedView, savedProjection;   // d3d_PushTransform
    D3DMATERIAL8 material;
    D3DLIGHT8 dxlight;
    IDirect3DVertexBuffer8* imageVB;  // the unit square, written once
    IDirect3DVertexBuffer8* quadVB;   // rewritten by every k3d_renderQuad
    streamBuffert msVB[maxStreamBuffers];   // live until the device closes or releaseObjects
    std::int32_t numVB;
};

extern statet state;

// The renderer's code uses the state's fields by their own names.
inline handlet<IDirect3DDevice8>& D3D_Device = state.D3D_Device;
inline streamBuffert (&msVB)[maxStreamBuffers] = state.msVB;
inline std::int32_t& numVB = state.numVB;

// The table's functions: opening, viewport, clears, presenting and read-back (d3d8_setup.cpp), textures
// (k3d_textures.cpp), camera (d3d8_camera.cpp), lights (k3d_lights.cpp), meshes (d3d8_object.cpp and meshstream.cpp),
// screen images and movie quads (d3d8_image.cpp).
RENDERER_SLOTS(RENDERER_DECLARE)

void k3d_ImageInit();
void k3d_initQuad();

msObjt* ms_addObject(nodet* node);
void ms_renderObject(const msObjt* obj);

// The world, view and projection matrices saved and put back around a drawing call.
void d3d_PushTransform();
void d3d_PopTransform();

D3DMATRIX mFrustum(float left, float right, float bottom, float top, float znear, float zfar);

}  // namespace d3d8

// d3d8_device_state.cpp -- render and texture-stage states, transforms, lights, material and viewport: recorded
// here, applied to OpenGL at the next draw.
#include "render/d3d8/d3d8_device_local.h"

namespace d3d8_device {

// The state number is the index into the device's array, so the bound check is what keeps the
// write inside it. The value is stored unexamined, and devGetRenderState gives back exactly what
// was set.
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

// Stage and type index a two-dimensional array, so both are checked before the write.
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

// A handle must name a live texture at the time of the call; 0 skips the lookup and empties the
// stage. What is stored is the handle, not an address, and it gives the device no ownership.
HRESULT devSetTexture(IDirect3DDevice8* self, DWORD stage, DWORD texture)
{
    if (stage >= stageCount || (texture && !d3d8_texture(texture))) return D3DERR_INVALIDCALL;
    deviceOf(self)->texture[stage] = texture;
    return D3D_OK;
}

// The matrix is copied, so the caller may change or free its own afterwards. D3DTS_WORLD is the
// highest index accepted.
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
    // The given matrix goes on the left. With Direct3D's row vectors it therefore acts first: a
    // scale multiplied onto a current translation scales the vertex, then moves it. The product is
    // a separate value, so current is not overwritten while it is still being read.
    current = multiply(*matrix, current);
    return D3D_OK;
}

// Only point lights are accepted, and a refused light leaves the slot as it was. Setting a light
// does not switch it on; devLightEnable keeps that apart, so the two calls may come in either
// order.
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

// A rectangle may reach past the back buffer's right and bottom edges, or lie beyond them: the picture is mapped onto
// all of it and cut off at the edges. Each coordinate stays below maxViewportExtent, so edges add up within an int.
HRESULT devSetViewport(IDirect3DDevice8* self, const D3DVIEWPORT8* viewport)
{
    // The depth test is written as a negated condition so that a NaN, for which each comparison is
    // false, is refused too. Equal MinZ and MaxZ pass. The largest edge possible is 32767 + 32768
    // = 65535.
    if (!viewport || viewport->Width == 0 || viewport->Height == 0 || viewport->X >= maxViewportExtent ||
        viewport->Y >= maxViewportExtent || viewport->Width > maxViewportExtent || viewport->Height > maxViewportExtent ||
        !(viewport->MinZ >= 0.0f && viewport->MinZ <= viewport->MaxZ && viewport->MaxZ <= 1.0f))
        return D3DERR_INVALIDCALL;
    // Stored as given, without clipping, so devGetViewport returns the caller's own numbers and
    // devClear does its own clipping.
    deviceOf(self)->viewport = *viewport;
    return D3D_OK;
}

HRESULT devGetViewport(IDirect3DDevice8* self, D3DVIEWPORT8* viewport)
{
    if (!viewport) return D3DERR_INVALIDCALL;
    *viewport = deviceOf(self)->viewport;
    return D3D_OK;
}

}  // namespace d3d8_device

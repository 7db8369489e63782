// d3d8_image.cpp -- 2D drawing in the 640 x 480 reference frame: screen images and the movie player's quads.
#include "render/d3d8/d3d8_local.h"

#include <algorithm>
#include <cstring>

#include "image/image.h"
#include "render/quad.h"
#include "render/renderer_local.h"

namespace d3d8 {

namespace {

constexpr D3DMATRIX identity = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};

void set(D3DRENDERSTATETYPE state, DWORD value) { D3D_Device->lpVtbl->SetRenderState(D3D_Device, state, value); }
void stage0(D3DTEXTURESTAGESTATETYPE type, DWORD value) { D3D_Device->lpVtbl->SetTextureStageState(D3D_Device, 0, type, value); }

// A colour channel as a byte, truncated; below 0 (or not a number) 0, above 1 255.
DWORD colourByte(float c) { return c > 0.0f ? static_cast<DWORD>(std::min(c, 1.0f) * 255.0f) : 0; }

// Lighting, depth and culling off; linear filtering, clamped to the picture's edge texels so that its border does
// not pick up the opposite edge. The transforms are saved.
void beginFlat(const D3DMATRIX& projection, const D3DMATRIX& world)
{
    set(D3DRS_LIGHTING, FALSE);
    set(D3DRS_ZWRITEENABLE, FALSE);
    set(D3DRS_ZENABLE, FALSE);
    set(D3DRS_CULLMODE, D3DCULL_NONE);
    stage0(D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
    stage0(D3DTSS_MINFILTER, D3DTEXF_LINEAR);
    stage0(D3DTSS_ADDRESSU, D3DTADDRESS_CLAMP);
    stage0(D3DTSS_ADDRESSV, D3DTADDRESS_CLAMP);
    d3d_PushTransform();
    D3D_Device->lpVtbl->SetTransform(D3D_Device, D3DTS_PROJECTION, &projection);
    D3D_Device->lpVtbl->SetTransform(D3D_Device, D3DTS_VIEW, &identity);
    D3D_Device->lpVtbl->SetTransform(D3D_Device, D3DTS_WORLD, &world);
}

// The texture stage's operations back to the picture times the vertex colour, with the picture's own alpha; the
// depth test and writes on; the transforms restored. Blending stays as it was set.
void endFlat(bool blended)
{
    stage0(D3DTSS_COLORARG2, D3DTA_CURRENT);
    if (blended) {
        stage0(D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        stage0(D3DTSS_ALPHAARG2, D3DTA_CURRENT);
    }
    set(D3DRS_ZENABLE, TRUE);
    set(D3DRS_ZWRITEENABLE, TRUE);
    d3d_PopTransform();
}

// The texture factor carries the colour: stage 0 multiplies the picture's colour by it, and with `blended` its alpha too.
void tint(DWORD factor, bool blended)
{
    set(D3DRS_TEXTUREFACTOR, factor);
    stage0(D3DTSS_COLOROP, D3DTOP_MODULATE);
    stage0(D3DTSS_COLORARG2, D3DTA_TFACTOR);
    if (blended) {
        stage0(D3DTSS_ALPHAOP, D3DTOP_MODULATE);
        stage0(D3DTSS_ALPHAARG2, D3DTA_TFACTOR);
    }
}

D3DMATRIX translation(float x, float y, float z)
{
    D3DMATRIX m = identity;
    m.m[12] = x, m.m[13] = y, m.m[14] = z;
    return m;
}

}  // namespace

// Alpha a of the colour, at most 1: exactly -1 draws the picture opaque (a video surface), whatever blending the
// drawing before left; any other value blends, with (one, inverse source alpha) for exactly 1 (the picture
// composited as premultiplied colour) and (source alpha, one) otherwise (the picture scaled by a, at least 0, and
// added). The colour's red, green and blue tint the picture.
void k3d_renderQuad(quadt* quad)
{
    if (!quad->texture || !state.quadVB) return;
    const float a = std::min(quad->color[3], 1.0f);
    const bool blended = !render::opaqueQuad(quad->color[3]);
    // An opaque picture composited at alpha 1 gives its own colour: blending would only read the frame. Blending is
    // switched on again after the drawing, as callers find it after any blended quad.
    const bool replaces = blended && a == 1.0f && render::isOpaque(quad->texture);
    set(D3DRS_ALPHABLENDENABLE, blended && !replaces ? TRUE : FALSE);
    if (blended) {
        set(D3DRS_SRCBLEND, a == 1.0f ? D3DBLEND_ONE : D3DBLEND_SRCALPHA);
        set(D3DRS_DESTBLEND, a == 1.0f ? D3DBLEND_INVSRCALPHA : D3DBLEND_ONE);
    }
    const DWORD alphaByte = blended ? colourByte(a) : 0xFF;
    // Adding the picture scaled by zero leaves every pixel as it was: the state is set, nothing is drawn.
    const bool addsNothing = blended && a != 1.0f && alphaByte == 0;
    tint(alphaByte << 24 | colourByte(quad->color[0]) << 16 | colourByte(quad->color[1]) << 8 | colourByte(quad->color[2]), blended);
    beginFlat(mFrustum(0.0f, 640.0f, 480.0f, 0.0f, 1.0f, 100.0f), translation(0.0f, 0.0f, -1.0f));

    D3D_Device->lpVtbl->SetTexture(D3D_Device, 0, quad->texture);
    BYTE* data = nullptr;
    if (!addsNothing && state.quadVB->lpVtbl->Lock(state.quadVB, 0, 0, &data, D3DLOCK_DISCARD) == D3D_OK) {
        constexpr int corners[6] = {0, 1, 2, 0, 2, 3};
        vertex2dt vertices[6];
        for (int i = 0; i < 6; ++i) {
            const int c = corners[i];
            vertices[i] = {quad->points[c].x, quad->points[c].y, 0.0f, quad->texCoords[c][0], quad->texCoords[c][1]};
        }
        std::memcpy(data, vertices, sizeof vertices);
        state.quadVB->lpVtbl->Unlock(state.quadVB);
        D3D_Device->lpVtbl->SetStreamSource(D3D_Device, 0, state.quadVB, sizeof(vertex2dt));
        D3D_Device->lpVtbl->SetVertexShader(D3D_Device, D3DFVF_VERTEX_2D);
        D3D_Device->lpVtbl->DrawPrimitive(D3D_Device, D3DPT_TRIANGLELIST, 0, 2);
    }
    if (replaces) set(D3DRS_ALPHABLENDENABLE, TRUE);
    endFlat(blended);
}

// The unit square scaled to w x h and moved to (x, y) of the reference frame: (0, 0, 640, 480) covers the window
// whatever its size. alpha >= 0 (at most 1) blends with (source alpha, inverse source alpha); a negative alpha (or
// not a number) draws the picture opaque.
void k3d_RenderImage(float x, float y, float w, float h, float alpha, imaget* image)
{
    if (!state.imageVB) return;
    const float a = std::min(alpha, 1.0f);
    const bool blended = a >= 0.0f;
    set(D3DRS_ALPHABLENDENABLE, blended ? TRUE : FALSE);
    if (blended) {
        set(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        set(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    }
    tint((blended ? colourByte(a) : 0xFFu) << 24 | 0xFFFFFFu, blended);
    const float rw = static_cast<float>(state.referenceWidth), rh = static_cast<float>(state.referenceHeight);
    D3DMATRIX world = translation(x / rw, y / rh, -1.0f);
    world.m[0] = w / rw;
    world.m[5] = h / rh;
    beginFlat(mFrustum(0.0f, 1.0f, 1.0f, 0.0f, 1.0f, 100.0f), world);
    D3D_Device->lpVtbl->SetTexture(D3D_Device, 0, image->texture);
    D3D_Device->lpVtbl->SetStreamSource(D3D_Device, 0, state.imageVB, sizeof(vertex2dt));
    D3D_Device->lpVtbl->SetVertexShader(D3D_Device, D3DFVF_VERTEX_2D);
    D3D_Device->lpVtbl->DrawPrimitive(D3D_Device, D3DPT_TRIANGLELIST, 0, 2);
    endFlat(blended);
}

}  // namespace d3d8

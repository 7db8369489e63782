// d3d8_object.cpp -- one mesh node of a scene: its material, texture and render flags, drawn from its stream buffer.
#include "render/d3d8/d3d8_local.h"

#include <algorithm>

#include "scene/k3d.h"

namespace d3d8 {

namespace {

void set(D3DRENDERSTATETYPE state, DWORD value) { D3D_Device->lpVtbl->SetRenderState(D3D_Device, state, value); }
void stage0(D3DTEXTURESTAGESTATETYPE type, DWORD value) { D3D_Device->lpVtbl->SetTextureStageState(D3D_Device, 0, type, value); }

// A scene texture (uploaded with its reduced levels) repeats past its edges; a picture uploaded without them (a video
// frame) stays on its edge texels, as each is set up in the OpenGL renderer.
void bindTexture(DWORD handle)
{
    D3D_Device->lpVtbl->SetTexture(D3D_Device, 0, handle);
    IDirect3DTexture8* texture = d3d8_texture(handle);
    const DWORD address = texture && texture->lpVtbl->GetLevelCount(texture) > 1 ? D3DTADDRESS_WRAP : D3DTADDRESS_CLAMP;
    stage0(D3DTSS_ADDRESSU, address);
    stage0(D3DTSS_ADDRESSV, address);
}

// The material's colours with both alphas 1.0, and its first texture, mapped as the environment with flag 0x80;
// without a material, white and no texture. The alpha words of the record itself are forced to 1.0 as well, on every
// draw.
void applyMaterial(materialt* material, std::uint32_t flags)
{
    D3DMATERIAL8& m = state.material;
    m = {};
    if (material) {
        bindTexture(material->numTextures ? material->textures[0]->handle : 0);
        if (material->numTextures && (flags & nodeEnvMapped)) stage0(D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_SPHEREMAP);
        material->ambient[3] = material->diffuse[3] = material->color3[3] = 1.0f;
        m.Diffuse = {material->diffuse[0], material->diffuse[1], material->diffuse[2], 1.0f};
        m.Ambient = {material->ambient[0], material->ambient[1], material->ambient[2], 1.0f};
    } else {
        bindTexture(0);
        m.Diffuse = m.Ambient = {1.0f, 1.0f, 1.0f, 1.0f};
    }
    D3D_Device->lpVtbl->SetMaterial(D3D_Device, &m);
}

DWORD colourByte(float c) { return c > 0.0f ? static_cast<DWORD>(std::min(c, 1.0f) * 255.0f + 0.5f) : 0; }

// Lit, the texture is modulated by the lit colour; unlit, by the last material's diffuse colour, opaque, carried in
// the texture factor: the colour OpenGL's current colour gives an unlit mesh.
void applyColourSource()
{
    DWORD lighting = FALSE;
    D3D_Device->lpVtbl->GetRenderState(D3D_Device, D3DRS_LIGHTING, &lighting);
    if (lighting) {
        stage0(D3DTSS_COLORARG2, D3DTA_CURRENT);
        return;
    }
    const D3DCOLORVALUE& d = state.material.Diffuse;
    set(D3DRS_TEXTUREFACTOR, 0xFF000000u | colourByte(d.r) << 16 | colourByte(d.g) << 8 | colourByte(d.b));
    stage0(D3DTSS_COLORARG2, D3DTA_TFACTOR);
}

}  // namespace

// Leaves blending off, clockwise faces culled (none after a blended node), depth writes on, solid fill, Gouraud
// shading, the alpha test off, texture coordinates from the vertices, texture addressing as the material's texture
// wants it, and lighting as it was. A node without a material keeps the texture, and its addressing, that the
// drawing before it left.
void k3d_RenderObject(nodet* node, scenet* scene)
{
    const std::uint32_t flags = node->flags & 0xFF;
    const auto* obj = static_cast<const msObjt*>(node->rendererData);
    const auto* mesh = static_cast<const objt*>(node->object);

    stage0(D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
    stage0(D3DTSS_MINFILTER, D3DTEXF_LINEAR);
    stage0(D3DTSS_MIPFILTER, D3DTEXF_POINT);
    set(D3DRS_CULLMODE, D3DCULL_CW);
    DWORD lighting = FALSE;
    if (flags & nodeBlended) {
        set(D3DRS_CULLMODE, D3DCULL_NONE);
        set(D3DRS_ALPHABLENDENABLE, TRUE);
        set(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        set(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        set(D3DRS_TEXTUREFACTOR, 0xFFFFFFFFu);
        stage0(D3DTSS_ALPHAOP, D3DTOP_MODULATE);
        stage0(D3DTSS_ALPHAARG2, D3DTA_TFACTOR);
        D3D_Device->lpVtbl->GetRenderState(D3D_Device, D3DRS_LIGHTING, &lighting);
        set(D3DRS_LIGHTING, FALSE);
    } else {
        set(D3DRS_ALPHABLENDENABLE, FALSE);
    }
    set(D3DRS_ALPHATESTENABLE, TRUE);   // texels of alpha 0 are left out of every mesh
    set(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
    set(D3DRS_ALPHAREF, 0);
    if (flags & nodeNoDepthWrite) set(D3DRS_ZWRITEENABLE, FALSE);
    set(D3DRS_FILLMODE, (flags & nodeWireframe) ? D3DFILL_WIREFRAME : D3DFILL_SOLID);

    d3d_PushTransform();
    D3DMATRIX matrix;
    for (int i = 0; i < 16; ++i) matrix.m[i] = node->matrix[i];
    D3D_Device->lpVtbl->MultiplyTransform(D3D_Device, D3DTS_WORLD, &matrix);
    if (!(flags & nodeNoMaterial)) applyMaterial(scene->materials && mesh ? scene->materials[mesh->material] : nullptr, flags);
    applyColourSource();
    if (obj) ms_renderObject(obj);
    d3d_PopTransform();
    stage0(D3DTSS_COLORARG2, D3DTA_CURRENT);

    if (flags & nodeBlended) {
        set(D3DRS_ALPHABLENDENABLE, FALSE);
        stage0(D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        stage0(D3DTSS_ALPHAARG2, D3DTA_CURRENT);
        set(D3DRS_LIGHTING, lighting);
    }
    set(D3DRS_ALPHATESTENABLE, FALSE);
    if (flags & nodeNoDepthWrite) set(D3DRS_ZWRITEENABLE, TRUE);
    if (flags & nodeWireframe) set(D3DRS_FILLMODE, D3DFILL_SOLID);
    if (flags & nodeFaceNormals) set(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
    if (flags & nodeEnvMapped) stage0(D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_PASSTHRU);
}

}  // namespace d3d8

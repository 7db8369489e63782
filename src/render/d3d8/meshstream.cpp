// meshstream.cpp -- meshes streamed once into shared device vertex buffers, three vertices per face, and drawn
// from there with one call each.
#define CHECK_SOURCE "stream\\meshstream"
#include "render/d3d8/d3d8_local.h"

#include <algorithm>

#include "core/check.h"
#include "core/error.h"
#include "core/interfaces.h"
#include "memory/memsys.h"
#include "scene/k3d.h"

namespace d3d8 {

namespace {

// A new buffer of VB_POINTS vertices, or of exactly `vertices` for a mesh too large for one; at most 100 buffers.
// clang-format off
std::int32_t ms_addVB(std::int32_t vertices)
{
    if (numVB >= maxStreamBuffers) error_fatal("VertexBuffer overrun!\n");
    const std::int32_t VB_POINTS = std::max(d3d8::VB_POINTS, vertices);
    CHECK(zeroCode, error_fatal, D3D_Device->lpVtbl->CreateVertexBuffer( D3D_Device, VB_POINTS*sizeof(VERTEX_W_2TEXTUREt), D3DUSAGE_WRITEONLY,D3DFVF_VERTEX_W_2TEXTURE, D3DPOOL_DEFAULT,&msVB[numVB].VB));
    msVB[numVB].numVerts = 0;
    msVB[numVB].capacity = VB_POINTS;
    return numVB++;
}

// Face f, corner c is vertex 3f + c. A vertex without a normal or texture coordinates in the mesh gets zeros.
void ms_fillVB(msObjt* obj, const objt* mesh)
{
    streamBuffert* cVB = &msVB[obj->VBnum];
    const std::int32_t numVerts = obj->numVerts;
    VERTEX_W_2TEXTUREt* pVerts = nullptr;
    CHECK(zeroCode, error_fatal, cVB->VB->lpVtbl->Lock(cVB->VB,cVB->numVerts*sizeof(VERTEX_W_2TEXTUREt),numVerts*sizeof(VERTEX_W_2TEXTUREt), (BYTE **)&pVerts,D3DLOCK_NOSYSLOCK));
    // clang-format on
    const bool flat = (obj->flags & msFlatNormals) && mesh->fnormals;
    for (std::int32_t i = 0; i < numVerts; ++i) {
        const std::int32_t f = i / 3, v = mesh->faces[i];
        VERTEX_W_2TEXTUREt out{};
        out.x = mesh->verts[v].x, out.y = mesh->verts[v].y, out.z = mesh->verts[v].z;
        const pointt* normal = flat ? &mesh->fnormals[f] : mesh->vnormals ? &mesh->vnormals[v] : nullptr;
        if (normal) out.nx = normal->x, out.ny = normal->y, out.nz = normal->z;
        if (mesh->tverts) {
            const std::int32_t t = mesh->tfaces ? mesh->tfaces[i] : v;
            out.u0 = mesh->tverts[2 * t];
            out.v0 = mesh->tverts[2 * t + 1];
        }
        pVerts[i] = out;
    }
    // clang-format off
    CHECK(zeroCode, error_fatal, cVB->VB->lpVtbl->Unlock(cVB->VB));
    cVB->numVerts += numVerts;
}

// Into the first buffer with more room than the mesh needs, else into a new one.
void ms_addVerts(msObjt* obj, const objt* mesh)
{
    const std::int32_t count = 3 * mesh->numFaces;
    std::int32_t chosen = -1;
    for (std::int32_t i = 0; i < numVB && chosen < 0; ++i)
        if (msVB[i].capacity - msVB[i].numVerts > count) chosen = i;
    if (chosen < 0) chosen = ms_addVB(count);
    obj->VBnum = chosen;
    obj->vertStart = msVB[chosen].numVerts;
    obj->numVerts = count;
    ms_fillVB(obj, mesh);
}

}  // namespace

msObjt* ms_addObject(nodet* node)
{
    if (!node->object) return nullptr;
    handlet<msObjt> msObj;
    CHECK(nonZero, error_fatal, (int)(msObj = (msObjt *)interfaces.mem->malloc(sizeof(msObjt))));
    msObj->flags = (node->flags & nodeFaceNormals) ? msTriangleList | msFlatNormals : msTriangleList;
    ms_addVerts(msObj, static_cast<const objt*>(node->object));
    return msObj;
}

void ms_renderObject(const msObjt* obj)
{
    if (obj->numVerts <= 0) return;
    CHECK(zeroCode, error_fatal, D3D_Device->lpVtbl->SetStreamSource(D3D_Device,0,msVB[obj->VBnum].VB,sizeof(VERTEX_W_2TEXTUREt)));
    CHECK(zeroCode, error_fatal, D3D_Device->lpVtbl->SetVertexShader(D3D_Device,D3DFVF_VERTEX_W_2TEXTURE));
    CHECK(zeroCode, error_fatal, D3D_Device->lpVtbl->DrawPrimitive(D3D_Device,D3DPT_TRIANGLELIST,obj->vertStart,obj->numVerts/3));
}
// clang-format on

void k3d_addObject(nodet* node) { node->rendererData = ms_addObject(node); }

void releaseObjects()
{
    for (std::int32_t i = 0; i < numVB; ++i) msVB[i].VB->lpVtbl->Release(msVB[i].VB);
    numVB = 0;
}

}  // namespace d3d8

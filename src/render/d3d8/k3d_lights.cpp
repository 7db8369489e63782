// k3d_lights.cpp -- the scene's point lights.
#include "render/d3d8/d3d8_local.h"

#include "core/check.h"
#include "core/error.h"
#include "scene/k3d.h"

namespace d3d8 {

namespace {
constexpr DWORD lightCount = 8;
}

// A point light at (x, -z, -y) in world space: diffuse 0.3, ambient 0.1, no specular, reaching 15000 units without
// fading. (null, -1) switches every light and lighting off.
// clang-format off
void k3d_SetLight(lightt* light, std::int32_t n)
{
    if (n == -1) {
        for (DWORD i = 0; i < lightCount; ++i)
            CHECK(zeroCode, error_fail, D3D_Device->lpVtbl->LightEnable(D3D_Device,i,FALSE));
        D3D_Device->lpVtbl->SetRenderState(D3D_Device, D3DRS_LIGHTING, FALSE);
        return;
    }
    D3D_Device->lpVtbl->SetRenderState(D3D_Device, D3DRS_LIGHTING, TRUE);
    D3DLIGHT8& dxlight = state.dxlight;
    dxlight = {};
    dxlight.Type = D3DLIGHT_POINT;
    dxlight.Diffuse = {0.3f, 0.3f, 0.3f, 0.0f};
    dxlight.Ambient = {0.1f, 0.1f, 0.1f, 0.0f};
    dxlight.Position = {light->position.x, -light->position.z, -light->position.y};
    dxlight.Range = 15000.0f;
    dxlight.Attenuation0 = 1.0f;
    CHECK(zeroCode, error_fail, D3D_Device->lpVtbl->LightEnable(D3D_Device,n,TRUE));
    CHECK(zeroCode, error_fail, D3D_Device->lpVtbl->SetLight(D3D_Device,n,&dxlight));
}
// clang-format on

}  // namespace d3d8

// d3d8_camera.cpp -- the scene camera's view and projection, built here as row-vector matrices, and the saved
// transforms around each drawing call.
#include "render/d3d8/d3d8_local.h"

#include <cmath>

#include "core/interfaces.h"
#include "math/math.h"
#include "render/renderer_local.h"

namespace d3d8 {

namespace {

constexpr D3DMATRIX identity = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
constexpr float pi = 3.14159265358979f;

// A right-handed projection onto depth 0 (near) to 1 (far); fov is the vertical angle in degrees.
D3DMATRIX mPerspective(float fov, float aspect, float znear, float zfar)
{
    const float a = fov * pi / 360.0f;   // half the angle, in radians
    const float c = std::cos(a) / std::sin(a);
    D3DMATRIX p{};
    p.m[0] = c / aspect;
    p.m[5] = c;
    p.m[10] = zfar / (znear - zfar);
    p.m[11] = -1.0f;
    p.m[14] = znear * zfar / (znear - zfar);
    return p;
}

}  // namespace

// Only x and y of the result matter: the 2D drawing that uses it runs without the depth test.
D3DMATRIX mFrustum(float left, float right, float bottom, float top, float znear, float zfar)
{
    D3DMATRIX out = identity;
    out.m[0] = 2.0f * znear / (right - left);
    out.m[5] = 2.0f * znear / (top - bottom);
    out.m[8] = (right + left) / (right - left);
    out.m[9] = (top + bottom) / (top - bottom);
    out.m[10] = -(zfar + znear) / (zfar - znear);
    out.m[11] = -1.0f;
    out.m[15] = 0.0f;
    return out;
}

// View = translation to the eye, then the look rotation (camera z along position - target, up in the x-z plane of
// the world's z axis), then the roll about the view axis.
void k3d_SetCamera(camerat* camera)
{
    D3DMATRIX roll = identity;
    roll.m[0] = std::cos(-camera->roll);
    roll.m[1] = std::sin(-camera->roll);
    roll.m[4] = -std::sin(-camera->roll);
    roll.m[5] = std::cos(-camera->roll);

    pointt d = {camera->position.x - camera->target.x, camera->position.y - camera->target.y, camera->position.z - camera->target.z};
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    if (length != 0.0f) d = {d.x / length, d.y / length, d.z / length};
    const float s = std::sqrt(1.0f - d.z * d.z);
    D3DMATRIX look = identity;
    if (s != 0.0f) {
        look.m[2] = d.x;
        look.m[6] = d.y;
        look.m[10] = d.z;
        look.m[0] = -d.y / s;
        look.m[4] = d.x / s;
        look.m[1] = -(d.x / s) * d.z;
        look.m[5] = -(d.y / s) * d.z;
        look.m[9] = s;
    }
    D3DMATRIX translation = identity;
    translation.m[12] = -camera->position.x;
    translation.m[13] = -camera->position.y;
    translation.m[14] = -camera->position.z;

    D3DMATRIX turn;
    interfaces.math->mMulMatrix4x4(look.m, roll.m, turn.m);
    interfaces.math->mMulMatrix4x4(translation.m, turn.m, state.view.m);
    D3D_Device->lpVtbl->SetTransform(D3D_Device, D3DTS_VIEW, &state.view);
    const float fov = static_cast<float>(camera->fov * render::fovToDegrees);
    state.projection = mPerspective(fov, static_cast<float>(state.W) / static_cast<float>(state.H), 0.1f, 10000.0f);
    D3D_Device->lpVtbl->SetTransform(D3D_Device, D3DTS_PROJECTION, &state.projection);
}

void k3d_GetCameraMatrix(float* m)
{
    for (int i = 0; i < 16; ++i) m[i] = state.view.m[i];
}

void d3d_PushTransform()
{
    D3D_Device->lpVtbl->GetTransform(D3D_Device, D3DTS_WORLD, &state.savedWorld);
    D3D_Device->lpVtbl->GetTransform(D3D_Device, D3DTS_VIEW, &state.savedView);
    D3D_Device->lpVtbl->GetTransform(D3D_Device, D3DTS_PROJECTION, &state.savedProjection);
}

void d3d_PopTransform()
{
    D3D_Device->lpVtbl->SetTransform(D3D_Device, D3DTS_WORLD, &state.savedWorld);
    D3D_Device->lpVtbl->SetTransform(D3D_Device, D3DTS_VIEW, &state.savedView);
    D3D_Device->lpVtbl->SetTransform(D3D_Device, D3DTS_PROJECTION, &state.savedProjection);
}

}  // namespace d3d8

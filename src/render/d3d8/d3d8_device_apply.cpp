// d3d8_device_apply.cpp -- the device's state carried out with fixed-function OpenGL, in full at every draw.
#include "render/d3d8/d3d8_device_local.h"

namespace d3d8_device {

namespace {

void applyViewport(const devicet* device)
{
    const D3DVIEWPORT8& v = device->viewport;
    // OpenGL counts rows from the bottom, the viewport from the top. With a height of 600, Y 100
    // and Height 200 give 300; Y 500 and Height 200 give -100, which is why the subtraction is
    // done on signed values.
    const GLint bottom = static_cast<GLint>(device->height) - static_cast<GLint>(v.Y + v.Height);   // below 0 when cut off
    glViewport(static_cast<GLint>(v.X), bottom, static_cast<GLsizei>(v.Width), static_cast<GLsizei>(v.Height));
    glDepthRange(v.MinZ, v.MaxZ);
}

GLenum blendFactor(DWORD blend)
{
    switch (blend) {
    case D3DBLEND_ZERO: return GL_ZERO;
    case D3DBLEND_SRCALPHA: return GL_SRC_ALPHA;
    case D3DBLEND_INVSRCALPHA: return GL_ONE_MINUS_SRC_ALPHA;
    // Takes D3DBLEND_ONE as well as values not listed above.
    default: return GL_ONE;
    }
}

GLenum comparison(DWORD cmp)
{
    switch (cmp) {
    case D3DCMP_NEVER: return GL_NEVER;
    case D3DCMP_LESS: return GL_LESS;
    case D3DCMP_EQUAL: return GL_EQUAL;
    case D3DCMP_LESSEQUAL: return GL_LEQUAL;
    case D3DCMP_GREATER: return GL_GREATER;
    default: return GL_ALWAYS;
    }
}

// Stage 0's texture arguments: its texture, the vertex colour (lit or white), or the texture factor.
GLint argument(DWORD arg)
{
    switch (arg) {
    case D3DTA_TEXTURE: return GL_TEXTURE;
    case D3DTA_TFACTOR: return GL_CONSTANT;
    // Diffuse and current both end here: no stage runs before stage 0, so its current colour is
    // the vertex colour.
    default: return GL_PRIMARY_COLOR;
    }
}

// One stage operation (colour or alpha) as a texture-combine function.
void combine(DWORD op, DWORD arg1, DWORD arg2, GLenum mode, GLenum source0, GLenum source1)
{
    // The caller names the colour or the alpha slots through mode, source0 and source1, so one
    // switch serves both. GL_REPLACE reads source 0 only, which is why D3DTOP_SELECTARG2 puts its
    // second argument there.
    switch (op) {
    case D3DTOP_MODULATE:
        glTexEnvi(GL_TEXTURE_ENV, mode, GL_MODULATE);
        glTexEnvi(GL_TEXTURE_ENV, source0, argument(arg1));
        glTexEnvi(GL_TEXTURE_ENV, source1, argument(arg2));
        break;
    case D3DTOP_SELECTARG2:
        glTexEnvi(GL_TEXTURE_ENV, mode, GL_REPLACE);
        glTexEnvi(GL_TEXTURE_ENV, source0, argument(arg2));
        break;
    case D3DTOP_DISABLE:
        glTexEnvi(GL_TEXTURE_ENV, mode, GL_REPLACE);
        glTexEnvi(GL_TEXTURE_ENV, source0, GL_PRIMARY_COLOR);
        break;
    default:   // D3DTOP_SELECTARG1
        glTexEnvi(GL_TEXTURE_ENV, mode, GL_REPLACE);
        glTexEnvi(GL_TEXTURE_ENV, source0, argument(arg1));
        break;
    }
}

void applyStage0(const devicet* device)
{
    const DWORD* s = device->stageState[0];
    // The cast needs the interface to be the first member of deviceTexturet. A null result stays
    // null and selects the white texture below.
    const auto* texture = reinterpret_cast<const deviceTexturet*>(d3d8_texture(device->texture[0]));
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, texture ? texture->name : device->white);
    // A mipmapping filter on a texture with one level could leave it incomplete, and OpenGL would
    // then draw as if texturing were off.
    const bool mip = texture && texture->levels > 1 && s[D3DTSS_MIPFILTER] != D3DTEXF_NONE;
    const bool linear = s[D3DTSS_MINFILTER] == D3DTEXF_LINEAR;
    GLint minFilter = linear ? GL_LINEAR : GL_NEAREST;
    if (mip) {
        const bool linearMip = s[D3DTSS_MIPFILTER] == D3DTEXF_LINEAR;
        // The first part of each OpenGL name is the filter within a level, the second the choice
        // between levels: linear minification with point mipmapping gives
        // GL_LINEAR_MIPMAP_NEAREST.
        minFilter = linear ? (linearMip ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_NEAREST)
                           : (linearMip ? GL_NEAREST_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST);
    }
    // Filters and wrapping belong to the bound texture object, not to the stage, so they are set
    // after the bind and again at each draw.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, minFilter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, s[D3DTSS_MAGFILTER] == D3DTEXF_LINEAR ? GL_LINEAR : GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, s[D3DTSS_ADDRESSU] == D3DTADDRESS_CLAMP ? GL_CLAMP_TO_EDGE : GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, s[D3DTSS_ADDRESSV] == D3DTADDRESS_CLAMP ? GL_CLAMP_TO_EDGE : GL_REPEAT);
    // The low 16 bits hold a coordinate set and are masked off: 0x40001 still selects the sphere
    // map.
    if ((s[D3DTSS_TEXCOORDINDEX] & 0xFFFF0000u) == D3DTSS_TCI_SPHEREMAP) {
        glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
        glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
        glEnable(GL_TEXTURE_GEN_S);
        glEnable(GL_TEXTURE_GEN_T);
    } else {
        // Without this, generation switched on by an earlier draw would replace the vertex's own
        // coordinates.
        glDisable(GL_TEXTURE_GEN_S);
        glDisable(GL_TEXTURE_GEN_T);
    }

    // The combine functions and sources set below have no effect in another environment mode.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
    combine(s[D3DTSS_COLOROP], s[D3DTSS_COLORARG1], s[D3DTSS_COLORARG2], GL_COMBINE_RGB, GL_SOURCE0_RGB, GL_SOURCE1_RGB);
    // A disabled colour operation switches off the whole stage, so alpha then comes from the
    // vertex colour even if the alpha operation asks for the texture.
    const DWORD alphaOp = s[D3DTSS_COLOROP] == D3DTOP_DISABLE ? D3DTOP_DISABLE : s[D3DTSS_ALPHAOP];
    combine(alphaOp, s[D3DTSS_ALPHAARG1], s[D3DTSS_ALPHAARG2], GL_COMBINE_ALPHA, GL_SOURCE0_ALPHA, GL_SOURCE1_ALPHA);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_RGB, GL_SRC_COLOR);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND1_RGB, GL_SRC_COLOR);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_ALPHA, GL_SRC_ALPHA);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND1_ALPHA, GL_SRC_ALPHA);
    float factor[4];
    argbToFloats(device->renderState[D3DRS_TEXTUREFACTOR], factor);
    glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, factor);
}

// Lights are placed in world space: their positions go in under the view matrix alone.
void applyLighting(const devicet* device)
{
    if (!device->renderState[D3DRS_LIGHTING]) {
        glDisable(GL_LIGHTING);
        // The vertex formats have no colour field, so the current colour set here is the one each
        // unlit vertex gets.
        glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
        return;
    }
    glEnable(GL_LIGHTING);
    // With colour material on, the current colour would override the material set below.
    glDisable(GL_COLOR_MATERIAL);
    float ambient[4];
    argbToFloats(device->renderState[D3DRS_AMBIENT], ambient);
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
    const D3DMATERIAL8& m = device->material;
    const float none[4] = {0, 0, 0, 1};
    // OpenGL reads four floats from this address, so r, g, b and a must stay adjacent and in that
    // order in D3DCOLORVALUE.
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, &m.Ambient.r);
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, &m.Diffuse.r);
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, none);   // specular highlights are never switched on
    glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, &m.Emissive.r);
    for (int i = 0; i < lightCount; ++i) {
        const GLenum id = GL_LIGHT0 + static_cast<GLenum>(i);
        // Each light is visited at every draw, so one turned off since the last draw is disabled
        // here too.
        if (!device->lightOn[i]) {
            glDisable(id);
            continue;
        }
        const D3DLIGHT8& l = device->lights[i];
        glEnable(id);
        // The fourth component 1 makes this a point light with attenuation; 0 would make it
        // directional.
        const float position[4] = {l.Position.x, l.Position.y, l.Position.z, 1.0f};
        glLightfv(id, GL_POSITION, position);
        glLightfv(id, GL_DIFFUSE, &l.Diffuse.r);
        glLightfv(id, GL_AMBIENT, &l.Ambient.r);
        glLightfv(id, GL_SPECULAR, &l.Specular.r);
        // Intensity is divided by a0 + a1 d + a2 d² at distance d: with 1, 0 and 0.25, a vertex 2
        // units away gets half the light.
        glLightf(id, GL_CONSTANT_ATTENUATION, l.Attenuation0);
        glLightf(id, GL_LINEAR_ATTENUATION, l.Attenuation1);
        glLightf(id, GL_QUADRATIC_ATTENUATION, l.Attenuation2);
    }
}

// Clip-space depth from 0..1 to OpenGL's -1..1: z' = 2z - w, applied after the projection.
D3DMATRIX openGLProjection(const D3DMATRIX& projection)
{
    D3DMATRIX depth = identity;
    // With w = 1, depth 0 becomes -1, 0.5 becomes 0 and 1 becomes 1. Element 14 is what subtracts
    // w.
    depth.m[10] = 2.0f;
    depth.m[14] = -1.0f;
    return multiply(projection, depth);
}

}  // namespace

void argbToFloats(DWORD argb, float out[4])
{
    // The output order is red, green, blue, alpha: 0x80FF4000 gives about 1.0, 0.25, 0.0 and 0.5.
    out[0] = static_cast<float>((argb >> 16) & 0xFF) / 255.0f;
    out[1] = static_cast<float>((argb >> 8) & 0xFF) / 255.0f;
    out[2] = static_cast<float>(argb & 0xFF) / 255.0f;
    out[3] = static_cast<float>(argb >> 24) / 255.0f;
}

void applyState(const devicet* device)
{
    const DWORD* rs = device->renderState;
    glBindFramebuffer(GL_FRAMEBUFFER, device->frameBuffer);
    applyViewport(device);
    glEnable(GL_DEPTH_CLAMP);
    // With the test off OpenGL writes no depth either, whatever the depth mask says.
    if (rs[D3DRS_ZENABLE]) glEnable(GL_DEPTH_TEST);
    else glDisable(GL_DEPTH_TEST);
    glDepthFunc(comparison(rs[D3DRS_ZFUNC]));
    glDepthMask(rs[D3DRS_ZWRITEENABLE] ? GL_TRUE : GL_FALSE);
    glPolygonMode(GL_FRONT_AND_BACK, rs[D3DRS_FILLMODE] == D3DFILL_WIREFRAME ? GL_LINE : GL_FILL);
    glShadeModel(rs[D3DRS_SHADEMODE] == D3DSHADE_FLAT ? GL_FLAT : GL_SMOOTH);
    // Flat shading takes a triangle's colour from its first vertex, as Direct3D does; OpenGL's
    // default is the last.
    glProvokingVertex(GL_FIRST_VERTEX_CONVENTION);
    // The picture is not mirrored on its way to the frame buffer, so the winding seen on the screen is OpenGL's.
    if (rs[D3DRS_CULLMODE] == D3DCULL_NONE) {
        glDisable(GL_CULL_FACE);
    } else {
        glEnable(GL_CULL_FACE);
        glFrontFace(GL_CCW);
        // Counter-clockwise faces count as front, so D3DCULL_CW drops the back faces and
        // D3DCULL_CCW the front ones.
        glCullFace(rs[D3DRS_CULLMODE] == D3DCULL_CW ? GL_BACK : GL_FRONT);
    }
    if (rs[D3DRS_ALPHATESTENABLE]) glEnable(GL_ALPHA_TEST);
    else glDisable(GL_ALPHA_TEST);
    glAlphaFunc(comparison(rs[D3DRS_ALPHAFUNC]), static_cast<float>(rs[D3DRS_ALPHAREF] & 0xFF) / 255.0f);
    if (rs[D3DRS_ALPHABLENDENABLE]) glEnable(GL_BLEND);
    else glDisable(GL_BLEND);
    glBlendFunc(blendFactor(rs[D3DRS_SRCBLEND]), blendFactor(rs[D3DRS_DESTBLEND]));
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);

    glMatrixMode(GL_PROJECTION);
    // Row-vector matrices stored by rows have the same memory layout as OpenGL's column-vector
    // matrices stored by columns, so no transpose is needed.
    glLoadMatrixf(openGLProjection(device->transform[D3DTS_PROJECTION]).m);
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(device->transform[D3DTS_VIEW].m);
    // OpenGL transforms light positions by the matrix loaded at this moment; after the world
    // matrix below, the lights would move with each object drawn.
    applyLighting(device);
    glMultMatrixf(device->transform[D3DTS_WORLD].m);
    applyStage0(device);
}

}  // namespace d3d8_device

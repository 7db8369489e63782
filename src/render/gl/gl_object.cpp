// gl_object.cpp -- one mesh node of a scene: its material, texture and render flags, corner by corner.
#include "render/gl/gl_local.h"

#include "scene/k3d.h"

namespace gl {

// Binds the material's first texture (or switches texturing off) and sets its colours. The alpha words of the
// material are forced to 1.0 in the record itself, on every draw: stored alphas never reach the drawing.
namespace {

constexpr GLuint firstTextureName = 1;   // glGenTextures never hands out 0

void applyMaterial(materialt* material, std::uint32_t flags)
{
    if (material->numTextures) {
        glBindTexture(GL_TEXTURE_2D, material->textures[0]->handle);
        glEnable(GL_TEXTURE_2D);
        if (flags & nodeEnvMapped) {
            glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
            glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
            glEnable(GL_TEXTURE_GEN_S);
            glEnable(GL_TEXTURE_GEN_T);
        }
    } else {
        glDisable(GL_TEXTURE_2D);
    }
    material->ambient[3] = material->diffuse[3] = material->color3[3] = 1.0f;
    glColor4fv(material->diffuse);
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, material->ambient);
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, material->diffuse);
}

// One batch of 3 x numFaces corners. Without tfaces the vertex indices pick the texture coordinates too; a corner
// without a normal keeps the current one.
void sendTriangles(const objt* obj, bool faceNormals)
{
    glBegin(GL_TRIANGLES);
    for (std::int32_t f = 0; f < obj->numFaces; ++f) {
        for (int c = 0; c < 3; ++c) {
            const std::int32_t i = 3 * f + c;
            if (obj->tverts) glTexCoord2fv(obj->tverts + 2 * (obj->tfaces ? obj->tfaces[i] : obj->faces[i]));
            const std::int32_t v = obj->faces[i];
            if (c == 0 && obj->fnormals && faceNormals) glNormal3fv(&obj->fnormals[f].x);
            if (obj->vnormals && !faceNormals) glNormal3fv(&obj->vnormals[v].x);
            glVertex3fv(&obj->verts[v].x);
        }
    }
    glEnd();
}

}  // namespace

// Leaves culling on (off after a blended node), the depth test on, the alpha test off, polygons filled, depth writes
// on and texture generation off; texturing and colours as the node's material left them; lighting as it was.
void k3d_RenderObject(nodet* node, scenet* scene)
{
    const std::uint32_t flags = node->flags & 0xFF;
    const auto* obj = static_cast<const objt*>(node->object);

    glEnable(GL_CULL_FACE);
    glPushMatrix();
    glMultMatrixf(node->matrix);
    glEnable(GL_DEPTH_TEST);
    GLboolean lighting = GL_FALSE;
    if (flags & nodeBlended) {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glDisable(GL_CULL_FACE);
        lighting = glIsEnabled(GL_LIGHTING);
        glDisable(GL_LIGHTING);
    }
    if (flags & nodeNoDepthWrite) glDepthMask(GL_FALSE);
    if (flags & nodeWireframe) glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    glAlphaFunc(GL_GREATER, 0.0f);
    glEnable(GL_ALPHA_TEST);

    if (flags & nodeNoMaterial) {
        // A node without a material draws with whatever texture handle 1 holds: in OpenGL that is the first texture
        // name the process made (names are handed out from 1 upwards), which scene files rely on for such nodes.
        glBindTexture(GL_TEXTURE_2D, firstTextureName);
    } else if (materialt* material = scene->materials ? scene->materials[obj->material] : nullptr) {
        applyMaterial(material, flags);
    }
    if (obj->faces && obj->verts) sendTriangles(obj, flags & nodeFaceNormals);

    glDisable(GL_ALPHA_TEST);
    if (flags & nodeWireframe) glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    if (flags & nodeBlended) {
        glDisable(GL_BLEND);
        if (lighting) glEnable(GL_LIGHTING);
    }
    if (flags & nodeNoDepthWrite) glDepthMask(GL_TRUE);
    if (flags & nodeEnvMapped) {
        glDisable(GL_TEXTURE_GEN_S);
        glDisable(GL_TEXTURE_GEN_T);
    }
    glPopMatrix();
}

// OpenGL keeps nothing per mesh: meshes are sent as they are on every draw.
void k3d_addObject(nodet*) {}

}  // namespace gl

// k3d_init.cpp -- setting up a loaded scene: textures, vertex normals, and the mesh nodes announced to the renderer.
//
// The texture checks report with the source name "textures" and the normal checks with "engine": CHECK reads
// CHECK_SOURCE where it is used, so each section sets its own.
#define CHECK_SOURCE "textures"
#include "scene/k3d_local.h"

#include <cstring>

#include "clip/dv.h"
#include "core/check.h"
#include "core/error.h"
#include "core/interfaces.h"
#include "image/image.h"
#include "math/math.h"
#include "memory/memsys.h"
#include "platform/sys_handle.h"
#include "render/renderer.h"
#include "scene/k3d_format.h"

namespace {

// Uses of each vertex of the mesh being set up, cleared for each mesh.
std::int32_t vertexUses[k3dfile::maxVertices];

using k3d::isClip;

}  // namespace

namespace k3d {

char* getFileName(char* path)
{
    char* name = path;
    for (char* p = path; *p; ++p)
        if (*p == '\\') name = p + 1;
    return name;
}

// A clip named x.a has no room for "dv" and its terminator inside its own text; it becomes x.d.
int getTextureType(char* name)
{
    char* dot = std::strchr(name, '.');
    if (!dot || dot[1] != 'a') return 1;
    dot[1] = 'd';
    if (dot[2]) {
        dot[2] = 'v';
        if (dot[3]) dot[3] = 0;
    }
    return 2;
}

bool alphaFits(const imaget* first, const imaget* second)
{
    if (!first || !second || !first->raw || !second->raw) return false;
    const std::int64_t needed = static_cast<std::int64_t>(first->width) * first->height;
    const std::int64_t held = 4ll * second->width * second->height;
    return needed <= held;
}

}  // namespace k3d

// --- Textures ---

// clang-format off
std::uint32_t k3d_initTexture(texturet* texture)
{
    if (!texture || !texture->path) return 0;
    char* name = k3d::getFileName(texture->path);
    handlet<imaget> image;
    if (!CHECK(nonZero, error_fail, (int)(image = (imaget *)interfaces.mem->malloc(sizeof(imaget))))) return 0;
    // clang-format on
    *image.ptr = imaget{};
    if (k3d::getTextureType(name) == 2) {
        // A clip that is not a DV file has been reported by the clip module; the texture stays unbound.
        clipt* clip = interfaces.dv->loadDV(name);
        if (!clip) return 0;
        interfaces.dv->decBegin(clip, &clip->image);
        texture->flags |= k3d::textureIsClip;
        texture->clip = clip;
        return 0;
    }
    interfaces.image->loadImage(name, image);
    interfaces.renderer->AddTexture(image, 1);
    texture->image = image;
    texture->handle = image->texture;
    return texture->handle;
}

namespace {

// A picture that supplies a clip's alpha is read at every draw, after the temporary heap that holds the loaded
// pixels is gone: its pixels move to the static heap, in a buffer of the loaders' size.
void keepPicture(imaget* picture)
{
    if (!picture || !picture->raw || picture->width <= 0 || picture->height <= 0) return;
    const std::size_t bytes = image::bufferBytes(picture->width, picture->height);
    void* kept = interfaces.mem->malloc(static_cast<std::uint32_t>(bytes));
    if (!kept) return;
    std::memcpy(kept, picture->raw, bytes);
    picture->raw = kept;
}

// A picture that takes a clip's frame as its alpha is uploaded again at every draw, after the temporary heap that
// holds its pixels is gone. The upload resamples a picture to powers of two in place, so the pixels the set-up
// upload leaves may no longer be the picture its record describes: it is loaded once more, brought to the size
// every upload would resample it to, and kept in the static heap, where later uploads leave it as it is. The
// record keeps the texture the set-up gave it.
void keepPictureForClipAlpha(texturet* texture)
{
    imaget* picture = texture->image;
    imaget loaded{};
    interfaces.image->loadImage(k3d::getFileName(texture->path), &loaded);
    interfaces.image->adjustTo2n(&loaded);
    picture->raw = nullptr;
    if (!loaded.raw || loaded.width <= 0 || loaded.height <= 0) return;
    const std::size_t bytes = image::bufferBytes(loaded.width, loaded.height);
    void* kept = interfaces.mem->malloc(static_cast<std::uint32_t>(bytes));
    std::memcpy(kept, loaded.raw, bytes);
    picture->raw = kept;
    picture->width = loaded.width;
    picture->height = loaded.height;
}

}  // namespace

// image2Alpha reads one byte of the second picture's pixel data for every pixel of the first; a second picture
// with fewer bytes than that leaves the first picture as it was.
void k3d_initSceneTextures(scenet* scene)
{
    for (std::int32_t m = 0; m < scene->numMaterials; ++m) {
        materialt* material = scene->materials[m];
        if (!material) continue;
        for (std::int32_t t = 0; t < material->numTextures; ++t) k3d_initTexture(material->textures[t]);
        if (material->numTextures < 2) continue;
        texturet* first = material->textures[0];
        texturet* second = material->textures[1];
        if (!first || !second) continue;
        if (isClip(first) && !isClip(second)) keepPicture(second->image);
        if (!isClip(first) && isClip(second) && first->image) keepPictureForClipAlpha(first);
        if (isClip(first) || isClip(second) || !k3d::alphaFits(first->image, second->image)) continue;
        interfaces.image->image2Alpha(first->image, second->image);
        interfaces.renderer->AddTexture(first->image, 1);
        first->handle = first->image->texture;
    }
}

// --- Vertex normals ---

#undef CHECK_SOURCE
#define CHECK_SOURCE "engine"

// The mean of the face normals over the corners that use each vertex, not normalised again. A vertex no face uses
// keeps the normal 0 rather than 0 divided by 0.
void k3d_generateSceneVertexNormals(scenet* scene)
{
    const contentst* contents = scene->contents;
    for (std::int32_t o = 0; o < contents->numObjects; ++o) {
        objt* obj = contents->objects[o];
        if (obj->vnormals) continue;
        std::memset(vertexUses, 0, sizeof vertexUses);
        struct {
            handlet<pointt> vnormals;
            std::int32_t numVerts;
        } record{nullptr, obj->numVerts}, *cObj = &record;
        if (cObj->numVerts <= 0) continue;
        // clang-format off
        if (!CHECK(nonZero, error_fail, (int)(cObj->vnormals = (pointt *)interfaces.mem->malloc(sizeof(pointt)*cObj->numVerts)))) continue;
        // clang-format on
        obj->vnormals = cObj->vnormals;
        std::memset(obj->vnormals, 0, sizeof(pointt) * static_cast<std::size_t>(obj->numVerts));
        for (std::int32_t f = 0; f < obj->numFaces; ++f)
            for (int k = 0; k < 3; ++k) {
                const std::int32_t v = obj->faces[3 * f + k];
                interfaces.math->vAdd(&obj->vnormals[v], &obj->fnormals[f]);
                ++vertexUses[v];
            }
        for (std::int32_t v = 0; v < obj->numVerts; ++v) {
            if (vertexUses[v]) interfaces.math->vScale(&obj->vnormals[v], 1.0f / static_cast<float>(vertexUses[v]));
        }
    }
}

// --- Scene ---

void k3d_addNodeObjects(nodet* node)
{
    if (node->object && node->type == 1) interfaces.renderer->addObject(node);
    for (std::int32_t i = 0; i < node->numChildren; ++i) k3d_addNodeObjects(node->children[i]);
}

void k3d_initScene(scenet* scene)
{
    k3d_initSceneTextures(scene);
    k3d_generateSceneVertexNormals(scene);
    k3d_addNodeObjects(scene->rootNode);
}

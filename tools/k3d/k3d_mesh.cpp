// k3d_mesh.cpp -- meshes from model files through assimp: every mesh of the file, its node transforms applied.
#include "k3d/k3d.h"

#include <assimp/cimport.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <memory>

namespace k3dtool {

mesht importMesh(const std::filesystem::path& path)
{
    const unsigned steps = aiProcess_Triangulate | aiProcess_JoinIdenticalVertices | aiProcess_PreTransformVertices |
                           aiProcess_SortByPType;
    std::unique_ptr<const aiScene, void (*)(const aiScene*)> scene(aiImportFile(path.c_str(), steps), aiReleaseImport);
    if (!scene) throw errort(path.string() + ": " + aiGetErrorString());
    mesht out;
    bool anyUv = false;
    for (unsigned m = 0; m < scene->mNumMeshes; ++m) anyUv = anyUv || scene->mMeshes[m]->HasTextureCoords(0);
    if (anyUv) out.tverts.emplace();
    for (unsigned m = 0; m < scene->mNumMeshes; ++m) {
        const aiMesh* mesh = scene->mMeshes[m];
        const auto base = static_cast<std::int32_t>(out.verts.size());
        for (unsigned v = 0; v < mesh->mNumVertices; ++v) {
            out.verts.push_back({mesh->mVertices[v].x, mesh->mVertices[v].y, mesh->mVertices[v].z});
            if (anyUv) {
                const bool has = mesh->HasTextureCoords(0);
                out.tverts->push_back({has ? mesh->mTextureCoords[0][v].x : 0.0f, has ? mesh->mTextureCoords[0][v].y : 0.0f});
            }
        }
        for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
            const aiFace& face = mesh->mFaces[f];
            if (face.mNumIndices != 3) continue;   // points and lines
            out.faces.push_back({base + static_cast<std::int32_t>(face.mIndices[0]), base + static_cast<std::int32_t>(face.mIndices[1]),
                                 base + static_cast<std::int32_t>(face.mIndices[2])});
        }
    }
    if (out.faces.empty()) throw errort(path.string() + ": the file holds no triangles");
    return out;
}

}  // namespace k3dtool

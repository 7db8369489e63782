// k3d_mesh.cpp -- meshes from model files through assimp (every mesh of the file, its node transforms applied),
// and what every mesh gets before it is written: face normals, texture coordinates trimmed to those indexed.
#include "k3d/k3d_tool.h"

#include <assimp/cimport.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace k3dtool {

// Merges all meshes of a model file into one triangle mesh and prepares mesh data for write().
// importMesh has assimp triangulate and bake the node transforms, then appends each mesh's
// vertices and faces to shared lists with the indices shifted. faceNormals then derives one normal
// per face, and trimTexCoords drops the coordinates past the highest index used. A failed import
// or a file without triangles throws errort.
mesht importMesh(const std::filesystem::path& path)
{
    const unsigned steps = aiProcess_Triangulate | aiProcess_JoinIdenticalVertices | aiProcess_PreTransformVertices |
                           aiProcess_SortByPType;
    std::unique_ptr<const aiScene, void (*)(const aiScene*)> scene(aiImportFile(path.c_str(), steps), aiReleaseImport);
    if (!scene) throw errort(path.string() + ": " + aiGetErrorString());
    mesht out;
    bool anyUv = false;
    for (unsigned m = 0; m < scene->mNumMeshes; ++m) anyUv = anyUv || scene->mMeshes[m]->HasTextureCoords(0);
    // Coordinates share the vertex index, so one textured mesh gives the whole result a list;
    // untextured meshes fill their places with zeros.
    if (anyUv) out.tverts.emplace();
    for (unsigned m = 0; m < scene->mNumMeshes; ++m) {
        const aiMesh* mesh = scene->mMeshes[m];
        // Face indices count from their own mesh: with 8 vertices already stored, index 2 becomes
        // 10.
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

void trimTexCoords(mesht& mesh)
{
    if (!mesh.tverts) return;
    std::size_t count = 0;
    for (const auto& face : mesh.tfaces ? *mesh.tfaces : mesh.faces)
        for (std::int32_t i : face) count = std::max(count, static_cast<std::size_t>(i) + 1);
    // A highest index of 5 keeps six entries; min stops resize from growing a shorter list.
    mesh.tverts->resize(std::min(count, mesh.tverts->size()));
}

std::vector<vec3> faceNormals(const mesht& mesh)
{
    std::vector<vec3> out;
    for (const auto& face : mesh.faces) {
        const vec3 a = mesh.verts.at(static_cast<std::size_t>(face[0]));
        const vec3 b = mesh.verts.at(static_cast<std::size_t>(face[1]));
        const vec3 c = mesh.verts.at(static_cast<std::size_t>(face[2]));
        const vec3 u{b[0] - a[0], b[1] - a[1], b[2] - a[2]}, v{c[0] - a[0], c[1] - a[1], c[2] - a[2]};
        vec3 n{u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
        const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        // A face without area has length 0 and keeps a zero normal, so the count still matches the
        // faces.
        if (length > 0) n = {n[0] / length, n[1] / length, n[2] / length};
        out.push_back(n);
    }
    return out;
}

}  // namespace k3dtool

// k3d_3ds.cpp -- 3D Studio files through lib3ds: meshes, materials, the node hierarchy and its keyframe tracks.
//
// What lib3ds gives and what the player wants differ in four ways, each handled here:
// - mesh points are stored in world space as modelled; the player wants them in the node's own space, so each
//   point goes through the inverse of the mesh's matrix;
// - rotation keys are turns relative to the key before, as axis and angle in 3D Studio's sense; the player wants
//   absolute quaternions whose matrix is 3D Studio's rotation, so the turns are chained and each result conjugated;
// - 3D Studio hands a parent's matrix to its children without the parent's pivot, the player with it, so every
//   child's positions move by the parent's pivot;
// - 3D Studio's ease to belongs to the key a segment arrives at, the player's easing to the key it leaves.
// Frames are 30 a second in both. Angles (field of view, roll) become radians.
#include "k3d/k3d_tool.h"

#include <lib3ds/camera.h>
#include <lib3ds/file.h>
#include <lib3ds/light.h>
#include <lib3ds/material.h>
#include <lib3ds/matrix.h>
#include <lib3ds/mesh.h>
#include <lib3ds/node.h>
#include <lib3ds/quat.h>
#include <lib3ds/vector.h>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <numbers>

#include "scene/k3d_format.h"

namespace k3dtool {

namespace {

namespace f = k3dfile;

constexpr float degrees = std::numbers::pi_v<float> / 180.0f;

struct importert {
    Lib3dsFile* file;
    std::vector<std::string>* warnings;
    scenet scene;
    std::map<std::string, std::int32_t> materials, meshes;
    std::vector<std::vector<vec3>> worldVerts;   // per mesh: the points as stored
    std::int32_t lastFrame = 0;
};

template <class Key>
void timing(importert& im, keyt& k, const Key* key)
{
    k.time = key->tcb.frame;
    k.tension = key->tcb.tens;
    k.continuity = key->tcb.cont;
    k.bias = key->tcb.bias;
    k.easeStart = key->tcb.ease_from;
    im.lastFrame = std::max(im.lastFrame, k.time);
}

// Each key's ease to ends the segment before it.
template <class Key>
void easeTo(trackt& t, const Key* first)
{
    std::size_t i = 0;
    for (const Key* key = first; key; key = key->next, ++i)
        if (i > 0) t.keys[i - 1].easeEnd = key->tcb.ease_to;
}

trackt tcbTrack(int numKeys)
{
    trackt t;
    t.kind = numKeys ? static_cast<std::int32_t>(f::trackKind::tcb) : 0;
    t.numKeys = numKeys;
    return t;
}

trackt vectorTrack(importert& im, const Lib3dsLin3Track& track, const vec3& shift = {})
{
    int n = 0;
    for (const Lib3dsLin3Key* key = track.keyL; key; key = key->next) ++n;
    trackt t = tcbTrack(n);
    for (const Lib3dsLin3Key* key = track.keyL; key; key = key->next) {
        keyt k;
        timing(im, k, key);
        k.value = {0, key->value[0] + shift[0], key->value[1] + shift[1], key->value[2] + shift[2]};
        t.keys.push_back(k);
    }
    easeTo(t, track.keyL);
    return t;
}

trackt angleTrack(importert& im, const Lib3dsLin1Track& track)
{
    int n = 0;
    for (const Lib3dsLin1Key* key = track.keyL; key; key = key->next) ++n;
    trackt t = tcbTrack(n);
    for (const Lib3dsLin1Key* key = track.keyL; key; key = key->next) {
        keyt k;
        timing(im, k, key);
        k.value = {key->value * degrees, 0, 0, 0};
        t.keys.push_back(k);
    }
    easeTo(t, track.keyL);
    return t;
}

// Chains the relative turns with lib3ds's own quaternion operations, so the result is the rotation lib3ds evaluates
// to, and conjugates it: the player's matrix turns a point by the conjugate of its quaternion.
trackt rotationTrack(importert& im, const Lib3dsQuatTrack& track)
{
    int n = 0;
    for (const Lib3dsQuatKey* key = track.keyL; key; key = key->next) ++n;
    trackt t = tcbTrack(n);
    Lib3dsQuat absolute;
    lib3ds_quat_identity(absolute);
    for (const Lib3dsQuatKey* key = track.keyL; key; key = key->next) {
        Lib3dsQuat turn, next;
        Lib3dsVector axis = {key->axis[0], key->axis[1], key->axis[2]};
        lib3ds_quat_axis_angle(turn, axis, key->angle);
        if (key == track.keyL) lib3ds_quat_copy(next, turn);
        else lib3ds_quat_mul(next, turn, absolute);
        lib3ds_quat_copy(absolute, next);
        keyt k;
        timing(im, k, key);
        k.value = {absolute[3], -absolute[0], -absolute[1], -absolute[2]};
        t.keys.push_back(k);
    }
    easeTo(t, track.keyL);
    return t;
}

std::string textureName(const Lib3dsTextureMap& map) { return std::string(map.name, strnlen(map.name, sizeof map.name)); }

void importMaterials(importert& im)
{
    for (Lib3dsMaterial* m = im.file->materials; m; m = m->next) {
        materialt out;
        for (int i = 0; i < 4; ++i) {
            out.ambient[i] = m->ambient[i];
            out.diffuse[i] = m->diffuse[i];
            out.color3[i] = m->specular[i];
        }
        // The second texture is the first one's alpha: 3D Studio's opacity map.
        const std::string texture = textureName(m->texture1_map), opacity = textureName(m->opacity_map);
        if (!texture.empty()) {
            out.textures.push_back(textureRecordt{.path = texture});
            if (!opacity.empty()) out.textures.push_back(textureRecordt{.path = opacity});
        } else if (!opacity.empty()) {
            im.warnings->push_back(std::string("material ") + m->name + ": an opacity map without a texture is dropped");
        }
        im.materials[m->name] = static_cast<std::int32_t>(im.scene.materials.size());
        im.scene.materials.push_back(out);
    }
}

void importMeshes(importert& im)
{
    for (Lib3dsMesh* mesh = im.file->meshes; mesh; mesh = mesh->next) {
        mesht out;
        Lib3dsMatrix inverse;
        lib3ds_matrix_copy(inverse, mesh->matrix);
        if (!lib3ds_matrix_inv(inverse)) lib3ds_matrix_identity(inverse);
        for (Lib3dsDword i = 0; i < mesh->points; ++i) {
            Lib3dsVector local;
            lib3ds_vector_transform(local, inverse, mesh->pointL[i].pos);
            out.verts.push_back({local[0], local[1], local[2]});
        }
        im.worldVerts.emplace_back();
        for (Lib3dsDword i = 0; i < mesh->points; ++i)
            im.worldVerts.back().push_back({mesh->pointL[i].pos[0], mesh->pointL[i].pos[1], mesh->pointL[i].pos[2]});
        if (mesh->texels == mesh->points && mesh->texels) {
            out.tverts.emplace();
            for (Lib3dsDword i = 0; i < mesh->texels; ++i) out.tverts->push_back({mesh->texelL[i][0], mesh->texelL[i][1]});
        }
        std::string material;
        for (Lib3dsDword i = 0; i < mesh->faces; ++i) {
            const Lib3dsFace& face = mesh->faceL[i];
            out.faces.push_back({face.points[0], face.points[1], face.points[2]});
            if (i == 0) material = face.material;
            else if (material != face.material && !material.empty())
                im.warnings->push_back(std::string("mesh ") + mesh->name + ": faces of several materials all take " + material);
        }
        if (out.verts.size() > static_cast<std::size_t>(f::maxVertices))
            throw errort(std::string("mesh ") + mesh->name + " has " + std::to_string(out.verts.size()) + " vertices; the player sets up at most " +
                         std::to_string(f::maxVertices));
        const auto it = im.materials.find(material);
        out.material = it == im.materials.end() ? 0 : it->second;
        if (it == im.materials.end() && !im.scene.materials.empty() && !material.empty())
            im.warnings->push_back(std::string("mesh ") + mesh->name + ": no material named " + material);
        trimTexCoords(out);
        out.fnormals = faceNormals(out);
        im.meshes[mesh->name] = static_cast<std::int32_t>(im.scene.meshes.size());
        im.scene.objects.push_back(static_cast<std::int32_t>(im.scene.meshes.size()));
        im.scene.meshes.push_back(std::move(out));
    }
}

vec3 first(const trackt& t, const vec3& fallback)
{
    return t.keys.empty() ? fallback : vec3{t.keys[0].value[1], t.keys[0].value[2], t.keys[0].value[3]};
}

// An object node and its subtree; parentPivot moves its positions (see the top of this file).
std::int32_t objectNode(importert& im, Lib3dsNode* node, const vec3& parentPivot)
{
    const Lib3dsObjectData& d = node->data.object;
    nodet n;
    const std::string name = node->name;
    const std::string instance(d.instance, strnlen(d.instance, sizeof d.instance));
    n.name = instance.empty() ? name : name + "." + instance;
    const auto mesh = im.meshes.find(name);
    if (mesh != im.meshes.end()) {
        n.type = static_cast<std::int32_t>(f::nodeType::mesh);
        n.mesh = mesh->second;
    }
    n.pivot = {d.pivot[0], d.pivot[1], d.pivot[2]};
    n.tracks = std::vector<trackt>{vectorTrack(im, d.pos_track, parentPivot), rotationTrack(im, d.rot_track), vectorTrack(im, d.scl_track)};
    n.position = first((*n.tracks)[0], parentPivot);
    n.scale = first((*n.tracks)[2], {1, 1, 1});
    if (!(*n.tracks)[1].keys.empty()) n.rotation = (*n.tracks)[1].keys[0].value;
    if (node->flags1 & LIB3DS_HIDDEN) n.enabled = 0;
    const auto index = static_cast<std::int32_t>(im.scene.nodes.size());
    im.scene.nodes.push_back(n);
    for (Lib3dsNode* child = node->childs; child; child = child->next) {
        if (child->type != LIB3DS_OBJECT_NODE) continue;
        const std::int32_t c = objectNode(im, child, {d.pivot[0], d.pivot[1], d.pivot[2]});
        im.scene.nodes[static_cast<std::size_t>(index)].children.push_back(c);
    }
    return index;
}

// Camera nodes and their target nodes share the camera's name.
void importCameras(importert& im)
{
    for (Lib3dsCamera* camera = im.file->cameras; camera; camera = camera->next) {
        nodet n;
        n.name = camera->name;
        n.type = static_cast<std::int32_t>(f::nodeType::camera);
        n.camera = camerat{.unused0 = 0, .position = {camera->position[0], camera->position[1], camera->position[2]},
                           .target = {camera->target[0], camera->target[1], camera->target[2]},
                           .roll = camera->roll * degrees, .fov = camera->fov * degrees};
        Lib3dsNode* eye = lib3ds_file_node_by_name(im.file, camera->name, LIB3DS_CAMERA_NODE);
        Lib3dsNode* target = lib3ds_file_node_by_name(im.file, camera->name, LIB3DS_TARGET_NODE);
        if (eye || target) {
            n.tracks = std::vector<trackt>(4);
            if (eye) {
                (*n.tracks)[0] = vectorTrack(im, eye->data.camera.pos_track);
                (*n.tracks)[2] = angleTrack(im, eye->data.camera.fov_track);
                (*n.tracks)[3] = angleTrack(im, eye->data.camera.roll_track);
            }
            if (target) (*n.tracks)[1] = vectorTrack(im, target->data.target.pos_track);
        }
        im.scene.cameras.push_back(static_cast<std::int32_t>(im.scene.nodes.size()));
        im.scene.nodes.push_back(n);
    }
}

void importLights(importert& im)
{
    for (Lib3dsLight* light = im.file->lights; light; light = light->next) {
        if (light->off) continue;
        nodet n;
        n.name = light->name;
        n.type = static_cast<std::int32_t>(f::nodeType::light);
        n.light = lightt{.unused0 = {}, .position = {light->position[0], light->position[1], light->position[2]}};
        im.scene.lights.push_back(static_cast<std::int32_t>(im.scene.nodes.size()));
        im.scene.nodes.push_back(n);
    }
}

}  // namespace

scenet import3ds(const std::filesystem::path& path, std::vector<std::string>* warnings)
{
    std::unique_ptr<Lib3dsFile, void (*)(Lib3dsFile*)> file(lib3ds_file_load(path.c_str()), lib3ds_file_free);
    if (!file) throw errort("lib3ds cannot read it as a 3D Studio file");
    importert im{.file = file.get(), .warnings = warnings, .scene = {}, .materials = {}, .meshes = {}, .worldVerts = {}};
    importMaterials(im);
    importMeshes(im);

    nodet root;
    root.name = "root";
    im.scene.nodes.push_back(root);
    bool anyNode = false;
    for (Lib3dsNode* node = file->nodes; node; node = node->next) {
        if (node->type != LIB3DS_OBJECT_NODE) continue;
        anyNode = true;
        const std::int32_t child = objectNode(im, node, {});
        im.scene.nodes[0].children.push_back(child);
    }
    // A file without a keyframer section: one still node per mesh, its points where they were modelled.
    if (!anyNode)
        for (std::size_t m = 0; m < im.scene.meshes.size(); ++m) {
            im.scene.meshes[m].verts = im.worldVerts[m];
            nodet n;
            n.type = static_cast<std::int32_t>(f::nodeType::mesh);
            n.mesh = static_cast<std::int32_t>(m);
            im.scene.nodes[0].children.push_back(static_cast<std::int32_t>(im.scene.nodes.size()));
            im.scene.nodes.push_back(n);
        }
    importCameras(im);
    importLights(im);
    // Many files carry neither: modelling programs light and frame a scene by themselves.
    if (im.scene.cameras.empty())
        warnings->push_back("no camera: a movie's scene object looks through a camera it names, so the player draws "
                            "nothing of this scene");
    if (im.scene.lights.empty())
        warnings->push_back("no light switched on: the player draws the scene unlit, each mesh flat in its material's "
                            "colour");
    const std::int32_t frames = file->frames > 0 ? static_cast<std::int32_t>(file->frames) : std::max(im.lastFrame, 1);
    im.scene.length = frames * 160;
    im.scene.speed = 1.0f;
    im.scene.startTime = -1.0f;
    return im.scene;
}

}  // namespace k3dtool

// k3d_check.cpp -- the complete check of a K3D file before any record is built from it.
//
// Everything the engine reads is checked here, so that building, set-up and drawing never meet a bound they have
// not seen: every relocation entry, every pointer (listed, inside the block, with room for its record), every count
// against its array, face and texture-face indices, material indices, node and track kinds, texts, the vertex
// limit, and the hierarchy (a tree: no node inside itself, none with two parents, none too deep).
#include "scene/k3d_format.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/bytes.h"
#include "core/reloc_check.h"

namespace {

using namespace k3dfile;

// What a node is for, from the contents tables: cameras and lights are listed there.
enum class rolet { plain, camera, light };

struct checkt {
    reloc::checkert r;                            // the image, the claimed entries, the records met, the problem
    bytes::view data;                             // r.image.data
    std::unordered_set<std::uint32_t> meshes;     // data offsets in the contents' object table
    std::unordered_map<std::uint32_t, rolet> roles;
};

enum class recordKind : std::uint32_t { object, material, texture, camera, light };

std::uint32_t word(const checkt& c, std::uint32_t offset) { return bytes::u32(c.data, offset); }
std::int32_t sword(const checkt& c, std::uint32_t offset) { return bytes::i32(c.data, offset); }
bool fits(const checkt& c, std::uint64_t offset, std::uint64_t length) { return bytes::inside(c.data, offset, length); }

bool firstVisit(checkt& c, recordKind kind, std::uint32_t offset)
{
    return reloc::firstVisit(c.r, static_cast<std::uint32_t>(kind), offset);
}

bool required(checkt& c, std::uint32_t field, std::uint64_t length, const char* what, std::int64_t& target)
{
    if (!reloc::pointer(c.r, field, length, what, target)) return false;
    if (target < 0) return reloc::fail(c.r, "the %s at data offset 0x%x is null", what, field);
    return true;
}

// A pointer field nothing reads through: it may be listed (it is then relocated) but its target is never used.
bool unread(checkt& c, std::uint32_t field, const char* what)
{
    std::int64_t target;
    return reloc::pointer(c.r, field, 0, what, target);
}

bool text(checkt& c, std::uint32_t field, const char* what)
{
    std::int64_t target;
    if (!reloc::pointer(c.r, field, 1, what, target)) return false;
    if (target < 0) return true;
    const auto* start = c.data.data() + target;
    if (!std::memchr(start, 0, c.data.size() - static_cast<std::size_t>(target)))
        return reloc::fail(c.r, "the %s at data offset 0x%x has no terminating zero", what, static_cast<std::uint32_t>(target));
    return true;
}

// --- Meshes ---

// An index array of numFaces x 3 words, each in 0 .. limit - 1; highest = the largest index found (-1 if none).
bool indices(checkt& c, std::uint32_t at, std::int32_t numFaces, std::int64_t limit, const char* what,
             std::uint32_t mesh, std::int64_t& highest)
{
    highest = -1;
    for (std::int64_t i = 0; i < 3 * static_cast<std::int64_t>(numFaces); ++i) {
        const std::int32_t index = sword(c, at + 4 * static_cast<std::uint32_t>(i));
        if (index < 0 || index >= limit)
            return reloc::fail(c.r, "%s %d of the mesh at data offset 0x%x is %d, outside 0 to %d", what, static_cast<int>(i), mesh,
                        index, static_cast<int>(limit - 1));
        highest = std::max<std::int64_t>(highest, index);
    }
    return true;
}

bool mesh(checkt& c, std::uint32_t at, std::int32_t numMaterials)
{
    if (!firstVisit(c, recordKind::object, at)) return true;
    const std::int32_t numFaces = sword(c, at + object::numFaces);
    const std::int32_t numVerts = sword(c, at + object::numVerts);
    if (numVerts > maxVertices)
        return reloc::fail(c.r, "the mesh at data offset 0x%x has %d vertices; at most %d can be set up", at, numVerts, maxVertices);
    std::int64_t faces, verts, fnormals, vnormals, tfaces, tverts;
    if (!reloc::array(c.r, at + object::faces, numFaces, at + object::numFaces, faceSize, "face array", faces) ||
        !reloc::array(c.r, at + object::verts, numVerts, at + object::numVerts, pointSize, "vertex array", verts) ||
        !reloc::pointer(c.r, at + object::fnormals, static_cast<std::uint64_t>(numFaces) * pointSize, "face normal array", fnormals) ||
        !reloc::pointer(c.r, at + object::vnormals, static_cast<std::uint64_t>(numVerts) * pointSize, "vertex normal array", vnormals) ||
        !reloc::pointer(c.r, at + object::tfaces, static_cast<std::uint64_t>(numFaces) * faceSize, "texture face array", tfaces) ||
        !reloc::pointer(c.r, at + object::tverts, 0, "texture coordinate array", tverts))
        return false;
    // The set-up makes vertex normals from the face normals; drawing needs one or the other.
    if (numFaces > 0 && fnormals < 0 && vnormals < 0)
        return reloc::fail(c.r, "the mesh at data offset 0x%x has %d faces but neither face nor vertex normals", at, numFaces);
    std::int64_t highest = -1;
    if (numFaces > 0 && !indices(c, static_cast<std::uint32_t>(faces), numFaces, numVerts, "vertex index", at, highest))
        return false;
    if (tverts >= 0) {
        // Texture coordinates have no count of their own: they are as many as the faces index.
        if (tfaces >= 0 && !indices(c, static_cast<std::uint32_t>(tfaces), numFaces, INT32_MAX, "texture index", at, highest))
            return false;
        if (!fits(c, static_cast<std::uint64_t>(tverts), static_cast<std::uint64_t>(highest + 1) * tvertSize))
            return reloc::fail(c.r, "the texture coordinates of the mesh at data offset 0x%x run past the data block (index %d)",
                        at, static_cast<int>(highest));
    }
    const std::int32_t material = sword(c, at + object::material);
    if (numMaterials > 0 && (material < 0 || material >= numMaterials))
        return reloc::fail(c.r, "the mesh at data offset 0x%x uses material %d; the scene has %d", at, material, numMaterials);
    return true;
}

// --- Materials ---

bool checkTexture(checkt& c, std::uint32_t at)
{
    if (!firstVisit(c, recordKind::texture, at)) return true;
    reloc::overwritten(c.r, at + texture::image);
    reloc::overwritten(c.r, at + texture::clip);
    return text(c, at + texture::path, "texture path");
}

bool materialRecord(checkt& c, std::uint32_t at)
{
    if (!firstVisit(c, recordKind::material, at)) return true;
    const std::int32_t count = sword(c, at + material::numTextures);
    std::int64_t list;
    if (!reloc::array(c.r, at + material::textures, count, at + material::numTextures, 4, "texture array", list)) return false;
    for (std::int32_t i = 0; i < count; ++i) {
        const std::uint32_t entry = static_cast<std::uint32_t>(list) + 4 * static_cast<std::uint32_t>(i);
        std::int64_t target;
        if (!reloc::pointer(c.r, entry, texture::size, "texture", target)) return false;
        // The renderer binds the first texture of every material that has any.
        if (target < 0 && i == 0) return reloc::fail(c.r, "the first texture of the material at data offset 0x%x is null", at);
        if (target >= 0 && !checkTexture(c, static_cast<std::uint32_t>(target))) return false;
    }
    return true;
}

// --- Nodes ---

bool tracks(checkt& c, std::uint32_t node, std::span<const trackRole> roles)
{
    std::int64_t list;
    if (!reloc::pointer(c.r, node + node::tracks, static_cast<std::uint64_t>(roles.size()) * track::size, "track array", list))
        return false;
    for (std::size_t i = 0; list >= 0 && i < roles.size(); ++i) {
        const std::uint32_t at = static_cast<std::uint32_t>(list) + track::size * static_cast<std::uint32_t>(i);
        const std::int32_t kind = sword(c, at + track::kind);
        const std::int32_t numKeys = sword(c, at + track::numKeys);
        const keyKind keys = keysFor(roles[i], kind);
        std::int64_t target;
        if (keys == keyKind::none || numKeys <= 0) {
            if (!unread(c, at + track::keys, "key array")) return false;
            continue;
        }
        if (!reloc::pointer(c.r, at + track::keys, static_cast<std::uint64_t>(numKeys) * keySize(keys), "key array", target))
            return false;
        if (target < 0) return reloc::fail(c.r, "track %d of the node at data offset 0x%x has %d keys but no key array", static_cast<int>(i), node, numKeys);
    }
    return true;
}

// One node's own fields, by its role; its children are walked by hierarchy().
bool nodeFields(checkt& c, std::uint32_t at, std::int32_t numMaterials)
{
    const std::int32_t type = sword(c, at + node::type);
    const auto found = c.roles.find(at);
    const rolet role = found == c.roles.end() ? rolet::plain : found->second;
    const bool drawn = type == static_cast<std::int32_t>(nodeType::group) || type == static_cast<std::int32_t>(nodeType::mesh);
    if (role != rolet::plain && drawn)
        return reloc::fail(c.r, "the %s node at data offset 0x%x has the type %d of a group or mesh", role == rolet::camera ? "camera" : "light",
                    at, type);
    if (!text(c, at + node::name, "node name")) return false;
    reloc::overwritten(c.r, at + node::rendererData);
    std::int64_t thing;
    switch (role) {
    case rolet::camera:
        return reloc::pointer(c.r, at + node::object, camera::size, "camera", thing) && tracks(c, at, cameraTracks);
    case rolet::light:
        if (!required(c, at + node::object, light::size, "light", thing)) return false;
        return unread(c, at + node::tracks, "track array");
    case rolet::plain:
        break;
    }
    if (type == static_cast<std::int32_t>(nodeType::mesh)) {
        if (!required(c, at + node::object, object::size, "mesh", thing)) return false;
        if (!c.meshes.count(static_cast<std::uint32_t>(thing)))
            return reloc::fail(c.r, "the mesh of the node at data offset 0x%x is not in the contents' object table", at);
        if (!mesh(c, static_cast<std::uint32_t>(thing), numMaterials)) return false;
    } else if (!unread(c, at + node::object, "node object")) {
        return false;
    }
    if (drawn) return tracks(c, at, nodeTracks);
    return unread(c, at + node::tracks, "track array");
}

// Walks the tree below root with an explicit stack. state: 1 = on the current path, 2 = done.
// A node first walked as the root of its own subtree (a camera or light outside the hierarchy) may still turn up
// once as a child later; any other node reached twice has two parents.
bool hierarchy(checkt& c, std::uint32_t root, std::unordered_map<std::uint32_t, int>& state,
               std::unordered_set<std::uint32_t>& parented, std::int32_t numMaterials)
{
    struct framet {
        std::uint32_t node, list;
        std::int32_t count, next;
    };
    std::vector<framet> stack;
    auto enter = [&](std::uint32_t at) {
        state[at] = 1;
        if (!nodeFields(c, at, numMaterials)) return false;
        const std::int32_t count = sword(c, at + node::numChildren);
        std::int64_t list;
        if (!reloc::array(c.r, at + node::children, count, at + node::numChildren, 4, "child array", list)) return false;
        if (stack.size() >= static_cast<std::size_t>(maxHierarchyDepth))
            return reloc::fail(c.r, "nodes are nested more than %d deep at data offset 0x%x", maxHierarchyDepth, at);
        stack.push_back({at, static_cast<std::uint32_t>(std::max<std::int64_t>(list, 0)), count, 0});
        return true;
    };
    if (!enter(root)) return false;
    while (!stack.empty()) {
        framet& f = stack.back();
        if (f.next == f.count) {
            state[f.node] = 2;
            stack.pop_back();
            continue;
        }
        const std::uint32_t entry = f.list + 4 * static_cast<std::uint32_t>(f.next++);
        const std::uint32_t parent = f.node;
        std::int64_t child;
        if (!required(c, entry, node::size, "child node", child)) return false;
        const auto at = static_cast<std::uint32_t>(child);
        if (state[at] == 1) return reloc::fail(c.r, "the node at data offset 0x%x contains itself", at);
        if (!parented.insert(at).second)
            return reloc::fail(c.r, "the node at data offset 0x%x has a second parent at data offset 0x%x", at, parent);
        if (state[at] == 2) continue;
        if (!enter(at)) return false;
    }
    return true;
}

// One of the contents' three tables: offsets converted by the loader, never listed, each with room for a record.
bool contentsTable(checkt& c, std::uint32_t at, std::uint32_t field, std::uint32_t countField, std::uint32_t recordSize,
                   const char* what, std::vector<std::uint32_t>& out)
{
    const std::int32_t count = sword(c, at + countField);
    std::int64_t list;
    if (!reloc::array(c.r, at + field, count, at + countField, 4, what, list)) return false;
    for (std::int32_t i = 0; i < count; ++i) {
        const std::uint32_t entry = static_cast<std::uint32_t>(list) + 4 * static_cast<std::uint32_t>(i);
        const std::uint32_t target = word(c, entry);
        if (!fits(c, target, recordSize))
            return reloc::fail(c.r, "entry %d of the %s at data offset 0x%x points outside the data block", i, what, entry);
        out.push_back(target);
    }
    return true;
}

}  // namespace

namespace k3dfile {

bool check(std::span<const std::uint8_t> file, char* problem, std::size_t problemSize)
{
    checkt c{.r = {}, .data = {}, .meshes = {}, .roles = {}};
    if (!reloc::startCheck(c.r, file, layout, problem, problemSize)) return false;
    c.data = c.r.image.data;
    if (c.data.size() < scene::size)
        return reloc::fail(c.r, "%u bytes of data are too few for a K3D scene", unsigned(c.data.size()));

    // The scene record; the camera name is the movie player's to set.
    std::int64_t root, contentsAt, materials;
    const std::int32_t numMaterials = sword(c, scene::numMaterials);
    reloc::overwritten(c.r, scene::camera);
    if (!required(c, scene::rootNode, node::size, "root node", root) ||
        !required(c, scene::contents, contents::size, "contents record", contentsAt) ||
        !reloc::array(c.r, scene::materials, numMaterials, scene::numMaterials, 4, "material array", materials))
        return false;
    for (std::int32_t i = 0; i < numMaterials; ++i) {
        std::int64_t target;
        if (!reloc::pointer(c.r, static_cast<std::uint32_t>(materials) + 4 * static_cast<std::uint32_t>(i), material::size,
                     "material", target))
            return false;
        if (target >= 0 && !materialRecord(c, static_cast<std::uint32_t>(target))) return false;
    }

    // The contents' tables name the meshes that get vertex normals, and which nodes are cameras and lights.
    const auto at = static_cast<std::uint32_t>(contentsAt);
    std::vector<std::uint32_t> objects, cameras, lights;
    if (!contentsTable(c, at, contents::objects, contents::numObjects, object::size, "object table", objects) ||
        !contentsTable(c, at, contents::cameras, contents::numCameras, node::size, "camera table", cameras) ||
        !contentsTable(c, at, contents::lights, contents::numLights, node::size, "light table", lights))
        return false;
    for (std::uint32_t o : objects) {
        c.meshes.insert(o);
        if (!mesh(c, o, numMaterials)) return false;
    }
    for (std::uint32_t n : cameras) c.roles[n] = rolet::camera;
    for (std::uint32_t n : lights) {
        const auto [it, added] = c.roles.emplace(n, rolet::light);
        if (!added && it->second == rolet::camera)
            return reloc::fail(c.r, "the node at data offset 0x%x is both a camera and a light", n);
    }

    // The hierarchy, then the camera and light nodes outside it with whatever hangs below them.
    std::unordered_map<std::uint32_t, int> state;
    std::unordered_set<std::uint32_t> parented;
    if (!hierarchy(c, static_cast<std::uint32_t>(root), state, parented, numMaterials)) return false;
    for (const std::vector<std::uint32_t>* table : {&cameras, &lights})
        for (std::uint32_t n : *table)
            if (!state[n] && !hierarchy(c, n, state, parented, numMaterials)) return false;

    return reloc::unclaimed(c.r);
}

}  // namespace k3dfile

// k3d_check.cpp -- the complete check of a K3D file before any record is built from it.
//
// Everything the engine reads is checked here, so that building, set-up and drawing never meet a bound they have
// not seen: every relocation entry, every pointer (listed, inside the block, with room for its record), every count
// against its array, face and texture-face indices, material indices, node and track kinds, texts, the vertex
// limit, and the hierarchy (a tree: no node inside itself, none with two parents, none too deep).
#include "scene/k3d_format.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/bytes.h"
#include "platform/sys.h"

namespace {

using namespace k3dfile;

// What a node is for, from the contents tables: cameras and lights are listed there.
enum class rolet { plain, camera, light };

struct checkt {
    reloc::viewt image;                           // the data block and its sorted relocation entries
    bytes::view data;                             // image.data
    std::vector<bool> used;                       // per sorted entry: a pointer field was found there
    std::unordered_set<std::uint64_t> checked;    // (kind, offset) of records already checked
    std::unordered_set<std::uint32_t> meshes;     // data offsets in the contents' object table
    std::unordered_map<std::uint32_t, rolet> roles;
    char* problem;
    std::size_t problemSize;
    bool failed;
};

enum class recordKind : std::uint32_t { object, material, texture, camera, light };

[[gnu::format(printf, 2, 3)]] bool fail(checkt& c, const char* format, ...)
{
    if (c.failed) return false;
    std::va_list args;
    va_start(args, format);
    sys_formatv(c.problem, c.problemSize, format, args);
    va_end(args);
    c.failed = true;
    return false;
}

std::uint32_t word(const checkt& c, std::uint32_t offset) { return bytes::u32(c.data, offset); }
std::int32_t sword(const checkt& c, std::uint32_t offset) { return bytes::i32(c.data, offset); }
bool fits(const checkt& c, std::uint64_t offset, std::uint64_t length) { return bytes::inside(c.data, offset, length); }

// Marks the word at offset as a pointer field; true when the relocation table lists it.
bool listed(checkt& c, std::uint32_t offset)
{
    const std::ptrdiff_t entry = reloc::entryOf(c.image, offset);
    if (entry < 0) return false;
    c.used[static_cast<std::size_t>(entry)] = true;
    return true;
}

// A pointer field that is read: 0 and not listed is null; listed, it must leave room for length bytes.
// target = the data offset, or -1 for null.
bool pointer(checkt& c, std::uint32_t field, std::uint64_t length, const char* what, std::int64_t& target)
{
    const std::uint32_t value = word(c, field);
    if (!listed(c, field)) {
        if (value != 0)
            return fail(c, "the %s at data offset 0x%x holds 0x%x but is not in the relocation table", what, field, value);
        target = -1;
        return true;
    }
    if (!fits(c, value, length)) return fail(c, "the %s at data offset 0x%x points outside the data block", what, field);
    target = value;
    return true;
}

bool required(checkt& c, std::uint32_t field, std::uint64_t length, const char* what, std::int64_t& target)
{
    if (!pointer(c, field, length, what, target)) return false;
    if (target < 0) return fail(c, "the %s at data offset 0x%x is null", what, field);
    return true;
}

// A pointer field nothing reads through: it may be listed (it is then relocated) but its target is never used.
bool unread(checkt& c, std::uint32_t field, const char* what)
{
    std::int64_t target;
    return pointer(c, field, 0, what, target);
}

// A pointer field loading, set-up or drawing overwrites: a listing of it is accounted for, its value is not read.
void overwritten(checkt& c, std::uint32_t field) { listed(c, field); }

// An array of count elements of elementSize bytes; a null array is fine only when it is empty.
bool array(checkt& c, std::uint32_t field, std::int32_t count, std::uint32_t countField, std::uint32_t elementSize,
           const char* what, std::int64_t& target)
{
    if (count < 0) return fail(c, "the %s count %d at data offset 0x%x is negative", what, count, countField);
    if (!pointer(c, field, static_cast<std::uint64_t>(count) * elementSize, what, target)) return false;
    if (target < 0 && count > 0) return fail(c, "the %s at data offset 0x%x is null but counts %d", what, field, count);
    return true;
}

bool firstVisit(checkt& c, recordKind kind, std::uint32_t offset)
{
    return c.checked.insert(static_cast<std::uint64_t>(kind) << 32 | offset).second;
}

bool text(checkt& c, std::uint32_t field, const char* what)
{
    std::int64_t target;
    if (!pointer(c, field, 1, what, target)) return false;
    if (target < 0) return true;
    const auto* start = c.data.data() + target;
    if (!std::memchr(start, 0, c.data.size() - static_cast<std::size_t>(target)))
        return fail(c, "the %s at data offset 0x%x has no terminating zero", what, static_cast<std::uint32_t>(target));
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
            return fail(c, "%s %d of the mesh at data offset 0x%x is %d, outside 0 to %d", what, static_cast<int>(i), mesh,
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
        return fail(c, "the mesh at data offset 0x%x has %d vertices; at most %d can be set up", at, numVerts, maxVertices);
    std::int64_t faces, verts, fnormals, vnormals, tfaces, tverts;
    if (!array(c, at + object::faces, numFaces, at + object::numFaces, faceSize, "face array", faces) ||
        !array(c, at + object::verts, numVerts, at + object::numVerts, pointSize, "vertex array", verts) ||
        !array(c, at + object::fnormals, numFaces, at + object::numFaces, pointSize, "face normal array", fnormals) ||
        !pointer(c, at + object::vnormals, static_cast<std::uint64_t>(numVerts) * pointSize, "vertex normal array", vnormals) ||
        !pointer(c, at + object::tfaces, static_cast<std::uint64_t>(numFaces) * faceSize, "texture face array", tfaces) ||
        !pointer(c, at + object::tverts, 0, "texture coordinate array", tverts))
        return false;
    std::int64_t highest = -1;
    if (numFaces > 0 && !indices(c, static_cast<std::uint32_t>(faces), numFaces, numVerts, "vertex index", at, highest))
        return false;
    if (tverts >= 0) {
        // Texture coordinates have no count of their own: they are as many as the faces index.
        if (tfaces >= 0 && !indices(c, static_cast<std::uint32_t>(tfaces), numFaces, INT32_MAX, "texture index", at, highest))
            return false;
        if (!fits(c, static_cast<std::uint64_t>(tverts), static_cast<std::uint64_t>(highest + 1) * tvertSize))
            return fail(c, "the texture coordinates of the mesh at data offset 0x%x run past the data block (index %d)",
                        at, static_cast<int>(highest));
    }
    const std::int32_t material = sword(c, at + object::material);
    if (numMaterials > 0 && (material < 0 || material >= numMaterials))
        return fail(c, "the mesh at data offset 0x%x uses material %d; the scene has %d", at, material, numMaterials);
    return true;
}

// --- Materials ---

bool checkTexture(checkt& c, std::uint32_t at)
{
    if (!firstVisit(c, recordKind::texture, at)) return true;
    overwritten(c, at + texture::image);
    overwritten(c, at + texture::clip);
    return text(c, at + texture::path, "texture path");
}

bool materialRecord(checkt& c, std::uint32_t at)
{
    if (!firstVisit(c, recordKind::material, at)) return true;
    const std::int32_t count = sword(c, at + material::numTextures);
    std::int64_t list;
    if (!array(c, at + material::textures, count, at + material::numTextures, 4, "texture array", list)) return false;
    for (std::int32_t i = 0; i < count; ++i) {
        const std::uint32_t entry = static_cast<std::uint32_t>(list) + 4 * static_cast<std::uint32_t>(i);
        std::int64_t target;
        if (!pointer(c, entry, texture::size, "texture", target)) return false;
        // The renderer binds the first texture of every material that has any.
        if (target < 0 && i == 0) return fail(c, "the first texture of the material at data offset 0x%x is null", at);
        if (target >= 0 && !checkTexture(c, static_cast<std::uint32_t>(target))) return false;
    }
    return true;
}

// --- Nodes ---

bool tracks(checkt& c, std::uint32_t node, std::span<const trackRole> roles)
{
    std::int64_t list;
    if (!pointer(c, node + node::tracks, static_cast<std::uint64_t>(roles.size()) * track::size, "track array", list))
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
        if (!pointer(c, at + track::keys, static_cast<std::uint64_t>(numKeys) * keySize(keys), "key array", target))
            return false;
        if (target < 0) return fail(c, "track %d of the node at data offset 0x%x has %d keys but no key array", static_cast<int>(i), node, numKeys);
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
        return fail(c, "the %s node at data offset 0x%x has the type %d of a group or mesh", role == rolet::camera ? "camera" : "light",
                    at, type);
    if (!text(c, at + node::name, "node name")) return false;
    overwritten(c, at + node::rendererData);
    std::int64_t thing;
    switch (role) {
    case rolet::camera:
        return pointer(c, at + node::object, camera::size, "camera", thing) && tracks(c, at, cameraTracks);
    case rolet::light:
        if (!required(c, at + node::object, light::size, "light", thing)) return false;
        return unread(c, at + node::tracks, "track array");
    case rolet::plain:
        break;
    }
    if (type == static_cast<std::int32_t>(nodeType::mesh)) {
        if (!required(c, at + node::object, object::size, "mesh", thing)) return false;
        if (!c.meshes.count(static_cast<std::uint32_t>(thing)))
            return fail(c, "the mesh of the node at data offset 0x%x is not in the contents' object table", at);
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
        if (!array(c, at + node::children, count, at + node::numChildren, 4, "child array", list)) return false;
        if (stack.size() >= static_cast<std::size_t>(maxHierarchyDepth))
            return fail(c, "nodes are nested more than %d deep at data offset 0x%x", maxHierarchyDepth, at);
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
        if (state[at] == 1) return fail(c, "the node at data offset 0x%x contains itself", at);
        if (!parented.insert(at).second)
            return fail(c, "the node at data offset 0x%x has a second parent at data offset 0x%x", at, parent);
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
    if (!array(c, at + field, count, at + countField, 4, what, list)) return false;
    for (std::int32_t i = 0; i < count; ++i) {
        const std::uint32_t entry = static_cast<std::uint32_t>(list) + 4 * static_cast<std::uint32_t>(i);
        const std::uint32_t target = word(c, entry);
        if (!fits(c, target, recordSize))
            return fail(c, "entry %d of the %s at data offset 0x%x points outside the data block", i, what, entry);
        out.push_back(target);
    }
    return true;
}

}  // namespace

namespace k3dfile {

bool check(std::span<const std::uint8_t> file, char* problem, std::size_t problemSize)
{
    checkt c{.image = {}, .data = {}, .used = {}, .checked = {}, .meshes = {}, .roles = {}, .problem = problem,
             .problemSize = problemSize, .failed = false};
    if (!reloc::open(file, layout, &c.image, problem, problemSize)) return false;
    c.data = c.image.data;
    if (c.data.size() < scene::size)
        return fail(c, "%u bytes of data are too few for a K3D scene", unsigned(c.data.size()));
    c.used.assign(c.image.entries.size(), false);

    // The scene record; the camera name is the movie player's to set.
    std::int64_t root, contentsAt, materials;
    const std::int32_t numMaterials = sword(c, scene::numMaterials);
    overwritten(c, scene::camera);
    if (!required(c, scene::rootNode, node::size, "root node", root) ||
        !required(c, scene::contents, contents::size, "contents record", contentsAt) ||
        !array(c, scene::materials, numMaterials, scene::numMaterials, 4, "material array", materials))
        return false;
    for (std::int32_t i = 0; i < numMaterials; ++i) {
        std::int64_t target;
        if (!pointer(c, static_cast<std::uint32_t>(materials) + 4 * static_cast<std::uint32_t>(i), material::size,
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
            return fail(c, "the node at data offset 0x%x is both a camera and a light", n);
    }

    // The hierarchy, then the camera and light nodes outside it with whatever hangs below them.
    std::unordered_map<std::uint32_t, int> state;
    std::unordered_set<std::uint32_t> parented;
    if (!hierarchy(c, static_cast<std::uint32_t>(root), state, parented, numMaterials)) return false;
    for (const std::vector<std::uint32_t>* table : {&cameras, &lights})
        for (std::uint32_t n : *table)
            if (!state[n] && !hierarchy(c, n, state, parented, numMaterials)) return false;

    for (std::size_t i = 0; i < c.used.size(); ++i)
        if (!c.used[i]) return fail(c, "the relocation table lists data offset 0x%x, which holds no pointer", c.image.entries[i]);
    return true;
}

}  // namespace k3dfile

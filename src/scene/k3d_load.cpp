// k3d_load.cpp -- loading a K3D file: one copy into the static heap, the check, then the native records.
#define CHECK_SOURCE "loadk3d"
#include "scene/k3d_local.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "archive/file.h"
#include "core/bytes.h"
#include "core/check.h"
#include "core/reloc.h"
#include "core/error.h"
#include "core/interfaces.h"
#include "core/log.h"
#include "memory/memsys.h"
#include "platform/sys.h"
#include "platform/sys_handle.h"
#include "scene/k3d_format.h"

namespace {

using namespace k3dfile;
using reloc::loadert;

// The kind is passed with a record's file offset to every lookup of what is already built, so two
// kinds of record at the same offset stay apart. Tracks add their count and keys their byte size
// to that lookup; the other kinds pass 0.
enum class recordKind : std::uint32_t { node, object, material, texture, camera, light, tracks, keys };

// A record reached twice (a mesh drawn by several nodes and listed in the contents, a material or texture shared,
// a camera node in the hierarchy and in the camera table) is built once, so what the engine changes in one place
// shows in all.

pointt point(const loadert& l, std::uint32_t at)
{
    const auto v = reloc::reals<3>(l.image, at);
    return {v[0], v[1], v[2]};
}

// Texts the set-up may rewrite in place (a clip's extension), in the static heap.
char* text(const loadert& l, std::uint32_t field) { return reinterpret_cast<char*>(reloc::into(l, field)); }

// Plain data (points, indices, keys) copied word by word into aligned memory; the layouts are the file's own.
void* words(loadert& l, std::uint32_t at, std::uint64_t size)
{
    // The size is in bytes and is copied in whole words: 36 bytes become 9 words, and a remainder
    // below 4 would be dropped.
    auto* out = reloc::allocate<std::uint32_t>(l, size / 4);
    for (std::uint64_t i = 0; i < size / 4; ++i) out[i] = word(l.image, at + 4 * static_cast<std::uint32_t>(i));
    return out;
}

// Takes the offset of a pointer field, not of the data. A field without a target gives null, which
// is how the optional arrays of a mesh stay absent.
void* wordArray(loadert& l, std::uint32_t field, std::uint64_t size)
{
    const std::int64_t at = reloc::target(l.image, field);
    return at < 0 ? nullptr : words(l, static_cast<std::uint32_t>(at), size);
}

// Fills one mesh from its fixed fields, then copies each array at a size worked out from the face
// and vertex counts. Nodes and the contents table that name the same offset receive the same objt.
objt* buildObject(loadert& l, std::uint32_t at)
{
    return reloc::record<objt>(l, recordKind::object, at, 0, [&](objt* o) {
        o->numFaces = sword(l.image, at + object::numFaces);
        o->numVerts = sword(l.image, at + object::numVerts);
        // A negative count is raised to 0 before the cast, since -1 as an unsigned 64-bit number
        // would ask for an enormous array. The record itself keeps the count as stored.
        const auto faces = static_cast<std::uint64_t>(std::max(o->numFaces, 0));
        const auto verts = static_cast<std::uint64_t>(std::max(o->numVerts, 0));
        o->faces = static_cast<std::int32_t*>(wordArray(l, at + object::faces, faces * faceSize));
        o->verts = static_cast<pointt*>(wordArray(l, at + object::verts, verts * pointSize));
        o->fnormals = static_cast<pointt*>(wordArray(l, at + object::fnormals, faces * pointSize));
        // Null when the file brings no vertex normals; k3d_generateSceneVertexNormals makes them
        // for exactly those meshes and leaves the others alone.
        o->vnormals = static_cast<pointt*>(wordArray(l, at + object::vnormals, verts * pointSize));
        o->tfaces = static_cast<std::int32_t*>(wordArray(l, at + object::tfaces, faces * faceSize));
        if (const std::int64_t tverts = reloc::target(l.image, at + object::tverts); tverts >= 0) {
            // As many coordinate pairs as the faces index: the file stores no count.
            const std::int32_t* index = o->tfaces ? o->tfaces : o->faces;
            // The count is the highest index plus one. Two faces with the indices 0 1 2 and 2 1 3
            // give 4 pairs. With no faces or no index array it stays 0.
            std::int64_t count = 0;
            for (std::uint64_t i = 0; index && i < 3 * faces; ++i) count = std::max<std::int64_t>(count, index[i] + 1);
            o->tverts = static_cast<float*>(words(l, static_cast<std::uint32_t>(tverts), static_cast<std::uint64_t>(count) * tvertSize));
            if (!o->tverts) o->tverts = reloc::allocate<float>(l, 2);   // indexed by nothing, but present
        }
        reloc::words(l.image, at + object::unused20, o->unused20);
        reloc::words(l.image, at + object::unused36, o->unused36);
        o->material = sword(l.image, at + object::material);
        o->unused52 = word(l.image, at + object::unused52);
    });
}

// Only the path is taken from the file. k3d_initTexture later uses it to find the picture or clip,
// and sets the image, the clip, the handle and the clip flag.
texturet* buildTexture(loadert& l, std::uint32_t at)
{
    return reloc::record<texturet>(l, recordKind::texture, at, 0, [&](texturet* t) { t->path = text(l, at + texture::path); });
}

materialt* buildMaterial(loadert& l, std::uint32_t at)
{
    return reloc::record<materialt>(l, recordKind::material, at, 0, [&](materialt* m) {
        reloc::words(l.image, at + material::unused0, m->unused0);
        reloc::reals(l.image, at + material::ambient, m->ambient);
        reloc::reals(l.image, at + material::diffuse, m->diffuse);
        reloc::reals(l.image, at + material::color3, m->color3);
        m->unused60 = word(l.image, at + material::unused60);
        m->numTextures = sword(l.image, at + material::numTextures);
        // Leaves before the list field is looked up: its target is cast to unsigned without a
        // test, so a material with textures must have a list.
        if (m->numTextures <= 0) return;
        const auto list = static_cast<std::uint32_t>(reloc::target(l.image, at + material::textures));
        m->textures = reloc::allocate<texturet*>(l, static_cast<std::uint64_t>(m->numTextures));
        for (std::int32_t i = 0; i < m->numTextures; ++i) {
            const std::int64_t entry = reloc::target(l.image, list + 4 * static_cast<std::uint32_t>(i));
            // An empty entry keeps its place as null instead of being closed up, because
            // k3d_initSceneTextures gives meaning to position: entry 0 is the picture and entry 1
            // can supply its alpha.
            m->textures[i] = entry < 0 ? nullptr : buildTexture(l, static_cast<std::uint32_t>(entry));
        }
    });
}

camerat* buildCamera(loadert& l, std::uint32_t at)
{
    return reloc::record<camerat>(l, recordKind::camera, at, 0, [&](camerat* c) {
        c->unused0 = word(l.image, at + camera::unused0);
        c->position = point(l, at + camera::position);
        c->target = point(l, at + camera::target);
        c->roll = real(l.image, at + camera::roll);
        c->fov = real(l.image, at + camera::fov);
    });
}

lightt* buildLight(loadert& l, std::uint32_t at)
{
    return reloc::record<lightt>(l, recordKind::light, at, 0, [&](lightt* made) {
        reloc::words(l.image, at + light::unused0, made->unused0);
        made->position = point(l, at + light::position);
    });
}

// A node's tracks by their roles; the keys of a track that gives no value are never read and not built. Keys are
// shared only between tracks that read as many bytes of them.
trackt* buildTracks(loadert& l, std::uint32_t field, std::span<const trackRole> roles)
{
    const std::int64_t list = reloc::target(l.image, field);
    if (list < 0) return nullptr;
    const auto at = static_cast<std::uint32_t>(list);
    const auto count = static_cast<std::uint32_t>(roles.size());
    // The number of roles is part of the lookup, so the same file offset read with a different
    // number of tracks gets an array of its own. The first callback allocates the array and the
    // second fills it.
    return static_cast<trackt*>(reloc::once(l.made, recordKind::tracks, at, count,
                                            [&]() -> void* { return reloc::allocate<trackt>(l, count); }, [&](void* made) {
        auto* all = static_cast<trackt*>(made);
        for (std::uint32_t i = 0; i < count; ++i) {
            // Tracks lie one after another in the file, so track 2 starts two track sizes after
            // the first. Its place in the list, not anything stored in it, selects its role.
            const std::uint32_t t = at + track::size * i;
            trackt& tr = all[i];
            tr.unused0 = word(l.image, t + track::unused0);
            tr.prepared = word(l.image, t + track::prepared);
            tr.kind = sword(l.image, t + track::kind);
            tr.numKeys = sword(l.image, t + track::numKeys);
            // The role and the stored kind together decide how the keys are laid out, and so how
            // many bytes each one takes.
            const keyKind kind = keysFor(roles[i], tr.kind);
            if (kind == keyKind::none || tr.numKeys <= 0) continue;
            const auto keys = static_cast<std::uint32_t>(reloc::target(l.image, t + track::keys));
            // The product is formed in 64 bits before it is narrowed. For example, 10 keys of 16
            // bytes would give 160, which is both the amount copied and part of the lookup below.
            const auto size = static_cast<std::uint32_t>(static_cast<std::uint64_t>(tr.numKeys) * keySize(kind));
            tr.keys = reloc::once(l.made, recordKind::keys, keys, size, [&] { return words(l, keys, size); });
        }
    }));
}

// Nodes are built without recursion: the check bounds the depth, but a wide tree is built child by child.
nodet* buildNode(loadert& l, std::uint32_t root, const std::map<std::uint32_t, bool>& cameraOrLight)
{
    std::vector<std::pair<nodet*, std::uint32_t>> pending;   // (native node, data offset) whose fields are still to fill
    auto make = [&](std::uint32_t at) {
        // The callback only queues the node; its fields are filled by the loop below. A node that
        // already exists is returned without being queued again, so shared nodes are filled once.
        return reloc::record<nodet>(l, recordKind::node, at, 0, [&](nodet* n) { pending.emplace_back(n, at); });
    };
    // If the root was built by an earlier call, nothing is queued, the loop does not run and the
    // existing node is returned.
    nodet* first = make(root);
    while (!pending.empty()) {
        // The pair is copied out, not referenced, because the pop removes it and queuing children
        // may move the vector's storage.
        const auto [n, at] = pending.back();
        pending.pop_back();
        n->enabled = word(l.image, at + node::enabled);
        n->flags = word(l.image, at + node::flags);
        n->name = text(l, at + node::name);
        n->type = sword(l.image, at + node::type);
        reloc::reals(l.image, at + node::rotation, n->rotation);
        n->scale = point(l, at + node::scale);
        n->position = point(l, at + node::position);
        n->pivot = point(l, at + node::pivot);
        reloc::words(l.image, at + node::unused80, n->unused80);
        reloc::reals(l.image, at + node::matrix, n->matrix);   // what a node of another type hands its children
        const std::int64_t thing = reloc::target(l.image, at + node::object);
        // The contents tables decide first, by the node's offset; the stored type is consulted
        // only for nodes in neither table.
        const auto role = cameraOrLight.find(at);
        if (role != cameraOrLight.end()) {
            // true: a camera, false: a light; lights have no tracks that anything reads.
            if (role->second) {
                n->object = thing < 0 ? nullptr : buildCamera(l, static_cast<std::uint32_t>(thing));
                n->tracks = buildTracks(l, at + node::tracks, cameraTracks);
            } else {
                // A camera node may lack its object, but a light's target is used without a test,
                // so a light node must have one.
                n->object = buildLight(l, static_cast<std::uint32_t>(thing));
            }
        } else if (n->type == static_cast<std::int32_t>(nodeType::group) || n->type == static_cast<std::int32_t>(nodeType::mesh)) {
            // A mesh gets both object and tracks, a group only tracks. Other types get neither,
            // yet their children are still followed below.
            if (n->type == static_cast<std::int32_t>(nodeType::mesh)) n->object = buildObject(l, static_cast<std::uint32_t>(thing));
            n->tracks = buildTracks(l, at + node::tracks, nodeTracks);
        }
        n->numChildren = sword(l.image, at + node::numChildren);
        const std::vector<std::uint32_t> children = reloc::list(l.image, at + node::children, n->numChildren);
        n->children = reloc::allocate<nodet*>(l, children.size());
        // The pointer is stored before the child's fields are filled, so the order of filling does
        // not matter. With children A and B, B is taken from the queue first, but both already
        // stand in their places.
        for (std::size_t i = 0; i < children.size(); ++i) n->children[i] = make(children[i]);
    }
    return first;
}

}  // namespace

namespace k3d {

// Turns an opened file into the native scene. The scene record sits at offset 0 of the image, so
// its fields are read without a base, while the contents fields are relative to their own offset.
scenet* buildScene(reloc::loadert& l)
{
    // The contents' tables hold offsets that no relocation names.
    const auto at = static_cast<std::uint32_t>(reloc::target(l.image, scene::contents));
    // The three lists are read before any node is built, because buildNode needs to know which
    // offsets are cameras or lights to choose the record behind a node's object field.
    const std::vector<std::uint32_t> objects = reloc::list(l.image, at + contents::objects, sword(l.image, at + contents::numObjects));
    const std::vector<std::uint32_t> cameras = reloc::list(l.image, at + contents::cameras, sword(l.image, at + contents::numCameras));
    const std::vector<std::uint32_t> lights = reloc::list(l.image, at + contents::lights, sword(l.image, at + contents::numLights));
    std::map<std::uint32_t, bool> cameraOrLight;
    for (std::uint32_t n : lights) cameraOrLight[n] = false;
    // Cameras are entered after lights, so a node listed in both tables counts as a camera.
    for (std::uint32_t n : cameras) cameraOrLight[n] = true;

    auto* s = reloc::allocate<scenet>(l);
    s->numMaterials = sword(l.image, scene::numMaterials);
    if (s->numMaterials > 0) {
        const auto list = static_cast<std::uint32_t>(reloc::target(l.image, scene::materials));
        s->materials = reloc::allocate<materialt*>(l, static_cast<std::uint64_t>(s->numMaterials));
        for (std::int32_t i = 0; i < s->numMaterials; ++i) {
            const std::int64_t entry = reloc::target(l.image, list + 4 * static_cast<std::uint32_t>(i));
            // Empty entries stay null and keep the numbering of the materials;
            // k3d_initSceneTextures passes over them.
            s->materials[i] = entry < 0 ? nullptr : buildMaterial(l, static_cast<std::uint32_t>(entry));
        }
    }
    s->unused8 = word(l.image, scene::unused8);
    s->speed = real(l.image, scene::speed);
    s->startTime = real(l.image, scene::startTime);
    s->frameOffset = real(l.image, scene::frameOffset);
    s->length = sword(l.image, scene::length);
    // The hierarchy is built first. The camera and light loops below then get the same nodes back
    // for offsets already reached, and build only those outside the hierarchy.
    s->rootNode = buildNode(l, static_cast<std::uint32_t>(reloc::target(l.image, scene::rootNode)), cameraOrLight);

    auto* c = reloc::allocate<contentst>(l);
    c->unused4 = word(l.image, at + contents::unused4);
    c->unused20 = word(l.image, at + contents::unused20);
    // The counts come from the lists actually read, so they match the arrays allocated below.
    c->numObjects = static_cast<std::int32_t>(objects.size());
    c->numCameras = static_cast<std::int32_t>(cameras.size());
    c->numLights = static_cast<std::int32_t>(lights.size());
    c->objects = reloc::allocate<objt*>(l, objects.size());
    // These are the same records the mesh nodes point to, so normals generated by walking this
    // table also appear on the nodes that are drawn.
    for (std::size_t i = 0; i < objects.size(); ++i) c->objects[i] = buildObject(l, objects[i]);
    c->cameras = reloc::allocate<nodet*>(l, cameras.size());
    for (std::size_t i = 0; i < cameras.size(); ++i) c->cameras[i] = buildNode(l, cameras[i], cameraOrLight);
    c->lights = reloc::allocate<nodet*>(l, lights.size());
    for (std::size_t i = 0; i < lights.size(); ++i) c->lights[i] = buildNode(l, lights[i], cameraOrLight);
    s->contents = c;
    return s;
}

}  // namespace k3d

// clang-format off
scenet* k3d_loadK3d(const char* k3dfile)
{
    std::int32_t size;
    handlet<void> raw;
    // A size of 0 counts as failure and is fatal. The assignment happens inside the check, and the
    // allocation and copy that follow depend on it.
    CHECK(nonZero, error_fatal, size = interfaces.file->loadFileToTemp(k3dfile));
    // This block must live as long as the scene: node names and texture paths point into it
    // instead of being copied.
    CHECK(nonZero, error_fatal, (int)(raw = interfaces.mem->malloc(size)));
    // clang-format on
    interfaces.mem->copyFromTemp(raw, static_cast<std::uint32_t>(size));
    const std::span<std::uint8_t> file(static_cast<std::uint8_t*>(static_cast<void*>(raw)), static_cast<std::size_t>(size));
    if (size < 4 || std::memcmp(file.data() + reloc::magicOffset, layout.magic, 4) != 0)
        error_fatal("K3D error: %s not a K3D file!", k3dfile);
    reloc::loadert loader;
    char problem[200];
    // Must succeed before buildScene runs, since the builders use many targets without testing
    // them. On failure the reason is left in problem for the message.
    if (!reloc::openForLoading(loader, file, layout, k3dfile::check, interfaces.mem->malloc, problem, sizeof problem))
        error_fatal("K3D error: %s: %s\n", k3dfile, problem);
    // The scene returned here has its records but no loaded pictures, and possibly meshes without
    // vertex normals; k3d_initScene supplies these and announces the mesh nodes to the renderer.
    scenet* scene = k3d::buildScene(loader);
    char line[300];
    sys_format(line, sizeof line, "k3d loading K3D: %s\n", k3dfile);
    interfaces.log->addLine(line);
    return scene;
}

// k3d_load.cpp -- loading a K3D file: one copy into the static heap, the check, then the native records.
#define CHECK_SOURCE "loadk3d"
#include "scene/k3d_local.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <tuple>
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

enum class recordKind : std::uint32_t { node, object, material, texture, camera, light, tracks, keys };

// Builds native records from a checked file. A record reached twice (a mesh drawn by several nodes and listed in
// the contents, a material or texture shared, a camera node in the hierarchy and in the camera table) is built
// once, so what the engine changes in one place shows in all.
struct buildert {
    std::span<std::uint8_t> data;                     // the data block, in the static heap
    reloc::viewt image;                               // the same block and its sorted relocation entries
    // (record kind, data offset, element count) -> native record
    std::map<std::tuple<recordKind, std::uint32_t, std::uint32_t>, void*> built;
};

std::uint32_t word(const buildert& b, std::uint32_t offset) { return bytes::u32(b.data, offset); }
std::int32_t sword(const buildert& b, std::uint32_t offset) { return bytes::i32(b.data, offset); }
float real(const buildert& b, std::uint32_t offset) { return bytes::f32(b.data, offset); }
pointt point(const buildert& b, std::uint32_t offset) { return {real(b, offset), real(b, offset + 4), real(b, offset + 8)}; }

void* allocate(std::uint64_t size)
{
    if (!size) return nullptr;
    void* block = interfaces.mem->malloc(static_cast<std::uint32_t>(size));
    std::memset(block, 0, size);
    return block;
}

template <class T>
T* allocate(std::uint64_t count = 1)
{
    return static_cast<T*>(allocate(count * sizeof(T)));
}

// The data offset a checked pointer field holds, or -1 for null (0 and not listed).
std::int64_t target(const buildert& b, std::uint32_t field) { return reloc::target(b.image, field); }

char* text(buildert& b, std::uint32_t field)
{
    const std::int64_t at = target(b, field);
    return at < 0 ? nullptr : reinterpret_cast<char*>(b.data.data() + at);
}

// The native record of kind K at data offset at; make builds it the first time.
template <class T, class Make>
T* once(buildert& b, recordKind kind, std::uint32_t at, std::uint32_t count, Make&& make)
{
    const auto key = std::make_tuple(kind, at, count);
    if (const auto it = b.built.find(key); it != b.built.end()) return static_cast<T*>(it->second);
    T* record = allocate<T>();
    b.built[key] = record;   // before make: a node's subtree never reaches the node again, but tables may
    make(record);
    return record;
}

// Plain data (points, indices, keys) copied word by word into aligned memory; the layouts are the file's own.
void* words(const buildert& b, std::uint32_t at, std::uint64_t size)
{
    auto* out = static_cast<std::uint32_t*>(allocate(size));
    for (std::uint64_t i = 0; i < size / 4; ++i) out[i] = word(b, at + 4 * static_cast<std::uint32_t>(i));
    return out;
}

void* wordArray(const buildert& b, std::uint32_t field, std::uint64_t size)
{
    const std::int64_t at = target(b, field);
    return at < 0 ? nullptr : words(b, static_cast<std::uint32_t>(at), size);
}

objt* buildObject(buildert& b, std::uint32_t at)
{
    return once<objt>(b, recordKind::object, at, 0, [&](objt* o) {
        o->numFaces = sword(b, at + object::numFaces);
        o->numVerts = sword(b, at + object::numVerts);
        const auto faces = static_cast<std::uint64_t>(std::max(o->numFaces, 0));
        const auto verts = static_cast<std::uint64_t>(std::max(o->numVerts, 0));
        o->faces = static_cast<std::int32_t*>(wordArray(b, at + object::faces, faces * faceSize));
        o->verts = static_cast<pointt*>(wordArray(b, at + object::verts, verts * pointSize));
        o->fnormals = static_cast<pointt*>(wordArray(b, at + object::fnormals, faces * pointSize));
        o->vnormals = static_cast<pointt*>(wordArray(b, at + object::vnormals, verts * pointSize));
        o->tfaces = static_cast<std::int32_t*>(wordArray(b, at + object::tfaces, faces * faceSize));
        if (const std::int64_t tverts = target(b, at + object::tverts); tverts >= 0) {
            // As many coordinate pairs as the faces index: the file stores no count.
            const std::int32_t* index = o->tfaces ? o->tfaces : o->faces;
            std::int64_t count = 0;
            for (std::uint64_t i = 0; index && i < 3 * faces; ++i) count = std::max<std::int64_t>(count, index[i] + 1);
            o->tverts = static_cast<float*>(words(b, static_cast<std::uint32_t>(tverts), static_cast<std::uint64_t>(count) * tvertSize));
            if (!o->tverts) o->tverts = allocate<float>(2);   // indexed by nothing, but present
        }
        for (int i = 0; i < 3; ++i) o->unused20[i] = word(b, at + object::unused20 + 4 * i);
        for (int i = 0; i < 3; ++i) o->unused36[i] = word(b, at + object::unused36 + 4 * i);
        o->material = sword(b, at + object::material);
        o->unused52 = word(b, at + object::unused52);
    });
}

texturet* buildTexture(buildert& b, std::uint32_t at)
{
    return once<texturet>(b, recordKind::texture, at, 0, [&](texturet* t) { t->path = text(b, at + texture::path); });
}

materialt* buildMaterial(buildert& b, std::uint32_t at)
{
    return once<materialt>(b, recordKind::material, at, 0, [&](materialt* m) {
        for (int i = 0; i < 3; ++i) m->unused0[i] = word(b, at + material::unused0 + 4 * i);
        for (int i = 0; i < 4; ++i) {
            m->ambient[i] = real(b, at + material::ambient + 4 * i);
            m->diffuse[i] = real(b, at + material::diffuse + 4 * i);
            m->color3[i] = real(b, at + material::color3 + 4 * i);
        }
        m->unused60 = word(b, at + material::unused60);
        m->numTextures = sword(b, at + material::numTextures);
        if (m->numTextures <= 0) return;
        const auto list = static_cast<std::uint32_t>(target(b, at + material::textures));
        m->textures = allocate<texturet*>(static_cast<std::uint64_t>(m->numTextures));
        for (std::int32_t i = 0; i < m->numTextures; ++i) {
            const std::int64_t entry = target(b, list + 4 * static_cast<std::uint32_t>(i));
            m->textures[i] = entry < 0 ? nullptr : buildTexture(b, static_cast<std::uint32_t>(entry));
        }
    });
}

camerat* buildCamera(buildert& b, std::uint32_t at)
{
    return once<camerat>(b, recordKind::camera, at, 0, [&](camerat* c) {
        c->unused0 = word(b, at + camera::unused0);
        c->position = point(b, at + camera::position);
        c->target = point(b, at + camera::target);
        c->roll = real(b, at + camera::roll);
        c->fov = real(b, at + camera::fov);
    });
}

lightt* buildLight(buildert& b, std::uint32_t at)
{
    return once<lightt>(b, recordKind::light, at, 0, [&](lightt* l) {
        for (int i = 0; i < 2; ++i) l->unused0[i] = word(b, at + light::unused0 + 4 * i);
        l->position = point(b, at + light::position);
    });
}

// A node's tracks by their roles; the keys of a track that gives no value are never read and not built.
trackt* buildTracks(buildert& b, std::uint32_t field, std::span<const trackRole> roles)
{
    const std::int64_t list = target(b, field);
    if (list < 0) return nullptr;
    const auto at = static_cast<std::uint32_t>(list);
    const auto key = std::make_tuple(recordKind::tracks, at, static_cast<std::uint32_t>(roles.size()));
    if (const auto it = b.built.find(key); it != b.built.end()) return static_cast<trackt*>(it->second);
    auto* all = allocate<trackt>(roles.size());
    b.built[key] = all;
    for (std::size_t i = 0; i < roles.size(); ++i) {
        const std::uint32_t t = at + track::size * static_cast<std::uint32_t>(i);
        trackt& tr = all[i];
        tr.unused0 = word(b, t + track::unused0);
        tr.prepared = word(b, t + track::prepared);
        tr.kind = sword(b, t + track::kind);
        tr.numKeys = sword(b, t + track::numKeys);
        const keyKind kind = keysFor(roles[i], tr.kind);
        if (kind == keyKind::none || tr.numKeys <= 0) continue;
        // Keys are shared only between tracks that read as many bytes of them.
        const auto keys = static_cast<std::uint32_t>(target(b, t + track::keys));
        const std::uint64_t size = static_cast<std::uint64_t>(tr.numKeys) * keySize(kind);
        const auto keysKey = std::make_tuple(recordKind::keys, keys, static_cast<std::uint32_t>(size));
        if (const auto it = b.built.find(keysKey); it != b.built.end()) tr.keys = it->second;
        else tr.keys = b.built[keysKey] = words(b, keys, size);
    }
    return all;
}

// Nodes are built without recursion: the check bounds the depth, but a wide tree is built child by child.
nodet* buildNode(buildert& b, std::uint32_t root, const std::map<std::uint32_t, bool>& cameraOrLight)
{
    std::vector<std::pair<nodet*, std::uint32_t>> pending;   // (native node, data offset) whose fields are still to fill
    auto make = [&](std::uint32_t at) {
        const auto key = std::make_tuple(recordKind::node, at, 0u);
        if (const auto it = b.built.find(key); it != b.built.end()) return static_cast<nodet*>(it->second);
        auto* n = allocate<nodet>();
        b.built[key] = n;
        pending.emplace_back(n, at);
        return n;
    };
    nodet* first = make(root);
    while (!pending.empty()) {
        const auto [n, at] = pending.back();
        pending.pop_back();
        n->enabled = word(b, at + node::enabled);
        n->flags = word(b, at + node::flags);
        n->name = text(b, at + node::name);
        n->type = sword(b, at + node::type);
        for (int i = 0; i < 4; ++i) n->rotation[i] = real(b, at + node::rotation + 4 * i);
        n->scale = point(b, at + node::scale);
        n->position = point(b, at + node::position);
        n->pivot = point(b, at + node::pivot);
        for (int i = 0; i < 3; ++i) n->unused80[i] = word(b, at + node::unused80 + 4 * i);
        const std::int64_t thing = target(b, at + node::object);
        const auto role = cameraOrLight.find(at);
        if (role != cameraOrLight.end()) {
            // true: a camera, false: a light; lights have no tracks that anything reads.
            if (role->second) {
                n->object = thing < 0 ? nullptr : buildCamera(b, static_cast<std::uint32_t>(thing));
                n->tracks = buildTracks(b, at + node::tracks, cameraTracks);
            } else {
                n->object = buildLight(b, static_cast<std::uint32_t>(thing));
            }
        } else if (n->type == static_cast<std::int32_t>(nodeType::group) || n->type == static_cast<std::int32_t>(nodeType::mesh)) {
            if (n->type == static_cast<std::int32_t>(nodeType::mesh)) n->object = buildObject(b, static_cast<std::uint32_t>(thing));
            n->tracks = buildTracks(b, at + node::tracks, nodeTracks);
        }
        n->numChildren = sword(b, at + node::numChildren);
        if (n->numChildren > 0) {
            const auto list = static_cast<std::uint32_t>(target(b, at + node::children));
            n->children = allocate<nodet*>(static_cast<std::uint64_t>(n->numChildren));
            for (std::int32_t i = 0; i < n->numChildren; ++i)
                n->children[i] = make(word(b, list + 4 * static_cast<std::uint32_t>(i)));
        }
    }
    return first;
}

}  // namespace

namespace k3d {

scenet* buildScene(std::span<std::uint8_t> file)
{
    buildert b{.data = {}, .image = {}, .built = {}};
    char unused[8];
    if (!reloc::open(file, layout, &b.image, unused, sizeof unused)) return nullptr;
    b.data = file.subspan(reloc::headerSize, b.image.data.size());

    // The contents' tables hold offsets that no relocation names.
    const auto at = static_cast<std::uint32_t>(target(b, scene::contents));
    auto offsets = [&](std::uint32_t field, std::uint32_t countField) {
        std::vector<std::uint32_t> out;
        const std::int32_t n = sword(b, at + countField);
        const std::int64_t list = target(b, at + field);
        for (std::int32_t i = 0; list >= 0 && i < n; ++i) out.push_back(word(b, static_cast<std::uint32_t>(list) + 4 * static_cast<std::uint32_t>(i)));
        return out;
    };
    const std::vector<std::uint32_t> objects = offsets(contents::objects, contents::numObjects);
    const std::vector<std::uint32_t> cameras = offsets(contents::cameras, contents::numCameras);
    const std::vector<std::uint32_t> lights = offsets(contents::lights, contents::numLights);
    std::map<std::uint32_t, bool> cameraOrLight;
    for (std::uint32_t n : lights) cameraOrLight[n] = false;
    for (std::uint32_t n : cameras) cameraOrLight[n] = true;

    auto* s = allocate<scenet>();
    s->numMaterials = sword(b, scene::numMaterials);
    if (s->numMaterials > 0) {
        const auto list = static_cast<std::uint32_t>(target(b, scene::materials));
        s->materials = allocate<materialt*>(static_cast<std::uint64_t>(s->numMaterials));
        for (std::int32_t i = 0; i < s->numMaterials; ++i) {
            const std::int64_t entry = target(b, list + 4 * static_cast<std::uint32_t>(i));
            s->materials[i] = entry < 0 ? nullptr : buildMaterial(b, static_cast<std::uint32_t>(entry));
        }
    }
    s->unused8 = word(b, scene::unused8);
    s->speed = real(b, scene::speed);
    s->startTime = real(b, scene::startTime);
    s->frameOffset = real(b, scene::frameOffset);
    s->length = sword(b, scene::length);
    s->rootNode = buildNode(b, static_cast<std::uint32_t>(target(b, scene::rootNode)), cameraOrLight);

    auto* c = allocate<contentst>();
    c->unused4 = word(b, at + contents::unused4);
    c->unused20 = word(b, at + contents::unused20);
    c->numObjects = static_cast<std::int32_t>(objects.size());
    c->numCameras = static_cast<std::int32_t>(cameras.size());
    c->numLights = static_cast<std::int32_t>(lights.size());
    c->objects = allocate<objt*>(objects.size());
    for (std::size_t i = 0; i < objects.size(); ++i) c->objects[i] = buildObject(b, objects[i]);
    c->cameras = allocate<nodet*>(cameras.size());
    for (std::size_t i = 0; i < cameras.size(); ++i) c->cameras[i] = buildNode(b, cameras[i], cameraOrLight);
    c->lights = allocate<nodet*>(lights.size());
    for (std::size_t i = 0; i < lights.size(); ++i) c->lights[i] = buildNode(b, lights[i], cameraOrLight);
    s->contents = c;
    return s;
}

}  // namespace k3d

// clang-format off
scenet* k3d_loadK3d(const char* k3dfile)
{
    std::int32_t size;
    handlet<void> raw;
    CHECK(nonZero, error_fatal, size = interfaces.file->loadFileToTemp(k3dfile));
    CHECK(nonZero, error_fatal, (int)(raw = interfaces.mem->malloc(size)));
    // clang-format on
    interfaces.mem->copyFromTemp(raw, static_cast<std::uint32_t>(size));
    const std::span<std::uint8_t> file(static_cast<std::uint8_t*>(static_cast<void*>(raw)), static_cast<std::size_t>(size));
    if (size < 4 || std::memcmp(file.data() + reloc::magicOffset, layout.magic, 4) != 0)
        error_fatal("K3D error: %s not a K3D file!", k3dfile);
    char problem[200];
    if (!k3dfile::check(file, problem, sizeof problem)) error_fatal("K3D error: %s: %s\n", k3dfile, problem);
    scenet* scene = k3d::buildScene(file);
    char line[300];
    sys_format(line, sizeof line, "k3d loading K3D: %s\n", k3dfile);
    interfaces.log->addLine(line);
    return scene;
}

// k3d_model_write.cpp -- writing a K3D scene in the toolchain's layout: one function per record kind.
#include "k3d/k3d_model.h"

#include <algorithm>
#include <span>

#include "core/reloc.h"
#include "scene/k3d_format.h"

namespace k3dtool {

namespace f = k3dfile;

namespace {

// The shared image writer with the puts this writer uses most.
struct writert {
    reloc::writert image;

    std::uint32_t reserve(std::size_t bytes) { return reloc::reserve(image, bytes); }
    void put(std::uint32_t at, std::uint32_t value) { reloc::put(image, at, value); }
    void putInt(std::uint32_t at, std::int32_t value) { put(at, static_cast<std::uint32_t>(value)); }
    void putFloat(std::uint32_t at, float value) { reloc::putFloat(image, at, value); }
    template <std::size_t N>
    void putFloats(std::uint32_t at, const std::array<float, N>& v)
    {
        for (std::size_t i = 0; i < N; ++i) putFloat(at + 4 * static_cast<std::uint32_t>(i), v[i]);
    }
    template <std::size_t N>
    void putWords(std::uint32_t at, const std::array<std::uint32_t, N>& v)
    {
        for (std::size_t i = 0; i < N; ++i) put(at + 4 * static_cast<std::uint32_t>(i), v[i]);
    }
    void pointer(std::uint32_t field, std::uint32_t target) { reloc::pointer(image, field, target); }
    void text(std::uint32_t field, const std::optional<std::string>& s)
    {
        if (!s) return;
        std::vector<std::uint8_t> bytes(s->begin(), s->end());
        bytes.push_back(0);
        pointer(field, reloc::append(image, bytes));
    }
};

// Room for count pointers at the next boundary, pointed at by field; 0 (and field left null) when count is 0.
std::uint32_t pointerArray(writert& w, std::uint32_t field, std::size_t count)
{
    if (!count) return 0;
    const std::uint32_t at = w.reserve(4 * count);
    w.pointer(field, at);
    return at;
}

// The field's pointer to a fresh record of size bytes; returns the record's data offset.
std::uint32_t pointedRecord(writert& w, std::uint32_t field, std::uint32_t size)
{
    const std::uint32_t at = w.reserve(size);
    w.pointer(field, at);
    return at;
}

std::string nodeName(std::size_t i) { return "node " + std::to_string(i); }

// --- Materials ---

void writeTexture(writert& w, std::uint32_t field, const textureRecordt& t)
{
    const std::uint32_t at = pointedRecord(w, field, f::texture::size);
    w.put(at + f::texture::handle, t.handle);
    w.put(at + f::texture::flags, t.flags);
    w.put(at + f::texture::image, t.image);
    w.put(at + f::texture::clip, t.clip);
    w.text(at + f::texture::path, t.path);
}

void writeMaterial(writert& w, std::uint32_t field, const materialt& m)
{
    const std::uint32_t at = pointedRecord(w, field, f::material::size);
    w.putWords(at + f::material::unused0, m.unused0);
    w.putFloats(at + f::material::ambient, m.ambient);
    w.putFloats(at + f::material::diffuse, m.diffuse);
    w.putFloats(at + f::material::color3, m.color3);
    w.put(at + f::material::unused60, m.unused60);
    w.putInt(at + f::material::numTextures, static_cast<std::int32_t>(m.textures.size()));
    const std::uint32_t textures = pointerArray(w, at + f::material::textures, m.textures.size());
    for (std::size_t t = 0; t < m.textures.size(); ++t)
        if (m.textures[t]) writeTexture(w, textures + 4 * static_cast<std::uint32_t>(t), *m.textures[t]);
}

// --- Meshes ---

template <class T, std::size_t N>
void writeTuples(writert& w, std::uint32_t field, const std::vector<std::array<T, N>>& list)
{
    if (list.empty()) return;
    const std::uint32_t at = w.reserve(sizeof(T) * N * list.size());
    for (std::size_t i = 0; i < list.size(); ++i)
        for (std::size_t k = 0; k < N; ++k) {
            const std::uint32_t to = at + static_cast<std::uint32_t>(4 * (N * i + k));
            if constexpr (std::is_same_v<T, float>) w.putFloat(to, list[i][k]);
            else w.putInt(to, list[i][k]);
        }
    w.pointer(field, at);
}

std::uint32_t writeMesh(writert& w, const mesht& m)
{
    const std::uint32_t at = w.reserve(f::object::size);
    const auto faces = m.faces.size();
    if (!m.fnormals.empty() && m.fnormals.size() != faces)
        throw errort("a mesh has " + std::to_string(m.fnormals.size()) + " face normals for " + std::to_string(faces) + " faces");
    w.putInt(at + f::object::numFaces, static_cast<std::int32_t>(faces));
    w.putInt(at + f::object::numVerts, static_cast<std::int32_t>(m.verts.size()));
    w.putInt(at + f::object::material, m.material);
    w.putWords(at + f::object::unused20, m.unused20);
    w.putWords(at + f::object::unused36, m.unused36);
    w.put(at + f::object::unused52, m.unused52);
    writeTuples(w, at + f::object::faces, m.faces);
    writeTuples(w, at + f::object::verts, m.verts);
    writeTuples(w, at + f::object::fnormals, m.fnormals);
    if (m.vnormals) {
        if (m.vnormals->size() != m.verts.size()) throw errort("a mesh has a vertex normal count other than its vertex count");
        writeTuples(w, at + f::object::vnormals, *m.vnormals);
    }
    if (m.tfaces) {
        if (m.tfaces->size() != faces) throw errort("a mesh has a texture face count other than its face count");
        writeTuples(w, at + f::object::tfaces, *m.tfaces);
    }
    if (m.tverts) {
        // A pointer even when empty: coordinates that no face indexes.
        const std::uint32_t uv = w.reserve(f::tvertSize * m.tverts->size());
        for (std::size_t i = 0; i < m.tverts->size(); ++i) w.putFloats(uv + f::tvertSize * static_cast<std::uint32_t>(i), (*m.tverts)[i]);
        w.pointer(at + f::object::tverts, uv);
    }
    return at;
}

// --- Nodes ---

void writeCamera(writert& w, std::uint32_t field, const camerat& c)
{
    const std::uint32_t at = pointedRecord(w, field, f::camera::size);
    w.put(at + f::camera::unused0, c.unused0);
    w.putFloats(at + f::camera::position, c.position);
    w.putFloats(at + f::camera::target, c.target);
    w.putFloat(at + f::camera::roll, c.roll);
    w.putFloat(at + f::camera::fov, c.fov);
}

void writeLight(writert& w, std::uint32_t field, const lightt& l)
{
    const std::uint32_t at = pointedRecord(w, field, f::light::size);
    w.putWords(at + f::light::unused0, l.unused0);
    w.putFloats(at + f::light::position, l.position);
}

void writeKeys(writert& w, std::uint32_t field, const std::vector<keyt>& keys, f::keyKind kind)
{
    if (keys.empty() || kind == f::keyKind::none) return;
    const std::uint32_t size = f::keySize(kind);
    const std::uint32_t at = w.reserve(keys.size() * size);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const keyt& k = keys[i];
        const std::uint32_t key = at + size * static_cast<std::uint32_t>(i);
        w.putFloats(key, k.value);
        if (kind == f::keyKind::bezier) {
            for (int j = 0; j < 6; ++j) w.putFloat(key + f::bezKey::unused16 + 4 * j, k.extra[j]);
            w.putInt(key + f::bezKey::time, k.time);
            continue;
        }
        w.putFloats(key + f::tcbKey::tangents, k.extra);
        w.putFloat(key + f::tcbKey::tension, k.tension);
        w.putFloat(key + f::tcbKey::continuity, k.continuity);
        w.putFloat(key + f::tcbKey::bias, k.bias);
        w.putFloat(key + f::tcbKey::easeEnd, k.easeEnd);
        w.putFloat(key + f::tcbKey::easeStart, k.easeStart);
        w.putInt(key + f::tcbKey::time, k.time);
    }
    w.pointer(field, at);
}

void writeTracks(writert& w, std::uint32_t field, const std::vector<trackt>& tracks, std::span<const f::trackRole> roles,
                 const std::string& node)
{
    if (tracks.size() != roles.size())
        throw errort(node + " has " + std::to_string(tracks.size()) + " tracks; it needs " + std::to_string(roles.size()));
    const std::uint32_t list = pointedRecord(w, field, f::track::size * static_cast<std::uint32_t>(roles.size()));
    for (std::size_t t = 0; t < roles.size(); ++t) {
        const trackt& tr = tracks[t];
        const std::uint32_t at = list + f::track::size * static_cast<std::uint32_t>(t);
        w.put(at + f::track::unused0, tr.unused0);
        w.put(at + f::track::prepared, tr.prepared);
        w.putInt(at + f::track::kind, tr.kind);
        w.putInt(at + f::track::numKeys, tr.numKeys);
        const f::keyKind kind = f::keysFor(roles[t], tr.kind);
        if (kind != f::keyKind::none && tr.numKeys > 0 && tr.keys.size() != static_cast<std::size_t>(tr.numKeys))
            throw errort(node + " track " + std::to_string(t) + " counts " + std::to_string(tr.numKeys) + " keys but has " +
                         std::to_string(tr.keys.size()));
        if (tr.numKeys > 0) writeKeys(w, at + f::track::keys, tr.keys, kind);
    }
}

// Where the records of the scene's meshes and nodes lie, for the pointers to them.
struct placedt {
    std::vector<std::uint32_t> meshAt, nodeAt;
};

std::uint32_t nodeAt(const placedt& placed, std::int32_t index, const std::string& what)
{
    if (index < 0 || static_cast<std::size_t>(index) >= placed.nodeAt.size())
        throw errort(what + " names node " + std::to_string(index) + ", which does not exist");
    return placed.nodeAt[static_cast<std::size_t>(index)];
}

// The node's fields in its record reserved before, then its name, object, tracks and child array.
void writeNode(writert& w, const scenet& s, std::size_t i, const placedt& placed)
{
    const nodet& n = s.nodes[i];
    const std::uint32_t at = placed.nodeAt[i];
    w.put(at + f::node::enabled, n.enabled);
    w.put(at + f::node::flags, n.flags);
    w.putInt(at + f::node::type, n.type);
    w.put(at + f::node::rendererData, n.rendererData);
    w.putFloats(at + f::node::rotation, n.rotation);
    w.putFloats(at + f::node::scale, n.scale);
    w.putFloats(at + f::node::position, n.position);
    w.putFloats(at + f::node::pivot, n.pivot);
    w.putWords(at + f::node::unused80, n.unused80);
    w.putFloats(at + f::node::matrix, n.matrix);
    w.text(at + f::node::name, n.name);
    if (n.mesh >= 0) {
        if (static_cast<std::size_t>(n.mesh) >= placed.meshAt.size())
            throw errort(nodeName(i) + " names mesh " + std::to_string(n.mesh) + ", which does not exist");
        w.pointer(at + f::node::object, placed.meshAt[static_cast<std::size_t>(n.mesh)]);
    } else if (n.camera) {
        writeCamera(w, at + f::node::object, *n.camera);
    } else if (n.light) {
        writeLight(w, at + f::node::object, *n.light);
    }
    if (n.tracks) {
        const bool camera = std::find(s.cameras.begin(), s.cameras.end(), static_cast<std::int32_t>(i)) != s.cameras.end();
        writeTracks(w, at + f::node::tracks, *n.tracks, camera ? std::span<const f::trackRole>(f::cameraTracks) : f::nodeTracks,
                    nodeName(i));
    }
    w.putInt(at + f::node::numChildren, static_cast<std::int32_t>(n.children.size()));
    const std::uint32_t children = pointerArray(w, at + f::node::children, n.children.size());
    for (std::size_t c = 0; c < n.children.size(); ++c)
        w.pointer(children + 4 * static_cast<std::uint32_t>(c), nodeAt(placed, n.children[c], "a child array"));
}

// --- The scene ---

// One of the contents' tables: offsets of the records list names, which no relocation lists.
void writeContentsTable(writert& w, std::uint32_t contents, std::uint32_t field, std::uint32_t countField,
                        const std::vector<std::int32_t>& list, const std::vector<std::uint32_t>& recordAt, const char* what)
{
    w.putInt(contents + countField, static_cast<std::int32_t>(list.size()));
    const std::uint32_t at = pointerArray(w, contents + field, list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i] < 0 || static_cast<std::size_t>(list[i]) >= recordAt.size())
            throw errort(std::string("the ") + what + " table names " + std::to_string(list[i]) + ", which does not exist");
        w.put(at + 4 * static_cast<std::uint32_t>(i), recordAt[static_cast<std::size_t>(list[i])]);
    }
}

}  // namespace

std::vector<std::uint8_t> write(const scenet& s)
{
    writert w;
    w.reserve(f::scene::size);
    const std::uint32_t contents = pointedRecord(w, f::scene::contents, f::contents::size);
    w.put(f::scene::unused8, s.unused8);
    w.put(f::scene::camera, s.camera);
    w.putFloat(f::scene::speed, s.speed);
    w.putFloat(f::scene::startTime, s.startTime);
    w.putFloat(f::scene::frameOffset, s.frameOffset);
    w.putInt(f::scene::length, s.length);
    w.put(contents + f::contents::unused4, s.contentsUnused4);
    w.put(contents + f::contents::unused20, s.contentsUnused20);

    w.putInt(f::scene::numMaterials, static_cast<std::int32_t>(s.materials.size()));
    const std::uint32_t materials = pointerArray(w, f::scene::materials, s.materials.size());
    for (std::size_t i = 0; i < s.materials.size(); ++i)
        if (s.materials[i]) writeMaterial(w, materials + 4 * static_cast<std::uint32_t>(i), *s.materials[i]);

    placedt placed;
    for (const mesht& m : s.meshes) placed.meshAt.push_back(writeMesh(w, m));

    // Node records first, so that children can point at any of them.
    for (std::size_t i = 0; i < s.nodes.size(); ++i) placed.nodeAt.push_back(w.reserve(f::node::size));
    w.pointer(f::scene::rootNode, nodeAt(placed, s.root, "the root"));
    for (std::size_t i = 0; i < s.nodes.size(); ++i) writeNode(w, s, i, placed);

    writeContentsTable(w, contents, f::contents::objects, f::contents::numObjects, s.objects, placed.meshAt, "object");
    writeContentsTable(w, contents, f::contents::cameras, f::contents::numCameras, s.cameras, placed.nodeAt, "camera");
    writeContentsTable(w, contents, f::contents::lights, f::contents::numLights, s.lights, placed.nodeAt, "light");
    return reloc::finish(w.image, f::layout, s.reserved);
}

}  // namespace k3dtool

// k3d_model.cpp -- writing a K3D scene in the toolchain's layout, and reading any file the player accepts.
#include "k3d/k3d_model.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <map>

#include "core/bytes.h"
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
    // An absent string leaves the pointer field untouched. An empty one still gets its terminating
    // zero byte and a pointer to it, so the two cases stay distinct in the file.
    void text(std::uint32_t field, const std::optional<std::string>& s)
    {
        if (!s) return;
        std::vector<std::uint8_t> bytes(s->begin(), s->end());
        bytes.push_back(0);
        pointer(field, reloc::append(image, bytes));
    }
};

// Stores the keys as one packed array and points the field at it. The four value floats open a key
// of either layout; a bezier key adds six floats and the time, any other kind eight tangent
// floats, five curve parameters and the time. Without keys, or for a kind that has none, nothing
// is reserved and the field stays unset.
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
            // A bezier key has room for only the first six of the eight floats in extra;
            // readTracks fills the same six.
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

// Reserves count slots of 4 bytes, points the field at them and returns the offset of the first
// for the caller to fill. A count of 0 reserves nothing, leaves the field unset and returns 0,
// which callers never use as an offset because their fill loops then do not run.
std::uint32_t pointerArray(writert& w, std::uint32_t field, std::size_t count)
{
    if (!count) return 0;
    const std::uint32_t at = w.reserve(4 * count);
    w.pointer(field, at);
    return at;
}

// A node counts as a camera when the scene's camera list names it, whether or not it carries
// camera data. read() chooses the track roles by the same list, so both directions agree on how
// many tracks such a node has.
bool isCamera(const scenet& s, std::int32_t n) { return std::find(s.cameras.begin(), s.cameras.end(), n) != s.cameras.end(); }

}  // namespace

// Builds the image in order: scene and contents records, materials, meshes, nodes, and last the
// contents' tables. Offsets are collected in meshAt and nodeAt as the records are reserved, which
// turns the scene's indices into positions for everything written later. An index that names
// nothing, or a list whose length disagrees with its count, throws errort; the bytes are returned
// only at the end, so a failure yields no partial file.
std::vector<std::uint8_t> write(const scenet& s)
{
    const auto nodeCount = static_cast<std::int32_t>(s.nodes.size());
    const auto meshCount = static_cast<std::int32_t>(s.meshes.size());
    // Run before a node index subscripts nodeAt, which does no range check itself. With 3 nodes, 0
    // to 2 pass while -1 and 3 throw; a scene without nodes already fails on its root.
    auto nodeIndex = [&](std::int32_t i, const char* what) {
        if (i < 0 || i >= nodeCount) throw errort(std::string(what) + " names node " + std::to_string(i) + ", which does not exist");
    };
    nodeIndex(s.root, "the root");
    writert w;
    // This has to be the first reservation: the scene's fields are addressed below by their bare
    // offsets, which is right only while the record starts at 0.
    w.reserve(f::scene::size);
    const std::uint32_t contents = w.reserve(f::contents::size);
    w.pointer(f::scene::contents, contents);
    w.put(f::scene::unused8, s.unused8);
    // Stored as a bare word without a relocation, like the texture's image and clip and the node's
    // rendererData; read() fetches these through plain() and not target().
    w.put(f::scene::camera, s.camera);
    w.putFloat(f::scene::speed, s.speed);
    w.putFloat(f::scene::startTime, s.startTime);
    w.putFloat(f::scene::frameOffset, s.frameOffset);
    w.putInt(f::scene::length, s.length);
    w.put(contents + f::contents::unused4, s.contentsUnused4);
    w.put(contents + f::contents::unused20, s.contentsUnused20);

    // Materials.
    w.putInt(f::scene::numMaterials, static_cast<std::int32_t>(s.materials.size()));
    const std::uint32_t materials = pointerArray(w, f::scene::materials, s.materials.size());
    for (std::size_t i = 0; i < s.materials.size(); ++i) {
        // An empty material keeps its slot and its place in numMaterials, so later ones do not
        // shift: in the list A, none, B, material B stays at index 2. Textures within a material
        // are treated the same way.
        if (!s.materials[i]) continue;
        const materialt& m = *s.materials[i];
        const std::uint32_t at = w.reserve(f::material::size);
        w.pointer(materials + 4 * static_cast<std::uint32_t>(i), at);
        w.putWords(at + f::material::unused0, m.unused0);
        w.putFloats(at + f::material::ambient, m.ambient);
        w.putFloats(at + f::material::diffuse, m.diffuse);
        w.putFloats(at + f::material::color3, m.color3);
        w.put(at + f::material::unused60, m.unused60);
        w.putInt(at + f::material::numTextures, static_cast<std::int32_t>(m.textures.size()));
        const std::uint32_t textures = pointerArray(w, at + f::material::textures, m.textures.size());
        for (std::size_t t = 0; t < m.textures.size(); ++t) {
            if (!m.textures[t]) continue;
            const texturet& tex = *m.textures[t];
            const std::uint32_t tt = w.reserve(f::texture::size);
            w.pointer(textures + 4 * static_cast<std::uint32_t>(t), tt);
            w.put(tt + f::texture::handle, tex.handle);
            w.put(tt + f::texture::flags, tex.flags);
            w.put(tt + f::texture::image, tex.image);
            w.put(tt + f::texture::clip, tex.clip);
            w.text(tt + f::texture::path, tex.path);
        }
    }

    // Meshes.
    std::vector<std::uint32_t> meshAt;
    // Each record is followed by its own arrays. Offsets enter meshAt in mesh order, so meshAt[i]
    // belongs to mesh i when nodes and the object table refer to it.
    for (const mesht& m : s.meshes) {
        const std::uint32_t at = w.reserve(f::object::size);
        meshAt.push_back(at);
        const auto faces = m.faces.size();
        // The record has a single face count, and readMesh uses it for the faces and their normals
        // alike, so lists of different length cannot be expressed. A mesh with faces needs its
        // normals filled in beforehand, which faceNormals does.
        if (m.fnormals.size() != faces) throw errort("a mesh has " + std::to_string(m.fnormals.size()) + " face normals for " + std::to_string(faces) + " faces");
        w.putInt(at + f::object::numFaces, static_cast<std::int32_t>(faces));
        w.putInt(at + f::object::numVerts, static_cast<std::int32_t>(m.verts.size()));
        w.putInt(at + f::object::material, m.material);
        w.putWords(at + f::object::unused20, m.unused20);
        w.putWords(at + f::object::unused36, m.unused36);
        w.put(at + f::object::unused52, m.unused52);
        // Each triple takes 12 bytes, so corner 1 of face 2 lands 12 * 2 + 4 * 1 = 28 bytes into
        // the array. An empty list reserves nothing and leaves its field unset, which readMesh
        // turns back into an empty list.
        auto triples = [&](std::uint32_t field, const std::vector<std::array<std::int32_t, 3>>& list) {
            if (list.empty()) return;
            const std::uint32_t a = w.reserve(12 * list.size());
            for (std::size_t i = 0; i < list.size(); ++i)
                for (int k = 0; k < 3; ++k) w.putInt(a + 12 * static_cast<std::uint32_t>(i) + 4 * k, list[i][k]);
            w.pointer(field, a);
        };
        auto points = [&](std::uint32_t field, const std::vector<vec3>& list) {
            if (list.empty()) return;
            const std::uint32_t a = w.reserve(12 * list.size());
            for (std::size_t i = 0; i < list.size(); ++i) w.putFloats(a + 12 * static_cast<std::uint32_t>(i), list[i]);
            w.pointer(field, a);
        };
        triples(at + f::object::faces, m.faces);
        points(at + f::object::verts, m.verts);
        points(at + f::object::fnormals, m.fnormals);
        if (m.vnormals) {
            if (m.vnormals->size() != m.verts.size()) throw errort("a mesh has a vertex normal count other than its vertex count");
            points(at + f::object::vnormals, *m.vnormals);
        }
        if (m.tfaces) {
            if (m.tfaces->size() != faces) throw errort("a mesh has a texture face count other than its face count");
            triples(at + f::object::tfaces, *m.tfaces);
        }
        // No count goes with the texture coordinates; readMesh works it out from the highest index
        // in the faces. Entries beyond that index would be written but not read back, which is
        // what trimTexCoords prevents.
        if (m.tverts) {
            const std::uint32_t a = w.reserve(8 * m.tverts->size());
            for (std::size_t i = 0; i < m.tverts->size(); ++i) w.putFloats(a + 8 * static_cast<std::uint32_t>(i), (*m.tverts)[i]);
            w.pointer(at + f::object::tverts, a);
        }
    }

    // Nodes: records first, so that children can point at any of them.
    std::vector<std::uint32_t> nodeAt;
    // Record i belongs to node i. Names, cameras, lights, tracks and child arrays all come after
    // the last record.
    for (std::size_t i = 0; i < s.nodes.size(); ++i) nodeAt.push_back(w.reserve(f::node::size));
    w.pointer(f::scene::rootNode, nodeAt[static_cast<std::size_t>(s.root)]);
    for (std::size_t i = 0; i < s.nodes.size(); ++i) {
        const nodet& n = s.nodes[i];
        const std::uint32_t at = nodeAt[i];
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
        // Mesh, camera and light share the one object field and are tried in that order, so a node
        // with a mesh has any camera or light data left out. A negative index means no mesh. The
        // type is written as given and not compared with this choice, although read() takes a mesh
        // only from a node of type 1.
        if (n.mesh >= 0) {
            if (n.mesh >= meshCount) throw errort("node " + std::to_string(i) + " names mesh " + std::to_string(n.mesh) + ", which does not exist");
            w.pointer(at + f::node::object, meshAt[static_cast<std::size_t>(n.mesh)]);
        } else if (n.camera) {
            const std::uint32_t c = w.reserve(f::camera::size);
            w.put(c + f::camera::unused0, n.camera->unused0);
            w.putFloats(c + f::camera::position, n.camera->position);
            w.putFloats(c + f::camera::target, n.camera->target);
            w.putFloat(c + f::camera::roll, n.camera->roll);
            w.putFloat(c + f::camera::fov, n.camera->fov);
            w.pointer(at + f::node::object, c);
        } else if (n.light) {
            const std::uint32_t l = w.reserve(f::light::size);
            w.putWords(l + f::light::unused0, n.light->unused0);
            w.putFloats(l + f::light::position, n.light->position);
            w.pointer(at + f::node::object, l);
        }
        if (n.tracks) {
            // The file has no track count: readTracks reads as many tracks as the role table has
            // entries. The list must therefore match the table exactly, and the table follows from
            // the camera list alone, so a light node is measured against nodeTracks.
            const std::span<const f::trackRole> roles = isCamera(s, static_cast<std::int32_t>(i))
                                                            ? std::span<const f::trackRole>(f::cameraTracks)
                                                            : std::span<const f::trackRole>(f::nodeTracks);
            if (n.tracks->size() != roles.size())
                throw errort("node " + std::to_string(i) + " has " + std::to_string(n.tracks->size()) + " tracks; it needs " + std::to_string(roles.size()));
            const std::uint32_t list = w.reserve(f::track::size * roles.size());
            w.pointer(at + f::node::tracks, list);
            for (std::size_t t = 0; t < roles.size(); ++t) {
                const trackt& tr = (*n.tracks)[t];
                const std::uint32_t ta = list + f::track::size * static_cast<std::uint32_t>(t);
                w.put(ta + f::track::unused0, tr.unused0);
                w.put(ta + f::track::prepared, tr.prepared);
                w.putInt(ta + f::track::kind, tr.kind);
                w.putInt(ta + f::track::numKeys, tr.numKeys);
                const f::keyKind kind = f::keysFor(roles[t], tr.kind);
                // readTracks steps through numKeys keys, so the stored count has to match the
                // list: a count of 2 with 3 keys throws. Where no keys are stored, for a kind
                // without keys or a count of 0 or less, the lists are not compared and the count
                // is still written unchanged.
                if (kind != f::keyKind::none && tr.numKeys > 0 && tr.keys.size() != static_cast<std::size_t>(tr.numKeys))
                    throw errort("node " + std::to_string(i) + " track " + std::to_string(t) + " counts " + std::to_string(tr.numKeys) + " keys but has " + std::to_string(tr.keys.size()));
                if (tr.numKeys > 0) writeKeys(w, ta + f::track::keys, tr.keys, kind);
            }
        }
        w.putInt(at + f::node::numChildren, static_cast<std::int32_t>(n.children.size()));
        const std::uint32_t children = pointerArray(w, at + f::node::children, n.children.size());
        for (std::size_t c = 0; c < n.children.size(); ++c) {
            nodeIndex(n.children[c], "a child array");
            // Children may come before or after their parent in the scene, since all node offsets
            // are already known here.
            w.pointer(children + 4 * static_cast<std::uint32_t>(c), nodeAt[static_cast<std::size_t>(n.children[c])]);
        }
    }

    // The contents' tables: offsets that no relocation names.
    auto table = [&](std::uint32_t field, std::uint32_t countField, const std::vector<std::int32_t>& list,
                     const std::vector<std::uint32_t>& at, const char* what) {
        w.putInt(contents + countField, static_cast<std::int32_t>(list.size()));
        const std::uint32_t a = pointerArray(w, contents + field, list.size());
        for (std::size_t i = 0; i < list.size(); ++i) {
            // The valid range depends on the list passed in: object entries index the meshes,
            // camera and light entries index the nodes.
            if (list[i] < 0 || static_cast<std::size_t>(list[i]) >= at.size())
                throw errort(std::string("the ") + what + " table names " + std::to_string(list[i]) + ", which does not exist");
            // The entry is put as a raw data offset; only the table itself is reached through a
            // pointer. read() accordingly takes the entries with word() and uses them as keys to
            // recognise records.
            w.put(a + 4 * static_cast<std::uint32_t>(i), at[static_cast<std::size_t>(list[i])]);
        }
    };
    table(f::contents::objects, f::contents::numObjects, s.objects, meshAt, "object");
    table(f::contents::cameras, f::contents::numCameras, s.cameras, nodeAt, "camera");
    table(f::contents::lights, f::contents::numLights, s.lights, nodeAt, "light");

    // The reserved value is the one read() took from the image, so reading and rewriting a file
    // carries it over.
    return reloc::finish(w.image, f::layout, s.reserved);
}

// --- Reading ---

namespace {

// Reads fields of the opened image by data offset. target() follows a pointer field and gives the
// offset it leads to, negative when the field is unset; its result must be tested before it is
// cast to unsigned, or an unset pointer would pass for a large offset.
struct readert {
    reloc::viewt image;
    // Several places in a file may name the same record. Looking its offset up here gives each of
    // them the same index, so shared records stay shared in the scene.
    std::map<std::uint32_t, std::int32_t> nodes, meshes;   // data offset -> index

    std::uint32_t word(std::uint32_t at) const { return reloc::word(image, at); }
    std::int32_t sword(std::uint32_t at) const { return reloc::sword(image, at); }
    float real(std::uint32_t at) const { return reloc::real(image, at); }
    std::int64_t target(std::uint32_t field) const { return reloc::target(image, field); }
    std::uint32_t plain(std::uint32_t field) const { return reloc::plain(image, field); }
    template <std::size_t N>
    std::array<float, N> floats(std::uint32_t at) const { return reloc::reals<N>(image, at); }
    template <std::size_t N>
    std::array<std::uint32_t, N> words(std::uint32_t at) const { return reloc::words<N>(image, at); }
    std::optional<std::string> text(std::uint32_t field) const
    {
        const char* t = reloc::text(image, field);
        return t ? std::optional<std::string>(t) : std::nullopt;
    }
};

// Copies one object record and its arrays. The face count governs faces, face normals and texture
// faces; the vertex count governs vertices and vertex normals. When a list's pointer is unset, the
// list comes back empty, or absent if it is optional, whatever the count says.
mesht readMesh(const readert& r, std::uint32_t at)
{
    mesht m;
    // A negative count is taken as 0 and gives empty lists.
    const std::int32_t faces = std::max(r.sword(at + f::object::numFaces), 0);
    const std::int32_t verts = std::max(r.sword(at + f::object::numVerts), 0);
    auto triples = [&](std::int64_t a, std::int32_t n) {
        std::vector<std::array<std::int32_t, 3>> out;
        for (std::int32_t i = 0; a >= 0 && i < n; ++i) {
            const auto p = static_cast<std::uint32_t>(a) + 12 * static_cast<std::uint32_t>(i);
            out.push_back({r.sword(p), r.sword(p + 4), r.sword(p + 8)});
        }
        return out;
    };
    auto points = [&](std::int64_t a, std::int32_t n) {
        std::vector<vec3> out;
        for (std::int32_t i = 0; a >= 0 && i < n; ++i) out.push_back(r.floats<3>(static_cast<std::uint32_t>(a) + 12 * static_cast<std::uint32_t>(i)));
        return out;
    };
    m.faces = triples(r.target(at + f::object::faces), faces);
    m.verts = points(r.target(at + f::object::verts), verts);
    m.fnormals = points(r.target(at + f::object::fnormals), faces);
    if (const std::int64_t a = r.target(at + f::object::vnormals); a >= 0) m.vnormals = points(a, verts);
    if (const std::int64_t a = r.target(at + f::object::tfaces); a >= 0) m.tfaces = triples(a, faces);
    if (const std::int64_t a = r.target(at + f::object::tverts); a >= 0) {
        // The count is one more than the highest index, as the record stores none: faces 0, 1, 2
        // and 2, 3, 0 give 4 coordinate pairs. The indices come from the texture faces if the mesh
        // has them, otherwise the vertex faces serve for both. Without faces the list is present
        // but empty.
        std::int32_t count = 0;
        for (const auto& face : m.tfaces ? *m.tfaces : m.faces)
            for (std::int32_t i : face) count = std::max(count, i + 1);
        m.tverts.emplace();
        for (std::int32_t i = 0; i < count; ++i) m.tverts->push_back(r.floats<2>(static_cast<std::uint32_t>(a) + 8 * static_cast<std::uint32_t>(i)));
    }
    m.material = r.sword(at + f::object::material);
    m.unused20 = r.words<3>(at + f::object::unused20);
    m.unused36 = r.words<3>(at + f::object::unused36);
    m.unused52 = r.word(at + f::object::unused52);
    return m;
}

// Reads one track for each role, in the order of the role table. Nothing in the list tells its
// length, so the caller has to pass the table that fits the node. numKeys is kept as stored even
// when no keys are read, because the kind has none or the key pointer is unset.
std::vector<trackt> readTracks(const readert& r, std::uint32_t list, std::span<const f::trackRole> roles)
{
    std::vector<trackt> out;
    for (std::size_t i = 0; i < roles.size(); ++i) {
        const std::uint32_t at = list + f::track::size * static_cast<std::uint32_t>(i);
        trackt t;
        t.unused0 = r.word(at + f::track::unused0);
        t.prepared = r.word(at + f::track::prepared);
        t.kind = r.sword(at + f::track::kind);
        t.numKeys = r.sword(at + f::track::numKeys);
        // The key layout depends on the role and the stored kind together. write() makes the same
        // call, and that keeps key size and field offsets equal in both directions.
        const f::keyKind kind = f::keysFor(roles[i], t.kind);
        const std::int64_t keys = r.target(at + f::track::keys);
        for (std::int32_t k = 0; kind != f::keyKind::none && keys >= 0 && k < t.numKeys; ++k) {
            const std::uint32_t a = static_cast<std::uint32_t>(keys) + f::keySize(kind) * static_cast<std::uint32_t>(k);
            keyt key;
            // Both key layouts begin with the value, so it can be read before they part.
            key.value = r.floats<4>(a);
            if (kind == f::keyKind::bezier) {
                for (int j = 0; j < 6; ++j) key.extra[j] = r.real(a + f::bezKey::unused16 + 4 * j);
                key.time = r.sword(a + f::bezKey::time);
            } else {
                key.extra = r.floats<8>(a + f::tcbKey::tangents);
                key.tension = r.real(a + f::tcbKey::tension);
                key.continuity = r.real(a + f::tcbKey::continuity);
                key.bias = r.real(a + f::tcbKey::bias);
                key.easeEnd = r.real(a + f::tcbKey::easeEnd);
                key.easeStart = r.real(a + f::tcbKey::easeStart);
                key.time = r.sword(a + f::tcbKey::time);
            }
            t.keys.push_back(key);
        }
        out.push_back(std::move(t));
    }
    return out;
}

}  // namespace

// Opens and checks the file, then rebuilds the scene, replacing data offsets by indices. Meshes
// are read before nodes because a node finds its mesh through r.meshes, and all nodes are numbered
// before any is read because a child is looked up in r.nodes. A file that fails the check throws
// errort with the message reloc supplies.
scenet read(const std::vector<std::uint8_t>& file)
{
    char problem[200];
    readert r{.image = {}, .nodes = {}, .meshes = {}};
    // The code below relies on this check having passed: it follows the pointers to the contents
    // record and the root node without testing for an unset one.
    if (!reloc::openChecked(file, f::layout, f::check, &r.image, problem, sizeof problem)) throw errort(problem);

    scenet s;
    s.unused8 = r.word(f::scene::unused8);
    s.camera = r.plain(f::scene::camera);
    s.speed = r.real(f::scene::speed);
    s.startTime = r.real(f::scene::startTime);
    s.frameOffset = r.real(f::scene::frameOffset);
    s.length = r.sword(f::scene::length);
    s.reserved = r.image.reserved;

    const std::int64_t materials = r.target(f::scene::materials);
    // With a count of 0 the body never runs, so a materials pointer that is unset is not used.
    for (std::int32_t i = 0; i < r.sword(f::scene::numMaterials); ++i) {
        const std::int64_t at = r.target(static_cast<std::uint32_t>(materials) + 4 * static_cast<std::uint32_t>(i));
        // An unset slot becomes an empty entry, keeping the numbering of the materials after it;
        // write() leaves such a slot unset again.
        if (at < 0) {
            s.materials.emplace_back();
            continue;
        }
        const auto a = static_cast<std::uint32_t>(at);
        materialt m;
        m.unused0 = r.words<3>(a + f::material::unused0);
        m.ambient = r.floats<4>(a + f::material::ambient);
        m.diffuse = r.floats<4>(a + f::material::diffuse);
        m.color3 = r.floats<4>(a + f::material::color3);
        m.unused60 = r.word(a + f::material::unused60);
        const std::int64_t textures = r.target(a + f::material::textures);
        for (std::int32_t t = 0; t < r.sword(a + f::material::numTextures); ++t) {
            const std::int64_t tt = r.target(static_cast<std::uint32_t>(textures) + 4 * static_cast<std::uint32_t>(t));
            if (tt < 0) {
                m.textures.emplace_back();
                continue;
            }
            const auto ta = static_cast<std::uint32_t>(tt);
            m.textures.push_back(texturet{.path = r.text(ta + f::texture::path), .handle = r.word(ta + f::texture::handle),
                                          .flags = r.word(ta + f::texture::flags), .image = r.plain(ta + f::texture::image),
                                          .clip = r.plain(ta + f::texture::clip)});
        }
        s.materials.push_back(std::move(m));
    }

    const auto contents = static_cast<std::uint32_t>(r.target(f::scene::contents));
    s.contentsUnused4 = r.word(contents + f::contents::unused4);
    s.contentsUnused20 = r.word(contents + f::contents::unused20);
    auto offsets = [&](std::uint32_t field, std::uint32_t countField) {
        std::vector<std::uint32_t> out;
        const std::int64_t list = r.target(contents + field);
        // An unset table gives an empty list even if its count is above 0.
        for (std::int32_t i = 0; list >= 0 && i < r.sword(contents + countField); ++i)
            out.push_back(r.word(static_cast<std::uint32_t>(list) + 4 * static_cast<std::uint32_t>(i)));
        return out;
    };
    const auto objects = offsets(f::contents::objects, f::contents::numObjects);
    const auto cameras = offsets(f::contents::cameras, f::contents::numCameras);
    const auto lights = offsets(f::contents::lights, f::contents::numLights);
    for (std::uint32_t o : objects) {
        // emplace keeps the first index given to an offset, so a record listed twice is read once
        // and both entries share it. Offsets 100, 300, 100 give two meshes and the object list 0,
        // 1, 0.
        const auto [it, added] = r.meshes.emplace(o, static_cast<std::int32_t>(s.meshes.size()));
        if (added) s.meshes.push_back(readMesh(r, o));
        s.objects.push_back(it->second);
    }

    // Nodes in the order the hierarchy reaches them, then the camera and light nodes outside it.
    std::vector<std::uint32_t> order;
    // Numbers every node that can be reached from start, depth first, with a stack of its own so
    // that a deep hierarchy does not deepen the call stack. r.nodes also marks what was visited: a
    // node with two parents gets one index, and a loop in the hierarchy comes to an end.
    auto reach = [&](std::uint32_t start) {
        if (r.nodes.count(start)) return;
        std::vector<std::uint32_t> stack{start};
        while (!stack.empty()) {
            const std::uint32_t at = stack.back();
            stack.pop_back();
            // An offset may be pushed by a second parent before it is first popped, so the test
            // has to be repeated here.
            if (r.nodes.count(at)) continue;
            r.nodes[at] = static_cast<std::int32_t>(order.size());
            order.push_back(at);
            const std::int64_t children = r.target(at + f::node::children);
            // Pushing from last to first makes the first child come off the stack first. A root R
            // with children A and B, where A has a child C, gives the order R, A, C, B.
            for (std::int32_t c = r.sword(at + f::node::numChildren) - 1; children >= 0 && c >= 0; --c)
                stack.push_back(r.word(static_cast<std::uint32_t>(children) + 4 * static_cast<std::uint32_t>(c)));
        }
    };
    // The root has to be reached first, since s.root is later set to 0 on that ground. Cameras and
    // lights already met in the hierarchy keep the numbers they have.
    reach(static_cast<std::uint32_t>(r.target(f::scene::rootNode)));
    for (std::uint32_t c : cameras) reach(c);
    for (std::uint32_t l : lights) reach(l);
    auto has = [](const std::vector<std::uint32_t>& v, std::uint32_t x) { return std::find(v.begin(), v.end(), x) != v.end(); };
    // Each pass appends exactly one node, so a node's place in s.nodes equals the number that
    // reach gave it.
    for (const std::uint32_t at : order) {
        nodet n;
        n.enabled = r.word(at + f::node::enabled);
        n.flags = r.word(at + f::node::flags);
        n.name = r.text(at + f::node::name);
        n.type = r.sword(at + f::node::type);
        n.rendererData = r.plain(at + f::node::rendererData);
        n.rotation = r.floats<4>(at + f::node::rotation);
        n.scale = r.floats<3>(at + f::node::scale);
        n.position = r.floats<3>(at + f::node::position);
        n.pivot = r.floats<3>(at + f::node::pivot);
        n.unused80 = r.words<3>(at + f::node::unused80);
        n.matrix = r.floats<16>(at + f::node::matrix);
        const std::int64_t object = r.target(at + f::node::object);
        const std::int64_t tracks = r.target(at + f::node::tracks);
        // Of nodes that are neither cameras nor lights, types 0 and 1 have their tracks read and
        // type 1 also its mesh. For other types the object and track pointers are ignored.
        const bool drawn = n.type == 0 || n.type == 1;
        // The tables decide before the type does, and the camera table comes first: a node listed
        // in both is read as a camera.
        if (has(cameras, at)) {
            // A listed camera may lack its data record; n.camera then stays empty while the tracks
            // are still read.
            if (object >= 0) {
                const auto o = static_cast<std::uint32_t>(object);
                n.camera = camerat{.unused0 = r.word(o + f::camera::unused0), .position = r.floats<3>(o + f::camera::position),
                                   .target = r.floats<3>(o + f::camera::target), .roll = r.real(o + f::camera::roll),
                                   .fov = r.real(o + f::camera::fov)};
            }
            if (tracks >= 0) n.tracks = readTracks(r, static_cast<std::uint32_t>(tracks), f::cameraTracks);
        } else if (has(lights, at)) {
            const auto o = static_cast<std::uint32_t>(object);
            // Only the light's own record is taken; its tracks are not read, so n.tracks stays
            // empty.
            n.light = lightt{.unused0 = r.words<2>(o + f::light::unused0), .position = r.floats<3>(o + f::light::position)};
        } else if (drawn) {
            // The mesh must also be in the object table, the only source of r.meshes; at() throws
            // std::out_of_range for an offset that is not.
            if (n.type == 1) n.mesh = r.meshes.at(static_cast<std::uint32_t>(object));
            if (tracks >= 0) n.tracks = readTracks(r, static_cast<std::uint32_t>(tracks), f::nodeTracks);
        }
        const std::int64_t children = r.target(at + f::node::children);
        // Every child was numbered when reach visited its parent, so the lookup succeeds. The
        // order of the children is kept.
        for (std::int32_t c = 0; children >= 0 && c < r.sword(at + f::node::numChildren); ++c)
            n.children.push_back(r.nodes.at(r.word(static_cast<std::uint32_t>(children) + 4 * static_cast<std::uint32_t>(c))));
        s.nodes.push_back(std::move(n));
    }
    s.root = 0;
    for (std::uint32_t c : cameras) s.cameras.push_back(r.nodes.at(c));
    for (std::uint32_t l : lights) s.lights.push_back(r.nodes.at(l));
    return s;
}

// Cuts the coordinates to the length readMesh would derive from the same faces, so that a mesh
// written and read again has the same list. A mesh without coordinates is left alone.
void trimTexCoords(mesht& mesh)
{
    if (!mesh.tverts) return;
    std::size_t count = 0;
    for (const auto& face : mesh.tfaces ? *mesh.tfaces : mesh.faces)
        for (std::int32_t i : face) count = std::max(count, static_cast<std::size_t>(i) + 1);
    // Taking the smaller size means entries are only removed: a highest index of 7 with 4 entries
    // leaves 4. If there are no faces, the list becomes empty.
    mesh.tverts->resize(std::min(count, mesh.tverts->size()));
}

// Gives one normal per face, in face order, as write() demands of fnormals. Corners are fetched
// with at(), so an index outside the vertices throws std::out_of_range; a negative one becomes a
// huge unsigned value and throws too.
std::vector<vec3> faceNormals(const mesht& mesh)
{
    std::vector<vec3> out;
    for (const auto& face : mesh.faces) {
        const vec3 a = mesh.verts.at(static_cast<std::size_t>(face[0]));
        const vec3 b = mesh.verts.at(static_cast<std::size_t>(face[1]));
        const vec3 c = mesh.verts.at(static_cast<std::size_t>(face[2]));
        const vec3 u{b[0] - a[0], b[1] - a[1], b[2] - a[2]}, v{c[0] - a[0], c[1] - a[1], c[2] - a[2]};
        // Cross product of the two edges that leave the first corner. For (0,0,0), (2,0,0),
        // (0,2,0) it is (0,0,4), scaled below to (0,0,1); swapping two corners turns it round.
        vec3 n{u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
        const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        // Corners on one line give length 0; skipping the division keeps the zero vector instead
        // of producing NaN, and the face still gets its entry.
        if (length > 0) n = {n[0] / length, n[1] / length, n[2] / length};
        out.push_back(n);
    }
    return out;
}

}  // namespace k3dtool

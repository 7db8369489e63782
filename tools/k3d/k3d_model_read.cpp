// k3d_model_read.cpp -- reading any K3D file the player accepts into the toolchain's model: one function per record
// kind. Records are read through reloc's readers, found by argument-dependent lookup on the image.
#include "k3d/k3d_model.h"

#include <algorithm>
#include <map>
#include <span>

#include "core/reloc.h"
#include "scene/k3d_format.h"

namespace k3dtool {

namespace f = k3dfile;

namespace {

using reloc::viewt;

std::optional<std::string> optionalText(const viewt& r, std::uint32_t field)
{
    const char* text = reloc::text(r, field);
    return text ? std::optional<std::string>(text) : std::nullopt;
}

// --- Materials ---

textureRecordt readTexture(const viewt& r, std::uint32_t at)
{
    return {.path = optionalText(r, at + f::texture::path), .handle = word(r, at + f::texture::handle),
            .flags = word(r, at + f::texture::flags), .image = plain(r, at + f::texture::image),
            .clip = plain(r, at + f::texture::clip)};
}

materialt readMaterial(const viewt& r, std::uint32_t at)
{
    materialt m;
    m.unused0 = reloc::words<3>(r, at + f::material::unused0);
    m.ambient = reloc::reals<4>(r, at + f::material::ambient);
    m.diffuse = reloc::reals<4>(r, at + f::material::diffuse);
    m.color3 = reloc::reals<4>(r, at + f::material::color3);
    m.unused60 = word(r, at + f::material::unused60);
    const std::int64_t textures = target(r, at + f::material::textures);
    for (std::int32_t t = 0; t < sword(r, at + f::material::numTextures); ++t) {
        const std::int64_t texture = target(r, static_cast<std::uint32_t>(textures) + 4 * static_cast<std::uint32_t>(t));
        if (texture < 0) m.textures.emplace_back();
        else m.textures.push_back(readTexture(r, static_cast<std::uint32_t>(texture)));
    }
    return m;
}

// --- Meshes ---

template <class T, std::size_t N>
std::vector<std::array<T, N>> readTuples(const viewt& r, std::int64_t at, std::int32_t count)
{
    std::vector<std::array<T, N>> out;
    for (std::int32_t i = 0; at >= 0 && i < count; ++i) {
        const auto tuple = static_cast<std::uint32_t>(at) + static_cast<std::uint32_t>(4 * N) * static_cast<std::uint32_t>(i);
        if constexpr (std::is_same_v<T, float>) {
            out.push_back(reloc::reals<N>(r, tuple));
        } else {
            std::array<T, N> words;
            for (std::size_t k = 0; k < N; ++k) words[k] = sword(r, tuple + 4 * static_cast<std::uint32_t>(k));
            out.push_back(words);
        }
    }
    return out;
}

mesht readMesh(const viewt& r, std::uint32_t at)
{
    mesht m;
    const std::int32_t faces = std::max(sword(r, at + f::object::numFaces), 0);
    const std::int32_t verts = std::max(sword(r, at + f::object::numVerts), 0);
    m.faces = readTuples<std::int32_t, 3>(r, target(r, at + f::object::faces), faces);
    m.verts = readTuples<float, 3>(r, target(r, at + f::object::verts), verts);
    m.fnormals = readTuples<float, 3>(r, target(r, at + f::object::fnormals), faces);
    if (const std::int64_t a = target(r, at + f::object::vnormals); a >= 0) m.vnormals = readTuples<float, 3>(r, a, verts);
    if (const std::int64_t a = target(r, at + f::object::tfaces); a >= 0) m.tfaces = readTuples<std::int32_t, 3>(r, a, faces);
    if (const std::int64_t a = target(r, at + f::object::tverts); a >= 0) {
        // As many coordinate pairs as the faces index: the file stores no count.
        std::int32_t count = 0;
        for (const auto& face : m.tfaces ? *m.tfaces : m.faces)
            for (std::int32_t i : face) count = std::max(count, i + 1);
        m.tverts = readTuples<float, 2>(r, a, count);
    }
    m.material = sword(r, at + f::object::material);
    m.unused20 = reloc::words<3>(r, at + f::object::unused20);
    m.unused36 = reloc::words<3>(r, at + f::object::unused36);
    m.unused52 = word(r, at + f::object::unused52);
    return m;
}

// --- Nodes ---

keyt readKey(const viewt& r, std::uint32_t at, f::keyKind kind)
{
    keyt key;
    key.value = reloc::reals<4>(r, at);
    if (kind == f::keyKind::bezier) {
        for (int j = 0; j < 6; ++j) key.extra[j] = real(r, at + f::bezKey::unused16 + 4 * j);
        key.time = sword(r, at + f::bezKey::time);
        return key;
    }
    key.extra = reloc::reals<8>(r, at + f::tcbKey::tangents);
    key.tension = real(r, at + f::tcbKey::tension);
    key.continuity = real(r, at + f::tcbKey::continuity);
    key.bias = real(r, at + f::tcbKey::bias);
    key.easeEnd = real(r, at + f::tcbKey::easeEnd);
    key.easeStart = real(r, at + f::tcbKey::easeStart);
    key.time = sword(r, at + f::tcbKey::time);
    return key;
}

// A node's tracks by their roles; only the keys that the track's role and kind read.
std::vector<trackt> readTracks(const viewt& r, std::uint32_t list, std::span<const f::trackRole> roles)
{
    std::vector<trackt> out;
    for (std::size_t i = 0; i < roles.size(); ++i) {
        const std::uint32_t at = list + f::track::size * static_cast<std::uint32_t>(i);
        trackt t;
        t.unused0 = word(r, at + f::track::unused0);
        t.prepared = word(r, at + f::track::prepared);
        t.kind = sword(r, at + f::track::kind);
        t.numKeys = sword(r, at + f::track::numKeys);
        const f::keyKind kind = f::keysFor(roles[i], t.kind);
        const std::int64_t keys = target(r, at + f::track::keys);
        for (std::int32_t k = 0; kind != f::keyKind::none && keys >= 0 && k < t.numKeys; ++k)
            t.keys.push_back(readKey(r, static_cast<std::uint32_t>(keys) + f::keySize(kind) * static_cast<std::uint32_t>(k), kind));
        out.push_back(std::move(t));
    }
    return out;
}

camerat readCamera(const viewt& r, std::uint32_t at)
{
    return {.unused0 = word(r, at + f::camera::unused0), .position = reloc::reals<3>(r, at + f::camera::position),
            .target = reloc::reals<3>(r, at + f::camera::target), .roll = real(r, at + f::camera::roll),
            .fov = real(r, at + f::camera::fov)};
}

lightt readLight(const viewt& r, std::uint32_t at)
{
    return {.unused0 = reloc::words<2>(r, at + f::light::unused0), .position = reloc::reals<3>(r, at + f::light::position)};
}

// What the contents' tables say about the records: the meshes' and nodes' indices by data offset, and the roles.
struct indext {
    std::map<std::uint32_t, std::int32_t> meshes, nodes;
    std::vector<std::uint32_t> cameras, lights;   // data offsets of the camera and light nodes
};

bool listed(const std::vector<std::uint32_t>& table, std::uint32_t at)
{
    return std::find(table.begin(), table.end(), at) != table.end();
}

nodet readNode(const viewt& r, std::uint32_t at, const indext& index)
{
    nodet n;
    n.enabled = word(r, at + f::node::enabled);
    n.flags = word(r, at + f::node::flags);
    n.name = optionalText(r, at + f::node::name);
    n.type = sword(r, at + f::node::type);
    n.rendererData = plain(r, at + f::node::rendererData);
    n.rotation = reloc::reals<4>(r, at + f::node::rotation);
    n.scale = reloc::reals<3>(r, at + f::node::scale);
    n.position = reloc::reals<3>(r, at + f::node::position);
    n.pivot = reloc::reals<3>(r, at + f::node::pivot);
    n.unused80 = reloc::words<3>(r, at + f::node::unused80);
    n.matrix = reloc::reals<16>(r, at + f::node::matrix);
    const std::int64_t object = target(r, at + f::node::object);
    const std::int64_t tracks = target(r, at + f::node::tracks);
    const bool drawn = n.type == static_cast<std::int32_t>(f::nodeType::group) || n.type == static_cast<std::int32_t>(f::nodeType::mesh);
    if (listed(index.cameras, at)) {
        if (object >= 0) n.camera = readCamera(r, static_cast<std::uint32_t>(object));
        if (tracks >= 0) n.tracks = readTracks(r, static_cast<std::uint32_t>(tracks), f::cameraTracks);
    } else if (listed(index.lights, at)) {
        n.light = readLight(r, static_cast<std::uint32_t>(object));
    } else if (drawn) {
        if (n.type == static_cast<std::int32_t>(f::nodeType::mesh)) n.mesh = index.meshes.at(static_cast<std::uint32_t>(object));
        if (tracks >= 0) n.tracks = readTracks(r, static_cast<std::uint32_t>(tracks), f::nodeTracks);
    }
    for (std::uint32_t child : reloc::list(r, at + f::node::children, sword(r, at + f::node::numChildren)))
        n.children.push_back(index.nodes.at(child));
    return n;
}

// Numbers the nodes below start in the order a depth-first walk reaches them, after those numbered before.
void numberNodes(const viewt& r, std::uint32_t start, indext& index, std::vector<std::uint32_t>& order)
{
    std::vector<std::uint32_t> stack{start};
    while (!stack.empty()) {
        const std::uint32_t at = stack.back();
        stack.pop_back();
        if (!index.nodes.emplace(at, static_cast<std::int32_t>(order.size())).second) continue;
        order.push_back(at);
        const std::vector<std::uint32_t> children = reloc::list(r, at + f::node::children, sword(r, at + f::node::numChildren));
        stack.insert(stack.end(), children.rbegin(), children.rend());
    }
}

}  // namespace

scenet read(const std::vector<std::uint8_t>& file)
{
    char problem[200];
    viewt r;
    if (!reloc::openChecked(file, f::layout, f::check, &r, problem, sizeof problem)) throw errort(problem);

    scenet s;
    s.unused8 = word(r, f::scene::unused8);
    s.camera = plain(r, f::scene::camera);
    s.speed = real(r, f::scene::speed);
    s.startTime = real(r, f::scene::startTime);
    s.frameOffset = real(r, f::scene::frameOffset);
    s.length = sword(r, f::scene::length);
    s.reserved = r.reserved;

    const std::int64_t materials = target(r, f::scene::materials);
    for (std::int32_t i = 0; i < sword(r, f::scene::numMaterials); ++i) {
        const std::int64_t material = target(r, static_cast<std::uint32_t>(materials) + 4 * static_cast<std::uint32_t>(i));
        if (material < 0) s.materials.emplace_back();
        else s.materials.push_back(readMaterial(r, static_cast<std::uint32_t>(material)));
    }

    const auto contents = static_cast<std::uint32_t>(target(r, f::scene::contents));
    s.contentsUnused4 = word(r, contents + f::contents::unused4);
    s.contentsUnused20 = word(r, contents + f::contents::unused20);
    indext index;
    index.cameras = reloc::list(r, contents + f::contents::cameras, sword(r, contents + f::contents::numCameras));
    index.lights = reloc::list(r, contents + f::contents::lights, sword(r, contents + f::contents::numLights));
    for (std::uint32_t o : reloc::list(r, contents + f::contents::objects, sword(r, contents + f::contents::numObjects))) {
        const auto [it, added] = index.meshes.emplace(o, static_cast<std::int32_t>(s.meshes.size()));
        if (added) s.meshes.push_back(readMesh(r, o));
        s.objects.push_back(it->second);
    }

    // Nodes in the order the hierarchy reaches them, then the camera and light nodes outside it.
    std::vector<std::uint32_t> order;
    numberNodes(r, static_cast<std::uint32_t>(target(r, f::scene::rootNode)), index, order);
    for (std::uint32_t c : index.cameras) numberNodes(r, c, index, order);
    for (std::uint32_t l : index.lights) numberNodes(r, l, index, order);
    for (const std::uint32_t at : order) s.nodes.push_back(readNode(r, at, index));
    s.root = 0;
    for (std::uint32_t c : index.cameras) s.cameras.push_back(index.nodes.at(c));
    for (std::uint32_t l : index.lights) s.lights.push_back(index.nodes.at(l));
    return s;
}

}  // namespace k3dtool

// k3d_compile.cpp -- scene descriptions: named materials and meshes, a node tree, cameras and lights, keyed tracks.
#include "k3d/k3d_tool.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <numbers>

#include "scene/k3d.h"
#include "scene/k3d_format.h"

namespace k3dtool {

namespace {

namespace f = k3dfile;

// Multiplier that turns degrees into radians: 90 * degrees is about 1.5708. Descriptions give
// angles in degrees and the scene stores radians, so an angle must pass through this exactly once.
constexpr float degrees = std::numbers::pi_v<float> / 180.0f;

// Node flags by name; the player draws blended and wireframe nodes last, sorted by depth.
constexpr struct {
    // Compared exactly, upper and lower case included, with the text in a description. The error
    // message in flags() repeats these names by hand, so a new row needs an entry there too.
    const char* name;
    std::uint32_t bit;
} flagNames[] = {
    {"blended", nodeBlended},         {"wireframe", nodeWireframe},     {"noDepthWrite", nodeNoDepthWrite},
    {"noMaterial", nodeNoMaterial},   {"faceNormals", nodeFaceNormals}, {"envMapped", nodeEnvMapped},
};

// State of one compile() call, passed to the entry functions. Entries are appended to scene and
// refer to each other by index, so elements already there must not be moved or removed.
struct compilert {
    const std::filesystem::path& baseDir;
    std::vector<std::string>* warnings;
    scenet scene;
    // Name to index in scene.materials and scene.meshes. A name resolves only after its entry has
    // been compiled, which fixes the order of the sections in compile().
    std::map<std::string, std::int32_t> materials, meshes;
    // Highest key frame that track() has seen so far; it gives the scene length when the
    // description has none.
    std::int32_t lastFrame = 0;
};

float number(const jsont& j, const std::string& what)
{
    if (!j.is_number()) throw errort(what + " must be a number");
    return static_cast<float>(j.get<double>());
}

vec3 vector(const jsont& j, const std::string& what)
{
    if (!j.is_array() || j.size() != 3) throw errort(what + " must be [x, y, z]");
    return {number(j[0], what), number(j[1], what), number(j[2], what)};
}

vec4 color(const jsont& j, const std::string& what)
{
    if (!j.is_array() || (j.size() != 3 && j.size() != 4)) throw errort(what + " must be [red, green, blue] or with alpha");
    return {number(j[0], what), number(j[1], what), number(j[2], what), j.size() == 4 ? number(j[3], what) : 1.0f};
}

// A rotation: {"axis": [x, y, z], "angle": degrees} or {"quaternion": [w, x, y, z]}.
vec4 rotation(const jsont& j, const std::string& what)
{
    // A quaternion wins when both forms are present. It is stored as written, neither normalised
    // nor conjugated, so it must already be in the player's sense: a 90 degree "angle" about z
    // corresponds to about [0.7071, 0, 0, -0.7071] here.
    if (j.is_object() && j.contains("quaternion")) {
        const jsont& q = j["quaternion"];
        if (!q.is_array() || q.size() != 4) throw errort(what + ".quaternion must be [w, x, y, z]");
        return {number(q[0], what), number(q[1], what), number(q[2], what), number(q[3], what)};
    }
    if (!j.is_object() || !j.contains("axis") || !j.contains("angle"))
        throw errort(what + " must be {\"axis\": [x, y, z], \"angle\": degrees} or {\"quaternion\": [w, x, y, z]}");
    return turn(vector(j["axis"], what + ".axis"), number(j["angle"], what + ".angle") * degrees);
}

// One track from {"kind": "tcb" | "linear", "keys": [...]}; value reads one key's value into components 0-3.
trackt track(compilert& c, const jsont& j, const std::string& what, bool linearAllowed,
             const std::function<vec4(const jsont&, const std::string&)>& value)
{
    if (!j.is_object() || !j.contains("keys") || !j["keys"].is_array() || j["keys"].empty())
        throw errort(what + " needs \"keys\": a list of at least one key");
    trackt t;
    // The kind defaults to tcb. Linear is accepted only for position, scale and target tracks; the
    // callers pass linearAllowed as false for rotation, fov and roll.
    const std::string kind = j.value("kind", "tcb");
    if (kind == "tcb") t.kind = static_cast<std::int32_t>(f::trackKind::tcb);
    else if (kind == "linear" && linearAllowed) t.kind = static_cast<std::int32_t>(f::trackKind::linear);
    else throw errort(what + ".kind must be \"tcb\"" + (linearAllowed ? " or \"linear\"" : "") + ", not \"" + kind + "\"");
    const jsont& keys = j["keys"];
    // The "easeTo" of each tcb key, held back until all keys are read, because the record stores
    // it on the key before. For a linear track this stays empty and the shift below does nothing.
    std::vector<float> easeTo;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const jsont& kj = keys[i];
        const std::string kw = what + ".keys[" + std::to_string(i) + "]";
        if (!kj.is_object() || !kj.contains("frame") || !kj["frame"].is_number_integer())
            throw errort(kw + " needs a whole \"frame\"");
        keyt k;
        k.time = kj["frame"].get<std::int32_t>();
        // Frames must rise strictly: 0, 10, 10 fails at keys[2]. The first key may have any frame,
        // as there is nothing to compare it with.
        if (!t.keys.empty() && k.time <= t.keys.back().time) throw errort(kw + ": frames must go forward");
        // The reader gets the whole key object, not just a "value" member, since a rotation key
        // carries "axis" and "angle" or "quaternion" directly.
        k.value = value(kj, kw);
        if (t.kind == static_cast<std::int32_t>(f::trackKind::tcb)) {
            auto opt = [&](const char* name) { return kj.contains(name) ? number(kj[name], kw + "." + name) : 0.0f; };
            k.tension = opt("tension");
            k.continuity = opt("continuity");
            k.bias = opt("bias");
            k.easeStart = opt("easeFrom");   // leaving this key
            easeTo.push_back(opt("easeTo"));  // arriving at this key: the segment before it ends easing
        }
        c.lastFrame = std::max(c.lastFrame, k.time);
        t.keys.push_back(k);
    }
    // Moves each arrival ease to the key that opens the segment. With easeTo of 0, 0.5 and 1 on
    // three keys, key 0 gets easeEnd 0.5 and key 1 gets 1. The first key's easeTo has no segment
    // before it and is dropped; the last key keeps its default easeEnd.
    for (std::size_t i = 0; i + 1 < easeTo.size(); ++i) t.keys[i].easeEnd = easeTo[i + 1];
    t.numKeys = static_cast<std::int32_t>(t.keys.size());
    return t;
}

// Puts x, y, z in components 1 to 3, where a rotation key holds its quaternion's vector part, and
// leaves component 0 at 0: [1, 2, 3] becomes {0, 1, 2, 3}.
vec4 vectorValue(const jsont& k, const std::string& what)
{
    if (!k.contains("value")) throw errort(what + " needs a \"value\"");
    const vec3 v = vector(k["value"], what + ".value");
    return {0, v[0], v[1], v[2]};
}

// A single value goes in component 0, in radians: 45 becomes about {0.7854, 0, 0, 0}.
vec4 angleValue(const jsont& k, const std::string& what)
{
    if (!k.contains("value")) throw errort(what + " needs a \"value\" in degrees");
    return {number(k["value"], what + ".value") * degrees, 0, 0, 0};
}

std::uint32_t flags(const jsont& j, const std::string& what)
{
    if (!j.is_array()) throw errort(what + " must be a list of flag names");
    std::uint32_t out = 0;
    for (const jsont& name : j) {
        bool found = false;
        for (const auto& flag : flagNames)
            if (name.is_string() && name.get<std::string>() == flag.name) {
                out |= flag.bit;
                found = true;
            }
        if (!found) throw errort(what + ": unknown flag " + name.dump() + " (blended, wireframe, noDepthWrite, noMaterial, faceNormals, envMapped)");
    }
    return out;
}

void material(compilert& c, const std::string& name, const jsont& j)
{
    const std::string what = "materials." + name;
    if (!j.is_object()) throw errort(what + " must be an object");
    materialt m;
    m.ambient = j.contains("ambient") ? color(j["ambient"], what + ".ambient") : vec4{0.2f, 0.2f, 0.2f, 1};
    m.diffuse = j.contains("diffuse") ? color(j["diffuse"], what + ".diffuse") : vec4{0.8f, 0.8f, 0.8f, 1};
    m.color3 = j.contains("specular") ? color(j["specular"], what + ".specular") : vec4{0, 0, 0, 1};
    if (j.contains("textures")) {
        const jsont& textures = j["textures"];
        if (!textures.is_array() || textures.size() > 2) throw errort(what + ".textures must list one or two file names");
        for (const jsont& t : textures) {
            if (!t.is_string()) throw errort(what + ".textures must list file names");
            const std::string path = t.get<std::string>();
            // The player looks a texture up by the name after the last backslash and decodes it by the letter
            // after the first dot: JPEG, TGA, or a clip (.avi, played as .dv).
            const std::string file = path.substr(path.find_last_of('\\') == std::string::npos ? 0 : path.find_last_of('\\') + 1);
            // The first dot counts, not the last: "skin.v2.tga" gives the letter v and a warning,
            // although its last extension is .tga.
            const auto dot = file.find('.');
            const char letter = dot == std::string::npos || dot + 1 >= file.size() ? 0 : file[dot + 1];
            // strchr also matches the terminating null of its list, so a letter of 0 (no dot, or
            // nothing after it) passes the first test; the second test is what catches it.
            if (!std::strchr("jJtTa", letter) || !letter)
                c.warnings->push_back(what + ": the player cannot decode the texture " + path + " (JPEG, TGA or .avi clip)");
            m.textures.push_back(textureRecordt{.path = path});
        }
    }
    c.materials[name] = static_cast<std::int32_t>(c.scene.materials.size());
    c.scene.materials.push_back(m);
}

void meshEntry(compilert& c, const std::string& name, const jsont& j)
{
    const std::string what = "meshes." + name;
    if (!j.is_object()) throw errort(what + " must be an object");
    mesht m;
    // Three sources in order of precedence: "primitive", then "file", then inline lists. The
    // vertex limit, normals and material below apply to all three alike.
    if (j.contains("primitive")) {
        m = primitive(j, what);
    } else if (j.contains("file")) {
        if (!j["file"].is_string()) throw errort(what + ".file must be a file name");
        try {
            m = importMesh(c.baseDir / j["file"].get<std::string>());
        } catch (const errort& e) {
            throw errort(what + ": " + e.what());
        }
    } else {
        if (!j.contains("verts") || !j.contains("faces")) throw errort(what + " needs \"verts\" and \"faces\", a \"file\" or a \"primitive\"");
        for (std::size_t i = 0; i < j["verts"].size(); ++i) m.verts.push_back(vector(j["verts"][i], what + ".verts"));
        // Checks shape and whole numbers only. The range depends on what the numbers index,
        // vertices or texture coordinates, so it is checked after the call.
        auto triples = [&](const jsont& list, const std::string& w) {
            std::vector<std::array<std::int32_t, 3>> out;
            if (!list.is_array()) throw errort(w + " must be a list of [a, b, c]");
            for (const jsont& t : list) {
                if (!t.is_array() || t.size() != 3 || !t[0].is_number_integer() || !t[1].is_number_integer() || !t[2].is_number_integer())
                    throw errort(w + " must be a list of [a, b, c] whole numbers");
                out.push_back({t[0].get<std::int32_t>(), t[1].get<std::int32_t>(), t[2].get<std::int32_t>()});
            }
            return out;
        };
        m.faces = triples(j["faces"], what + ".faces");
        for (const auto& face : m.faces)
            for (std::int32_t v : face)
                if (v < 0 || static_cast<std::size_t>(v) >= m.verts.size())
                    throw errort(what + ".faces: vertex " + std::to_string(v) + " does not exist");
        if (j.contains("uvs")) {
            // Marks the mesh as having texture coordinates even if the list is empty. "uvFaces" is
            // looked at only when "uvs" is present.
            m.tverts.emplace();
            for (const jsont& uv : j["uvs"]) {
                if (!uv.is_array() || uv.size() != 2) throw errort(what + ".uvs must be a list of [u, v]");
                m.tverts->push_back({number(uv[0], what + ".uvs"), number(uv[1], what + ".uvs")});
            }
            if (j.contains("uvFaces")) m.tfaces = triples(j["uvFaces"], what + ".uvFaces");
            // Without "uvFaces" the faces index both lists, so each vertex a face uses needs a
            // coordinate at the same index: face [0, 1, 2] with two uvs fails on 2.
            for (const auto& face : m.tfaces ? *m.tfaces : m.faces)
                for (std::int32_t v : face)
                    if (v < 0 || static_cast<std::size_t>(v) >= m.tverts->size())
                        throw errort(what + ": texture coordinate " + std::to_string(v) + " does not exist");
            if (m.tfaces && m.tfaces->size() != m.faces.size()) throw errort(what + ".uvFaces must have one entry per face");
        }
    }
    if (m.verts.size() > static_cast<std::size_t>(f::maxVertices))
        throw errort(what + " has " + std::to_string(m.verts.size()) + " vertices; the player sets up at most " + std::to_string(f::maxVertices));
    trimTexCoords(m);
    // Replaces any face normals that a primitive or an import brought along.
    m.fnormals = faceNormals(m);
    if (j.contains("material")) {
        const auto it = c.materials.find(j.value("material", ""));
        if (it == c.materials.end()) throw errort(what + ".material names no material");
        m.material = it->second;
    } else if (!c.scene.materials.empty()) {
        // Reached only if the scene has materials. In a scene with none, the mesh may go without
        // and keeps mesht's default index.
        throw errort(what + " needs a \"material\"");
    }
    // The map, the object list and the new mesh must agree on one index, so both sizes are read
    // before the push.
    c.meshes[name] = static_cast<std::int32_t>(c.scene.meshes.size());
    c.scene.objects.push_back(static_cast<std::int32_t>(c.scene.meshes.size()));
    c.scene.meshes.push_back(m);
}

// Rest values and flags shared by all node kinds.
void restValues(nodet& n, const jsont& j, const std::string& what)
{
    if (j.contains("name")) {
        if (!j["name"].is_string()) throw errort(what + ".name must be text");
        n.name = j["name"].get<std::string>();
    }
    if (j.contains("position")) n.position = vector(j["position"], what + ".position");
    if (j.contains("scale")) n.scale = vector(j["scale"], what + ".scale");
    if (j.contains("pivot")) n.pivot = vector(j["pivot"], what + ".pivot");
    if (j.contains("rotation")) n.rotation = rotation(j["rotation"], what + ".rotation");
    if (j.contains("flags")) n.flags = flags(j["flags"], what + ".flags");
    if (j.contains("enabled")) n.enabled = j["enabled"].get<bool>() ? 1 : 0;
}

// A node and its subtree, in preorder; returns its index.
std::int32_t node(compilert& c, const jsont& j, const std::string& what, int depth)
{
    if (!j.is_object()) throw errort(what + " must be an object");
    // Top-level nodes arrive with depth 1 because the root takes level 0. The test also bounds the
    // recursion of this function.
    if (depth >= f::maxHierarchyDepth) throw errort(what + ": nodes nest deeper than the player walks");
    nodet n;
    restValues(n, j, what);
    if (j.contains("mesh")) {
        const auto it = c.meshes.find(j.value("mesh", ""));
        if (it == c.meshes.end()) throw errort(what + ".mesh names no mesh");
        n.type = static_cast<std::int32_t>(f::nodeType::mesh);
        n.mesh = it->second;
    }
    if (j.contains("tracks")) {
        const jsont& t = j["tracks"];
        // The slot decides what a track drives: 0 position, 1 rotation, 2 scale. A track that is
        // not given stays in its slot as a default one.
        n.tracks = std::vector<trackt>(3);
        if (t.contains("position")) (*n.tracks)[0] = track(c, t["position"], what + ".tracks.position", true, vectorValue);
        if (t.contains("rotation"))
            (*n.tracks)[1] = track(c, t["rotation"], what + ".tracks.rotation", false, [](const jsont& k, const std::string& w) {
                return rotation(k, w);
            });
        if (t.contains("scale")) (*n.tracks)[2] = track(c, t["scale"], what + ".tracks.scale", true, vectorValue);
    }
    // Taken before the children are added, which gives preorder: a node at index 5 with two leaf
    // children has them at 6 and 7.
    const auto index = static_cast<std::int32_t>(c.scene.nodes.size());
    c.scene.nodes.push_back(n);
    if (j.contains("children")) {
        if (!j["children"].is_array()) throw errort(what + ".children must be a list of nodes");
        for (std::size_t i = 0; i < j["children"].size(); ++i) {
            const std::int32_t child = node(c, j["children"][i], what + ".children[" + std::to_string(i) + "]", depth + 1);
            // Looked up again by index after the recursive call, because the pushes inside it can
            // reallocate scene.nodes and would leave a reference dangling.
            c.scene.nodes[static_cast<std::size_t>(index)].children.push_back(child);
        }
    }
    return index;
}

void cameraEntry(compilert& c, const jsont& j, const std::string& what)
{
    if (!j.is_object()) throw errort(what + " must be an object");
    nodet n;
    restValues(n, j, what);
    if (!n.name) throw errort(what + " needs a \"name\": movies choose cameras by name");
    n.type = static_cast<std::int32_t>(f::nodeType::camera);
    camerat cam;
    // restValues() has already written a given position into the node too. The default (0, -10, 0)
    // goes only into the camera record.
    cam.position = j.contains("position") ? vector(j["position"], what + ".position") : vec3{0, -10, 0};
    cam.target = j.contains("target") ? vector(j["target"], what + ".target") : vec3{0, 0, 0};
    cam.fov = (j.contains("fov") ? number(j["fov"], what + ".fov") : 45.0f) * degrees;
    cam.roll = (j.contains("roll") ? number(j["roll"], what + ".roll") : 0.0f) * degrees;
    n.camera = cam;
    if (j.contains("tracks")) {
        const jsont& t = j["tracks"];
        // Cameras have four slots in another order than tree nodes: 0 position, 1 target, 2 fov, 3
        // roll.
        n.tracks = std::vector<trackt>(4);
        if (t.contains("position")) (*n.tracks)[0] = track(c, t["position"], what + ".tracks.position", true, vectorValue);
        if (t.contains("target")) (*n.tracks)[1] = track(c, t["target"], what + ".tracks.target", true, vectorValue);
        if (t.contains("fov")) (*n.tracks)[2] = track(c, t["fov"], what + ".tracks.fov", false, angleValue);
        if (t.contains("roll")) (*n.tracks)[3] = track(c, t["roll"], what + ".tracks.roll", false, angleValue);
    }
    // The list holds node indexes, not camera numbers. The camera is listed here instead of
    // becoming a child of the root.
    c.scene.cameras.push_back(static_cast<std::int32_t>(c.scene.nodes.size()));
    c.scene.nodes.push_back(n);
}

void lightEntry(compilert& c, const jsont& j, const std::string& what)
{
    if (!j.is_object()) throw errort(what + " must be an object");
    nodet n;
    restValues(n, j, what);
    n.type = static_cast<std::int32_t>(f::nodeType::light);
    n.light = lightt{.unused0 = {}, .position = j.contains("position") ? vector(j["position"], what + ".position") : vec3{}};
    c.scene.lights.push_back(static_cast<std::int32_t>(c.scene.nodes.size()));
    c.scene.nodes.push_back(n);
}

}  // namespace

vec4 turn(const vec3& axis, float angle)
{
    const float length = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
    // An axis of length 0 has no direction, so it gives the identity rotation and the division
    // below is avoided. Other axes need not be of unit length.
    if (length == 0) return {1, 0, 0, 0};
    // The player's rotation matrix turns a point by the conjugate of its quaternion.
    const float s = -std::sin(angle / 2) / length;
    // Axis {0, 0, 2} and a quarter turn give length 2 and s about -0.3536, so the result is about
    // {0.7071, 0, 0, -0.7071}.
    return {std::cos(angle / 2), axis[0] * s, axis[1] * s, axis[2] * s};
}

// Runs in dependency order: meshes look up materials by name, nodes look up meshes, and the
// default length needs the keys of all tracks. The first error thrown ends the compile, while
// warnings only collect in the caller's list.
scenet compile(const jsont& description, const std::filesystem::path& baseDir, std::vector<std::string>* warnings)
{
    if (!description.is_object()) throw errort("a scene description is a JSON object");
    compilert c{.baseDir = baseDir, .warnings = warnings, .scene = {}, .materials = {}, .meshes = {}};
    auto section = [&](const char* name, auto&& each) {
        if (!description.contains(name)) return;
        const jsont& s = description[name];
        if (!s.is_object()) throw errort(std::string(name) + " must be an object of named entries");
        for (auto it = s.begin(); it != s.end(); ++it) each(it.key(), it.value());
    };
    section("materials", [&](const std::string& name, const jsont& j) { material(c, name, j); });
    section("meshes", [&](const std::string& name, const jsont& j) { meshEntry(c, name, j); });

    // The root groups the top-level nodes; it is neither transformed nor drawn.
    nodet root;
    root.name = "root";
    // Pushed before any other node so that the root has index 0, which the loop below relies on
    // when it writes to nodes[0].
    c.scene.nodes.push_back(root);
    if (description.contains("nodes")) {
        const jsont& nodes = description["nodes"];
        if (!nodes.is_array()) throw errort("nodes must be a list");
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            const std::int32_t child = node(c, nodes[i], "nodes[" + std::to_string(i) + "]", 1);
            c.scene.nodes[0].children.push_back(child);
        }
    }
    // Handled after the tree, so cameras and then lights take node indexes behind those of all
    // tree nodes.
    for (const char* list : {"cameras", "lights"}) {
        if (!description.contains(list)) continue;
        const jsont& entries = description[list];
        if (!entries.is_array()) throw errort(std::string(list) + " must be a list");
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const std::string what = std::string(list) + "[" + std::to_string(i) + "]";
            if (list[0] == 'c') cameraEntry(c, entries[i], what);
            else lightEntry(c, entries[i], what);
        }
    }
    // Without a "length" the scene runs to the last key, but for at least 1 frame, so a scene
    // without tracks still passes the test below. A given length may be fractional and is not
    // compared with the keys.
    const float frames = description.contains("length") ? number(description["length"], "length")
                                                         : static_cast<float>(std::max(c.lastFrame, 1));
    // Written as a negated range so that NaN fails too. The upper limit keeps the product below in
    // a signed word: 1e7 * 160 is 1.6e9, under 2147483647.
    if (!(frames > 0 && frames < 1e7f)) throw errort("length must be a positive number of frames");
    // The length is stored in 160ths of a frame, whereas key times stay in whole frames: 100
    // frames become 16000, and 2.5 become 400.
    c.scene.length = static_cast<std::int32_t>(std::lround(frames * 160));
    c.scene.startTime = -1.0f;
    c.scene.speed = 1.0f;
    return c.scene;
}

}  // namespace k3dtool

// k3d_json.cpp -- the record form: a K3D scene field by field in JSON, and back.
//
// Floats are printed as the shortest decimal that reads back to the same value; a float that is not finite is
// printed as {"bits": "0x7fc00000"}. A text that is not UTF-8 (a name from another code page) is printed as
// {"hex": "6ce96d70"}, as the movie record form prints names. Words a writer stores as 0 and unread words are printed only when not 0, so
// that the form stays readable and still reproduces every byte.
#include "k3d/k3d_tool.h"

#include "dzn/dzn.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdlib>
#include <cmath>
#include <cstdio>

namespace k3dtool {

namespace {

// The shortest decimal of the float when it reads back through a double to the same float, else the exact double.
jsont real(float f)
{
    if (std::isfinite(f)) {
        char text[32];
        const auto end = std::to_chars(text, text + sizeof text, f).ptr;
        // to_chars writes the fewest digits that identify the float and adds no terminating null,
        // hence the string built from both ends. Read back as a double, 0.1f then prints as 0.1
        // instead of 0.10000000149011612.
        const double shortest = std::strtod(std::string(text, end).c_str(), nullptr);
        // The decimal is rounded to double and then to float, and rounding twice can miss the
        // original. The exact double is the fallback, since a float widened to double narrows back
        // unchanged.
        return static_cast<float>(shortest) == f ? shortest : static_cast<double>(f);
    }
    char bits[16];
    // The raw bits keep which NaN it was, and JSON has no number for a NaN or an infinity.
    std::snprintf(bits, sizeof bits, "0x%08x", std::bit_cast<std::uint32_t>(f));
    return jsont{{"bits", bits}};
}

float real(const jsont& j, const std::string& what)
{
    if (j.is_number()) return static_cast<float>(j.get<double>());
    // Read in base 16 with or without the 0x prefix: "0x7f800000" gives positive infinity.
    if (j.is_object() && j.contains("bits") && j["bits"].is_string())
        return std::bit_cast<float>(static_cast<std::uint32_t>(std::stoul(j["bits"].get<std::string>(), nullptr, 16)));
    throw errort(what + " must be a number");
}

// Goes through real() for each component, so vectors, colours, quaternions and matrices share its
// rules for exact decimals and values that are not finite.
template <std::size_t N>
jsont reals(const std::array<float, N>& v)
{
    jsont out = jsont::array();
    for (float f : v) out.push_back(real(f));
    return out;
}

template <std::size_t N>
std::array<float, N> reals(const jsont& j, const std::string& what)
{
    // The length must match exactly; a short list is not filled up with zeros.
    if (!j.is_array() || j.size() != N) throw errort(what + " must be " + std::to_string(N) + " numbers");
    std::array<float, N> out;
    for (std::size_t i = 0; i < N; ++i) out[i] = real(j[i], what);
    return out;
}

template <class T>
T integer(const jsont& j, const std::string& what)
{
    if (!j.is_number_integer()) throw errort(what + " must be a whole number");
    // T picks the range: 0 to 4294967295 for unsigned words, -2147483648 to 2147483647 for signed
    // ones. The test is made in 64 bits, before the value is narrowed.
    if constexpr (std::is_unsigned_v<T>) {
        // The JSON parser marks a number without a minus sign as unsigned, so -1 fails the first
        // test instead of wrapping to 4294967295.
        if (j.is_number_unsigned() && j.get<std::uint64_t>() <= 0xFFFFFFFFu) return static_cast<T>(j.get<std::uint64_t>());
        throw errort(what + " must be a word (0 to 4294967295)");
    } else {
        const auto v = j.get<std::int64_t>();
        if (v < INT32_MIN || v > INT32_MAX) throw errort(what + " must fit a signed word");
        return static_cast<T>(v);
    }
}

template <std::size_t N>
std::array<std::uint32_t, N> wordsOf(const jsont& j, const std::string& what)
{
    if (!j.is_array() || j.size() != N) throw errort(what + " must be " + std::to_string(N) + " words");
    std::array<std::uint32_t, N> out;
    for (std::size_t i = 0; i < N; ++i) out[i] = integer<std::uint32_t>(j[i], what);
    return out;
}

template <std::size_t N>
bool zero(const std::array<std::uint32_t, N>& v)
{
    for (auto x : v)
        if (x) return false;
    return true;
}
template <std::size_t N>
bool zero(const std::array<float, N>& v)
{
    // Compares bits, not values: -0.0 equals 0 as a float but has its sign bit set, so it counts
    // as not zero and is printed.
    for (auto x : v)
        if (std::bit_cast<std::uint32_t>(x)) return false;
    return true;
}

// Fields printed only when not zero.
void word(jsont& out, const char* name, std::uint32_t v)
{
    if (v) out[name] = v;
}
std::uint32_t word(const jsont& in, const char* name, const std::string& where)
{
    // An absent word reads as 0, the counterpart of the printer leaving a zero out.
    return in.contains(name) ? integer<std::uint32_t>(in[name], where + "." + name) : 0;
}

const jsont& member(const jsont& in, const char* name, const std::string& where)
{
    // The const operator[] must not be given an absent key, so presence is tested first and
    // reported with the name of the record.
    if (!in.is_object() || !in.contains(name)) throw errort(where + " has no \"" + name + "\"");
    // This is a reference into the input, not a copy, so the JSON passed in must outlive its use.
    return in[name];
}

template <class T, std::size_t N>
jsont tuples(const std::vector<std::array<T, N>>& list)
{
    jsont out = jsont::array();
    for (const auto& t : list) {
        // Floats go through reals() so that they read back exactly; whole numbers need no such
        // care and go out directly.
        if constexpr (std::is_same_v<T, float>) out.push_back(reals(t));
        else out.push_back(t);
    }
    return out;
}

// T and N cannot be deduced from JSON, so callers name them, as in tuples<float, 2> for texture
// coordinates.
template <class T, std::size_t N>
std::vector<std::array<T, N>> tuples(const jsont& j, const std::string& what)
{
    if (!j.is_array()) throw errort(what + " must be an array");
    std::vector<std::array<T, N>> out;
    for (std::size_t i = 0; i < j.size(); ++i) {
        // Gives messages the full path of an entry, for example meshes[2].faces[5].
        const std::string at = what + "[" + std::to_string(i) + "]";
        if constexpr (std::is_same_v<T, float>) {
            out.push_back(reals<N>(j[i], at));
        } else {
            if (!j[i].is_array() || j[i].size() != N) throw errort(at + " must be " + std::to_string(N) + " whole numbers");
            std::array<T, N> t;
            for (std::size_t k = 0; k < N; ++k) t[k] = integer<T>(j[i][k], at);
            out.push_back(t);
        }
    }
    return out;
}

// Requires whole numbers that fit a signed word. The indexes are kept as written and are not
// compared with the size of the list they point into.
std::vector<std::int32_t> indexList(const jsont& j, const std::string& what)
{
    if (!j.is_array()) throw errort(what + " must be an array");
    std::vector<std::int32_t> out;
    for (const jsont& e : j) out.push_back(integer<std::int32_t>(e, what));
    return out;
}

jsont keyRecord(const keyt& k)
{
    jsont out = {{"time", k.time}, {"value", reals(k.value)}};
    if (!zero(k.extra)) out["extra"] = reals(k.extra);
    // The bits are tested here as in zero(), so a -0.0 in one of these fields is printed and
    // survives.
    for (auto [name, v] : {std::pair{"tension", k.tension}, {"continuity", k.continuity}, {"bias", k.bias},
                           {"easeEnd", k.easeEnd}, {"easeStart", k.easeStart}})
        if (std::bit_cast<std::uint32_t>(v)) out[name] = real(v);
    return out;
}

keyt keyRecord(const jsont& j, const std::string& where)
{
    keyt k;
    k.time = integer<std::int32_t>(member(j, "time", where), where + ".time");
    k.value = reals<4>(member(j, "value", where), where + ".value");
    if (j.contains("extra")) k.extra = reals<8>(j["extra"], where + ".extra");
    // An absent field keeps keyt's default. That default must be 0 for a faithful round trip,
    // because the printer leaves out exactly the fields whose bits are 0.
    auto opt = [&](const char* name, float& v) {
        if (j.contains(name)) v = real(j[name], where + "." + name);
    };
    opt("tension", k.tension);
    opt("continuity", k.continuity);
    opt("bias", k.bias);
    opt("easeEnd", k.easeEnd);
    opt("easeStart", k.easeStart);
    return k;
}

// --- Records to JSON, one function per record kind ---

// A text as a JSON string when it is UTF-8 (the check printing applies), else its bytes as hex.
jsont textRecord(const std::string& text)
{
    try {
        // dump() in its default mode throws type_error on bytes that are not UTF-8. Only that
        // check is wanted, so the printed text is discarded.
        static_cast<void>(jsont(text).dump());
        return text;
    } catch (const nlohmann::json::type_error&) {
        // Hex also keeps such bytes away from the dump() calls in print(), which would throw on
        // them.
        return jsont{{"hex", dzn::hex({text.begin(), text.end()})}};
    }
}

// Null means no text at all, which stays distinct from a text of length 0.
jsont textOrNull(const std::optional<std::string>& text) { return text ? textRecord(*text) : jsont(nullptr); }

jsont textureRecord(const textureRecordt& t)
{
    jsont out = {{"path", textOrNull(t.path)}};
    word(out, "handle", t.handle);
    word(out, "flags", t.flags);
    word(out, "image", t.image);
    word(out, "clip", t.clip);
    return out;
}

jsont materialRecord(const materialt& m)
{
    jsont out = {{"ambient", reals(m.ambient)}, {"diffuse", reals(m.diffuse)}, {"color3", reals(m.color3)}};
    if (!zero(m.unused0)) out["unused0"] = m.unused0;
    word(out, "unused60", m.unused60);
    jsont textures = jsont::array();
    // An empty slot is printed as null rather than skipped, so that the textures after it keep
    // their position.
    for (const auto& t : m.textures) textures.push_back(t ? textureRecord(*t) : jsont(nullptr));
    out["textures"] = textures;
    return out;
}

jsont meshRecord(const mesht& m)
{
    jsont out = {{"material", m.material}, {"faces", tuples(m.faces)}, {"verts", tuples(m.verts)}, {"fnormals", tuples(m.fnormals)}};
    // For the optional lists, absent and empty differ: one that exists without entries is printed
    // as [] and reads back as present.
    if (m.vnormals) out["vnormals"] = tuples(*m.vnormals);
    if (m.tfaces) out["tfaces"] = tuples(*m.tfaces);
    if (m.tverts) out["tverts"] = tuples(*m.tverts);
    if (!zero(m.unused20)) out["unused20"] = m.unused20;
    if (!zero(m.unused36)) out["unused36"] = m.unused36;
    word(out, "unused52", m.unused52);
    return out;
}

jsont cameraRecord(const camerat& c)
{
    jsont out = {{"position", reals(c.position)}, {"target", reals(c.target)}, {"roll", real(c.roll)}, {"fov", real(c.fov)}};
    word(out, "unused0", c.unused0);
    return out;
}

jsont lightRecord(const lightt& l)
{
    jsont out = {{"position", reals(l.position)}};
    if (!zero(l.unused0)) out["unused0"] = l.unused0;
    return out;
}

jsont trackRecord(const trackt& t)
{
    // Printed as its number rather than a word such as "tcb", so a value that has no name survives
    // as well.
    jsont out = {{"kind", t.kind}};
    // Printed only when it disagrees with the keys present: with 3 keys, a numKeys of 3 prints
    // nothing and a numKeys of 5 prints 5. The reader takes a missing count from the keys.
    if (t.numKeys != static_cast<std::int32_t>(t.keys.size())) out["numKeys"] = t.numKeys;
    word(out, "prepared", t.prepared);
    word(out, "unused0", t.unused0);
    jsont keys = jsont::array();
    for (const keyt& k : t.keys) keys.push_back(keyRecord(k));
    out["keys"] = keys;
    return out;
}

jsont nodeRecord(const nodet& n)
{
    jsont out = {{"name", textOrNull(n.name)}, {"type", n.type}, {"enabled", n.enabled}, {"flags", n.flags}};
    // A negative index is left out, and reading then leaves nodet's default in place.
    if (n.mesh >= 0) out["mesh"] = n.mesh;
    if (n.camera) out["camera"] = cameraRecord(*n.camera);
    if (n.light) out["light"] = lightRecord(*n.light);
    out["rotation"] = reals(n.rotation);
    out["scale"] = reals(n.scale);
    out["position"] = reals(n.position);
    out["pivot"] = reals(n.pivot);
    if (!zero(n.matrix)) out["matrix"] = reals(n.matrix);
    if (!zero(n.unused80)) out["unused80"] = n.unused80;
    word(out, "rendererData", n.rendererData);
    // The member is written whenever the node has a track list, even an empty one, so that the
    // reader can tell it from a node with none.
    if (n.tracks) {
        jsont tracks = jsont::array();
        for (const trackt& t : *n.tracks) tracks.push_back(trackRecord(t));
        out["tracks"] = tracks;
    }
    out["children"] = n.children;
    return out;
}

// --- JSON to records, one function per record kind; where names the record in messages ---

std::string indexed(const std::string& where, std::size_t i) { return where + "[" + std::to_string(i) + "]"; }

// A text printed by textRecord, or null.
std::optional<std::string> textOrNull(const jsont& j, const std::string& what)
{
    if (j.is_null()) return std::nullopt;
    if (j.is_string()) return j.get<std::string>();
    // The size test refuses an object with members besides "hex" instead of silently ignoring
    // them.
    if (j.is_object() && j.size() == 1 && j.contains("hex") && j["hex"].is_string()) {
        const std::vector<std::uint8_t> bytes = dzn::unhex(j["hex"].get<std::string>(), what.c_str());
        return std::string(bytes.begin(), bytes.end());
    }
    throw errort(what + " must be text, {\"hex\": \"...\"} or null");
}

std::optional<textureRecordt> textureRecord(const jsont& j, const std::string& where)
{
    if (j.is_null()) return std::nullopt;
    textureRecordt t;
    t.path = textOrNull(member(j, "path", where), where + ".path");
    t.handle = word(j, "handle", where);
    t.flags = word(j, "flags", where);
    t.image = word(j, "image", where);
    t.clip = word(j, "clip", where);
    return t;
}

std::optional<materialt> materialRecord(const jsont& j, const std::string& where)
{
    // Null stands for an empty slot. The caller still pushes it, so the indexes by which meshes
    // name later materials do not shift.
    if (j.is_null()) return std::nullopt;
    materialt m;
    m.ambient = reals<4>(member(j, "ambient", where), where + ".ambient");
    m.diffuse = reals<4>(member(j, "diffuse", where), where + ".diffuse");
    m.color3 = reals<4>(member(j, "color3", where), where + ".color3");
    if (j.contains("unused0")) m.unused0 = wordsOf<3>(j["unused0"], where + ".unused0");
    m.unused60 = word(j, "unused60", where);
    const jsont& textures = member(j, "textures", where);
    for (std::size_t t = 0; t < textures.size(); ++t) m.textures.push_back(textureRecord(textures[t], indexed(where + ".textures", t)));
    return m;
}

mesht meshRecord(const jsont& j, const std::string& where)
{
    mesht m;
    m.material = integer<std::int32_t>(member(j, "material", where), where + ".material");
    // From here on only the shape of the lists and the range of a word are checked. Face indexes
    // are not compared with the vertex count, and normals are taken as written instead of being
    // computed.
    m.faces = tuples<std::int32_t, 3>(member(j, "faces", where), where + ".faces");
    m.verts = tuples<float, 3>(member(j, "verts", where), where + ".verts");
    m.fnormals = tuples<float, 3>(member(j, "fnormals", where), where + ".fnormals");
    if (j.contains("vnormals")) m.vnormals = tuples<float, 3>(j["vnormals"], where + ".vnormals");
    if (j.contains("tfaces")) m.tfaces = tuples<std::int32_t, 3>(j["tfaces"], where + ".tfaces");
    if (j.contains("tverts")) m.tverts = tuples<float, 2>(j["tverts"], where + ".tverts");
    if (j.contains("unused20")) m.unused20 = wordsOf<3>(j["unused20"], where + ".unused20");
    if (j.contains("unused36")) m.unused36 = wordsOf<3>(j["unused36"], where + ".unused36");
    m.unused52 = word(j, "unused52", where);
    return m;
}

camerat cameraRecord(const jsont& j, const std::string& where)
{
    // Designated initialisers must follow camerat's member order. The angles are copied as stored,
    // without the conversion from degrees that scene descriptions get.
    return camerat{.unused0 = word(j, "unused0", where + ".camera"),
                   .position = reals<3>(member(j, "position", where), where + ".camera.position"),
                   .target = reals<3>(member(j, "target", where), where + ".camera.target"),
                   .roll = real(member(j, "roll", where), where + ".camera.roll"),
                   .fov = real(member(j, "fov", where), where + ".camera.fov")};
}

lightt lightRecord(const jsont& j, const std::string& where)
{
    return lightt{.unused0 = j.contains("unused0") ? wordsOf<2>(j["unused0"], where + ".light.unused0") : std::array<std::uint32_t, 2>{},
                  .position = reals<3>(member(j, "position", where), where + ".light.position")};
}

trackt trackRecord(const jsont& j, const std::string& where)
{
    trackt t;
    t.kind = integer<std::int32_t>(member(j, "kind", where), where + ".kind");
    t.prepared = word(j, "prepared", where);
    t.unused0 = word(j, "unused0", where);
    const jsont& keys = member(j, "keys", where);
    for (std::size_t k = 0; k < keys.size(); ++k) t.keys.push_back(keyRecord(keys[k], indexed(where + ".keys", k)));
    // Must come after the loop above, because the count defaults to the number of keys just read.
    t.numKeys = j.contains("numKeys") ? integer<std::int32_t>(j["numKeys"], where + ".numKeys") : static_cast<std::int32_t>(t.keys.size());
    return t;
}

nodet nodeRecord(const jsont& j, const std::string& where)
{
    nodet n;
    n.name = textOrNull(member(j, "name", where), where + ".name");
    n.type = integer<std::int32_t>(member(j, "type", where), where + ".type");
    n.enabled = integer<std::uint32_t>(member(j, "enabled", where), where + ".enabled");
    n.flags = integer<std::uint32_t>(member(j, "flags", where), where + ".flags");
    if (j.contains("mesh")) n.mesh = integer<std::int32_t>(j["mesh"], where + ".mesh");
    if (j.contains("camera")) n.camera = cameraRecord(j["camera"], where);
    if (j.contains("light")) n.light = lightRecord(j["light"], where);
    // The quaternion is copied without turn() or normalisation, so its four numbers come back as
    // they were printed.
    n.rotation = reals<4>(member(j, "rotation", where), where + ".rotation");
    n.scale = reals<3>(member(j, "scale", where), where + ".scale");
    n.position = reals<3>(member(j, "position", where), where + ".position");
    n.pivot = reals<3>(member(j, "pivot", where), where + ".pivot");
    if (j.contains("matrix")) n.matrix = reals<16>(j["matrix"], where + ".matrix");
    if (j.contains("unused80")) n.unused80 = wordsOf<3>(j["unused80"], where + ".unused80");
    n.rendererData = word(j, "rendererData", where);
    if (j.contains("tracks")) {
        const jsont& tracks = j["tracks"];
        // Makes the list exist before any track is read, so "tracks": [] stays a present, empty
        // list.
        n.tracks.emplace();
        for (std::size_t t = 0; t < tracks.size(); ++t) n.tracks->push_back(trackRecord(tracks[t], indexed(where + ".tracks", t)));
    }
    // Children may name nodes that have not been read yet, since nothing is looked up at this
    // point.
    n.children = indexList(member(j, "children", where), where + ".children");
    return n;
}

}  // namespace

// is_object() comes first because value() throws on other JSON types. An object without a "format"
// falls back to the default and gives false.
bool isRecordForm(const jsont& document) { return document.is_object() && document.value("format", "") == "k3d records"; }

// Counterpart of fromRecords(). Lists keep their order and references stay plain indexes, so
// nothing is renumbered on the way out or back. printRecords() turns the result into text.
jsont toRecords(const scenet& s)
{
    jsont out = {{"format", "k3d records"}, {"length", s.length}, {"speed", real(s.speed)}, {"startTime", real(s.startTime)},
                 {"frameOffset", real(s.frameOffset)}};
    word(out, "unused8", s.unused8);
    word(out, "camera", s.camera);
    word(out, "contentsUnused4", s.contentsUnused4);
    word(out, "contentsUnused20", s.contentsUnused20);
    word(out, "reserved", s.reserved);
    jsont materials = jsont::array(), meshes = jsont::array(), nodes = jsont::array();
    // A null keeps the place of an empty material slot, so the numbers in meshes still point at
    // the right entry.
    for (const auto& m : s.materials) materials.push_back(m ? materialRecord(*m) : jsont(nullptr));
    for (const mesht& m : s.meshes) meshes.push_back(meshRecord(m));
    for (const nodet& n : s.nodes) nodes.push_back(nodeRecord(n));
    out["materials"] = materials;
    out["meshes"] = meshes;
    out["nodes"] = nodes;
    out["root"] = s.root;
    out["objects"] = s.objects;
    out["cameras"] = s.cameras;
    out["lights"] = s.lights;
    return out;
}

// Fields that toRecords() prints unconditionally are required here, and those it leaves out at
// zero are optional. Members with other names are ignored; "format" is not tested again, as
// isRecordForm() does that.
scenet fromRecords(const jsont& j)
{
    scenet s;
    const std::string top = "the scene";
    s.length = integer<std::int32_t>(member(j, "length", top), "length");
    s.speed = real(member(j, "speed", top), "speed");
    s.startTime = real(member(j, "startTime", top), "startTime");
    s.frameOffset = real(member(j, "frameOffset", top), "frameOffset");
    s.unused8 = word(j, "unused8", top);
    s.camera = word(j, "camera", top);
    s.contentsUnused4 = word(j, "contentsUnused4", top);
    s.contentsUnused20 = word(j, "contentsUnused20", top);
    s.reserved = word(j, "reserved", top);
    const jsont& materials = member(j, "materials", top);
    for (std::size_t i = 0; i < materials.size(); ++i) s.materials.push_back(materialRecord(materials[i], indexed("materials", i)));
    const jsont& meshes = member(j, "meshes", top);
    for (std::size_t i = 0; i < meshes.size(); ++i) s.meshes.push_back(meshRecord(meshes[i], indexed("meshes", i)));
    const jsont& nodes = member(j, "nodes", top);
    for (std::size_t i = 0; i < nodes.size(); ++i) s.nodes.push_back(nodeRecord(nodes[i], indexed("nodes", i)));
    s.root = integer<std::int32_t>(member(j, "root", top), "root");
    s.objects = indexList(member(j, "objects", top), "objects");
    s.cameras = indexList(member(j, "cameras", top), "cameras");
    s.lights = indexList(member(j, "lights", top), "lights");
    return s;
}

namespace {

// Arrays of numbers (and arrays of those), {"bits"} and {"hex"} stay on one line; objects and other arrays get a
// line per member.
bool flat(const jsont& j)
{
    // An object with more members, such as a key or a node, is split over lines even when all its
    // values are short.
    if (j.is_object()) return j.size() == 1 && (j.contains("bits") || j.contains("hex"));
    if (!j.is_array()) return true;
    // A face list such as [[0, 1, 2], [2, 3, 0]] counts as flat. A third level of arrays, or an
    // object directly in the list, splits it.
    for (const jsont& e : j)
        if (e.is_object() || (e.is_array() && !std::all_of(e.begin(), e.end(), [](const jsont& x) { return flat(x) && !x.is_array(); })))
            return false;
    return true;
}

void print(const jsont& j, int indent, std::string& out)
{
    // Ends the recursion: plain values are flat, so the code below meets only objects and arrays.
    // An empty array is flat too and prints as [].
    if (flat(j)) {
        out += j.dump();
        return;
    }
    // One space per level: members stand one deeper than the brackets around them, which use
    // indent itself.
    const std::string pad(static_cast<std::size_t>(indent + 1), ' ');
    const bool object = j.is_object();
    out += object ? "{\n" : "[\n";
    std::size_t i = 0;
    for (auto it = j.begin(); it != j.end(); ++it, ++i) {
        out += pad;
        // key() may be called only while iterating an object, hence the test. Dumping the key as a
        // JSON string supplies the quotes and escapes.
        if (object) out += jsont(it.key()).dump() + ": ";
        print(*it, indent + 1, out);
        // JSON allows no comma after the last member, so i counts along with the iterator to find
        // it.
        out += i + 1 < j.size() ? ",\n" : "\n";
    }
    out += std::string(static_cast<std::size_t>(indent), ' ') + (object ? "}" : "]");
}

}  // namespace

std::string printRecords(const jsont& records)
{
    std::string out;
    // Starts at level 0, so the outermost brackets stand at the left margin.
    print(records, 0, out);
    return out + "\n";
}

}  // namespace k3dtool

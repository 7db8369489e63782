// dzn_json.cpp -- the record form: a DZN design field by field in JSON, and back.
//
// Floats are printed as the shortest decimal that reads back to the same value; a float that is not finite is
// printed as {"bits": "0x7fc00000"}. Bitmap data is hex. Fields a writer stores as 0 are printed only when not 0,
// so that the form stays readable and still reproduces every byte.
#include "dzn/dzn.h"
#include "movie/dzn_format.h"

#include <bit>
#include <cmath>
#include <cstdio>

namespace dzn {

namespace {

// A finite float is widened to double, which loses nothing, so the printed number narrows back to
// the same float. JSON has no number for NaN or the infinities, so their bit pattern is kept as
// text: positive infinity becomes {"bits": "0x7f800000"}. A NaN keeps its sign and payload bits
// this way.
jsont real(float f)
{
    if (std::isfinite(f)) return static_cast<double>(f);
    char bits[16];
    std::snprintf(bits, sizeof bits, "0x%08x", std::bit_cast<std::uint32_t>(f));
    return jsont{{"bits", bits}};
}

// Accepts both shapes the writer above produces. Base 16 lets stoul take the 0x prefix, so
// "0x7f800000" gives infinity again. The label in what only serves the error message.
float real(const jsont& j, const char* what)
{
    if (j.is_number()) return static_cast<float>(j.get<double>());
    if (j.is_object() && j.contains("bits") && j["bits"].is_string())
        return std::bit_cast<float>(static_cast<std::uint32_t>(std::stoul(j["bits"].get<std::string>(), nullptr, 16)));
    throw errort(std::string(what) + " must be a number");
}

jsont matrix(const matrixt& m)
{
    jsont out = jsont::array();
    for (float v : m) out.push_back(real(v));
    return out;
}

// Exactly six elements are required before any is read, so the index below stays in range. Each
// element may be a plain number or a bits object.
matrixt matrix(const jsont& j, const char* what)
{
    if (!j.is_array() || j.size() != 6) throw errort(std::string(what) + " must be 6 numbers");
    matrixt m;
    for (int i = 0; i < 6; ++i) m[i] = real(j[i], what);
    return m;
}

// The order is alpha, red, green, blue, with the multiplier before the addend in each pair.
// Multipliers are floats and go through real(); addends are integers and are stored directly. A
// transform that changes nothing reads [1.0, 0, 1.0, 0, 1.0, 0, 1.0, 0].
jsont color(const colorTransformt& c)
{
    return jsont::array({real(c.alphaMul), c.alphaAdd, real(c.redMul), c.redAdd, real(c.greenMul), c.greenAdd,
                         real(c.blueMul), c.blueAdd});
}

colorTransformt color(const jsont& j)
{
    if (!j.is_array() || j.size() != 8) throw errort("a colour must be 8 numbers: alpha, red, green, blue multiplier and addend");
    // The braces fill colorTransformt by position, so this list depends on the order in which that
    // struct declares its members. Reordering them there would swap channels here.
    return {real(j[0], "colour"), j[1].get<std::int32_t>(), real(j[2], "colour"), j[3].get<std::int32_t>(),
            real(j[4], "colour"), j[5].get<std::int32_t>(), real(j[6], "colour"), j[7].get<std::int32_t>()};
}

// Printable ASCII stays a plain string. One byte outside 0x20 to 0x7e turns the whole name into
// hex, because a JSON string must be valid Unicode and a name can hold arbitrary bytes. The two
// bytes 0x61 0x0a become {"hex": "610a"}. An empty name stays an empty string.
jsont name(const std::string& text)
{
    for (unsigned char c : text)
        if (c < 0x20 || c > 0x7e) return jsont{{"hex", hex({text.begin(), text.end()})}};
    return text;
}

std::string name(const jsont& j)
{
    if (j.is_string()) return j.get<std::string>();
    const std::vector<std::uint8_t> bytes = unhex(j.at("hex").get<std::string>(), "a name");
    return {bytes.begin(), bytes.end()};
}

// Leaves out a zero value; field() restores it as T{} on reading. Use the two as a pair, and only
// where 0 is the value that a missing key should mean.
template <class T>
void optional(jsont& out, const char* key, T value)
{
    if (value) out[key] = value;
}

// A missing key gives the fallback, but a key with a value of the wrong type still throws from
// get(). The contains() test has to come first, since indexing a const JSON object needs an
// existing key.
template <class T>
T field(const jsont& j, const char* key, T otherwise = T{})
{
    return j.contains(key) ? j[key].get<T>() : otherwise;
}

constexpr std::int32_t removeType = static_cast<std::int32_t>(dznformat::commandTypet::remove);
constexpr std::int32_t shapeType = static_cast<std::int32_t>(dznformat::commandTypet::placeShape);
constexpr std::int32_t spriteType = static_cast<std::int32_t>(dznformat::commandTypet::placeSprite);

// The result is an object with one key, and that key tells the reader the command type. A removal
// needs only its depth, so removing depth 5 is {"remove": 5}; placements nest their fields one
// level down.
jsont command(const commandt& c)
{
    if (c.type == removeType) return jsont{{"remove", c.depth}};
    jsont out;
    if (c.type == shapeType) {
        const placeObjectt& p = c.shape;
        out["id"] = p.id;
        out["depth"] = p.depth;
        if (p.matrix) out["matrix"] = matrix(*p.matrix);
        if (p.color) out["color"] = color(*p.color);
        optional(out, "extra", p.extra);
        optional(out, "unused", p.unused);
        // Index 0 is a real object, so this tests the sign and does not use optional(), which
        // would drop a reference to the first object. A negative index means no object and prints
        // nothing.
        if (p.object >= 0) out["object"] = p.object;
        return jsont{{"shape", out}};
    }
    const placeSpritet& s = c.sprite;
    out["id"] = s.id;
    out["depth"] = s.depth;
    // The test is for presence, not content: an empty name is still printed, which keeps it apart
    // from a sprite with no name at all.
    if (s.name) out["name"] = name(*s.name);
    if (s.matrix) out["matrix"] = matrix(*s.matrix);
    if (s.color) out["color"] = color(*s.color);
    optional(out, "extra", s.extra);
    optional(out, "unused", s.unused);
    optional(out, "sMovie", s.sMovie);
    return jsont{{"sprite", out}};
}

// The keys are tried in a fixed order, so a command carrying several of them is read as the first
// that matches. Both id and depth are required in a placement, and at() throws without them.
commandt command(const jsont& j)
{
    commandt c;
    if (j.contains("remove")) {
        c.type = removeType;
        c.depth = j["remove"].get<std::int32_t>();
    } else if (j.contains("shape")) {
        const jsont& p = j["shape"];
        c.type = shapeType;
        c.shape.id = p.at("id").get<std::uint32_t>();
        c.shape.depth = p.at("depth").get<std::int32_t>();
        if (p.contains("matrix")) c.shape.matrix = matrix(p["matrix"], "a matrix");
        if (p.contains("color")) c.shape.color = color(p["color"]);
        c.shape.extra = field<std::uint32_t>(p, "extra");
        c.shape.unused = field<std::uint32_t>(p, "unused");
        // The fallback must be -1, because the default of 0 would tie the placement to the first
        // object. The index is not compared with the objects array here; write() does that when it
        // resolves it.
        c.shape.object = field<std::int32_t>(p, "object", -1);
    } else if (j.contains("sprite")) {
        const jsont& s = j["sprite"];
        c.type = spriteType;
        c.sprite.id = s.at("id").get<std::int32_t>();
        c.sprite.depth = s.at("depth").get<std::int32_t>();
        if (s.contains("name")) c.sprite.name = name(s["name"]);
        if (s.contains("matrix")) c.sprite.matrix = matrix(s["matrix"], "a matrix");
        if (s.contains("color")) c.sprite.color = color(s["color"]);
        c.sprite.extra = field<std::uint32_t>(s, "extra");
        c.sprite.unused = field<std::uint32_t>(s, "unused");
        c.sprite.sMovie = field<std::uint32_t>(s, "sMovie");
    } else {
        throw errort("a command must be remove, shape or sprite");
    }
    return c;
}

}  // namespace

namespace {

// Values whose text fits in a line stay on one line; longer arrays and objects open one line per element.
void print(std::string& out, const jsont& j, int indent)
{
    std::string text = j.dump();
    // Only the value's compact text is measured, without its indent or key, so a finished line can
    // exceed 110 characters. Strings and numbers cannot be split, so long bitmap hex stays on one
    // line.
    if (text.size() <= 110 || j.is_primitive()) {
        out += text;
        return;
    }
    const std::string pad(static_cast<std::size_t>(indent + 1) * 2, ' ');
    out += j.is_array() ? "[\n" : "{\n";
    bool first = true;
    for (auto it = j.begin(); it != j.end(); ++it) {
        if (!first) out += ",\n";
        first = false;
        out += pad;
        // Dumping the key as a JSON string adds its quotes and escapes. Only objects have keys, so
        // arrays must skip this.
        if (j.is_object()) out += jsont(it.key()).dump() + ": ";
        print(out, *it, indent + 1);
    }
    out += "\n" + std::string(static_cast<std::size_t>(indent) * 2, ' ') + (j.is_array() ? "]" : "}");
}

}  // namespace

std::string printRecords(const jsont& records)
{
    std::string out;
    print(out, records, 0);
    return out + "\n";
}

std::string hex(const std::vector<std::uint8_t>& bytes)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (std::uint8_t b : bytes) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

// Reverses hex() and also takes upper-case digits. Empty text gives an empty vector, and what
// names the field in either error.
std::vector<std::uint8_t> unhex(const std::string& text, const char* what)
{
    auto digit = [&](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        throw errort(std::string(what) + " is not hex");
    };
    // Two digits make one byte, so an odd length is refused first; the loop below can then read
    // digits 2i and 2i+1 of each byte without passing the end. For "2f" it computes 2 << 4 | 15,
    // which is 47.
    if (text.size() % 2) throw errort(std::string(what) + " has an odd number of hex digits");
    std::vector<std::uint8_t> out(text.size() / 2);
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(digit(text[2 * i]) << 4 | digit(text[2 * i + 1]));
    return out;
}

// The object test guards value(), which throws on any other JSON type. A missing "dzn" key falls
// back to the empty string and so compares unequal.
bool isRecordForm(const jsont& document) { return document.is_object() && document.value("dzn", "") == "records"; }

jsont toRecords(const designt& d)
{
    jsont out;
    out["dzn"] = "records";
    out["reserved"] = d.reserved;
    // The reference points into out, and adding a key to out may move its members, depending on
    // the JSON type. Each array is therefore filled completely before the next key is added.
    jsont& bitmaps = out["bitmaps"] = jsont::array();
    for (const bitmapt& b : d.bitmaps) {
        jsont j;
        j["id"] = b.id;
        j["format"] = b.format;
        optional(j, "width", b.width);
        optional(j, "height", b.height);
        optional(j, "texture", b.texture);
        j["data"] = hex(b.data);
        bitmaps.push_back(j);
    }
    jsont& objects = out["objects"] = jsont::array();
    for (const objectt& o : d.objects) {
        jsont j;
        j["id"] = o.id;
        optional(j, "kind", o.kind);
        j["bounds"] = jsont::array({real(o.xMin), real(o.yMin), real(o.xMax), real(o.yMax)});
        jsont points = jsont::array();
        for (const auto& p : o.points) points.push_back(jsont::array({real(p[0]), real(p[1])}));
        j["points"] = points;
        // Written even when 0, unlike the fields passed to optional(), because fromRecords()
        // requires this key.
        j["bitmap"] = o.bitmap;
        j["fillMatrix"] = matrix(o.fillMatrix);
        objects.push_back(j);
    }
    jsont& movies = out["movies"] = jsont::array();
    for (const moviet& m : d.movies) {
        jsont j;
        j["id"] = m.id;
        optional(j, "layers", m.layers);
        optional(j, "currentFrame", m.currentFrame);
        jsont frames = jsont::array();
        for (const framet& f : m.frames) {
            jsont commands = jsont::array();
            for (const commandt& c : f.commands) commands.push_back(command(c));
            // A frame is normally just its array of commands. Only a non-zero unused word needs
            // the longer object form, and fromRecords() tells the two apart by their JSON type.
            frames.push_back(f.unused ? jsont{{"unused", f.unused}, {"commands", commands}} : commands);
        }
        j["frames"] = frames;
        movies.push_back(j);
    }
    return out;
}

// Keys that toRecords() always writes are fetched with at() and must exist; those it may omit go
// through field() and become 0. The order of bitmaps, objects, movies and frames is kept, which
// matters for objects because placements refer to them by index.
designt fromRecords(const jsont& records)
{
    try {
        designt d;
        d.reserved = field<std::uint32_t>(records, "reserved");
        for (const jsont& j : records.at("bitmaps"))
            d.bitmaps.push_back({.id = j.at("id").get<std::uint32_t>(), .format = j.at("format").get<std::uint32_t>(),
                                 .width = field<std::uint32_t>(j, "width"), .height = field<std::uint32_t>(j, "height"),
                                 .texture = field<std::uint32_t>(j, "texture"),
                                 .data = unhex(j.at("data").get<std::string>(), "bitmap data")});
        for (const jsont& j : records.at("objects")) {
            objectt o;
            o.id = j.at("id").get<std::uint32_t>();
            o.kind = field<std::uint32_t>(j, "kind");
            const jsont& bounds = j.at("bounds");
            if (!bounds.is_array() || bounds.size() != 4) throw errort("an object's bounds must be 4 numbers");
            o.xMin = real(bounds[0], "bounds");
            o.yMin = real(bounds[1], "bounds");
            o.xMax = real(bounds[2], "bounds");
            o.yMax = real(bounds[3], "bounds");
            // Each point needs at least two elements, since at() throws past the end of the array.
            // An empty points list is accepted.
            for (const jsont& p : j.at("points")) o.points.push_back({real(p.at(0), "a point"), real(p.at(1), "a point")});
            o.bitmap = j.at("bitmap").get<std::uint32_t>();
            o.fillMatrix = matrix(j.at("fillMatrix"), "a fill matrix");
            d.objects.push_back(std::move(o));
        }
        for (const jsont& j : records.at("movies")) {
            moviet m;
            m.id = j.at("id").get<std::uint32_t>();
            m.layers = field<std::uint32_t>(j, "layers");
            m.currentFrame = field<std::uint32_t>(j, "currentFrame");
            for (const jsont& f : j.at("frames")) {
                framet frame;
                const jsont& commands = f.is_array() ? f : f.at("commands");
                if (f.is_object()) frame.unused = field<std::uint32_t>(f, "unused");
                for (const jsont& c : commands) frame.commands.push_back(command(c));
                m.frames.push_back(std::move(frame));
            }
            d.movies.push_back(std::move(m));
        }
        return d;
    } catch (const nlohmann::json::exception& e) {
        // Missing keys and wrong value types surface as exceptions of the JSON library. They are
        // rethrown as errort so that callers see them in the same form as the explicit checks
        // above.
        throw errort(std::string("the records do not read: ") + e.what());
    }
}

}  // namespace dzn

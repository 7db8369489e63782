// dzn_compile.cpp -- compiling a movie description: keyframed layers become per-frame place, move and remove
// commands with matrices and colour transforms.
#include <algorithm>
#include <fstream>
#include <iterator>
#include <cmath>
#include <map>
#include <numbers>

#include "clip/dv_format.h"
#include "core/bytes.h"
#include "dzn/dzn.h"
#include "movie/dzn_format.h"

namespace dzn {

namespace {

// Compiles a JSON movie description into the records of a design. One compiler object works in a
// fixed order: bitmaps, shapes, sprite ids, embedded objects, then timelines, with name-to-id maps
// filled early and looked up later. A timeline reads its layers into keys, works out the
// properties at each frame where a layer is alive, turns them into a matrix and a colour, and
// writes a command when something changed. Bad input ends the run with an errort.
constexpr std::uint32_t firstShapeId = 1000;   // shapes and sprites share one identifier space
constexpr std::uint32_t firstSpriteId = 2000;
constexpr std::uint32_t firstObjectId = 5000;   // embedded objects: a shape and the sprite that names it

// What a key may set; a key leaves the rest as the previous key had it.
struct propertiest {
    double x = 0, y = 0, scaleX = 1, scaleY = 1, rotation = 0, skewX = 0, skewY = 0;   // movie units, degrees
    std::array<double, 4> multiply{1, 1, 1, 1};                                      // red, green, blue, alpha
    std::array<double, 4> add{0, 0, 0, 0};                                           // -255 to 255
};

enum class easet { linear, in, out, inOut, hold };

struct keyt {
    int frame;
    propertiest values;
    easet ease;   // of the stretch from this key to the next
};

// One thing on one depth of a timeline, alive from the frame of its first key up to, but not
// including, end. The list of keys has at least one entry and its frames strictly rise; at() and
// timeline() rely on both.
struct layert {
    int depth;
    bool sprite;
    std::uint32_t id;
    std::optional<std::string> name;
    std::vector<keyt> keys;
    int end;   // first frame without the layer
    // Set as soon as one key has a colour other than the neutral one. Every command of the layer
    // then carries a colour, so that a fade back to neutral is written as well.
    bool colored;
};

// Bends the linear share t, from 0 to 1, of the way between two keys. At t = 0.25, in gives
// 0.0625, out gives 0.4375 and inOut gives 0.125; the two halves of inOut meet at 0.5. Hold stays
// at 0, so the earlier key's values last until the next key's frame.
double ease(easet e, double t)
{
    switch (e) {
    case easet::in: return t * t;
    case easet::out: return 1 - (1 - t) * (1 - t);
    case easet::inOut: return t < 0.5 ? 2 * t * t : 1 - 2 * (1 - t) * (1 - t);
    case easet::hold: return 0;
    default: return t;
    }
}

// Gives the layer's properties at a frame by finding the last key at or before it and blending
// towards the next one. With keys at frames 10 and 20, x 0 and 100 and ease in, frame 15 has t =
// 0.5, eased to 0.25, so x is 25. The keys must not be empty.
propertiest at(const std::vector<keyt>& keys, int frame)
{
    std::size_t i = 0;
    while (i + 1 < keys.size() && keys[i + 1].frame <= frame) ++i;
    // On or after the last key, before the first one, or exactly on a key, the key's values are
    // returned untouched. Nothing is extrapolated, and a key's own frame gets no rounding from the
    // blend.
    if (i + 1 == keys.size() || frame <= keys[i].frame) return keys[i].values;
    const double t = ease(keys[i].ease, double(frame - keys[i].frame) / double(keys[i + 1].frame - keys[i].frame));
    const propertiest& a = keys[i].values;
    const propertiest& b = keys[i + 1].values;
    auto mix = [t](double u, double v) { return u + (v - u) * t; };
    propertiest p{mix(a.x, b.x), mix(a.y, b.y), mix(a.scaleX, b.scaleX), mix(a.scaleY, b.scaleY),
                  mix(a.rotation, b.rotation), mix(a.skewX, b.skewX), mix(a.skewY, b.skewY), {}, {}};
    for (int c = 0; c < 4; ++c) p.multiply[c] = mix(a.multiply[c], b.multiply[c]), p.add[c] = mix(a.add[c], b.add[c]);
    return p;
}

// Scale, then skew and rotate, then move; positive angles turn clockwise on the screen (y grows downwards).
matrixt matrixOf(const propertiest& p)
{
    const double radians = std::numbers::pi / 180.0;
    // skewY turns the x axis (the first and third matrix entries) and skewX the y axis (the second
    // and fourth). Equal skews therefore act just like a rotation by that angle.
    const double ax = (p.rotation + p.skewY) * radians, ay = (p.rotation + p.skewX) * radians;
    auto f = [](double v) { return static_cast<float>(v) + 0.0f; };   // + 0 turns -0 into 0
    return {f(p.scaleX * std::cos(ax)), f(-p.scaleY * std::sin(ay)), f(p.scaleX * std::sin(ax)),
            f(p.scaleY * std::cos(ay)), f(p.x), f(p.y)};
}

// The transform stores alpha first, then red, green and blue, each as a factor followed by an
// offset, while the description's arrays put alpha last at index 3. Offsets are rounded to whole
// numbers, halves away from zero: 12.5 becomes 13.
colorTransformt colorOf(const propertiest& p)
{
    auto add = [](double v) { return static_cast<std::int32_t>(std::lround(v)); };
    return {static_cast<float>(p.multiply[3]), add(p.add[3]), static_cast<float>(p.multiply[0]), add(p.add[0]),
            static_cast<float>(p.multiply[1]), add(p.add[1]), static_cast<float>(p.multiply[2]), add(p.add[2])};
}

bool plain(const propertiest& p)
{
    return p.multiply == std::array<double, 4>{1, 1, 1, 1} && p.add == std::array<double, 4>{0, 0, 0, 0};
}

// Reads an optional number. For a required one the caller passes a default outside the permitted
// range, such as -1 for a depth, so that its range check also reports a missing key.
double number(const jsont& j, const char* key, double otherwise, const std::string& where)
{
    if (!j.contains(key)) return otherwise;
    if (!j[key].is_number()) throw errort(where + ": \"" + key + "\" must be a number");
    return j[key].get<double>();
}

// Reads all four channels or none: a present key replaces the default as a whole, so a list of
// three numbers is an error and not a partial change.
std::array<double, 4> four(const jsont& j, const char* key, std::array<double, 4> otherwise, const std::string& where)
{
    if (!j.contains(key)) return otherwise;
    const jsont& v = j[key];
    if (!v.is_array() || v.size() != 4 || !std::all_of(v.begin(), v.end(), [](const jsont& n) { return n.is_number(); }))
        throw errort(where + ": \"" + key + "\" must be 4 numbers: red, green, blue, alpha");
    return {v[0].get<double>(), v[1].get<double>(), v[2].get<double>(), v[3].get<double>()};
}

easet easeByName(const jsont& key, const std::string& where)
{
    static const std::map<std::string, easet> names = {
        {"linear", easet::linear}, {"in", easet::in}, {"out", easet::out}, {"inout", easet::inOut}, {"hold", easet::hold}};
    if (!key.contains("ease")) return easet::linear;
    const auto it = names.find(key["ease"].is_string() ? key["ease"].get<std::string>() : "");
    if (it == names.end()) throw errort(where + ": \"ease\" must be linear, in, out, inout or hold");
    return it->second;
}

class compilert {
public:
    // The description is held by reference and must outlive this object. warnings may be null, in
    // which case no warning is recorded.
    compilert(const jsont& description, std::filesystem::path baseDir, std::vector<std::string>* warnings)
        : doc(description), base(std::move(baseDir)), warnings(warnings)
    {
    }

    // Runs the stages in the order their lookups need: shapes use the ids and sizes of bitmaps,
    // and layers use the ids of shapes, sprites and objects. The main timeline is the first movie
    // and has id 0. The result is moved out of the member, so an object serves for one run.
    designt run()
    {
        if (!doc.is_object()) throw errort("a movie description is a JSON object");
        if (doc.contains("stage")) {
            const jsont& s = doc["stage"];
            if (!s.is_array() || s.size() != 2 || !s[0].is_number() || !s[1].is_number())
                throw errort("\"stage\" must be [width, height] in movie units");
        }
        bitmaps();
        shapes();
        // Sprite ids first, so that timelines may place sprites described after them.
        if (doc.contains("sprites")) {
            std::uint32_t id = firstSpriteId;
            for (const auto& [name, sprite] : doc["sprites"].items()) spriteIds[name] = id++;
        }
        // This has to come before the timelines, whose layers look objects up by name. It adds the
        // objects' shapes to the design at once but returns their sprites, which are appended
        // after the described ones.
        std::vector<moviet> embedded = objects();
        design.movies.push_back(timeline(doc, "the main timeline", 0));
        if (doc.contains("sprites"))
            for (const auto& [name, sprite] : doc["sprites"].items())
                design.movies.push_back(timeline(sprite, "sprite \"" + name + "\"", spriteIds[name]));
        for (moviet& m : embedded) design.movies.push_back(std::move(m));
        return std::move(design);
    }

private:
    const jsont& doc;
    std::filesystem::path base;
    std::vector<std::string>* warnings;
    designt design;
    std::map<std::string, std::pair<std::uint32_t, picturet>> bitmapIds;   // name -> id and picture size
    std::map<std::string, std::uint32_t> shapeIds, spriteIds;
    std::map<std::string, std::pair<std::uint32_t, std::string>> objectIds;   // name -> sprite id and instance name

    void bitmaps()
    {
        if (!doc.contains("bitmaps")) return;
        std::uint32_t id = 1;
        for (const auto& [name, b] : doc["bitmaps"].items()) {
            const std::string where = "bitmap \"" + name + "\"";
            if (!b.contains("file") || !b["file"].is_string()) throw errort(where + ": \"file\" names the picture");
            picturet picture = loadPicture(base / b["file"].get<std::string>());
            // This is only a warning: the bitmap is still encoded and keeps its id, so shapes may
            // name it.
            if (picture.width == 640 && picture.height == 480 && warnings)
                warnings->push_back(where + ": the player skips bitmaps of exactly 640 x 480 pixels");
            const encodingt encoding = encodingByName(b.value("encoding", "auto"));
            const int quality = static_cast<int>(number(b, "quality", 90, where));
            if (quality < 1 || quality > 100) throw errort(where + ": \"quality\" runs from 1 to 100");
            encodedt encoded = encode(picture, encoding, quality);
            design.bitmaps.push_back({.id = id, .format = encoded.format, .width = 0, .height = 0, .texture = 0,
                                      .data = std::move(encoded.data)});
            // Only the width and height are needed from here on, by shapes(), so the pixels are
            // dropped before the picture goes into the map.
            picture.rgba.clear();
            bitmapIds[name] = {id++, std::move(picture)};
        }
    }

    // A rectangle [x, y, width, height] filled by a picture of w x h pixels stretched over it (one unit of the
    // fill's bitmap space is 32 pixels).
    static objectt stretched(std::uint32_t id, const std::array<double, 4>& rect, double w, double h)
    {
        objectt o;
        o.id = id;
        o.xMin = static_cast<float>(rect[0]);
        o.yMin = static_cast<float>(rect[1]);
        o.xMax = static_cast<float>(rect[0] + rect[2]);
        o.yMax = static_cast<float>(rect[1] + rect[3]);
        // The outline runs around the four corners and repeats the first point to close itself.
        o.points = {{o.xMin, o.yMin}, {o.xMax, o.yMin}, {o.xMax, o.yMax}, {o.xMin, o.yMax}, {o.xMin, o.yMin}};
        // A picture of w pixels spans w / 32 fill units, so the scale is 32 times the target width
        // over w. For 64 pixels on a width of 200 this is 100, and 2 units times 100 cover the
        // 200. The last two entries put the picture's origin at the rectangle's corner.
        o.fillMatrix = {static_cast<float>(32 * rect[2] / w), 0, 0, static_cast<float>(32 * rect[3] / h), o.xMin, o.yMin};
        return o;
    }

    void shapes()
    {
        if (!doc.contains("shapes")) return;
        std::uint32_t id = firstShapeId;
        for (const auto& [name, s] : doc["shapes"].items()) {
            const std::string where = "shape \"" + name + "\"";
            const auto it = bitmapIds.find(s.value("bitmap", ""));
            if (it == bitmapIds.end()) throw errort(where + ": \"bitmap\" must name a bitmap of the description");
            const double bw = it->second.second.width, bh = it->second.second.height;
            // Without a rect the shape has the picture's size at the origin, one movie unit per
            // pixel, and the fill scale comes out as 32.
            std::array<double, 4> rect{0, 0, bw, bh};
            if (s.contains("rect")) rect = four(s, "rect", rect, where);
            if (rect[2] == 0 || rect[3] == 0) throw errort(where + ": the rectangle has no area");
            objectt o = stretched(id, rect, bw, bh);
            o.bitmap = it->second.first;
            // A given fill replaces the stretched matrix completely; the rectangle then sets just
            // the outline. An entry that is not a number makes get throw, which compile() turns
            // into an errort.
            if (s.contains("fill")) {
                const jsont& f = s["fill"];
                if (!f.is_array() || f.size() != 6) throw errort(where + ": \"fill\" must be 6 numbers a, b, c, d, tx, ty");
                for (int i = 0; i < 6; ++i) o.fillMatrix[i] = f[i].get<float>();
            }
            design.objects.push_back(std::move(o));
            shapeIds[name] = id++;
        }
    }

    // Speeds are stored as digits of 1/128.
    static std::string speedDigits(const jsont& o, const std::string& where)
    {
        const double speed = number(o, "speed", 1, where);
        if (!(speed >= 0 && speed <= 1000)) throw errort(where + ": \"speed\" runs from 0 to 1000");
        return std::to_string(std::lround(speed * 128));
    }

    // Commas and parentheses are refused because the name becomes an argument inside an instance
    // name such as video(file,128), where they would read as separators. The caller must have
    // checked that the key exists, as o is const and indexing does not add a missing key.
    static std::string fileName(const jsont& o, const char* key, const std::string& where)
    {
        const std::string file = o[key].is_string() ? o[key].get<std::string>() : "";
        if (file.empty() || file.size() > 79 || file.find_first_of(",()") != std::string::npos)
            throw errort(where + ": \"" + key + "\" names a file of 1 to 79 characters without commas or parentheses");
        return file;
    }

    // A video or scene object is a shape whose rectangle is the surface, placed as the first command of a sprite
    // whose instance name names the clip or scene: video(file,speed) or scene(file,camera,offset,speed).
    std::vector<moviet> objects()
    {
        std::vector<moviet> sprites;
        if (!doc.contains("objects")) return sprites;
        // Each object takes two ids in a row: the first object has shape 5000 and sprite 5001, the
        // second 5002 and 5003.
        std::uint32_t id = firstObjectId;
        for (const auto& [name, o] : doc["objects"].items()) {
            const std::string where = "object \"" + name + "\"";
            // Equal answers mean that both keys are present or neither is, so one comparison
            // refuses both cases.
            if (o.contains("video") == o.contains("scene")) throw errort(where + ": give one of \"video\" and \"scene\"");
            if (!o.contains("rect")) throw errort(where + ": \"rect\" gives the surface [x, y, width, height]");
            const std::array<double, 4> rect = four(o, "rect", {0, 0, 0, 0}, where);
            if (rect[2] <= 0 || rect[3] <= 0) throw errort(where + ": the rectangle has no area");
            std::string instance;
            // A scene has no picture size of its own, so the rectangle stands in for it and the
            // fill scale becomes 32 both ways. A video replaces these with the size in its clip's
            // header.
            double frameWidth = rect[2], frameHeight = rect[3];
            if (o.contains("video")) {
                const std::string file = fileName(o, "video", where);
                std::string problem;
                const auto bytes = readClipHeader(base / file, &problem);
                if (!problem.empty()) throw errort(where + ": " + file + ": " + problem);
                // The name before :: is looked up among namespaces and types only, so bytes::i32
                // still reaches the namespace although a local variable is called bytes.
                frameWidth = bytes::i32(bytes, dv::widthOffset);
                frameHeight = bytes::i32(bytes, dv::heightOffset);
                instance = "video(" + file + "," + speedDigits(o, where) + ")";
            } else {
                const std::string file = fileName(o, "scene", where);
                const std::string camera = o.value("camera", "");
                if (camera.empty() || camera.size() > 79 || camera.find_first_of(",()") != std::string::npos)
                    throw errort(where + ": \"camera\" names the scene's camera, 1 to 79 characters");
                const double offset = number(o, "offset", 0, where);
                // The floor comparison refuses fractions such as 2.5, so the cast to long below
                // loses nothing.
                if (!(offset >= 0 && offset <= 1e6) || offset != std::floor(offset))
                    throw errort(where + ": \"offset\" is a whole number of frames, 0 or more");
                instance = "scene(" + file + "," + camera + "," + std::to_string(static_cast<long>(offset)) + "," +
                           speedDigits(o, where) + ")";
            }
            // The clip's frame stretched over the rectangle, as a bitmap of its size would be; no bitmap of the
            // movie fills it.
            objectt shape = stretched(id, rect, frameWidth, frameHeight);
            shape.bitmap = 0;
            design.objects.push_back(std::move(shape));
            moviet sprite;
            sprite.id = id + 1;
            sprite.frames.resize(1);
            commandt cmd;
            cmd.type = 1;
            cmd.shape = {.id = id, .depth = 0, .extra = 0, .unused = 0, .object = -1, .matrix = matrixt{1, 0, 0, 1, 0, 0},
                         .color = std::nullopt};
            sprite.frames[0].commands.push_back(cmd);
            sprites.push_back(std::move(sprite));
            // Layers get both parts from here: the sprite's id to place and the instance name that
            // tells which clip or scene to show.
            objectIds[name] = {id + 1, instance};
            id += 2;
        }
        return sprites;
    }

    // The first 64 bytes of a DV file, checked; problem says why they are not there.
    static std::vector<std::uint8_t> readClipHeader(const std::filesystem::path& path, std::string* problem)
    {
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            *problem = "cannot be read";
            return {};
        }
        std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (const char* why = dv::checkDV(bytes)) *problem = std::string("not a clip the player plays: ") + why;
        return bytes;
    }

    // Reads one layer of a timeline with the given number of frames. On return the depth is 0 to
    // 99, the keys are in rising order inside the timeline, and the layer lives for at least one
    // frame; timeline() indexes its vectors with these values without checking again.
    layert layer(const jsont& j, const std::string& owner, std::size_t index, int frames)
    {
        const std::string where = owner + ", layer " + std::to_string(index);
        layert l{};
        l.depth = static_cast<int>(number(j, "depth", -1, where));
        if (l.depth < 0 || l.depth > 99) throw errort(where + ": \"depth\" runs from 0 to 99");
        if (int(j.contains("shape")) + int(j.contains("sprite")) + int(j.contains("object")) != 1)
            throw errort(where + ": give one of \"shape\", \"sprite\" and \"object\"");
        if (j.contains("object")) {
            const auto it = objectIds.find(j["object"].is_string() ? j["object"].get<std::string>() : "");
            if (it == objectIds.end()) throw errort(where + ": \"object\" must name an object of the description");
            // The name already holds the clip or scene and its settings, so one given here would
            // replace what the sprite is to show.
            if (j.contains("name")) throw errort(where + ": an object's layer takes its name from the object");
            l.sprite = true;
            l.id = it->second.first;
            l.name = it->second.second;
        } else if (j.contains("shape")) {
            const auto it = shapeIds.find(j["shape"].is_string() ? j["shape"].get<std::string>() : "");
            if (it == shapeIds.end()) throw errort(where + ": \"shape\" must name a shape of the description");
            l.id = it->second;
        } else {
            const auto it = spriteIds.find(j["sprite"].is_string() ? j["sprite"].get<std::string>() : "");
            if (it == spriteIds.end()) throw errort(where + ": \"sprite\" must name a sprite of the description");
            l.sprite = true;
            l.id = it->second;
            if (j.contains("name")) l.name = j["name"].get<std::string>();
        }
        if (!j.contains("keys") || !j["keys"].is_array() || j["keys"].empty())
            throw errort(where + ": \"keys\" must list at least one key");
        propertiest previous;
        for (const jsont& k : j["keys"]) {
            const std::string kw = where + ", key " + std::to_string(l.keys.size());
            // The key starts as a copy of the previous one, and the reads below use the current
            // value as their default, so absent properties carry over. The first key starts from
            // the neutral values. The ease does not carry over: a key without one is linear.
            keyt key{.frame = static_cast<int>(number(k, "frame", -1, kw)), .values = previous, .ease = easeByName(k, kw)};
            if (key.frame < 0 || key.frame >= frames) throw errort(kw + ": \"frame\" must lie in the timeline's frames");
            if (!l.keys.empty() && key.frame <= l.keys.back().frame) throw errort(kw + ": keys must go forward in time");
            propertiest& v = key.values;
            v.x = number(k, "x", v.x, kw);
            v.y = number(k, "y", v.y, kw);
            // A JSON number cannot be NaN, so NaN marks an absent scale. The common scale is
            // applied first and the single axes after it: scale 2 with scaleX 3 gives 3 across and
            // 2 down.
            const double scale = number(k, "scale", std::nan(""), kw);
            if (!std::isnan(scale)) v.scaleX = v.scaleY = scale;
            v.scaleX = number(k, "scaleX", v.scaleX, kw);
            v.scaleY = number(k, "scaleY", v.scaleY, kw);
            v.rotation = number(k, "rotation", v.rotation, kw);
            v.skewX = number(k, "skewX", v.skewX, kw);
            v.skewY = number(k, "skewY", v.skewY, kw);
            v.multiply = four(k, "multiply", v.multiply, kw);
            // Read after multiply, so alpha wins over the fourth number there: multiply 1, 1, 1,
            // 0.5 with alpha 0.2 leaves 0.2. Alone, it changes the opacity and keeps the tint.
            v.multiply[3] = number(k, "alpha", v.multiply[3], kw);
            v.add = four(k, "add", v.add, kw);
            previous = v;
            l.colored = l.colored || !plain(v);
            l.keys.push_back(key);
        }
        // Without "remove" the layer lasts to the timeline's end, and end equals the frame count,
        // which is no frame of the timeline. timeline() tells the two cases apart by that value.
        l.end = static_cast<int>(number(j, "remove", frames, where));
        if (l.end <= l.keys.front().frame || l.end > frames)
            throw errort(where + ": \"remove\" must come after the first key and within the timeline");
        return l;
    }

    // Builds the command that places a layer or changes it later. For a sprite, only the first
    // command carries the id and the name; later ones have -1 and no name and address it by depth.
    // A shape's commands repeat its id each time.
    commandt place(const layert& l, const matrixt& m, const std::optional<colorTransformt>& c, bool first)
    {
        commandt cmd;
        if (!l.sprite) {
            cmd.type = static_cast<std::int32_t>(dznformat::commandTypet::placeShape);
            cmd.shape = {.id = l.id, .depth = l.depth, .extra = 0, .unused = 0, .object = -1, .matrix = m, .color = c};
        } else {
            cmd.type = static_cast<std::int32_t>(dznformat::commandTypet::placeSprite);
            cmd.sprite = {.unused = 0, .id = first ? static_cast<std::int32_t>(l.id) : -1, .depth = l.depth, .extra = 0,
                          .name = first ? l.name : std::nullopt, .sMovie = 0, .matrix = m, .color = c};
        }
        return cmd;
    }

    // Turns one timeline, the main one or a sprite's, into a movie with a command list for each
    // frame. The layers are all read and checked for clashes before any command is written.
    moviet timeline(const jsont& j, const std::string& owner, std::uint32_t id)
    {
        const int frames = static_cast<int>(number(j, "frames", 1, owner));
        if (frames < 1 || frames > 1000000) throw errort(owner + ": \"frames\" must be at least 1");
        std::vector<layert> layers;
        if (j.contains("layers")) {
            if (!j["layers"].is_array()) throw errort(owner + ": \"layers\" must be a list");
            for (std::size_t i = 0; i < j["layers"].size(); ++i) layers.push_back(layer(j["layers"][i], owner, i, frames));
        }
        // Two layers clash when they share a depth and their half-open spans overlap. Spans 0 to
        // 10 and 10 to 20 on one depth are fine, because the first is removed in frame 10 before
        // the second is placed.
        for (std::size_t a = 0; a < layers.size(); ++a)
            for (std::size_t b = a + 1; b < layers.size(); ++b)
                if (layers[a].depth == layers[b].depth && layers[a].keys.front().frame < layers[b].end &&
                    layers[b].keys.front().frame < layers[a].end)
                    throw errort(owner + ": layers " + std::to_string(a) + " and " + std::to_string(b) +
                                 " use depth " + std::to_string(layers[a].depth) + " at the same time");
        moviet m;
        m.id = id;
        m.frames.resize(static_cast<std::size_t>(frames));
        // Removals first, so that a depth can be cleared and reused in the same frame. A timeline that loops
        // comes back to frame 0 with the layers of its last frame: frame 0 clears those it does not place.
        std::vector<bool> placedAtStart(100, false);
        for (const layert& l : layers) placedAtStart[static_cast<std::size_t>(l.depth)] = placedAtStart[static_cast<std::size_t>(l.depth)] || l.keys.front().frame == 0;
        // This loop must finish for all layers before the placing loop starts, since commands are
        // appended: a removal added later would clear a layer just placed in that frame.
        for (const layert& l : layers) {
            if (l.end < frames) m.frames[static_cast<std::size_t>(l.end)].commands.push_back(removeCommand(l.depth));
            // In a timeline of 50 frames, a layer that starts at 20 and is never removed is still
            // there when frame 0 comes round again, so frame 0 removes it. One that starts at
            // frame 0 is placed anew there and needs no removal.
            if (l.keys.front().frame > 0 && l.end == frames && !placedAtStart[static_cast<std::size_t>(l.depth)])
                m.frames[0].commands.push_back(removeCommand(l.depth));
        }
        for (const layert& l : layers) {
            matrixt previousMatrix{};
            colorTransformt previousColor{};
            for (int f = l.keys.front().frame; f < l.end; ++f) {
                const propertiest p = at(l.keys, f);
                const matrixt mx = matrixOf(p);
                const colorTransformt c = colorOf(p);
                const bool first = f == l.keys.front().frame;
                // A frame where nothing changed gets no command. A layer that stands still for 100
                // frames has one, and a linear move usually has one per frame. The test for the
                // first frame is needed because the previous values start as zeros and say nothing
                // about what was placed.
                if (first || mx != previousMatrix || (l.colored && c != previousColor))
                    m.frames[static_cast<std::size_t>(f)].commands.push_back(
                        place(l, mx, l.colored ? std::optional(c) : std::nullopt, first));
                previousMatrix = mx;
                previousColor = c;
            }
        }
        return m;
    }

    static commandt removeCommand(int depth)
    {
        commandt c;
        c.type = static_cast<std::int32_t>(dznformat::commandTypet::remove);
        c.depth = depth;
        return c;
    }
};

}  // namespace

designt compile(const jsont& description, const std::filesystem::path& baseDir, std::vector<std::string>* warnings)
{
    // The compiler reads some values without checking their type first, and the JSON library then
    // throws its own exception. It is turned into an errort here so that callers have one type to
    // catch; an errort from the compiler passes through unchanged.
    try {
        return compilert(description, baseDir, warnings).run();
    } catch (const nlohmann::json::exception& e) {
        throw errort(std::string("the description does not read: ") + e.what());
    }
}

}  // namespace dzn

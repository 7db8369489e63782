// dzn_model.cpp -- writing a DZN design in the toolchain's layout, and reading any file the player accepts.
#include "dzn/dzn_model.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <span>

#include "movie/flick_local.h"

namespace dzn {

namespace {

class writert {
public:
    std::vector<std::uint8_t> data;           // the data block
    std::vector<std::uint32_t> relocations;   // data offsets of the pointer words

    std::uint32_t here() const { return static_cast<std::uint32_t>(data.size()); }
    void align()
    {
        while (data.size() % 4) data.push_back(0);
    }
    std::uint32_t reserve(std::uint32_t bytes)
    {
        align();
        const std::uint32_t at = here();
        data.resize(data.size() + bytes, 0);
        return at;
    }
    void put(std::uint32_t at, std::uint32_t value)
    {
        for (int i = 0; i < 4; ++i) data[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
    void putFloat(std::uint32_t at, float value) { put(at, std::bit_cast<std::uint32_t>(value)); }
    void pointer(std::uint32_t field, std::uint32_t target)
    {
        put(field, target);
        relocations.push_back(field);
    }
};

void putMatrix(writert& w, std::uint32_t field, const std::optional<matrixt>& m)
{
    if (!m) return;
    const std::uint32_t at = w.reserve(24);
    for (int i = 0; i < 6; ++i) w.putFloat(at + 4 * i, (*m)[i]);
    w.pointer(field, at);
}

void putColor(writert& w, std::uint32_t field, const std::optional<colorTransformt>& c)
{
    if (!c) return;
    const std::uint32_t at = w.reserve(32);
    w.putFloat(at, c->alphaMul);
    w.put(at + 4, static_cast<std::uint32_t>(c->alphaAdd));
    w.putFloat(at + 8, c->redMul);
    w.put(at + 12, static_cast<std::uint32_t>(c->redAdd));
    w.putFloat(at + 16, c->greenMul);
    w.put(at + 20, static_cast<std::uint32_t>(c->greenAdd));
    w.putFloat(at + 24, c->blueMul);
    w.put(at + 28, static_cast<std::uint32_t>(c->blueAdd));
    w.pointer(field, at);
}

}  // namespace

std::vector<std::uint8_t> write(const designt& design)
{
    if (design.movies.empty()) throw errort("a design needs at least one movie");
    writert w;
    const std::uint32_t root = w.reserve(24);
    auto pointerArray = [&](std::uint32_t field, std::size_t count) -> std::uint32_t {
        w.put(field + 4, static_cast<std::uint32_t>(count));
        if (!count) return 0;
        const std::uint32_t at = w.reserve(static_cast<std::uint32_t>(4 * count));
        w.pointer(field, at);
        return at;
    };
    const std::uint32_t bitmaps = pointerArray(root, design.bitmaps.size());
    const std::uint32_t objects = pointerArray(root + 8, design.objects.size());
    const std::uint32_t movies = pointerArray(root + 16, design.movies.size());

    for (std::size_t i = 0; i < design.bitmaps.size(); ++i) {
        const bitmapt& b = design.bitmaps[i];
        const std::uint32_t at = w.reserve(28);
        w.pointer(bitmaps + 4 * static_cast<std::uint32_t>(i), at);
        w.put(at, b.id);
        w.put(at + 4, b.format);
        w.put(at + 8, b.width);
        w.put(at + 12, b.height);
        w.put(at + 16, b.texture);
        w.put(at + 20, static_cast<std::uint32_t>(b.data.size()));
        if (!b.data.empty()) {
            const std::uint32_t raw = w.reserve(static_cast<std::uint32_t>(b.data.size()));
            std::memcpy(w.data.data() + raw, b.data.data(), b.data.size());
            w.pointer(at + 24, raw);
        }
    }
    std::vector<std::uint32_t> objectAt;
    for (std::size_t i = 0; i < design.objects.size(); ++i) {
        const objectt& o = design.objects[i];
        const std::uint32_t at = w.reserve(60);
        objectAt.push_back(at);
        w.pointer(objects + 4 * static_cast<std::uint32_t>(i), at);
        w.put(at, o.id);
        w.put(at + 4, o.kind);
        w.putFloat(at + 8, o.xMin);
        w.putFloat(at + 12, o.yMin);
        w.putFloat(at + 16, o.xMax);
        w.putFloat(at + 20, o.yMax);
        w.put(at + 28, static_cast<std::uint32_t>(o.points.size()));
        w.put(at + 32, o.bitmap);
        for (int k = 0; k < 6; ++k) w.putFloat(at + 36 + 4 * k, o.fillMatrix[k]);
        if (!o.points.empty()) {
            const std::uint32_t points = w.reserve(static_cast<std::uint32_t>(8 * o.points.size()));
            for (std::size_t p = 0; p < o.points.size(); ++p) {
                w.putFloat(points + 8 * static_cast<std::uint32_t>(p), o.points[p][0]);
                w.putFloat(points + 8 * static_cast<std::uint32_t>(p) + 4, o.points[p][1]);
            }
            w.pointer(at + 24, points);
        }
    }
    for (std::size_t i = 0; i < design.movies.size(); ++i) {
        const moviet& m = design.movies[i];
        if (m.frames.empty()) throw errort("movie " + std::to_string(i) + " has no frames");
        const std::uint32_t at = w.reserve(20);
        w.pointer(movies + 4 * static_cast<std::uint32_t>(i), at);
        w.put(at, m.id);
        w.put(at + 8, m.layers);
        w.put(at + 12, static_cast<std::uint32_t>(m.frames.size()));
        w.put(at + 16, m.currentFrame);
        const std::uint32_t frames = w.reserve(static_cast<std::uint32_t>(8 * m.frames.size()));
        w.pointer(at + 4, frames);
        for (std::size_t f = 0; f < m.frames.size(); ++f) {
            const std::uint32_t entry = frames + 8 * static_cast<std::uint32_t>(f);
            w.put(entry + 4, m.frames[f].unused);
            std::uint32_t link = entry;   // the word that points at the next command
            for (const commandt& c : m.frames[f].commands) {
                const std::uint32_t node = w.reserve(12);
                w.pointer(link, node);
                link = node + 8;
                w.put(node, static_cast<std::uint32_t>(c.type));
                if (c.type == 1) {
                    const placeObjectt& p = c.shape;
                    const std::uint32_t pa = w.reserve(28);
                    w.pointer(node + 4, pa);
                    w.put(pa, p.id);
                    w.put(pa + 4, static_cast<std::uint32_t>(p.depth));
                    w.put(pa + 8, p.extra);
                    w.put(pa + 12, p.unused);
                    if (p.object >= 0) {
                        if (static_cast<std::size_t>(p.object) >= objectAt.size()) throw errort("a placement names a missing object");
                        w.pointer(pa + 16, objectAt[static_cast<std::size_t>(p.object)]);
                    }
                    putMatrix(w, pa + 20, p.matrix);
                    putColor(w, pa + 24, p.color);
                } else if (c.type == 2) {
                    const placeSpritet& s = c.sprite;
                    const std::uint32_t pa = w.reserve(32);
                    w.pointer(node + 4, pa);
                    w.put(pa, s.unused);
                    w.put(pa + 4, static_cast<std::uint32_t>(s.id));
                    w.put(pa + 8, static_cast<std::uint32_t>(s.depth));
                    w.put(pa + 12, s.extra);
                    w.put(pa + 20, s.sMovie);
                    putMatrix(w, pa + 24, s.matrix);
                    putColor(w, pa + 28, s.color);
                    if (s.name) {
                        const std::uint32_t name = w.reserve(static_cast<std::uint32_t>(s.name->size() + 1));
                        std::memcpy(w.data.data() + name, s.name->data(), s.name->size());
                        w.pointer(pa + 16, name);
                    }
                } else {
                    w.put(node + 4, static_cast<std::uint32_t>(c.depth));
                }
            }
        }
    }
    w.align();
    std::sort(w.relocations.begin(), w.relocations.end());
    const std::uint32_t table = w.here();
    std::vector<std::uint8_t> file = {'D', 'Z', 'N', '!', 0, 0, 0, 0};
    for (int i = 0; i < 4; ++i) file[4 + i] = static_cast<std::uint8_t>(table >> (8 * i));
    w.reserve(static_cast<std::uint32_t>(8 + 4 * w.relocations.size()));
    w.put(table, static_cast<std::uint32_t>(w.relocations.size() + 1));
    w.put(table + 4, design.reserved);
    for (std::size_t i = 0; i < w.relocations.size(); ++i) w.put(table + 8 + 4 * static_cast<std::uint32_t>(i), w.relocations[i]);
    file.insert(file.end(), w.data.begin(), w.data.end());
    return file;
}

// --- Reading ---

namespace {

struct readert {
    std::span<const std::uint8_t> data;
    std::vector<std::uint32_t> relocations;

    std::uint32_t word(std::uint32_t at) const
    {
        return data[at] | data[at + 1] << 8 | data[at + 2] << 16 | static_cast<std::uint32_t>(data[at + 3]) << 24;
    }
    std::int32_t sword(std::uint32_t at) const { return static_cast<std::int32_t>(word(at)); }
    float real(std::uint32_t at) const { return std::bit_cast<float>(word(at)); }
    std::int64_t target(std::uint32_t field) const
    {
        if (!std::binary_search(relocations.begin(), relocations.end(), field)) return -1;
        return word(field);
    }
    std::optional<matrixt> matrix(std::uint32_t field) const
    {
        const std::int64_t at = target(field);
        if (at < 0) return std::nullopt;
        matrixt m;
        for (int i = 0; i < 6; ++i) m[i] = real(static_cast<std::uint32_t>(at) + 4 * i);
        return m;
    }
    std::optional<colorTransformt> color(std::uint32_t field) const
    {
        const std::int64_t t = target(field);
        if (t < 0) return std::nullopt;
        const auto at = static_cast<std::uint32_t>(t);
        return colorTransformt{real(at), sword(at + 4), real(at + 8), sword(at + 12),
                               real(at + 16), sword(at + 20), real(at + 24), sword(at + 28)};
    }
};

}  // namespace

designt read(const std::vector<std::uint8_t>& file)
{
    char problem[200];
    if (!flick::checkDZN(file, problem, sizeof problem)) throw errort(problem);
    readert r{.data = std::span(file).subspan(8), .relocations = {}};
    const std::uint32_t at = file[4] | file[5] << 8 | file[6] << 16 | static_cast<std::uint32_t>(file[7]) << 24;
    const std::int32_t count = r.sword(at);
    for (std::int32_t i = 0; i + 1 < count; ++i) r.relocations.push_back(r.word(at + 8 + 4 * static_cast<std::uint32_t>(i)));
    std::sort(r.relocations.begin(), r.relocations.end());

    designt d;
    d.reserved = r.word(at + 4);
    auto list = [&](std::uint32_t field) {
        std::vector<std::uint32_t> out;
        const std::int64_t base = r.target(field);
        for (std::int32_t i = 0; i < r.sword(field + 4); ++i)
            out.push_back(r.word(static_cast<std::uint32_t>(base) + 4 * static_cast<std::uint32_t>(i)));
        return out;
    };
    for (std::uint32_t b : list(0)) {
        bitmapt bitmap{.id = r.word(b), .format = r.word(b + 4), .width = r.word(b + 8), .height = r.word(b + 12),
                       .texture = r.word(b + 16), .data = {}};
        const std::int64_t raw = r.target(b + 24);
        if (raw >= 0) {
            const auto begin = r.data.begin() + raw;
            bitmap.data.assign(begin, begin + r.sword(b + 20));
        }
        d.bitmaps.push_back(std::move(bitmap));
    }
    std::vector<std::uint32_t> objectAt = list(8);
    for (std::uint32_t o : objectAt) {
        objectt object{.id = r.word(o), .kind = r.word(o + 4), .xMin = r.real(o + 8), .yMin = r.real(o + 12),
                       .xMax = r.real(o + 16), .yMax = r.real(o + 20), .points = {}, .bitmap = r.word(o + 32),
                       .fillMatrix = {}};
        const std::int64_t points = r.target(o + 24);
        for (std::int32_t i = 0; points >= 0 && i < r.sword(o + 28); ++i) {
            const auto p = static_cast<std::uint32_t>(points) + 8 * static_cast<std::uint32_t>(i);
            object.points.push_back({r.real(p), r.real(p + 4)});
        }
        for (int i = 0; i < 6; ++i) object.fillMatrix[i] = r.real(o + 36 + 4 * i);
        d.objects.push_back(std::move(object));
    }
    for (std::uint32_t m : list(16)) {
        moviet movie{.id = r.word(m), .frames = {}, .layers = r.word(m + 8), .currentFrame = r.word(m + 16)};
        const auto frames = static_cast<std::uint32_t>(r.target(m + 4));
        for (std::int32_t f = 0; f < r.sword(m + 12); ++f) {
            const std::uint32_t entry = frames + 8 * static_cast<std::uint32_t>(f);
            framet frame{.commands = {}, .unused = r.word(entry + 4)};
            for (std::int64_t node = r.target(entry); node >= 0; node = r.target(static_cast<std::uint32_t>(node) + 8)) {
                const auto n = static_cast<std::uint32_t>(node);
                commandt c;
                c.type = r.sword(n);
                if (c.type == 0) {
                    c.depth = r.sword(n + 4);
                } else if (c.type == 1) {
                    const auto p = static_cast<std::uint32_t>(r.target(n + 4));
                    c.shape = {.id = r.word(p), .depth = r.sword(p + 4), .extra = r.word(p + 8), .unused = r.word(p + 12),
                               .object = -1, .matrix = r.matrix(p + 20), .color = r.color(p + 24)};
                    const std::int64_t object = r.target(p + 16);
                    if (object >= 0) {
                        const auto it = std::find(objectAt.begin(), objectAt.end(), static_cast<std::uint32_t>(object));
                        if (it == objectAt.end()) throw errort("a shape placement points at an object outside the objects array");
                        c.shape.object = static_cast<std::int32_t>(it - objectAt.begin());
                    }
                } else {
                    const auto p = static_cast<std::uint32_t>(r.target(n + 4));
                    c.sprite = {.unused = r.word(p), .id = r.sword(p + 4), .depth = r.sword(p + 8), .extra = r.word(p + 12),
                                .name = std::nullopt, .sMovie = r.word(p + 20), .matrix = r.matrix(p + 24),
                                .color = r.color(p + 28)};
                    const std::int64_t name = r.target(p + 16);
                    if (name >= 0) c.sprite.name = std::string(reinterpret_cast<const char*>(r.data.data() + name));
                }
                frame.commands.push_back(std::move(c));
            }
            movie.frames.push_back(std::move(frame));
        }
        d.movies.push_back(std::move(movie));
    }
    return d;
}

}  // namespace dzn

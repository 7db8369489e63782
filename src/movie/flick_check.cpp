// flick_check.cpp -- the complete check of a DZN file before any record is built from it.
//
// The file is a 32-bit memory image: pointers are data offsets listed in a relocation table. Everything the player
// will read is checked here, so that building and playing never meet a bound they have not seen: every relocation
// entry, every pointer (listed, inside the block, with room for its record), every count against its array, depths,
// command types, instance names, the lossless bitmap headers and the sprite nesting.
#include "movie/flick_local.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/sys.h"

namespace {

enum class recordKind : std::uint32_t { bitmap, object, movie, command, placeObject, placeSprite, matrix, color };

struct checkt {
    std::span<const std::uint8_t> data;           // the data block: everything after the 8-byte header
    std::vector<std::uint32_t> relocations;       // sorted data offsets of the words the table lists
    std::vector<bool> used;                       // per sorted entry: a pointer field was found there
    std::unordered_set<std::uint64_t> checked;    // (kind, offset) of records already checked
    char* problem;
    std::size_t problemSize;
    bool failed;
};

[[gnu::format(printf, 2, 3)]] bool fail(checkt& c, const char* format, ...)
{
    if (c.failed) return false;
    std::va_list args;
    va_start(args, format);
    sys_formatv(c.problem, c.problemSize, format, args);
    va_end(args);
    c.failed = true;
    return false;
}

std::uint32_t word(const checkt& c, std::uint32_t offset)
{
    const std::uint8_t* p = c.data.data() + offset;
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::int32_t sword(const checkt& c, std::uint32_t offset) { return static_cast<std::int32_t>(word(c, offset)); }

bool fits(const checkt& c, std::uint64_t offset, std::uint64_t length) { return offset + length <= c.data.size(); }

// Marks the word at offset as a pointer field; true when the relocation table lists it.
bool listed(checkt& c, std::uint32_t offset)
{
    const auto it = std::lower_bound(c.relocations.begin(), c.relocations.end(), offset);
    if (it == c.relocations.end() || *it != offset) return false;
    c.used[static_cast<std::size_t>(it - c.relocations.begin())] = true;
    return true;
}

// The target of a pointer field already checked, or -1 for null.
std::int64_t follow(const checkt& c, std::uint32_t field)
{
    if (!std::binary_search(c.relocations.begin(), c.relocations.end(), field)) return -1;
    return word(c, field);
}

// A pointer field the player reads: 0 and not listed is null; listed, it must leave room for length bytes.
// target = the data offset, or -1 for null.
bool pointer(checkt& c, std::uint32_t field, std::uint64_t length, const char* what, std::int64_t& target)
{
    const std::uint32_t value = word(c, field);
    if (!listed(c, field)) {
        if (value != 0)
            return fail(c, "the %s at data offset 0x%x holds 0x%x but is not in the relocation table", what, field, value);
        target = -1;
        return true;
    }
    if (!fits(c, value, length)) return fail(c, "the %s at data offset 0x%x points outside the data block", what, field);
    target = value;
    return true;
}

// A pointer field the preparation overwrites: its value is never read, only a listing of it is accounted for.
void overwritten(checkt& c, std::uint32_t field) { listed(c, field); }

// Array of count elements of elementSize bytes; a null array is fine only when it is empty.
bool array(checkt& c, std::uint32_t field, std::int32_t count, std::uint32_t elementSize, const char* what,
           std::int64_t& target)
{
    if (count < 0) return fail(c, "the %s count %d at data offset 0x%x is negative", what, count, field + 4);
    if (!pointer(c, field, static_cast<std::uint64_t>(count) * elementSize, what, target)) return false;
    if (target < 0 && count > 0) return fail(c, "the %s at data offset 0x%x is null but counts %d", what, field, count);
    return true;
}

bool firstVisit(checkt& c, recordKind kind, std::uint32_t offset)
{
    return c.checked.insert(static_cast<std::uint64_t>(kind) << 32 | offset).second;
}

bool depth(checkt& c, std::int32_t value, std::uint32_t at)
{
    if (value < 0 || value >= MAX_LAYERS)
        return fail(c, "the depth %d at data offset 0x%x lies outside 0 to 99", value, at);
    return true;
}

bool optionalRecord(checkt& c, std::uint32_t field, std::uint32_t size, const char* what)
{
    std::int64_t target;
    return pointer(c, field, size, what, target);
}

// --- Bitmaps ---

bool losslessHeader(checkt& c, std::uint32_t at, std::uint32_t raw, std::int32_t size)
{
    if (size < 5) return fail(c, "the lossless bitmap at data offset 0x%x has %d bytes, too few for its header", at, size);
    const std::uint8_t kind = c.data[raw];
    const int width = c.data[raw + 1] | c.data[raw + 2] << 8;
    const int height = c.data[raw + 3] | c.data[raw + 4] << 8;
    if (kind != flick::losslessMapped && kind != flick::lossless16 && kind != flick::lossless32)
        return fail(c, "the lossless bitmap at data offset 0x%x has the pixel kind %d, not 3, 4 or 5", at, kind);
    const int header = kind == flick::losslessMapped ? 6 : 5;
    if (size < header + 4)
        return fail(c, "the lossless bitmap at data offset 0x%x has %d bytes, too few for its header and stream", at, size);
    if (width < 1 || width > 1024 || height < 1 || height > 1024)
        return fail(c, "the lossless bitmap at data offset 0x%x is %d x %d pixels; 1 to 1024 each way fit", at, width,
                    height);
    return true;
}

bool bitmap(checkt& c, std::uint32_t at)
{
    if (!firstVisit(c, recordKind::bitmap, at)) return true;
    const std::uint32_t format = word(c, at + 4);
    const std::int32_t size = sword(c, at + 20);
    if (size < 0) return fail(c, "the bitmap at data offset 0x%x has the negative size %d", at, size);
    std::int64_t raw;
    if (!pointer(c, at + 24, static_cast<std::uint32_t>(size), "bitmap data", raw)) return false;
    if (format < 2 || format > 5) return true;   // left undecoded
    if (raw < 0) return fail(c, "the bitmap at data offset 0x%x has no data", at);
    const auto r = static_cast<std::uint32_t>(raw);
    switch (format) {
    case 2:
        if (size < 4) return fail(c, "the JPEG bitmap at data offset 0x%x has %d bytes", at, size);
        return true;
    case 3: {
        if (size < 8) return fail(c, "the JPEG bitmap with alpha at data offset 0x%x has %d bytes", at, size);
        const std::uint32_t length = word(c, r);
        if (length < 4 || length > static_cast<std::uint32_t>(size) - 4)
            return fail(c, "the JPEG bitmap with alpha at data offset 0x%x gives its JPEG part %u of %d bytes", at,
                        length, size - 4);
        return true;
    }
    default:
        return losslessHeader(c, at, r, size);
    }
}

// --- Shapes and placements ---

bool object(checkt& c, std::uint32_t at)
{
    if (!firstVisit(c, recordKind::object, at)) return true;
    std::int64_t points;
    return array(c, at + 24, sword(c, at + 28), 8, "shape points", points);
}

bool placeObject(checkt& c, std::uint32_t at)
{
    if (!firstVisit(c, recordKind::placeObject, at)) return true;
    if (!depth(c, sword(c, at + 4), at + 4)) return false;
    std::int64_t target;
    if (!pointer(c, at + 16, flick::objectSize, "placed shape", target)) return false;
    if (target >= 0 && !object(c, static_cast<std::uint32_t>(target))) return false;
    return optionalRecord(c, at + 20, flick::matrixSize, "matrix") &&
           optionalRecord(c, at + 24, flick::colorTransformSize, "colour transform");
}

bool name(checkt& c, std::uint32_t field)
{
    std::int64_t target;
    if (!pointer(c, field, 1, "instance name", target)) return false;
    if (target < 0) return true;
    const auto* start = c.data.data() + target;
    if (!std::memchr(start, 0, c.data.size() - static_cast<std::size_t>(target)))
        return fail(c, "the instance name at data offset 0x%x has no terminating zero", static_cast<std::uint32_t>(target));
    return true;
}

bool placeSprite(checkt& c, std::uint32_t at)
{
    if (!firstVisit(c, recordKind::placeSprite, at)) return true;
    if (!depth(c, sword(c, at + 8), at + 8) || !name(c, at + 16)) return false;
    overwritten(c, at + 20);
    return optionalRecord(c, at + 24, flick::matrixSize, "matrix") &&
           optionalRecord(c, at + 28, flick::colorTransformSize, "colour transform");
}

// One frame's command list; lists may share their tails, but none may come back to itself.
bool commands(checkt& c, std::uint32_t field)
{
    std::int64_t node;
    if (!pointer(c, field, flick::commandSize, "command", node)) return false;
    std::unordered_set<std::uint32_t> seen;
    while (node >= 0) {
        const auto at = static_cast<std::uint32_t>(node);
        if (!seen.insert(at).second) return fail(c, "the command list through data offset 0x%x loops", at);
        // A command checked before was checked with its whole tail.
        if (!firstVisit(c, recordKind::command, at)) break;
        {
            const std::int32_t type = sword(c, at);
            std::int64_t placement;
            switch (type) {
            case commandRemove:
                if (!depth(c, sword(c, at + 4), at + 4)) return false;
                break;
            case commandPlaceShape:
                if (!pointer(c, at + 4, flick::placeObjectSize, "shape placement", placement)) return false;
                if (placement < 0) return fail(c, "the shape command at data offset 0x%x has no placement", at);
                if (!placeObject(c, static_cast<std::uint32_t>(placement))) return false;
                break;
            case commandPlaceSprite:
                if (!pointer(c, at + 4, flick::placeSpriteSize, "sprite placement", placement)) return false;
                if (placement < 0) return fail(c, "the sprite command at data offset 0x%x has no placement", at);
                if (!placeSprite(c, static_cast<std::uint32_t>(placement))) return false;
                break;
            default:
                return fail(c, "the command at data offset 0x%x has the type %d, not 0, 1 or 2", at, type);
            }
        }
        if (!pointer(c, at + 8, flick::commandSize, "next command", node)) return false;
    }
    return true;
}

bool movie(checkt& c, std::uint32_t at, int index)
{
    if (!firstVisit(c, recordKind::movie, at)) return true;
    const std::int32_t numFrames = sword(c, at + 12);
    if (numFrames < 1) return fail(c, "movie %d has %d frames; a timeline needs at least 1", index, numFrames);
    std::int64_t frames;
    if (!array(c, at + 4, numFrames, flick::frameSize, "frame array", frames)) return false;
    overwritten(c, at + 8);
    for (std::int32_t i = 0; i < numFrames; ++i)
        if (!commands(c, static_cast<std::uint32_t>(frames) + 8 * static_cast<std::uint32_t>(i))) return false;
    return true;
}

// Walks a pointer array of the design; each entry must point at a record of recordSize bytes.
template <class F>
bool records(checkt& c, std::uint32_t field, const char* what, std::uint32_t recordSize, F&& each)
{
    std::int64_t list;
    const std::int32_t count = sword(c, field + 4);
    if (!array(c, field, count, 4, what, list)) return false;
    for (std::int32_t i = 0; i < count; ++i) {
        std::int64_t target;
        const std::uint32_t entry = static_cast<std::uint32_t>(list) + 4 * static_cast<std::uint32_t>(i);
        if (!pointer(c, entry, recordSize, what, target)) return false;
        if (target < 0) return fail(c, "entry %d of the %s at data offset 0x%x is null", i, what, entry);
        if (!each(static_cast<std::uint32_t>(target), i)) return false;
    }
    return true;
}

// --- Sprite nesting ---

std::vector<std::uint32_t> pointerArray(const checkt& c, std::uint32_t field)
{
    std::vector<std::uint32_t> out;
    const std::int32_t count = sword(c, field + 4);
    const std::uint32_t list = word(c, field);
    for (std::int32_t i = 0; i < count; ++i) out.push_back(word(c, list + 4 * static_cast<std::uint32_t>(i)));
    return out;
}

// The sprite timelines each timeline places, found by id the way the preparation finds them. A timeline that
// places itself, directly or through others, would play itself without end; nesting deeper than maxNesting would
// exhaust the stack.
bool nesting(checkt& c)
{
    const std::vector<std::uint32_t> objects = pointerArray(c, 8);
    const std::vector<std::uint32_t> movies = pointerArray(c, 16);
    auto timelineFor = [&](std::int32_t id) -> std::int64_t {
        for (std::uint32_t o : objects)
            if (static_cast<std::int32_t>(word(c, o)) == id) return -1;
        for (std::size_t i = 1; i < movies.size(); ++i)
            if (static_cast<std::int32_t>(word(c, movies[i])) == id) return movies[i];
        return -1;
    };
    std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> placed;
    for (std::uint32_t m : movies) {
        if (placed.count(m)) continue;
        auto& targets = placed[m];
        const std::uint32_t frames = word(c, m + 4);
        const std::int32_t numFrames = sword(c, m + 12);
        std::unordered_set<std::uint32_t> seen;   // commands already looked at: lists may share their tails
        for (std::int32_t f = 0; f < numFrames; ++f)
            for (std::int64_t node = follow(c, frames + 8 * static_cast<std::uint32_t>(f));
                 node >= 0 && seen.insert(static_cast<std::uint32_t>(node)).second;
                 node = follow(c, static_cast<std::uint32_t>(node) + 8)) {
                const auto at = static_cast<std::uint32_t>(node);
                if (sword(c, at) != commandPlaceSprite) continue;
                const std::int64_t target = timelineFor(sword(c, word(c, at + 4) + 4));
                if (target >= 0) targets.push_back(static_cast<std::uint32_t>(target));
            }
        std::sort(targets.begin(), targets.end());
        targets.erase(std::unique(targets.begin(), targets.end()), targets.end());
    }
    // Depth-first from every timeline with an explicit stack: 1 = on the current path, 2 = done with its height.
    std::unordered_map<std::uint32_t, int> state, height;
    for (std::uint32_t root : movies) {
        if (state[root] == 2) continue;
        std::vector<std::pair<std::uint32_t, std::size_t>> stack{{root, 0}};
        state[root] = 1;
        while (!stack.empty()) {
            auto& [m, next] = stack.back();
            const auto& targets = placed[m];
            if (next < targets.size()) {
                const std::uint32_t t = targets[next++];
                if (state[t] == 1) return fail(c, "the sprite timeline at data offset 0x%x places itself", t);
                if (state[t] == 0) {
                    state[t] = 1;
                    stack.push_back({t, 0});
                }
                continue;
            }
            int h = 1;
            for (std::uint32_t t : targets) h = std::max(h, height[t] + 1);
            height[m] = h;
            state[m] = 2;
            if (h > flick::maxNesting)
                return fail(c, "sprites are nested %d deep at data offset 0x%x; at most %d levels play", h, m,
                            flick::maxNesting);
            stack.pop_back();
        }
    }
    return true;
}

}  // namespace

namespace flick {

bool checkDZN(std::span<const std::uint8_t> file, char* problem, std::size_t problemSize)
{
    checkt c{.data = {}, .relocations = {}, .used = {}, .checked = {}, .problem = problem, .problemSize = problemSize,
             .failed = false};
    if (file.size() < headerSize + designSize) return fail(c, "%u bytes are too few for a DZN file", unsigned(file.size()));
    if (std::memcmp(file.data(), "DZN!", 4) != 0) return fail(c, "the magic is not DZN!");
    c.data = file.subspan(headerSize);

    // The relocation table: its count, a reserved word, then count - 1 entries.
    const std::int32_t table = static_cast<std::int32_t>(file[4] | file[5] << 8 | file[6] << 16 |
                                                         static_cast<std::uint32_t>(file[7]) << 24);
    if (table < 0 || !fits(c, static_cast<std::uint32_t>(table), 8))
        return fail(c, "the relocation table offset 0x%x lies outside the data block", static_cast<std::uint32_t>(table));
    const auto at = static_cast<std::uint32_t>(table);
    const std::int32_t count = sword(c, at);
    if (count < 0) return fail(c, "the relocation count %d is negative", count);
    const std::uint32_t entries = count > 1 ? static_cast<std::uint32_t>(count) - 1 : 0;
    if (!fits(c, at + 8ull, 4ull * entries))
        return fail(c, "the relocation table's %u entries run past the end of the file", entries);
    for (std::uint32_t i = 0; i < entries; ++i) {
        const std::uint32_t entry = word(c, at + 8 + 4 * i);
        if (!fits(c, entry, 4))
            return fail(c, "relocation entry %u names data offset 0x%x, outside the data block", i, entry);
        c.relocations.push_back(entry);
    }
    std::sort(c.relocations.begin(), c.relocations.end());
    const auto repeat = std::adjacent_find(c.relocations.begin(), c.relocations.end());
    if (repeat != c.relocations.end()) return fail(c, "the relocation table lists data offset 0x%x twice", *repeat);
    c.used.assign(c.relocations.size(), false);

    // The design and everything it reaches.
    if (!records(c, 0, "bitmap array", bitmapSize, [&](std::uint32_t r, int) { return bitmap(c, r); })) return false;
    if (!records(c, 8, "object array", objectSize, [&](std::uint32_t r, int) { return object(c, r); })) return false;
    if (sword(c, 20) < 1) return fail(c, "the movies array is empty (%d movies)", sword(c, 20));
    if (!records(c, 16, "movie array", movieSize, [&](std::uint32_t r, int i) { return movie(c, r, i); })) return false;

    for (std::size_t i = 0; i < c.used.size(); ++i)
        if (!c.used[i]) return fail(c, "the relocation table lists data offset 0x%x, which holds no pointer", c.relocations[i]);
    return nesting(c);
}

}  // namespace flick

// flick_check.cpp -- the complete check of a DZN file before any record is built from it.
//
// The file is a 32-bit memory image: pointers are data offsets listed in a relocation table. Everything the player
// will read is checked here, so that building and playing never meet a bound they have not seen: every relocation
// entry, every pointer (listed, inside the block, with room for its record), every count against its array, depths,
// command types, instance names, the lossless bitmap headers and the sprite nesting.
#include "movie/flick_local.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/bytes.h"
#include "core/reloc_check.h"
#include "movie/dzn_format.h"
#include "platform/sys.h"

namespace {

using namespace dznformat;

// The state handed through the whole walk. Each check returns false at the first problem, and its
// callers pass that straight up, so a record met earlier in a walk that is still running has
// passed or is being checked.
struct checkt {
    reloc::checkert r;                            // the image, the claimed entries, the records met, the problem
    std::span<const std::uint8_t> data;           // r.image.data
};

// Reads a word at a data offset without looking at relocation, so the record around the offset
// must have been checked first.
std::uint32_t word(const checkt& c, std::uint32_t offset) { return bytes::u32(c.data, offset); }
std::int32_t sword(const checkt& c, std::uint32_t offset) { return bytes::i32(c.data, offset); }

// The target of a pointer field already checked, or -1 for null.
std::int64_t follow(const checkt& c, std::uint32_t field) { return reloc::target(c.r.image, field); }

// Array of the count at countField elements of elementSize bytes; a null array is fine only when it is empty.
bool array(checkt& c, std::uint32_t field, std::uint32_t countField, std::uint32_t elementSize, const char* what,
           std::int64_t& target)
{
    return reloc::array(c.r, field, sword(c, countField), countField, elementSize, what, target);
}

// False means that a record of this kind was already met at this offset. Callers treat that as
// success, which keeps shared records from being checked again.
bool firstVisit(checkt& c, recordt kind, std::uint32_t offset)
{
    return reloc::firstVisit(c.r, static_cast<std::uint32_t>(kind), offset);
}

// The at argument is the offset of the depth field itself and serves the message. The range
// matches the MAX_LAYERS records that preparation allocates for a timeline.
bool depth(checkt& c, std::int32_t value, std::uint32_t at)
{
    if (value < 0 || value >= depths)
        return reloc::fail(c.r, "the depth %d at data offset 0x%x lies outside 0 to 99", value, at);
    return true;
}

// Null passes, since the target is dropped and the result of the pointer check is all that counts.
bool optionalRecord(checkt& c, std::uint32_t field, std::uint32_t size, const char* what)
{
    std::int64_t target;
    return reloc::pointer(c.r, field, size, what, target);
}

// --- Bitmaps ---

bool losslessHeader(checkt& c, std::uint32_t at, std::uint32_t raw, std::int32_t size)
{
    // Must come before the reads below: the caller has established that size bytes exist at raw,
    // not that they hold a header.
    if (size < static_cast<std::int32_t>(lossless::headerSize))
        return reloc::fail(c.r, "the lossless bitmap at data offset 0x%x has %d bytes, too few for its header", at, size);
    const std::uint8_t kind = bytes::u8(c.data, raw + lossless::kind);
    const int width = bytes::u16(c.data, raw + lossless::width);
    const int height = bytes::u16(c.data, raw + lossless::height);
    const auto pixels = static_cast<pixelKindt>(kind);
    if (pixels != pixelKindt::mapped && pixels != pixelKindt::rgb16 && pixels != pixelKindt::argb32)
        return reloc::fail(c.r, "the lossless bitmap at data offset 0x%x has the pixel kind %d, not 3, 4 or 5", at, kind);
    // A mapped bitmap has a longer header, as the colour count follows the dimensions, so the size
    // is tested again once the kind is known.
    const std::uint32_t header = pixels == pixelKindt::mapped ? lossless::mappedHeaderSize : lossless::headerSize;
    if (size < static_cast<std::int32_t>(header + lossless::smallestStream))
        return reloc::fail(c.r, "the lossless bitmap at data offset 0x%x has %d bytes, too few for its header and stream", at, size);
    // The upper limit matters to flick_parseZLIB, whose output buffer is sized by pow2Size. That
    // function stops at 1024, so a wider image would outgrow the buffer.
    if (width < 1 || width > lossless::maxSide || height < 1 || height > lossless::maxSide)
        return reloc::fail(c.r, "the lossless bitmap at data offset 0x%x is %d x %d pixels; 1 to 1024 each way fit", at, width,
                    height);
    return true;
}

// Checks the record, then the start of its data according to the format. Compressed contents are
// not examined here; a stream that fails to inflate is dealt with at decoding.
bool bitmapRecord(checkt& c, std::uint32_t at)
{
    if (!firstVisit(c, recordt::bitmap, at)) return true;
    const auto format = static_cast<bitmapFormatt>(word(c, at + bitmap::format));
    const std::int32_t size = sword(c, at + bitmap::size);
    // Tested before the cast below, which would turn -1 into 4294967295.
    if (size < 0) return reloc::fail(c.r, "the bitmap at data offset 0x%x has the negative size %d", at, size);
    std::int64_t raw;
    if (!reloc::pointer(c.r, at + bitmap::raw, static_cast<std::uint32_t>(size), "bitmap data", raw)) return false;
    // These formats match no decoder case in flick_parseBitmap, so their data may even be null.
    if (format < bitmapFormatt::jpeg || format > bitmapFormatt::losslessAlpha) return true;   // left undecoded
    if (raw < 0) return reloc::fail(c.r, "the bitmap at data offset 0x%x has no data", at);
    const auto r = static_cast<std::uint32_t>(raw);
    switch (format) {
    case bitmapFormatt::jpeg:
        if (size < static_cast<std::int32_t>(smallestJpeg)) return reloc::fail(c.r, "the JPEG bitmap at data offset 0x%x has %d bytes", at, size);
        return true;
    case bitmapFormatt::jpegAlpha: {
        if (size < static_cast<std::int32_t>(jpegAlpha::smallest))
            return reloc::fail(c.r, "the JPEG bitmap with alpha at data offset 0x%x has %d bytes", at, size);
        const std::uint32_t length = word(c, r + jpegAlpha::jpegLength);
        // Read as unsigned, so a negative length shows up as a huge one and is refused. With 1000
        // stored bytes the JPEG part may take up to 996. Taking all of them passes too: the alpha
        // stream is then empty, fails to inflate, and the pixels stay opaque.
        if (length < smallestJpeg || length > static_cast<std::uint32_t>(size) - jpegAlpha::jpeg)
            return reloc::fail(c.r, "the JPEG bitmap with alpha at data offset 0x%x gives its JPEG part %u of %d bytes", at,
                        length, size - static_cast<std::int32_t>(jpegAlpha::jpeg));
        return true;
    }
    default:
        return losslessHeader(c, at, r, size);
    }
}

// --- Shapes and placements ---

bool objectRecord(checkt& c, std::uint32_t at)
{
    // Shapes are reached both from the design's object array and from placements, so meeting one
    // twice is normal.
    if (!firstVisit(c, recordt::object, at)) return true;
    std::int64_t points;
    return array(c, at + object::points, at + object::numPoints, object::pointSize, "shape points", points);
}

bool shapePlacement(checkt& c, std::uint32_t at)
{
    if (!firstVisit(c, recordt::placeObject, at)) return true;
    if (!depth(c, sword(c, at + placeObject::depth), at + placeObject::depth)) return false;
    std::int64_t target;
    // A null object is accepted, because preparation then looks the shape up by its id.
    if (!reloc::pointer(c.r, at + placeObject::object, object::recordSize, "placed shape", target)) return false;
    if (target >= 0 && !objectRecord(c, static_cast<std::uint32_t>(target))) return false;
    return optionalRecord(c, at + placeObject::matrix, matrix::recordSize, "matrix") &&
           optionalRecord(c, at + placeObject::color, color::recordSize, "colour transform");
}

// Asking for one byte places the start of the name inside the data, and the search for the zero
// stops at the end of the data. A null name is fine.
bool name(checkt& c, std::uint32_t field)
{
    std::int64_t target;
    if (!reloc::pointer(c.r, field, 1, "instance name", target)) return false;
    if (target < 0) return true;
    const auto* start = c.data.data() + target;
    if (!std::memchr(start, 0, c.data.size() - static_cast<std::size_t>(target)))
        return reloc::fail(c.r, "the instance name at data offset 0x%x has no terminating zero", static_cast<std::uint32_t>(target));
    return true;
}

bool spritePlacement(checkt& c, std::uint32_t at)
{
    if (!firstVisit(c, recordt::placeSprite, at)) return true;
    if (!depth(c, sword(c, at + placeSprite::depth), at + placeSprite::depth) || !name(c, at + placeSprite::name))
        return false;
    // Preparation stores its own result in sMovie, so the value in the file is not followed. The
    // id is not judged here either: one that matches no timeline leaves sMovie null.
    reloc::overwritten(c.r, at + placeSprite::sMovie);
    return optionalRecord(c, at + placeSprite::matrix, matrix::recordSize, "matrix") &&
           optionalRecord(c, at + placeSprite::color, color::recordSize, "colour transform");
}

// One frame's command list; lists may share their tails, but none may come back to itself.
bool commands(checkt& c, std::uint32_t field)
{
    std::int64_t node;
    if (!reloc::pointer(c.r, field, command::recordSize, "command", node)) return false;
    // Holds the commands of this one list, while firstVisit remembers those of all lists. The loop
    // test has to come first: in A, B, A the second A is also an old visit, and would otherwise
    // pass for a shared tail.
    std::unordered_set<std::uint32_t> seen;
    while (node >= 0) {
        const auto at = static_cast<std::uint32_t>(node);
        if (!seen.insert(at).second) return reloc::fail(c.r, "the command list through data offset 0x%x loops", at);
        // A command checked before was checked with its whole tail.
        if (!firstVisit(c, recordt::command, at)) break;
        {
            const std::int32_t type = sword(c, at + command::type);
            std::int64_t placement;
            // The data word depends on the type: a removal keeps the depth in it, while the two
            // placements keep a pointer there, which must not be null.
            switch (static_cast<commandTypet>(type)) {
            case commandTypet::remove:
                if (!depth(c, sword(c, at + command::data), at + command::data)) return false;
                break;
            case commandTypet::placeShape:
                if (!reloc::pointer(c.r, at + command::data, placeObject::recordSize, "shape placement", placement)) return false;
                if (placement < 0) return reloc::fail(c.r, "the shape command at data offset 0x%x has no placement", at);
                if (!shapePlacement(c, static_cast<std::uint32_t>(placement))) return false;
                break;
            case commandTypet::placeSprite:
                if (!reloc::pointer(c.r, at + command::data, placeSprite::recordSize, "sprite placement", placement)) return false;
                if (placement < 0) return reloc::fail(c.r, "the sprite command at data offset 0x%x has no placement", at);
                if (!spritePlacement(c, static_cast<std::uint32_t>(placement))) return false;
                break;
            default:
                return reloc::fail(c.r, "the command at data offset 0x%x has the type %d, not 0, 1 or 2", at, type);
            }
        }
        // Moves node to the next command; a null pointer makes it negative and ends the loop.
        if (!reloc::pointer(c.r, at + command::next, command::recordSize, "next command", node)) return false;
    }
    return true;
}

bool movieRecord(checkt& c, std::uint32_t at, int index)
{
    if (!firstVisit(c, recordt::movie, at)) return true;
    const std::int32_t numFrames = sword(c, at + movie::numFrames);
    // With at least one frame required, a null frame array is refused by the next check, so the
    // offset in frames can be cast to unsigned below.
    if (numFrames < 1) return reloc::fail(c.r, "movie %d has %d frames; a timeline needs at least 1", index, numFrames);
    std::int64_t frames;
    if (!array(c, at + movie::frames, at + movie::numFrames, frame::recordSize, "frame array", frames)) return false;
    // Preparation replaces layers with memory it allocates for timelines it readies, so the file's
    // value is not followed.
    reloc::overwritten(c.r, at + movie::layers);
    for (std::int32_t i = 0; i < numFrames; ++i)
        if (!commands(c, static_cast<std::uint32_t>(frames) + frame::recordSize * static_cast<std::uint32_t>(i) + frame::first))
            return false;
    return true;
}

// Walks a pointer array of the design; each entry must point at a record of recordSize bytes.
template <class F>
bool records(checkt& c, std::uint32_t field, const char* what, std::uint32_t recordSize, F&& each)
{
    std::int64_t list;
    // The count is the word stored at a fixed distance after the array pointer, which lets one
    // field offset stand for the pair.
    const std::int32_t count = sword(c, field + design::countAfterArray);
    if (!array(c, field, field + design::countAfterArray, reloc::wordSize, what, list)) return false;
    for (std::int32_t i = 0; i < count; ++i) {
        std::int64_t target;
        const std::uint32_t entry = static_cast<std::uint32_t>(list) + reloc::wordSize * static_cast<std::uint32_t>(i);
        if (!reloc::pointer(c.r, entry, recordSize, what, target)) return false;
        // Entries are dereferenced without a null test by the lookups and the preparation, so each
        // one must point at a record.
        if (target < 0) return reloc::fail(c.r, "entry %d of the %s at data offset 0x%x is null", i, what, entry);
        if (!each(static_cast<std::uint32_t>(target), i)) return false;
    }
    return true;
}

// --- Sprite nesting ---

std::vector<std::uint32_t> pointerArray(const checkt& c, std::uint32_t field)
{
    // Takes the entries without any checks, so it may run only after records has accepted the same
    // field.
    std::vector<std::uint32_t> out;
    const std::int32_t count = sword(c, field + design::countAfterArray);
    const std::uint32_t list = word(c, field);
    for (std::int32_t i = 0; i < count; ++i) out.push_back(word(c, list + reloc::wordSize * static_cast<std::uint32_t>(i)));
    return out;
}

// The sprite timelines each timeline places, found by id the way the preparation finds them. A timeline that
// places itself, directly or through others, would play itself without end; nesting deeper than maxNesting would
// exhaust the stack.
bool nesting(checkt& c)
{
    const std::vector<std::uint32_t> objects = pointerArray(c, design::objects);
    const std::vector<std::uint32_t> movies = pointerArray(c, design::movies);
    // Mirrors flick_getObjectByID: a shape with the same id wins and gives no timeline, and the
    // search starts at movies[1], so the main timeline cannot be a target. If the two lookups ever
    // differ, this check would judge another nesting than the one played.
    auto timelineFor = [&](std::int32_t id) -> std::int64_t {
        for (std::uint32_t o : objects)
            if (sword(c, o + object::id) == id) return -1;
        for (std::size_t i = 1; i < movies.size(); ++i)
            if (sword(c, movies[i] + movie::id) == id) return movies[i];
        return -1;
    };
    std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> placed;
    for (std::uint32_t m : movies) {
        // The design may list one timeline record several times; its placements are gathered once.
        if (placed.count(m)) continue;
        auto& targets = placed[m];
        const std::uint32_t frames = word(c, m + movie::frames);
        const std::int32_t numFrames = sword(c, m + movie::numFrames);
        std::unordered_set<std::uint32_t> seen;   // commands already looked at: lists may share their tails
        // Stopping at a command already seen loses nothing, since the rest of that tail was
        // gathered with it.
        for (std::int32_t f = 0; f < numFrames; ++f)
            for (std::int64_t node = follow(c, frames + frame::recordSize * static_cast<std::uint32_t>(f) + frame::first);
                 node >= 0 && seen.insert(static_cast<std::uint32_t>(node)).second;
                 node = follow(c, static_cast<std::uint32_t>(node) + command::next)) {
                const auto at = static_cast<std::uint32_t>(node);
                if (sword(c, at + command::type) != static_cast<std::int32_t>(commandTypet::placeSprite)) continue;
                // The placement pointer is used without a null test because commands has refused
                // sprite commands that lack one.
                const std::int64_t target = timelineFor(sword(c, word(c, at + command::data) + placeSprite::id));
                if (target >= 0) targets.push_back(static_cast<std::uint32_t>(target));
            }
        // A sprite placed again in many frames counts once, which keeps the search below short.
        std::sort(targets.begin(), targets.end());
        targets.erase(std::unique(targets.begin(), targets.end()), targets.end());
    }
    // Depth-first from every timeline with an explicit stack: 1 = on the current path, 2 = done with its height.
    std::unordered_map<std::uint32_t, int> state, height;
    // Starts from every timeline, so a loop among sprites that the main timeline does not reach is
    // refused as well.
    for (std::uint32_t root : movies) {
        if (state[root] == 2) continue;
        std::vector<std::pair<std::uint32_t, std::size_t>> stack{{root, 0}};
        state[root] = 1;
        while (!stack.empty()) {
            // These are references into the stack's last entry, so next++ is remembered for the
            // return to this timeline. The push below may move the entries; the loop therefore
            // continues at once without using them again.
            auto& [m, next] = stack.back();
            const auto& targets = placed[m];
            if (next < targets.size()) {
                const std::uint32_t t = targets[next++];
                // State 1 means that t is still on the path leading here, so placing it closes a
                // circle. A timeline in state 2 is merely shared and needs no second walk.
                if (state[t] == 1) return reloc::fail(c.r, "the sprite timeline at data offset 0x%x places itself", t);
                if (state[t] == 0) {
                    state[t] = 1;
                    stack.push_back({t, 0});
                }
                continue;
            }
            // Reached once all targets are done, so their heights are final. If the main timeline
            // places A and A places B, then B gets 1, A gets 2 and the main timeline 3.
            int h = 1;
            for (std::uint32_t t : targets) h = std::max(h, height[t] + 1);
            height[m] = h;
            state[m] = 2;
            if (h > flick::maxNesting)
                return reloc::fail(c.r, "sprites are nested %d deep at data offset 0x%x; at most %d levels play", h, m,
                            flick::maxNesting);
            stack.pop_back();
        }
    }
    return true;
}

}  // namespace

namespace flick {

// Checks the size, the header and relocation table, then the records from the design down, and
// finally the nesting. The design lies at data offset 0, so its field offsets are used directly as
// data offsets.
bool checkDZN(std::span<const std::uint8_t> file, char* problem, std::size_t problemSize)
{
    checkt c{.r = {}, .data = {}};
    if (file.size() < reloc::headerSize + design::recordSize) {
        // Written straight to the caller's buffer, as the checker receives that buffer in
        // startCheck.
        sys_format(problem, problemSize, "%u bytes are too few for a DZN file", unsigned(file.size()));
        return false;
    }
    if (!reloc::startCheck(c.r, file, layout, problem, problemSize)) return false;
    c.data = c.r.image.data;

    // The design and everything it reaches.
    if (!records(c, design::bitmaps, "bitmap array", bitmap::recordSize, [&](std::uint32_t r, int) { return bitmapRecord(c, r); }))
        return false;
    if (!records(c, design::objects, "object array", object::recordSize, [&](std::uint32_t r, int) { return objectRecord(c, r); }))
        return false;
    // An empty array passes the general array check, but preparation uses movies[0] without a
    // test, so the main timeline is demanded here.
    if (sword(c, design::numMovies) < 1) return reloc::fail(c.r, "the movies array is empty (%d movies)", sword(c, design::numMovies));
    if (!records(c, design::movies, "movie array", movie::recordSize, [&](std::uint32_t r, int i) { return movieRecord(c, r, i); }))
        return false;

    // Both steps need the finished walk: relocation entries are claimed as pointers are checked,
    // and nesting follows pointers and reads words without checking them again.
    return reloc::unclaimed(c.r) && nesting(c);
}

}  // namespace flick

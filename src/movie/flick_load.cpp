// flick_load.cpp -- loading a DZN file: one copy into the static heap, the check, then the native records.
#define CHECK_SOURCE "flick"
#include "movie/flick_local.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "archive/file.h"
#include "core/bytes.h"
#include "core/check.h"
#include "core/error.h"
#include "core/interfaces.h"
#include "core/log.h"
#include "image/image.h"
#include "core/reloc.h"
#include "memory/memsys.h"
#include "movie/dzn_format.h"
#include "platform/sys.h"

namespace {

using namespace dznformat;

// Builds native records from a checked file. A record reached twice (a shared matrix, a command list tail, an
// object placed by pointer) is built once, so sharing survives.
struct buildert {
    std::span<std::uint8_t> data;                     // the data block, in the static heap
    reloc::viewt image;                               // the same block and its sorted relocation entries
    std::unordered_map<std::uint64_t, void*> built;   // (record kind, data offset) -> native record
};

std::uint32_t word(const buildert& b, std::uint32_t offset) { return bytes::u32(b.data, offset); }
std::int32_t sword(const buildert& b, std::uint32_t offset) { return bytes::i32(b.data, offset); }
float real(const buildert& b, std::uint32_t offset) { return bytes::f32(b.data, offset); }

void* allocate(std::uint32_t size)
{
    void* block = interfaces.mem->malloc(size);
    std::memset(block, 0, size);
    return block;
}

template <class T>
T* allocate()
{
    return static_cast<T*>(allocate(sizeof(T)));
}

// The data offset a checked pointer field holds, or -1 for null (0 and not listed).
std::int64_t target(const buildert& b, std::uint32_t field) { return reloc::target(b.image, field); }

// The native record of kind K for the pointer at field; make builds it from its data offset the first time.
template <class T, class Make>
T* follow(buildert& b, std::uint32_t field, recordt kind, Make&& make)
{
    const std::int64_t at = target(b, field);
    if (at < 0) return nullptr;
    const std::uint64_t key = static_cast<std::uint64_t>(kind) << 32 | static_cast<std::uint64_t>(at);
    if (const auto it = b.built.find(key); it != b.built.end()) return static_cast<T*>(it->second);
    T* record = allocate<T>();
    b.built[key] = record;   // before make: nothing in a record reaches the same record again
    make(record, static_cast<std::uint32_t>(at));
    return record;
}

flickMatrixt* placedMatrix(buildert& b, std::uint32_t field)
{
    return follow<flickMatrixt>(b, field, recordt::matrix, [&](flickMatrixt* m, std::uint32_t at) {
        *m = {real(b, at + matrix::a), real(b, at + matrix::b), real(b, at + matrix::c),
              real(b, at + matrix::d), real(b, at + matrix::tx), real(b, at + matrix::ty)};
    });
}

colorTransformt* colorTransform(buildert& b, std::uint32_t field)
{
    return follow<colorTransformt>(b, field, recordt::color, [&](colorTransformt* c, std::uint32_t at) {
        *c = {real(b, at + color::alphaMul), sword(b, at + color::alphaAdd), real(b, at + color::redMul),
              sword(b, at + color::redAdd), real(b, at + color::greenMul), sword(b, at + color::greenAdd),
              real(b, at + color::blueMul), sword(b, at + color::blueAdd)};
    });
}

// Width, height and texture are the decoder's and the upload's to fill; the file's values mean nothing.
imaget* bitmapRecord(buildert& b, std::uint32_t field)
{
    return follow<imaget>(b, field, recordt::bitmap, [&](imaget* image, std::uint32_t at) {
        image->id = word(b, at + bitmap::id);
        image->format = word(b, at + bitmap::format);
        image->size = sword(b, at + bitmap::size);
        const std::int64_t raw = target(b, at + bitmap::raw);
        image->raw = raw < 0 ? nullptr : b.data.data() + raw;
    });
}

// The kind is set by the preparation; the bitmap is found there from bitmapId.
objectt* shape(buildert& b, std::uint32_t field)
{
    return follow<objectt>(b, field, recordt::object, [&](objectt* o, std::uint32_t at) {
        o->id = word(b, at + object::id);
        o->xMin = real(b, at + object::xMin);
        o->yMin = real(b, at + object::yMin);
        o->xMax = real(b, at + object::xMax);
        o->yMax = real(b, at + object::yMax);
        o->numPoints = sword(b, at + object::numPoints);
        const std::int64_t points = target(b, at + object::points);
        if (points >= 0 && o->numPoints > 0) {
            o->points = static_cast<flickPointt*>(allocate(static_cast<std::uint32_t>(o->numPoints) * sizeof(flickPointt)));
            for (std::int32_t i = 0; i < o->numPoints; ++i) {
                const auto p = static_cast<std::uint32_t>(points) + object::pointSize * static_cast<std::uint32_t>(i);
                o->points[i] = {real(b, p), real(b, p + 4)};
            }
        }
        o->bitmapId = word(b, at + object::bitmapId);
        const std::uint32_t fill = at + object::fillMatrix;
        o->fillMatrix = {real(b, fill + matrix::a), real(b, fill + matrix::b), real(b, fill + matrix::c),
                         real(b, fill + matrix::d), real(b, fill + matrix::tx), real(b, fill + matrix::ty)};
    });
}

placeObjectt* shapePlacement(buildert& b, std::uint32_t field)
{
    return follow<placeObjectt>(b, field, recordt::placeObject, [&](placeObjectt* p, std::uint32_t at) {
        p->id = word(b, at + placeObject::id);
        p->depth = sword(b, at + placeObject::depth);
        p->extra = word(b, at + placeObject::extra);
        p->unused = word(b, at + placeObject::unused);
        p->object = shape(b, at + placeObject::object);
        p->matrix = placedMatrix(b, at + placeObject::matrix);
        p->color = colorTransform(b, at + placeObject::color);
    });
}

placeSpritet* spritePlacement(buildert& b, std::uint32_t field)
{
    return follow<placeSpritet>(b, field, recordt::placeSprite, [&](placeSpritet* p, std::uint32_t at) {
        p->unused = word(b, at + placeSprite::unused);
        p->id = sword(b, at + placeSprite::id);
        p->depth = sword(b, at + placeSprite::depth);
        p->extra = word(b, at + placeSprite::extra);
        const std::int64_t name = target(b, at + placeSprite::name);
        p->name = name < 0 ? nullptr : reinterpret_cast<const char*>(b.data.data() + name);
        p->matrix = placedMatrix(b, at + placeSprite::matrix);
        p->color = colorTransform(b, at + placeSprite::color);
    });
}

// Command lists are built iteratively: a long list must not nest one call per command.
commandt* commands(buildert& b, std::uint32_t field)
{
    commandt* first = nullptr;
    commandt** link = &first;
    for (std::uint32_t at = field; link;) {
        const std::int64_t node = target(b, at);
        if (node < 0) break;
        const std::uint64_t key = static_cast<std::uint64_t>(recordt::command) << 32 | static_cast<std::uint64_t>(node);
        if (const auto it = b.built.find(key); it != b.built.end()) {
            *link = static_cast<commandt*>(it->second);   // joins a list built before, with its whole tail
            break;
        }
        auto* c = allocate<commandt>();
        b.built[key] = c;
        const auto n = static_cast<std::uint32_t>(node);
        c->type = sword(b, n + command::type);
        if (c->type == commandRemove) c->data.depth = sword(b, n + command::data);
        else if (c->type == commandPlaceShape) c->data.shape = shapePlacement(b, n + command::data);
        else c->data.spr = spritePlacement(b, n + command::data);
        *link = c;
        link = &c->next;
        at = n + command::next;
    }
    return first;
}

moviet* timeline(buildert& b, std::uint32_t field)
{
    return follow<moviet>(b, field, recordt::movie, [&](moviet* m, std::uint32_t at) {
        m->id = word(b, at + movie::id);
        m->numFrames = sword(b, at + movie::numFrames);
        const auto frames = static_cast<std::uint32_t>(target(b, at + movie::frames));
        m->frames = static_cast<framet*>(allocate(static_cast<std::uint32_t>(m->numFrames) * sizeof(framet)));
        for (std::int32_t i = 0; i < m->numFrames; ++i) {
            const std::uint32_t entry = frames + frame::recordSize * static_cast<std::uint32_t>(i);
            m->frames[i].first = commands(b, entry + frame::first);
            m->frames[i].unused = word(b, entry + frame::unused);
        }
    });
}

template <class T, class Each>
T** pointerArray(buildert& b, std::uint32_t field, Each&& each)
{
    const std::int32_t count = sword(b, field + design::countAfterArray);
    if (count <= 0) return nullptr;
    auto** list = static_cast<T**>(allocate(static_cast<std::uint32_t>(count) * sizeof(T*)));
    const auto at = static_cast<std::uint32_t>(target(b, field));
    for (std::int32_t i = 0; i < count; ++i) list[i] = each(at + reloc::wordSize * static_cast<std::uint32_t>(i));
    return list;
}

}  // namespace

namespace flick {

designt* buildDesign(std::span<std::uint8_t> file)
{
    using namespace dznformat;
    buildert b{.data = file.subspan(reloc::headerSize), .image = {}, .built = {}};
    char unused[8];   // the file was checked: it opens
    if (!reloc::open(file, layout, &b.image, unused, sizeof unused)) return nullptr;

    auto* d = allocate<designt>();
    d->numBitmaps = sword(b, design::numBitmaps);
    d->bitmaps = pointerArray<imaget>(b, design::bitmaps, [&](std::uint32_t entry) { return bitmapRecord(b, entry); });
    d->numObjects = sword(b, design::numObjects);
    d->objects = pointerArray<objectt>(b, design::objects, [&](std::uint32_t entry) { return shape(b, entry); });
    d->numMovies = sword(b, design::numMovies);
    d->movies = pointerArray<moviet>(b, design::movies, [&](std::uint32_t entry) { return timeline(b, entry); });
    return d;
}

}  // namespace flick

// clang-format off
designt* flick_loadDZN(const char* dznfile)
{
    std::int32_t size;
    handlet<void> raw;
    CHECK(nonZero, error_fatal, size = interfaces.file->loadFileToTemp(dznfile));
    CHECK(nonZero, error_fatal, (int)(raw = interfaces.mem->malloc(size)));
    // clang-format on
    interfaces.mem->copyFromTemp(raw, static_cast<std::uint32_t>(size));
    const std::span<std::uint8_t> file(static_cast<std::uint8_t*>(static_cast<void*>(raw)), static_cast<std::size_t>(size));
    if (size < 4 || std::memcmp(file.data(), layout.magic, 4) != 0) error_fatal("Flick error: %s not a DZN file!", dznfile);
    char problem[200];
    if (!flick::checkDZN(file, problem, sizeof problem)) error_fatal("Flick error: %s: %s\n", dznfile, problem);
    designt* design = flick::buildDesign(file);
    char line[300];
    sys_format(line, sizeof line, "flick loading DZN: %s\n", dznfile);
    interfaces.log->addLine(line);
    return design;
}

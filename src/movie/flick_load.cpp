// flick_load.cpp -- loading a DZN file: one copy into the static heap, the check, then the native records.
#define CHECK_SOURCE "flick"
#include "movie/flick_local.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "archive/file.h"
#include "core/check.h"
#include "core/error.h"
#include "core/interfaces.h"
#include "core/log.h"
#include "image/image.h"
#include "memory/memsys.h"
#include "platform/sys.h"

namespace {

enum class recordKind : std::uint32_t { bitmap, object, movie, command, placeObject, placeSprite, matrix, color };

// Builds native records from a checked file. A record reached twice (a shared matrix, a command list tail, an
// object placed by pointer) is built once, so sharing survives.
struct buildert {
    std::span<std::uint8_t> data;                     // the data block, in the static heap
    std::vector<std::uint32_t> relocations;           // sorted: the words that hold data offsets
    std::unordered_map<std::uint64_t, void*> built;   // (record kind, data offset) -> native record
};

std::uint32_t word(const buildert& b, std::uint32_t offset)
{
    const std::uint8_t* p = b.data.data() + offset;
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
std::int32_t sword(const buildert& b, std::uint32_t offset) { return static_cast<std::int32_t>(word(b, offset)); }
float real(const buildert& b, std::uint32_t offset) { return std::bit_cast<float>(word(b, offset)); }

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
std::int64_t target(const buildert& b, std::uint32_t field)
{
    if (!std::binary_search(b.relocations.begin(), b.relocations.end(), field)) return -1;
    return word(b, field);
}

// The native record of kind K for the pointer at field; make builds it from its data offset the first time.
template <class T, class Make>
T* follow(buildert& b, std::uint32_t field, recordKind kind, Make&& make)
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

flickMatrixt* matrix(buildert& b, std::uint32_t field)
{
    return follow<flickMatrixt>(b, field, recordKind::matrix, [&](flickMatrixt* m, std::uint32_t at) {
        *m = {real(b, at), real(b, at + 4), real(b, at + 8), real(b, at + 12), real(b, at + 16), real(b, at + 20)};
    });
}

colorTransformt* colorTransform(buildert& b, std::uint32_t field)
{
    return follow<colorTransformt>(b, field, recordKind::color, [&](colorTransformt* c, std::uint32_t at) {
        *c = {real(b, at), sword(b, at + 4), real(b, at + 8), sword(b, at + 12),
              real(b, at + 16), sword(b, at + 20), real(b, at + 24), sword(b, at + 28)};
    });
}

// Width, height and texture are the decoder's and the upload's to fill; the file's values mean nothing.
imaget* bitmap(buildert& b, std::uint32_t field)
{
    return follow<imaget>(b, field, recordKind::bitmap, [&](imaget* image, std::uint32_t at) {
        image->id = word(b, at);
        image->format = word(b, at + 4);
        image->size = sword(b, at + 20);
        const std::int64_t raw = target(b, at + 24);
        image->raw = raw < 0 ? nullptr : b.data.data() + raw;
    });
}

// The kind is set by the preparation; the bitmap is found there from bitmapId.
objectt* object(buildert& b, std::uint32_t field)
{
    return follow<objectt>(b, field, recordKind::object, [&](objectt* o, std::uint32_t at) {
        o->id = word(b, at);
        o->xMin = real(b, at + 8);
        o->yMin = real(b, at + 12);
        o->xMax = real(b, at + 16);
        o->yMax = real(b, at + 20);
        o->numPoints = sword(b, at + 28);
        const std::int64_t points = target(b, at + 24);
        if (points >= 0 && o->numPoints > 0) {
            o->points = static_cast<flickPointt*>(allocate(static_cast<std::uint32_t>(o->numPoints) * sizeof(flickPointt)));
            for (std::int32_t i = 0; i < o->numPoints; ++i) {
                const auto p = static_cast<std::uint32_t>(points) + 8 * static_cast<std::uint32_t>(i);
                o->points[i] = {real(b, p), real(b, p + 4)};
            }
        }
        o->bitmapId = word(b, at + 32);
        o->fillMatrix = {real(b, at + 36), real(b, at + 40), real(b, at + 44),
                         real(b, at + 48), real(b, at + 52), real(b, at + 56)};
    });
}

placeObjectt* placeObject(buildert& b, std::uint32_t field)
{
    return follow<placeObjectt>(b, field, recordKind::placeObject, [&](placeObjectt* p, std::uint32_t at) {
        p->id = word(b, at);
        p->depth = sword(b, at + 4);
        p->extra = word(b, at + 8);
        p->unused = word(b, at + 12);
        p->object = object(b, at + 16);
        p->matrix = matrix(b, at + 20);
        p->color = colorTransform(b, at + 24);
    });
}

placeSpritet* placeSprite(buildert& b, std::uint32_t field)
{
    return follow<placeSpritet>(b, field, recordKind::placeSprite, [&](placeSpritet* p, std::uint32_t at) {
        p->unused = word(b, at);
        p->id = sword(b, at + 4);
        p->depth = sword(b, at + 8);
        p->extra = word(b, at + 12);
        const std::int64_t name = target(b, at + 16);
        p->name = name < 0 ? nullptr : reinterpret_cast<const char*>(b.data.data() + name);
        p->matrix = matrix(b, at + 24);
        p->color = colorTransform(b, at + 28);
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
        const std::uint64_t key = static_cast<std::uint64_t>(recordKind::command) << 32 | static_cast<std::uint64_t>(node);
        if (const auto it = b.built.find(key); it != b.built.end()) {
            *link = static_cast<commandt*>(it->second);   // joins a list built before, with its whole tail
            break;
        }
        auto* c = allocate<commandt>();
        b.built[key] = c;
        const auto n = static_cast<std::uint32_t>(node);
        c->type = sword(b, n);
        if (c->type == commandRemove) c->data.depth = sword(b, n + 4);
        else if (c->type == commandPlaceShape) c->data.shape = placeObject(b, n + 4);
        else c->data.spr = placeSprite(b, n + 4);
        *link = c;
        link = &c->next;
        at = n + 8;
    }
    return first;
}

moviet* movie(buildert& b, std::uint32_t field)
{
    return follow<moviet>(b, field, recordKind::movie, [&](moviet* m, std::uint32_t at) {
        m->id = word(b, at);
        m->numFrames = sword(b, at + 12);
        const auto frames = static_cast<std::uint32_t>(target(b, at + 4));
        m->frames = static_cast<framet*>(allocate(static_cast<std::uint32_t>(m->numFrames) * sizeof(framet)));
        for (std::int32_t i = 0; i < m->numFrames; ++i) {
            const std::uint32_t entry = frames + 8 * static_cast<std::uint32_t>(i);
            m->frames[i].first = commands(b, entry);
            m->frames[i].unused = word(b, entry + 4);
        }
    });
}

template <class T, class Each>
T** pointerArray(buildert& b, std::uint32_t field, Each&& each)
{
    const std::int32_t count = sword(b, field + 4);
    if (count <= 0) return nullptr;
    auto** list = static_cast<T**>(allocate(static_cast<std::uint32_t>(count) * sizeof(T*)));
    const auto at = static_cast<std::uint32_t>(target(b, field));
    for (std::int32_t i = 0; i < count; ++i) list[i] = each(at + 4 * static_cast<std::uint32_t>(i));
    return list;
}

}  // namespace

namespace flick {

designt* buildDesign(std::span<std::uint8_t> file)
{
    buildert b{.data = file.subspan(headerSize), .relocations = {}, .built = {}};
    const std::uint32_t table = file[4] | file[5] << 8 | file[6] << 16 | static_cast<std::uint32_t>(file[7]) << 24;
    const std::int32_t count = sword(b, table);
    for (std::int32_t i = 0; i + 1 < count; ++i) b.relocations.push_back(word(b, table + 8 + 4 * static_cast<std::uint32_t>(i)));
    std::sort(b.relocations.begin(), b.relocations.end());

    auto* design = allocate<designt>();
    design->numBitmaps = sword(b, 4);
    design->bitmaps = pointerArray<imaget>(b, 0, [&](std::uint32_t entry) { return bitmap(b, entry); });
    design->numObjects = sword(b, 12);
    design->objects = pointerArray<objectt>(b, 8, [&](std::uint32_t entry) { return object(b, entry); });
    design->numMovies = sword(b, 20);
    design->movies = pointerArray<moviet>(b, 16, [&](std::uint32_t entry) { return movie(b, entry); });
    return design;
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
    if (size < 4 || std::memcmp(file.data(), "DZN!", 4) != 0) error_fatal("Flick error: %s not a DZN file!", dznfile);
    char problem[200];
    if (!flick::checkDZN(file, problem, sizeof problem)) error_fatal("Flick error: %s: %s\n", dznfile, problem);
    designt* design = flick::buildDesign(file);
    char line[300];
    sys_format(line, sizeof line, "flick loading DZN: %s\n", dznfile);
    interfaces.log->addLine(line);
    return design;
}

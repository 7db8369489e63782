// flick_load.cpp -- loading a DZN file: one copy into the static heap, the check, then the native records.
#define CHECK_SOURCE "flick"
#include "movie/flick_local.h"

#include <cstring>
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
using reloc::loadert;

// A record reached twice (a shared matrix, a command list tail, an object placed by pointer) is built once, so
// sharing survives.

flickMatrixt* placedMatrix(loadert& l, std::uint32_t field)
{
    // The target is 64 bits wide so that a negative value can mean "no record" beside the whole
    // 32-bit offset range; only after the test is it narrowed to an offset. A field without a
    // target gives a null matrix, not an identity one.
    const std::int64_t at = reloc::target(l.image, field);
    if (at < 0) return nullptr;
    return reloc::record<flickMatrixt>(l, recordt::matrix, static_cast<std::uint32_t>(at), 0, [&](flickMatrixt* m) {
        const auto v = reloc::reals<matrix::floats>(l.image, static_cast<std::uint32_t>(at));
        *m = {v[0], v[1], v[2], v[3], v[4], v[5]};
    });
}

// Builds the multiplier and addend pairs, alpha first and then red, green and blue. The
// initialiser is positional, so its order has to match the members of colorTransformt: each
// multiplier is read as a real, each addend as a signed integer.
colorTransformt* colorTransform(loadert& l, std::uint32_t field)
{
    const std::int64_t target = reloc::target(l.image, field);
    if (target < 0) return nullptr;
    const auto at = static_cast<std::uint32_t>(target);
    return reloc::record<colorTransformt>(l, recordt::color, at, 0, [&](colorTransformt* c) {
        const reloc::viewt& r = l.image;
        *c = {real(r, at + color::alphaMul), sword(r, at + color::alphaAdd), real(r, at + color::redMul),
              sword(r, at + color::redAdd), real(r, at + color::greenMul), sword(r, at + color::greenAdd),
              real(r, at + color::blueMul), sword(r, at + color::blueAdd)};
    });
}

// Width, height and texture are the decoder's and the upload's to fill; the file's values mean nothing.
imaget* bitmapRecord(loadert& l, std::uint32_t at)
{
    return reloc::record<imaget>(l, recordt::bitmap, at, 0, [&](imaget* image) {
        image->id = word(l.image, at + bitmap::id);
        image->format = word(l.image, at + bitmap::format);
        image->size = sword(l.image, at + bitmap::size);
        // The encoded data is not copied: raw points into the file's block, which must therefore
        // live as long as the bitmap still needs it.
        image->raw = reloc::into(l, at + bitmap::raw);
    });
}

// The kind is set by the preparation; the bitmap is found there from bitmapId.
objectt* shape(loadert& l, std::uint32_t at)
{
    return reloc::record<objectt>(l, recordt::object, at, 0, [&](objectt* o) {
        const reloc::viewt& r = l.image;
        o->id = word(r, at + object::id);
        o->xMin = real(r, at + object::xMin);
        o->yMin = real(r, at + object::yMin);
        o->xMax = real(r, at + object::xMax);
        o->yMax = real(r, at + object::yMax);
        o->numPoints = sword(r, at + object::numPoints);
        const std::int64_t points = reloc::target(r, at + object::points);
        // The count is tested before it is widened: -1 would turn into 18446744073709551615 in the
        // unsigned cast below.
        if (points >= 0 && o->numPoints > 0) {
            o->points = reloc::allocate<flickPointt>(l, static_cast<std::uint64_t>(o->numPoints));
            for (std::int32_t i = 0; i < o->numPoints; ++i) {
                // Points lie in one plain array, x at the start of each entry and y four bytes
                // later, so they are copied out together and are not records that can be shared.
                const auto p = static_cast<std::uint32_t>(points) + object::pointSize * static_cast<std::uint32_t>(i);
                o->points[i] = {real(r, p), real(r, p + 4)};
            }
        }
        o->bitmapId = word(r, at + object::bitmapId);
        const auto fill = reloc::reals<matrix::floats>(r, at + object::fillMatrix);
        o->fillMatrix = {fill[0], fill[1], fill[2], fill[3], fill[4], fill[5]};
    });
}

placeObjectt* shapePlacement(loadert& l, std::uint32_t at)
{
    return reloc::record<placeObjectt>(l, recordt::placeObject, at, 0, [&](placeObjectt* p) {
        p->id = word(l.image, at + placeObject::id);
        p->depth = sword(l.image, at + placeObject::depth);
        p->extra = word(l.image, at + placeObject::extra);
        p->unused = word(l.image, at + placeObject::unused);
        // The object goes through shape() under the same record kind as the design's object array,
        // so an object both listed there and placed here is one objectt. What bindObject later
        // writes to it is seen through both pointers.
        const std::int64_t placed = reloc::target(l.image, at + placeObject::object);
        p->object = placed < 0 ? nullptr : shape(l, static_cast<std::uint32_t>(placed));
        p->matrix = placedMatrix(l, at + placeObject::matrix);
        p->color = colorTransform(l, at + placeObject::color);
    });
}

placeSpritet* spritePlacement(loadert& l, std::uint32_t at)
{
    // sMovie is not filled here, yet bindObject returns early without it, so it has to be set
    // before an instance name can bind anything.
    return reloc::record<placeSpritet>(l, recordt::placeSprite, at, 0, [&](placeSpritet* p) {
        p->unused = word(l.image, at + placeSprite::unused);
        p->id = sword(l.image, at + placeSprite::id);
        p->depth = sword(l.image, at + placeSprite::depth);
        p->extra = word(l.image, at + placeSprite::extra);
        p->name = reloc::text(l.image, at + placeSprite::name);
        p->matrix = placedMatrix(l, at + placeSprite::matrix);
        p->color = colorTransform(l, at + placeSprite::color);
    });
}

// Command lists are built iteratively: a long list must not nest one call per command.
commandt* commands(loadert& l, std::uint32_t field)
{
    commandt* first = nullptr;
    // link is the address of the pointer that the next command goes into: first at the start, then
    // the next member of the command just built. This way the head needs no special case.
    commandt** link = &first;
    for (std::int64_t node = reloc::target(l.image, field); node >= 0;) {
        const auto at = static_cast<std::uint32_t>(node);
        // The lookup comes before the build so that a known tail is not walked again. With A, B, C
        // already built, a new list D, B, C builds D, finds B here, sets D's next to the existing
        // B and stops; C is already attached.
        if (void* const* before = reloc::madeBefore(l.made, recordt::command, at)) {
            *link = static_cast<commandt*>(*before);   // joins a list built before, with its whole tail
            break;
        }
        commandt* c = reloc::record<commandt>(l, recordt::command, at, 0, [&](commandt* made) {
            made->type = sword(l.image, at + command::type);
            // The data field is read in two ways. For a remove command it holds the depth itself,
            // so the target worked out here is ignored; for the others it leads to a placement,
            // and every type but commandPlaceShape is taken as a sprite.
            const std::int64_t data = reloc::target(l.image, at + command::data);
            if (made->type == commandRemove) made->data.depth = sword(l.image, at + command::data);
            else if (data >= 0 && made->type == commandPlaceShape) made->data.shape = shapePlacement(l, static_cast<std::uint32_t>(data));
            else if (data >= 0) made->data.spr = spritePlacement(l, static_cast<std::uint32_t>(data));
        });
        *link = c;
        link = &c->next;
        node = reloc::target(l.image, at + command::next);
    }
    // Still null when the field had no target, which is how a frame without commands looks;
    // bindObject tests for it.
    return first;
}

moviet* timeline(loadert& l, std::uint32_t at)
{
    return reloc::record<moviet>(l, recordt::movie, at, 0, [&](moviet* m) {
        m->id = word(l.image, at + movie::id);
        m->numFrames = sword(l.image, at + movie::numFrames);
        const auto frames = static_cast<std::uint32_t>(reloc::target(l.image, at + movie::frames));
        m->frames = reloc::allocate<framet>(l, static_cast<std::uint64_t>(m->numFrames));
        // Frame entries sit inline, recordSize apart, so entry 2 starts at frames + 2 *
        // recordSize. Only the command lists they lead to can be shared between frames.
        for (std::int32_t i = 0; i < m->numFrames; ++i) {
            const std::uint32_t entry = frames + frame::recordSize * static_cast<std::uint32_t>(i);
            m->frames[i].first = commands(l, entry + frame::first);
            m->frames[i].unused = word(l.image, entry + frame::unused);
        }
    });
}

// The records a design array field lists (never null), each built by build.
template <class T, class Build>
T** pointerArray(loadert& l, std::uint32_t field, Build&& build)
{
    // The element count is found at a fixed distance from the array's own field, so one function
    // serves all three arrays. File order is kept, and lookups depend on it: the first object with
    // an id wins, and movies[0] is set apart from the sprite timelines.
    const std::vector<std::uint32_t> records = reloc::list(l.image, field, sword(l.image, field + design::countAfterArray));
    auto** out = reloc::allocate<T*>(l, records.size());
    for (std::size_t i = 0; i < records.size(); ++i) out[i] = build(l, records[i]);
    return out;
}

}  // namespace

namespace flick {

// The design's field offsets are used as they are, with no base added, so its record lies at the
// start of the image. All three arrays are built through the same loader, whose list of made
// records is what lets timelines and arrays share objects.
designt* buildDesign(reloc::loadert& l)
{
    auto* d = reloc::allocate<designt>(l);
    d->numBitmaps = sword(l.image, design::numBitmaps);
    d->bitmaps = pointerArray<imaget>(l, design::bitmaps, bitmapRecord);
    d->numObjects = sword(l.image, design::numObjects);
    d->objects = pointerArray<objectt>(l, design::objects, shape);
    d->numMovies = sword(l.image, design::numMovies);
    d->movies = pointerArray<moviet>(l, design::movies, timeline);
    return d;
}

}  // namespace flick

// clang-format off
designt* flick_loadDZN(const char* dznfile)
{
    std::int32_t size;
    handlet<void> raw;
    CHECK(nonZero, error_fatal, size = interfaces.file->loadFileToTemp(dznfile));
    // The file moves out of temporary storage into a block that stays, because bitmap data and
    // instance names keep pointing into it after loading.
    CHECK(nonZero, error_fatal, (int)(raw = interfaces.mem->malloc(size)));
    // clang-format on
    interfaces.mem->copyFromTemp(raw, static_cast<std::uint32_t>(size));
    const std::span<std::uint8_t> file(static_cast<std::uint8_t*>(static_cast<void*>(raw)), static_cast<std::size_t>(size));
    // The size test comes first so that memcmp never reads past a file of fewer than 4 bytes.
    if (size < 4 || std::memcmp(file.data(), layout.magic, 4) != 0) error_fatal("Flick error: %s not a DZN file!", dznfile);
    reloc::loadert loader;
    char problem[200];
    // This has to succeed before buildDesign runs, since the builders follow offsets and counts
    // without checking them against the file's size. On failure problem holds the reason for the
    // message.
    if (!reloc::openForLoading(loader, file, layout, flick::checkDZN, interfaces.mem->malloc, problem, sizeof problem))
        error_fatal("Flick error: %s: %s\n", dznfile, problem);
    designt* design = flick::buildDesign(loader);
    char line[300];
    sys_format(line, sizeof line, "flick loading DZN: %s\n", dznfile);
    interfaces.log->addLine(line);
    return design;
}

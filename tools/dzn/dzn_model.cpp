// dzn_model.cpp -- writing a DZN design in the toolchain's layout, and reading any file the player accepts.
#include "dzn/dzn_model.h"

#include <algorithm>

#include "core/reloc.h"
#include "movie/dzn_format.h"
#include "movie/flick.h"

namespace dzn {

namespace {

using namespace dznformat;
using reloc::writert;

// --- Writing: one function per record, each appending its record and what it points to ---

void writeMatrix(writert& w, std::uint32_t field, const std::optional<matrixt>& m)
{
    // With no matrix, nothing is appended and field gets no pointer; readMatrix() turns that back
    // into an empty optional. Field is the offset of the word in the parent record that should
    // point here.
    if (!m) return;
    const std::uint32_t at = reloc::reserve(w, matrix::recordSize);
    for (int i = 0; i < matrix::floats; ++i) reloc::putFloat(w, at + 4 * static_cast<std::uint32_t>(i), (*m)[i]);
    reloc::pointer(w, field, at);
}

// An absent transform leaves field without a pointer, as with matrices. The addends are signed but
// stored as plain words, so -1 is written as 0xffffffff and sword() reads it back as -1.
void writeColor(writert& w, std::uint32_t field, const std::optional<colorTransformt>& c)
{
    if (!c) return;
    const std::uint32_t at = reloc::reserve(w, color::recordSize);
    reloc::putFloat(w, at + color::alphaMul, c->alphaMul);
    reloc::put(w, at + color::alphaAdd, static_cast<std::uint32_t>(c->alphaAdd));
    reloc::putFloat(w, at + color::redMul, c->redMul);
    reloc::put(w, at + color::redAdd, static_cast<std::uint32_t>(c->redAdd));
    reloc::putFloat(w, at + color::greenMul, c->greenMul);
    reloc::put(w, at + color::greenAdd, static_cast<std::uint32_t>(c->greenAdd));
    reloc::putFloat(w, at + color::blueMul, c->blueMul);
    reloc::put(w, at + color::blueAdd, static_cast<std::uint32_t>(c->blueAdd));
    reloc::pointer(w, field, at);
}

// The design's array field and its count; returns the array's data offset (0 when empty, and no pointer).
std::uint32_t writePointerArray(writert& w, std::uint32_t field, std::size_t count)
{
    // The count sits at a fixed distance from the array field and is written even when it is 0.
    // For an empty array the caller's loop does not run, so the returned 0 is never used as an
    // offset.
    reloc::put(w, field + design::countAfterArray, static_cast<std::uint32_t>(count));
    if (!count) return 0;
    // The whole array of pointer words is reserved before any record it lists. That keeps the
    // words adjacent, so the caller can address slot i as at + wordSize * i and let each record's
    // writer fill it.
    const std::uint32_t at = reloc::reserve(w, reloc::wordSize * count);
    reloc::pointer(w, field, at);
    return at;
}

// Here field is the bitmap's slot in the design's pointer array. The record is reserved first and
// its pixel data appended after it.
void writeBitmap(writert& w, std::uint32_t field, const bitmapt& b)
{
    const std::uint32_t at = reloc::reserve(w, bitmap::recordSize);
    reloc::pointer(w, field, at);
    reloc::put(w, at + bitmap::id, b.id);
    reloc::put(w, at + bitmap::format, b.format);
    reloc::put(w, at + bitmap::width, b.width);
    reloc::put(w, at + bitmap::height, b.height);
    reloc::put(w, at + bitmap::texture, b.texture);
    reloc::put(w, at + bitmap::size, static_cast<std::uint32_t>(b.data.size()));
    // Empty data gets size 0 and no pointer, which readBitmap() reads back as an empty vector.
    if (!b.data.empty()) reloc::pointer(w, at + bitmap::raw, reloc::append(w, b.data));
}

// Returns the record's offset, not its index. write() collects these offsets so that shape
// placements can later point at the same record.
std::uint32_t writeObject(writert& w, std::uint32_t field, const objectt& o)
{
    const std::uint32_t at = reloc::reserve(w, object::recordSize);
    reloc::pointer(w, field, at);
    reloc::put(w, at + object::id, o.id);
    reloc::put(w, at + object::kind, o.kind);
    reloc::putFloat(w, at + object::xMin, o.xMin);
    reloc::putFloat(w, at + object::yMin, o.yMin);
    reloc::putFloat(w, at + object::xMax, o.xMax);
    reloc::putFloat(w, at + object::yMax, o.yMax);
    reloc::put(w, at + object::numPoints, static_cast<std::uint32_t>(o.points.size()));
    reloc::put(w, at + object::bitmapId, o.bitmap);
    for (int k = 0; k < matrix::floats; ++k)
        reloc::putFloat(w, at + object::fillMatrix + 4 * static_cast<std::uint32_t>(k), o.fillMatrix[k]);
    // The points form one block of coordinate pairs, with the second coordinate 4 bytes after the
    // first. Point 2, for example, starts at points + 2 * pointSize. An object without points
    // stores a count of 0 and no pointer.
    if (!o.points.empty()) {
        const std::uint32_t points = reloc::reserve(w, object::pointSize * o.points.size());
        for (std::size_t p = 0; p < o.points.size(); ++p) {
            reloc::putFloat(w, points + object::pointSize * static_cast<std::uint32_t>(p), o.points[p][0]);
            reloc::putFloat(w, points + object::pointSize * static_cast<std::uint32_t>(p) + 4, o.points[p][1]);
        }
        reloc::pointer(w, at + object::points, points);
    }
    return at;
}

// The model names an object by its index, while the file needs a pointer to its record; objectAt
// translates one into the other. It must already hold every object, so movies are written after
// objects.
void writeShapePlacement(writert& w, std::uint32_t field, const placeObjectt& p, const std::vector<std::uint32_t>& objectAt)
{
    const std::uint32_t at = reloc::reserve(w, placeObject::recordSize);
    reloc::pointer(w, field, at);
    reloc::put(w, at + placeObject::id, p.id);
    reloc::put(w, at + placeObject::depth, static_cast<std::uint32_t>(p.depth));
    reloc::put(w, at + placeObject::extra, p.extra);
    reloc::put(w, at + placeObject::unused, p.unused);
    // A negative index means the placement has no object, and the pointer is left out. Otherwise
    // the index must lie within objectAt: with three objects, 2 is accepted and 3 throws.
    if (p.object >= 0) {
        if (static_cast<std::size_t>(p.object) >= objectAt.size()) throw errort("a placement names a missing object");
        reloc::pointer(w, at + placeObject::object, objectAt[static_cast<std::size_t>(p.object)]);
    }
    writeMatrix(w, at + placeObject::matrix, p.matrix);
    writeColor(w, at + placeObject::color, p.color);
}

void writeSpritePlacement(writert& w, std::uint32_t field, const placeSpritet& s)
{
    const std::uint32_t at = reloc::reserve(w, placeSprite::recordSize);
    reloc::pointer(w, field, at);
    reloc::put(w, at + placeSprite::unused, s.unused);
    reloc::put(w, at + placeSprite::id, static_cast<std::uint32_t>(s.id));
    reloc::put(w, at + placeSprite::depth, static_cast<std::uint32_t>(s.depth));
    reloc::put(w, at + placeSprite::extra, s.extra);
    reloc::put(w, at + placeSprite::sMovie, s.sMovie);
    writeMatrix(w, at + placeSprite::matrix, s.matrix);
    writeColor(w, at + placeSprite::color, s.color);
    // An empty name still gets a pointer, to a lone zero byte, so it stays distinct from no name.
    // The name "ab" takes three bytes.
    if (s.name) {
        const std::uint32_t name = reloc::reserve(w, s.name->size() + 1);   // with its terminating zero
        // The position in w.data is taken only after the reserve above, because growing the buffer
        // can move its contents and make an earlier iterator invalid. Offsets such as name stay
        // good.
        std::copy(s.name->begin(), s.name->end(), w.data.begin() + name);
        reloc::pointer(w, at + placeSprite::name, name);
    }
}

// A frame's commands as a list linked through their next fields, starting at the frame's first field.
void writeCommands(writert& w, std::uint32_t frameAt, const framet& f, const std::vector<std::uint32_t>& objectAt)
{
    reloc::put(w, frameAt + frame::unused, f.unused);
    // For commands A and B, the frame's first field is pointed at A, then link moves to A's next
    // field, which is pointed at B. B's next field gets no pointer, and that ends the list. A
    // frame without commands leaves its first field without one.
    std::uint32_t link = frameAt + frame::first;   // the word that points at the next command
    for (const commandt& c : f.commands) {
        const std::uint32_t node = reloc::reserve(w, command::recordSize);
        reloc::pointer(w, link, node);
        link = node + command::next;
        reloc::put(w, node + command::type, static_cast<std::uint32_t>(c.type));
        // The data word has two meanings. For a placement it is a pointer to a separate record,
        // which the functions called here append; in the default case it holds the depth itself.
        switch (static_cast<commandTypet>(c.type)) {
        case commandTypet::placeShape:
            writeShapePlacement(w, node + command::data, c.shape, objectAt);
            break;
        case commandTypet::placeSprite:
            writeSpritePlacement(w, node + command::data, c.sprite);
            break;
        default:
            reloc::put(w, node + command::data, static_cast<std::uint32_t>(c.depth));
            break;
        }
    }
}

void writeMovie(writert& w, std::uint32_t field, const moviet& m, const std::vector<std::uint32_t>& objectAt)
{
    const std::uint32_t at = reloc::reserve(w, movie::recordSize);
    reloc::pointer(w, field, at);
    reloc::put(w, at + movie::id, m.id);
    reloc::put(w, at + movie::layers, m.layers);
    reloc::put(w, at + movie::numFrames, static_cast<std::uint32_t>(m.frames.size()));
    reloc::put(w, at + movie::currentFrame, m.currentFrame);
    // All frame records are reserved as one block before any command is written, since the
    // commands append records of their own and would otherwise land between the frames. The
    // pointer is set unconditionally, which relies on write() having refused movies without
    // frames.
    const std::uint32_t frames = reloc::reserve(w, frame::recordSize * m.frames.size());
    reloc::pointer(w, at + movie::frames, frames);
    for (std::size_t f = 0; f < m.frames.size(); ++f)
        writeCommands(w, frames + frame::recordSize * static_cast<std::uint32_t>(f), m.frames[f], objectAt);
}

}  // namespace

// Builds the file by appending records and linking them by offset. The order is fixed: root
// record, the three pointer arrays, bitmaps, objects, then movies, whose placements need the
// offsets of the objects.
std::vector<std::uint8_t> write(const designt& d)
{
    // These checks run before anything is built. Empty bitmap and object lists are allowed, but a
    // design must have a movie and every movie a frame.
    if (d.movies.empty()) throw errort("a design needs at least one movie");
    for (std::size_t i = 0; i < d.movies.size(); ++i)
        if (d.movies[i].frames.empty()) throw errort("movie " + std::to_string(i) + " has no frames");
    writert w;
    // The root must be the first thing reserved, because read() uses the design's field offsets
    // directly, without adding a base.
    const std::uint32_t root = reloc::reserve(w, design::recordSize);
    const std::uint32_t bitmaps = writePointerArray(w, root + design::bitmaps, d.bitmaps.size());
    const std::uint32_t objects = writePointerArray(w, root + design::objects, d.objects.size());
    const std::uint32_t movies = writePointerArray(w, root + design::movies, d.movies.size());
    for (std::size_t i = 0; i < d.bitmaps.size(); ++i)
        writeBitmap(w, bitmaps + reloc::wordSize * static_cast<std::uint32_t>(i), d.bitmaps[i]);
    std::vector<std::uint32_t> objectAt;
    // Objects are written in model order, so objectAt[i] is the offset of d.objects[i]. That match
    // is what makes a placement's object index valid.
    for (std::size_t i = 0; i < d.objects.size(); ++i)
        objectAt.push_back(writeObject(w, objects + reloc::wordSize * static_cast<std::uint32_t>(i), d.objects[i]));
    for (std::size_t i = 0; i < d.movies.size(); ++i)
        writeMovie(w, movies + reloc::wordSize * static_cast<std::uint32_t>(i), d.movies[i], objectAt);
    return reloc::finish(w, layout, d.reserved);
}

// --- Reading ---

namespace {

// Records are read through reloc's readers (found by argument-dependent lookup on the image).
using reloc::viewt;

// A negative result from target() means the field holds no pointer, which gives an empty optional.
// The sign has to be tested before the cast to an unsigned offset, or the mark for no pointer
// would be lost.
std::optional<matrixt> readMatrix(const viewt& r, std::uint32_t field)
{
    const std::int64_t at = target(r, field);
    if (at < 0) return std::nullopt;
    return reloc::reals<matrix::floats>(r, static_cast<std::uint32_t>(at));
}

std::optional<colorTransformt> readColor(const viewt& r, std::uint32_t field)
{
    const std::int64_t t = target(r, field);
    if (t < 0) return std::nullopt;
    const auto at = static_cast<std::uint32_t>(t);
    return colorTransformt{real(r, at + color::alphaMul), sword(r, at + color::alphaAdd), real(r, at + color::redMul),
                           sword(r, at + color::redAdd), real(r, at + color::greenMul), sword(r, at + color::greenAdd),
                           real(r, at + color::blueMul), sword(r, at + color::blueAdd)};
}

// The record offsets a design array field lists.
std::vector<std::uint32_t> designList(const viewt& r, std::uint32_t field)
{
    // The count is read from the same place where writePointerArray() puts it, relative to the
    // array field.
    return reloc::list(r, field, sword(r, field + design::countAfterArray));
}

bitmapt readBitmap(const viewt& r, std::uint32_t b)
{
    bitmapt out{.id = word(r, b + bitmap::id), .format = word(r, b + bitmap::format), .width = word(r, b + bitmap::width),
                .height = word(r, b + bitmap::height), .texture = word(r, b + bitmap::texture), .data = {}};
    const std::int64_t raw = target(r, b + bitmap::raw);
    // The stored size is used only when there is a data pointer; without one the data stays empty
    // whatever the size says. The size is not compared with the file's length here, so this must
    // run only on a view that openChecked() has accepted.
    if (raw >= 0) {
        const auto begin = r.data.begin() + raw;
        out.data.assign(begin, begin + sword(r, b + bitmap::size));
    }
    return out;
}

objectt readObject(const viewt& r, std::uint32_t o)
{
    objectt out{.id = word(r, o + object::id), .kind = word(r, o + object::kind), .xMin = real(r, o + object::xMin),
                .yMin = real(r, o + object::yMin), .xMax = real(r, o + object::xMax), .yMax = real(r, o + object::yMax),
                .points = {}, .bitmap = word(r, o + object::bitmapId),
                .fillMatrix = reloc::reals<matrix::floats>(r, o + object::fillMatrix)};
    const std::int64_t points = target(r, o + object::points);
    // The pointer test is part of the loop condition, so an object without a points pointer reads
    // as having no points even if its count is not 0.
    for (std::int32_t i = 0; points >= 0 && i < sword(r, o + object::numPoints); ++i) {
        const auto p = static_cast<std::uint32_t>(points) + object::pointSize * static_cast<std::uint32_t>(i);
        out.points.push_back({real(r, p), real(r, p + 4)});
    }
    return out;
}

// The type decides how the data word is read: a removal keeps its depth there, while a placement
// keeps a pointer to its own record. objectAt is needed only for shape placements.
commandt readCommand(const viewt& r, std::uint32_t n, const std::vector<std::uint32_t>& objectAt)
{
    commandt c;
    c.type = sword(r, n + command::type);
    if (c.type == static_cast<std::int32_t>(commandTypet::remove)) {
        c.depth = sword(r, n + command::data);
    } else if (c.type == static_cast<std::int32_t>(commandTypet::placeShape)) {
        const auto p = static_cast<std::uint32_t>(target(r, n + command::data));
        c.shape = {.id = word(r, p + placeObject::id), .depth = sword(r, p + placeObject::depth),
                   .extra = word(r, p + placeObject::extra), .unused = word(r, p + placeObject::unused), .object = -1,
                   .matrix = readMatrix(r, p + placeObject::matrix), .color = readColor(r, p + placeObject::color)};
        const std::int64_t placed = target(r, p + placeObject::object);
        if (placed >= 0) {
            // Turns the record offset back into an index, the reverse of what
            // writeShapePlacement() does. If objectAt is {64, 128, 192} and placed is 128, the
            // index is 1. An object listed twice resolves to its first position, and a pointer to
            // any other place cannot be expressed in the model and throws.
            const auto it = std::find(objectAt.begin(), objectAt.end(), static_cast<std::uint32_t>(placed));
            if (it == objectAt.end()) throw errort("a shape placement points at an object outside the objects array");
            c.shape.object = static_cast<std::int32_t>(it - objectAt.begin());
        }
    } else {
        const auto p = static_cast<std::uint32_t>(target(r, n + command::data));
        c.sprite = {.unused = word(r, p + placeSprite::unused), .id = sword(r, p + placeSprite::id),
                    .depth = sword(r, p + placeSprite::depth), .extra = word(r, p + placeSprite::extra),
                    .name = std::nullopt, .sMovie = word(r, p + placeSprite::sMovie),
                    .matrix = readMatrix(r, p + placeSprite::matrix), .color = readColor(r, p + placeSprite::color)};
        // A null result means the sprite has no name, so the optional stays empty. Otherwise the
        // characters are copied into a string up to the terminating zero, and the model does not
        // depend on the file's bytes afterwards.
        if (const char* name = reloc::text(r, p + placeSprite::name)) c.sprite.name = name;
    }
    return c;
}

moviet readMovie(const viewt& r, std::uint32_t m, const std::vector<std::uint32_t>& objectAt)
{
    moviet out{.id = word(r, m + movie::id), .frames = {}, .layers = word(r, m + movie::layers),
               .currentFrame = word(r, m + movie::currentFrame)};
    const auto frames = static_cast<std::uint32_t>(target(r, m + movie::frames));
    for (std::int32_t f = 0; f < sword(r, m + movie::numFrames); ++f) {
        const std::uint32_t entry = frames + frame::recordSize * static_cast<std::uint32_t>(f);
        framet read{.commands = {}, .unused = word(r, entry + frame::unused)};
        // Follows the next pointers until one is absent, which keeps the commands in stored order.
        // A first field without a pointer gives a frame with no commands.
        for (std::int64_t node = target(r, entry + frame::first); node >= 0;
             node = target(r, static_cast<std::uint32_t>(node) + command::next))
            read.commands.push_back(readCommand(r, static_cast<std::uint32_t>(node), objectAt));
        out.frames.push_back(std::move(read));
    }
    return out;
}

}  // namespace

// Nothing is read until openChecked() has accepted the file with checkDZN; the readers above
// follow offsets and counts without testing them against the file's size. On refusal the text left
// in problem becomes the error message.
designt read(const std::vector<std::uint8_t>& file)
{
    char problem[200];
    viewt r;
    if (!reloc::openChecked(file, layout, flick::checkDZN, &r, problem, sizeof problem)) throw errort(problem);

    designt d;
    d.reserved = r.reserved;
    for (std::uint32_t b : designList(r, design::bitmaps)) d.bitmaps.push_back(readBitmap(r, b));
    // This list is kept because it serves twice: it gives the records to read, and it lets
    // readMovie() resolve placements. Since d.objects is filled in the same order, an index into
    // one fits the other.
    const std::vector<std::uint32_t> objectAt = designList(r, design::objects);
    for (std::uint32_t o : objectAt) d.objects.push_back(readObject(r, o));
    for (std::uint32_t m : designList(r, design::movies)) d.movies.push_back(readMovie(r, m, objectAt));
    return d;
}

}  // namespace dzn

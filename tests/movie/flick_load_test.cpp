// flick_load_test.cpp -- loading, checking and preparing DZN files.
#include <functional>

#include "core/bytes.h"
#include "movie/dzn_format.h"
#include "movie_fixture.h"

using namespace movietest;
namespace fmt = dznformat;   // field offsets: fmt::movie::numFrames

namespace {

// Words of a file by data offset (file offset - 8), for corrupting files the writer made.
std::uint32_t word(const std::vector<std::uint8_t>& f, std::uint32_t at) { return bytes::u32(f, reloc::headerSize + at); }
// Overwrites four existing bytes, lowest byte first, without a bounds check: the word must already
// lie inside the file. It cannot make the file longer, which is why addRelocation appends its
// entry with push_back.
void put(std::vector<std::uint8_t>& f, std::uint32_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i) f[reloc::headerSize + at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}
// The header field is read at its plain file offset, but the value it holds is a data offset, so
// callers pass it on to word and put, which add the header size.
std::uint32_t table(const std::vector<std::uint8_t>& f) { return bytes::u32(f, reloc::tableOffsetField); }
// Appends one entry to the relocation table, which the writer puts at the end of the file.
void addRelocation(std::vector<std::uint8_t>& f, std::uint32_t at)
{
    // The count goes up before the entry exists, so the file is one entry short until the four
    // bytes below are appended. This works only while the table is the last thing in the file.
    put(f, table(f) + reloc::countField, word(f, table(f) + reloc::countField) + 1);
    for (int i = 0; i < 4; ++i) f.push_back(static_cast<std::uint8_t>(at >> (8 * i)));
}
// The design points to an array of movie pointers, so two reads are needed: the first finds the
// array, the second takes its first element.
std::uint32_t movie0(const std::vector<std::uint8_t>& f) { return word(f, word(f, fmt::design::movies)); }
// Frames lie in their array as whole records, not as pointers, so the first field is read straight
// from the start of the array, which is frame 0.
std::uint32_t firstNode(const std::vector<std::uint8_t>& f) { return word(f, word(f, movie0(f) + fmt::movie::frames) + fmt::frame::first); }
std::uint32_t bitmap0(const std::vector<std::uint8_t>& f) { return word(f, word(f, fmt::design::bitmaps)); }

// A design with a bitmap, a shape placed with a matrix and a colour, and a named sprite placed twice.
dzn::designt richDesign()
{
    // Three frames, of which the last gets no commands here, so that the tests also see an empty
    // frame. The writer's output for this design is the undamaged file that most tests below start
    // from.
    dzn::designt d = basicDesign(3);
    // Values that differ from a plain transform in one factor and one offset, so a loader that
    // mixed up the two kinds of field would be noticed.
    dzn::colorTransformt half{.alphaMul = 0.5f, .alphaAdd = 0, .redMul = 1, .redAdd = 10, .greenMul = 1,
                              .greenAdd = 0, .blueMul = 1, .blueAdd = 0};
    d.movies[0].frames[0].commands = {placeShape(10, 3, translate(5, 6), half), placeSprite(20, 4, translate(1, 2))};
    // Index 1 is the sprite placement; the shape placement at index 0 gets no name.
    d.movies[0].frames[0].commands[1].sprite.name = "spinner";
    // The id -1 checks that ids are read as signed numbers, and the removal checks a command whose
    // data is a bare depth.
    d.movies[0].frames[1].commands = {placeSprite(-1, 4, translate(2, 2)), removeDepth(3)};
    d.movies.push_back(timeline(20, 2));
    // A placement with neither matrix nor colour, so both optional parts are absent from the file.
    d.movies[1].frames[0].commands = {placeShape(10, 0, std::nullopt)};
    return d;
}

// Turns the result of the check into one string: empty for an accepted file, otherwise the
// message. Tests can then look for a fragment of the message and print the whole text when it does
// not match.
std::string problemOf(const std::vector<std::uint8_t>& file)
{
    char problem[200] = "";
    return flick::checkDZN(file, problem, sizeof problem) ? std::string() : std::string(problem);
}

}  // namespace

TEST_F(Movie, LoadBuildsNativeRecordsWithTheFileFields)
{
    // The design is loaded but not prepared, so the bitmap still has its id and format from the
    // file. Preparation later replaces them with the texture number and imageLoaded.
    designt* d = load(richDesign());
    ASSERT_EQ(d->numBitmaps, 1);
    EXPECT_EQ(d->bitmaps[0]->id, 1u);
    EXPECT_EQ(d->bitmaps[0]->format, 5u);
    EXPECT_EQ(static_cast<const std::uint8_t*>(static_cast<void*>(d->bitmaps[0]->raw))[0], 5) << "raw is the data";
    ASSERT_EQ(d->numObjects, 1);
    const objectt* o = d->objects[0];
    EXPECT_EQ(o->id, 10u);
    EXPECT_EQ(o->numPoints, 5);
    EXPECT_EQ(o->points[2].x, 8.0f);
    EXPECT_EQ(o->points[2].y, 8.0f);
    EXPECT_EQ(o->bitmapId, 1u);
    EXPECT_EQ(o->bitmap, nullptr) << "found by the preparation";
    EXPECT_EQ(o->fillMatrix.a, 32.0f);
    ASSERT_EQ(d->numMovies, 2);
    const moviet* main = d->movies[0];
    EXPECT_EQ(main->numFrames, 3);
    // A frame without commands has a null list, so code that walks a frame has to test first
    // before it reads a command.
    EXPECT_EQ(main->frames[2].first, nullptr);
    // The commands of a frame form a linked list in the order they were written: here the shape at
    // depth 3, then the sprite at depth 4, then null.
    const commandt* c = main->frames[0].first;
    ASSERT_EQ(c->type, commandPlaceShape);
    EXPECT_EQ(c->data.shape->depth, 3);
    EXPECT_EQ(c->data.shape->matrix->tx, 5.0f);
    EXPECT_EQ(c->data.shape->color->alphaMul, 0.5f);
    EXPECT_EQ(c->data.shape->color->redAdd, 10);
    ASSERT_EQ(c->next->type, commandPlaceSprite);
    EXPECT_STREQ(c->next->data.spr->name, "spinner");
    // A missing colour arrives as a null pointer and not as a neutral transform, so a reader must
    // test it.
    EXPECT_EQ(c->next->data.spr->color, nullptr);
    EXPECT_EQ(c->next->next, nullptr);
    const commandt* second = main->frames[1].first;
    EXPECT_EQ(second->data.spr->id, -1);
    EXPECT_EQ(second->next->type, commandRemove);
    EXPECT_EQ(second->next->data.depth, 3);
}

TEST_F(Movie, RelocationAppliesCountMinusOneEntriesAfterTheReservedWord)
{
    std::vector<std::uint8_t> file = dzn::write(richDesign());
    const std::uint32_t r = table(file);
    // The count is one more than the number of entries. With a count of 10 there are nine entries,
    // numbered 0 to 8, and the last one is number n - 2.
    const std::uint32_t n = word(file, r + reloc::countField);
    put(file, r + reloc::reservedField, word(file, r + reloc::entriesField));   // a reserved word naming a pointer is not applied
    files()["reserved.dzn"] = file;
    designt* d = flick_loadDZN("reserved.dzn");
    // Reading through several pointers down to the matrix shows that each on the way was relocated
    // exactly once, although the reserved word named one of them too.
    EXPECT_EQ(d->movies[0]->frames[0].first->data.shape->matrix->tx, 5.0f);

    // One entry fewer leaves the highest pointer unrelocated; counts 1 and 0 relocate nothing at all.
    char highest[64];
    // The expected message is made before the count changes, from the last entry, because its data
    // offset depends on how the writer laid out the file.
    std::snprintf(highest, sizeof highest, "data offset 0x%x holds", word(file, r + reloc::entriesField + 4 * (n - 2)));
    put(file, r + reloc::countField, n - 1);
    EXPECT_NE(problemOf(file).find(highest), std::string::npos) << problemOf(file);
    // A count of 1 means zero entries. A count of 0 would give -1 entries, and it has to behave
    // the same instead of running through the table. The first pointer of the data block, at
    // offset 0, is then the first one found wrong.
    for (const std::uint32_t count : {1u, 0u}) {
        put(file, r + reloc::countField, count);
        EXPECT_NE(problemOf(file).find("at data offset 0x0 holds"), std::string::npos) << count << ": " << problemOf(file);
    }
}

TEST_F(Movie, WrongFourthMagicByteIsFatalBeforeAnyCheck)
{
    std::vector<std::uint8_t> file = dzn::write(richDesign());
    // Only the last byte of the magic changes and the rest of the file stays valid, so the message
    // can come from nothing but that byte.
    file[3] = '?';
    files()["movie.dzn"] = file;
    // The call runs in a child process, so the exit with code 255 ends the child and the test goes
    // on to compare its standard error with the pattern.
    EXPECT_EXIT(flick_loadDZN("movie.dzn"), ::testing::ExitedWithCode(255), "Flick error: movie.dzn not a DZN file!");
}

TEST_F(Movie, MissingFileIsFatalWithTheCheckedExpression)
{
    // The pattern is a regular expression: the parentheses of the quoted call are escaped, and the
    // source line number matches as digits so that edits to the player do not break the test.
    EXPECT_EXIT(flick_loadDZN("gone.dzn"), ::testing::ExitedWithCode(255),
                "size = interfaces.file->loadFileToTemp\\(dznfile\\) \\(file flick\\([0-9]+\\)\\) returned 0x0");
}

TEST_F(Movie, CorruptFileIsFatalNamingTheFileAndTheProblem)
{
    std::vector<std::uint8_t> file = dzn::write(richDesign());
    // The first command places a shape, so its data word leads to the placement record that holds
    // the depth. Depths run from 0 to 99, which makes 100 the smallest value that is too large.
    put(file, word(file, firstNode(file) + fmt::command::data) + fmt::placeObject::depth, 100);
    files()["scene9.dzn"] = file;
    EXPECT_EXIT(flick_loadDZN("scene9.dzn"), ::testing::ExitedWithCode(255),
                "Flick error: scene9.dzn: the depth 100 at data offset 0x[0-9a-f]+ lies outside 0 to 99");
}

TEST(FlickCheck, RefusesEveryKindOfCorruption)
{
    const std::vector<std::uint8_t> good = dzn::write(richDesign());
    // The undamaged file has to pass first; otherwise a case below could match a problem that was
    // there before its own damage.
    ASSERT_EQ(problemOf(good), "");
    // Each case damages a copy of the good file and names a fragment of the message it must cause.
    // Counts of 0xFFFFFFFF are read as the signed number -1. The height case sets the second byte
    // of a two-byte field, so 8 becomes 8 + 8 * 256 = 2056.
    const struct {
        const char* name;
        std::function<void(std::vector<std::uint8_t>&)> corrupt;
        const char* problem;
    } cases[] = {
        {"short file", [](auto& f) { f.resize(20); }, "too few for a DZN file"},
        {"table offset", [](auto& f) { f[7] = 0x40; }, "relocation table offset 0x"},
        {"negative count", [](auto& f) { put(f, table(f) + reloc::countField, 0xFFFFFFFF); }, "relocation count -1 is negative"},
        {"table past the end", [](auto& f) { put(f, table(f) + reloc::countField, 5000); }, "entries run past the end"},
        {"entry outside", [](auto& f) { put(f, table(f) + reloc::entriesField, 0x100000); }, "names data offset 0x100000, outside"},
        {"entry twice", [](auto& f) { put(f, table(f) + reloc::entriesField + 4, word(f, table(f) + reloc::entriesField)); }, "twice"},
        {"entry on a number", [](auto& f) { addRelocation(f, movie0(f) + fmt::movie::numFrames); }, "which holds no pointer"},
        {"pointer outside", [](auto& f) { put(f, fmt::design::movies, 0xFFFF0); }, "points outside the data block"},
        {"negative bitmap count", [](auto& f) { put(f, fmt::design::numBitmaps, 0xFFFFFFFF); }, "count -1 at data offset 0x4 is negative"},
        {"no movies", [](auto& f) { put(f, fmt::design::numMovies, 0); }, "the movies array is empty"},
        {"no frames", [](auto& f) { put(f, movie0(f) + fmt::movie::numFrames, 0); }, "movie 0 has 0 frames"},
        {"depth", [](auto& f) { put(f, word(f, firstNode(f) + fmt::command::data) + fmt::placeObject::depth, 0xFFFFFFFF); }, "the depth -1"},
        {"remove depth",
         [](auto& f) {
             // A remove command keeps its depth in the data word itself, so the 100 goes there and
             // not into a placement record.
             put(f, firstNode(f) + fmt::command::type, static_cast<std::uint32_t>(fmt::commandTypet::remove));
             put(f, firstNode(f) + fmt::command::data, 100);
         },
         "the depth 100"},
        {"command type", [](auto& f) { put(f, firstNode(f) + fmt::command::type, 7); }, "has the type 7, not 0, 1 or 2"},
        {"command loop",
         [](auto& f) {
             // The frame has two commands, so pointing the second one back at the first closes the
             // list into a ring.
             const std::uint32_t second = word(f, firstNode(f) + fmt::command::next);
             put(f, second + fmt::command::next, firstNode(f));
             // The link was null as the end of the list and had no relocation entry. It needs one
             // now, so that it counts as a proper pointer and the check gets as far as the loop.
             addRelocation(f, second + fmt::command::next);
         },
         "loops"},
        {"points", [](auto& f) { put(f, word(f, word(f, fmt::design::objects)) + fmt::object::numPoints, 100000); }, "shape points at data offset"},
        {"bitmap size", [](auto& f) { put(f, bitmap0(f) + fmt::bitmap::size, 1 << 24); }, "bitmap data at data offset"},
        {"lossless kind", [](auto& f) { f[reloc::headerSize + word(f, bitmap0(f) + fmt::bitmap::raw) + fmt::lossless::kind] = 7; },
         "pixel kind 7, not 3, 4 or 5"},
        {"lossless width", [](auto& f) { f[reloc::headerSize + word(f, bitmap0(f) + fmt::bitmap::raw) + fmt::lossless::width] = 0; },
         "is 0 x 8 pixels"},
        {"lossless height", [](auto& f) { f[reloc::headerSize + word(f, bitmap0(f) + fmt::bitmap::raw) + fmt::lossless::height + 1] = 8; },
         "is 8 x 2056 pixels"},
        {"lossless short", [](auto& f) { put(f, bitmap0(f) + fmt::bitmap::size, 7); }, "too few for its header and stream"},
        {"jpeg alpha length",
         [](auto& f) {
             // The data was written as a lossless picture; with the format changed, the same bytes
             // are read as a JPEG with alpha, and the length of its JPEG part is set beyond the
             // data there is.
             put(f, bitmap0(f) + fmt::bitmap::format, static_cast<std::uint32_t>(fmt::bitmapFormatt::jpegAlpha));
             put(f, word(f, bitmap0(f) + fmt::bitmap::raw) + fmt::jpegAlpha::jpegLength, 1000);
         },
         "gives its JPEG part 1000"},
    };
    for (const auto& c : cases) {
        // A fresh copy for each case, so that damage from one does not reach the next.
        std::vector<std::uint8_t> file = good;
        c.corrupt(file);
        EXPECT_NE(problemOf(file).find(c.problem), std::string::npos) << c.name << ": " << problemOf(file);
    }
    // This case needs its own design: with no objects the writer leaves the array pointer null,
    // and raising the count to 1 then contradicts it.
    dzn::designt noObjects = richDesign();
    noObjects.objects.clear();
    std::vector<std::uint8_t> file = dzn::write(noObjects);
    put(file, fmt::design::numObjects, 1);
    EXPECT_NE(problemOf(file).find("the object array at data offset 0x8 is null but counts 1"), std::string::npos)
        << problemOf(file);
}

TEST(FlickCheck, RefusesSpritesThatPlaceThemselves)
{
    dzn::designt direct = basicDesign(1);
    direct.movies.push_back(timeline(5, 1));
    // Nothing added here places sprite 5 on the main timeline, so the check has to look at the
    // sprite on its own account.
    direct.movies[1].frames[0].commands = {placeSprite(5, 0, std::nullopt)};
    EXPECT_NE(problemOf(dzn::write(direct)).find("places itself"), std::string::npos);

    dzn::designt through = basicDesign(1);
    through.movies[0].frames[0].commands = {placeSprite(5, 0, std::nullopt)};
    through.movies.push_back(timeline(5, 2));
    through.movies.push_back(timeline(6, 1));
    // The loop runs from 5 to 6 and back to 5. It leaves sprite 5 in its second frame and closes
    // in the second command of sprite 6, so a check of first frames or first commands alone would
    // miss it.
    through.movies[1].frames[1].commands = {placeSprite(6, 0, std::nullopt)};
    through.movies[2].frames[0].commands = {placeShape(10, 0, std::nullopt), placeSprite(5, 1, std::nullopt)};
    EXPECT_NE(problemOf(dzn::write(through)).find("places itself"), std::string::npos);

    // A sprite placed twice, and a chain as deep as the player allows, are fine; one level more is not.
    dzn::designt chain = basicDesign(1);
    chain.movies[0].frames[0].commands = {placeSprite(1000, 0, std::nullopt), placeSprite(1000, 1, std::nullopt)};
    // The limit is 64 and the main timeline counts as one level, so 63 sprites fit, with ids 1000
    // to 1062. Each places the next one, and the last places nothing.
    for (int i = 0; i < flick::maxNesting - 1; ++i) {
        chain.movies.push_back(timeline(static_cast<std::uint32_t>(1000 + i), 1));
        if (i + 1 < flick::maxNesting - 1) chain.movies.back().frames[0].commands = {placeSprite(1001 + i, 0, std::nullopt)};
    }
    EXPECT_EQ(problemOf(dzn::write(chain)), "");
    // The last sprite, 1062, now places 1063, which the next line adds: the 65th level.
    chain.movies.back().frames[0].commands = {placeSprite(1000 + flick::maxNesting - 1, 0, std::nullopt)};
    chain.movies.push_back(timeline(static_cast<std::uint32_t>(1000 + flick::maxNesting - 1), 1));
    EXPECT_NE(problemOf(dzn::write(chain)).find("nested 65 deep"), std::string::npos) << problemOf(dzn::write(chain));
}

TEST_F(Movie, IdLookupPrefersObjectsAndNeverFindsTheMainTimeline)
{
    dzn::designt d = basicDesign(1);
    // The main timeline gets an id of its own, so that the failed lookup of 77 below is due to its
    // place as movie 0 and not to a missing id.
    d.movies[0].id = 77;
    d.movies.push_back(timeline(10, 1));   // the same id as the shape
    d.movies.push_back(timeline(11, 1));
    designt* design = load(d);
    // The result has one pointer for a shape and one for a timeline. Id 10 names both kinds here,
    // and only the shape is returned.
    EXPECT_EQ(flick_getObjectByID(design, 10).object, design->objects[0]);
    EXPECT_EQ(flick_getObjectByID(design, 10).movie, nullptr);
    EXPECT_EQ(flick_getObjectByID(design, 11).movie, design->movies[2]);
    EXPECT_EQ(flick_getObjectByID(design, 77).object, nullptr);
    EXPECT_EQ(flick_getObjectByID(design, 77).movie, nullptr);
    EXPECT_EQ(flick_getBitmapByID(design, 1), design->bitmaps[0]);
    EXPECT_EQ(flick_getBitmapByID(design, 2), nullptr);
}

TEST_F(Movie, PreparationResolvesIdsAndUploadsEveryBitmap)
{
    dzn::designt d = richDesign();
    d.bitmaps.push_back(solidBitmap(2, 4, 4));
    d.objects.push_back(rectangle(11, 2, 4, 4));
    d.objects.push_back(rectangle(12, 99, 4, 4));   // names no bitmap
    // Three placements that cannot be resolved: an unknown shape, a sprite id that belongs to a
    // shape, and an unknown sprite. None of them may stop the preparation.
    d.movies[0].frames[2].commands = {placeShape(55, 7, std::nullopt), placeSprite(10, 8, std::nullopt),
                                      placeSprite(77, 9, std::nullopt)};
    designt* design = prepare(d);
    for (int i = 0; i < design->numBitmaps; ++i) {
        // Preparation overwrites the file id with the texture number, 100 for the first bitmap and
        // 101 for the second. The file ids 1 and 2 are then gone, so shapes reach their bitmaps by
        // pointer.
        EXPECT_EQ(design->bitmaps[i]->id, design->bitmaps[i]->texture);
        EXPECT_EQ(design->bitmaps[i]->texture, 100u + static_cast<unsigned>(i));
        EXPECT_EQ(design->bitmaps[i]->format, imageLoaded);
    }
    EXPECT_EQ(design->objects[0]->bitmap, design->bitmaps[0]);
    EXPECT_EQ(design->objects[1]->bitmap, design->bitmaps[1]);
    EXPECT_EQ(design->objects[2]->bitmap, nullptr);
    const commandt* first = design->movies[0]->frames[0].first;
    EXPECT_EQ(first->data.shape->object, design->objects[0]);
    EXPECT_EQ(first->next->data.spr->sMovie, design->movies[1]);
    // The sprite gets layers of its own beside those of the main timeline, because each timeline
    // keeps what its frames have placed.
    EXPECT_NE(design->movies[1]->layers, nullptr);
    EXPECT_NE(design->movies[0]->layers, nullptr);
    const commandt* unknown = design->movies[0]->frames[2].first;
    EXPECT_EQ(unknown->data.shape->object, nullptr) << "an unknown id is skipped";
    EXPECT_EQ(unknown->next->data.spr->sMovie, nullptr) << "an id naming a shape finds no timeline";
    EXPECT_EQ(unknown->next->next->data.spr->sMovie, nullptr);
    EXPECT_EQ(design->movies[0]->layers[0].type, 0);
    // A null design is accepted; the test passes if the call returns.
    flick_prepareDZN(nullptr);
}

// dzn_tool_test.cpp -- quaver dzn: the description compiler, the encodings as the player decodes them, dump and
// build byte for byte, rendering with the real player, and the tool's errors.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>

#include "dzn/dzn.h"
#include "image/image_png.h"
#include "movie_fixture.h"
#include "support/tool_run.h"

using namespace movietest;

namespace {

namespace fs = std::filesystem;

// compileText also hands this folder to the compiler as the base for relative names, which is how
// "logo.png" in the inline descriptions is found.
const fs::path examples = fs::path(QUAVER_SOURCE_DIR) / "show" / "examples";

using testing_support::quaver;
using testing_support::readBytes;
using testing_support::runt;

// The same name gives the same path, so a test can call this again to reach a file it wrote
// earlier. The tests share one area, hence distinct names such as slide.dzn and slide_both.dzn.
fs::path scratch(const std::string& name) { return testing_support::scratch("movie_test", name); }

// The stream is a temporary that closes at the end of the statement, so the bytes are on disk
// before a following quaver run opens the file.
void writeBytes(const fs::path& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Rows are stored top to bottom without padding, four bytes a pixel in the order red, green, blue,
// alpha. In a 640 wide picture (320, 240) starts at byte 4 * (240 * 640 + 320) = 615680. Nothing
// checks the range, so x and y must lie inside the picture.
const std::uint8_t* pixel(const dzn::picturet& p, int x, int y) { return &p.rgba[4 * (static_cast<std::size_t>(y) * p.width + x)]; }

// Compiles in this process instead of running the tool, so a test can look at the commands
// themselves and catch dzn::errort for a description that is refused.
dzn::designt compileText(const std::string& text)
{
    return dzn::compile(dzn::jsont::parse(text), examples, nullptr);
}

// A picture of w x h whose colour at (x, y) is colour(x, y).
template <class F>
dzn::picturet picture(int w, int h, F&& colour)
{
    dzn::picturet p{.width = w, .height = h, .rgba = {}, .fromJpeg = false};
    // Rows outside, columns inside: the bytes are appended in exactly the order that pixel() and
    // the encoders index them.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::array<std::uint8_t, 4> c = colour(x, y);
            p.rgba.insert(p.rgba.end(), c.begin(), c.end());
        }
    return p;
}

}  // namespace

TEST(DznTool, ExampleBuildsAndRendersTheSlideAndTheFade)
{
    const fs::path movie = scratch("slide.dzn"), frames = scratch("frames");
    ASSERT_EQ(quaver("dzn build " + (examples / "slide_fade.json").string() + " -o " + movie.string()).status, 0);
    // Each picture is named after the frame number as it is typed here, so the fractional frame
    // comes back as 20.5.png.
    const runt r = quaver("dzn render " + movie.string() + " --frames 0,20.5,46 --out " + frames.string());
    ASSERT_EQ(r.status, 0) << r.output;

    const dzn::picturet start = dzn::loadPicture(frames / "0.png");
    // Without --size the frame is 640 pixels wide, and the fixed pixel positions below depend on
    // that.
    ASSERT_EQ(start.width, 640);
    int brightest = 0;
    // Looking at red alone is enough, because both the white and the orange of the logo have a red
    // above 235.
    for (std::size_t i = 0; i < start.rgba.size(); i += 4) brightest = std::max<int>(brightest, start.rgba[i]);
    EXPECT_LT(brightest, 8) << "the logo starts off the stage";

    // At rest in the middle of the stage: (200, 150) movie units are (320, 240) frame pixels; the white stripe
    // runs through the middle, orange above and below it, black beyond the 102 x 51 pixel quad.
    const dzn::picturet rest = dzn::loadPicture(frames / "20.5.png");
    // The quad reaches 51 pixels to either side of x = 320, so to 371, and about 25 above and
    // below y = 240. That puts y = 226 inside the upper orange part and x = 380 just outside.
    EXPECT_GT(pixel(rest, 320, 240)[0], 235);
    EXPECT_GT(pixel(rest, 320, 240)[2], 235);
    EXPECT_GT(pixel(rest, 320, 226)[0], 235);
    EXPECT_NEAR(pixel(rest, 320, 226)[1], 128, 20);
    EXPECT_LT(pixel(rest, 320, 226)[2], 20);
    EXPECT_LT(pixel(rest, 380, 240)[0], 8);

    const dzn::picturet fading = dzn::loadPicture(frames / "46.png");
    // White at a fifth of its strength is about 51. The lower bound fails if the logo has
    // vanished, the upper one if the fade has not been applied.
    EXPECT_GT(pixel(fading, 320, 240)[0], 20);
    EXPECT_LT(pixel(fading, 320, 240)[0], 110) << "about a fifth of the way from fully faded";
}

// Both renderers draw the example's frames alike, the fade's translucency included.
TEST(DznTool, RenderDrawsAlikeWithEitherRenderer)
{
    const fs::path movie = scratch("slide_both.dzn");
    ASSERT_EQ(quaver("dzn build " + (examples / "slide_fade.json").string() + " -o " + movie.string()).status, 0);
    // The renderer's name doubles as its output folder, which keeps the two sets of equally named
    // pictures apart for the comparison below.
    for (const char* renderer : {"gl", "d3d8"}) {
        const runt r = quaver("dzn render " + movie.string() + " --frames 20.5,46 --size 320x240 --renderer " + renderer + " --out " +
                              scratch(renderer).string());
        ASSERT_EQ(r.status, 0) << r.output;
    }
    for (const char* frame : {"20.5.png", "46.png"}) {
        const dzn::picturet gl = dzn::loadPicture(scratch("gl") / frame), d3d = dzn::loadPicture(scratch("d3d8") / frame);
        // The loop below indexes both pictures with one counter, so a difference in size has to
        // end the test first.
        ASSERT_EQ(gl.rgba.size(), d3d.rgba.size());
        std::size_t differing = 0;
        // The bytes are promoted to int before the subtraction, so a negative difference does not
        // wrap. Each channel, alpha included, may be off by up to 4 for rounding; a larger gap
        // counts as one.
        for (std::size_t i = 0; i < gl.rgba.size(); ++i) differing += std::abs(gl.rgba[i] - d3d.rgba[i]) > 4;
        EXPECT_EQ(differing, 0u) << frame;
        // Two black frames would agree perfectly, so the centre of the 320x240 picture must also
        // be lit.
        EXPECT_GT(pixel(d3d, 160, 120)[0], 20) << "something is drawn";
    }
}

TEST(DznTool, TheReadmeExampleIsTheExampleFile)
{
    std::ifstream in(fs::path(QUAVER_SOURCE_DIR) / "README.md");
    const std::string readme{std::istreambuf_iterator<char>(in), {}};
    const std::size_t section = readme.find("## Movie descriptions");
    ASSERT_NE(section, std::string::npos);
    // The 8 skips the opening fence itself: three backticks, "json" and the line break. The search
    // starts at the section heading so that a JSON block earlier in the README is not picked up.
    const std::size_t start = readme.find("```json\n", section) + 8, end = readme.find("```", start);
    std::ifstream file(examples / "slide_fade.json");
    // Parsed values are compared, not text, so indentation and line breaks may differ between the
    // two.
    EXPECT_EQ(dzn::jsont::parse(readme.substr(start, end - start)), dzn::jsont::parse(file));
}

TEST(DznTool, DumpThenBuildReproducesEveryByte)
{
    // Starts from an ordinary design and sets fields to values that a careless round trip through
    // JSON would drop or normalise.
    dzn::designt odd = basicDesign(3);
    odd.reserved = 7;
    odd.bitmaps[0].width = 33;
    odd.bitmaps[0].texture = 9;
    odd.objects[0].kind = 0x1000;
    // JSON has no number for NaN, and negative zero is easily written as plain 0. Neither would
    // show up in a comparison of floats, as NaN differs from itself and -0.0 equals 0.0, which is
    // why the files are compared as bytes below.
    odd.objects[0].fillMatrix[4] = std::numeric_limits<float>::quiet_NaN();
    odd.objects[0].fillMatrix[5] = -0.0f;
    odd.movies[0].currentFrame = 0x3F800000;
    odd.movies[0].frames[1].unused = 5;
    // 0.1f has no exact decimal short form and 1e-30f needs an exponent, so the dump must write
    // enough digits to get the same float back. This assignment replaces the whole list, so the
    // edits to commands[0] have to follow it.
    odd.movies[0].frames[0].commands = {placeShape(10, 1, translate(0.1f, 1e-30f)), removeDepth(99)};
    odd.movies[0].frames[0].commands[0].shape.object = 0;
    odd.movies[0].frames[0].commands[0].shape.extra = 3;
    // No matrix but a default colour transform: its presence must survive even though it changes
    // nothing. The second sprite below has neither, so the two cases must stay distinguishable in
    // the JSON.
    odd.movies[0].frames[2].commands = {placeSprite(20, 2, std::nullopt, dzn::colorTransformt{})};
    // A valid two-byte UTF-8 letter followed by a control character, which JSON allows in a string
    // only as an escape.
    odd.movies[0].frames[2].commands[0].sprite.name = "caf\xc3\xa9\x01";
    odd.movies[0].frames[2].commands[0].sprite.sMovie = 1234;
    odd.movies[0].frames[2].commands.push_back(placeSprite(20, 3, std::nullopt, std::nullopt));
    odd.movies[0].frames[2].commands[1].sprite.name = "l\xe9mp";   // not UTF-8
    odd.movies.push_back(timeline(20, 1));

    const fs::path slide = scratch("example.dzn");
    ASSERT_EQ(quaver("dzn build " + (examples / "slide_fade.json").string() + " -o " + slide.string()).status, 0);
    const fs::path oddFile = scratch("odd.dzn");
    writeBytes(oddFile, dzn::write(odd));
    // One file comes from the description compiler and one straight from the writer, so the dump
    // is tried on both usual and unusual content.
    for (const fs::path& file : {slide, oddFile}) {
        // Both names are derived from the stem, so example.dzn gives example.json and
        // example2.dzn, and the input stays untouched for the comparison.
        const fs::path json = scratch(file.stem().string() + ".json"), again = scratch(file.stem().string() + "2.dzn");
        const runt dumped = quaver("dzn dump " + file.string() + " -o " + json.string());
        ASSERT_EQ(dumped.status, 0) << dumped.output;
        EXPECT_EQ(dumped.output, "") << "no warning for the toolchain's own layout";
        ASSERT_EQ(quaver("dzn build " + json.string() + " -o " + again.string()).status, 0);
        EXPECT_EQ(readBytes(again), readBytes(file)) << file;
    }
}

TEST(DznTool, ErrorsNameTheFileAndWriteNothing)
{
    const fs::path bad = scratch("bad.json"), out = scratch("never.dzn"), frames = scratch("no_frames");
    std::vector<std::uint8_t> corrupt = dzn::write(basicDesign(2));
    // Changes the last of the four magic bytes, the exclamation mark, and leaves the rest of the
    // file valid.
    corrupt[3] = 'X';
    writeBytes(scratch("corrupt.dzn"), corrupt);
    // Written beside bad.json because the description below names it without a folder.
    writeBytes(scratch("broken.jpg"), {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x43, 0x00, 0x01, 0x02});   // ends in its tables
    // An empty json marks a case that needs no description. The render cases with a bad frame
    // number or renderer also name the corrupt movie, yet expect the complaint about the option,
    // so the options must be checked before the movie is read.
    const struct {
        std::string json, arguments, message;
    } cases[] = {
        {"{\"frames\": ", "dzn build " + bad.string() + " -o " + out.string(), bad.string() + ": not JSON"},
        {R"({"layers": [{"depth": 1, "shape": "nothing", "keys": [{"frame": 0}]}]})",
         "dzn build " + bad.string() + " -o " + out.string(), "layer 0: \"shape\" must name a shape"},
        {R"({"bitmaps": {"b": {"file": "missing.png"}}})", "dzn build " + bad.string() + " -o " + out.string(),
         "missing.png: cannot be read"},
        {R"({"bitmaps": {"b": {"file": "broken.jpg"}}})", "dzn build " + bad.string() + " -o " + out.string(),
         "broken.jpg: broken JPEG data ("},
        {R"({"frames": 5, "sprites": {"loop": {"layers": [{"depth": 0, "sprite": "loop", "keys": [{"frame": 0}]}]}}})",
         "dzn build " + bad.string() + " -o " + out.string(), "places itself"},
        {"", "dzn dump " + scratch("corrupt.dzn").string(), "corrupt.dzn: the magic is not DZN!"},
        {"", "dzn render " + scratch("corrupt.dzn").string() + " --frames 1 --out " + frames.string(), "the magic is not DZN!"},
        {"", "dzn render " + scratch("corrupt.dzn").string() + " --frames x --out " + frames.string(), "'x' is not a frame number"},
        {"", "dzn render " + scratch("corrupt.dzn").string() + " --frames 1 --renderer d3d9 --out " + frames.string(),
         "--renderer wants gl or d3d8, not 'd3d9'"},
        {"", "dzn frobnicate", "unknown action 'frobnicate'"},
    };
    for (const auto& c : cases) {
        // Opening the stream empties the file, so nothing of the previous case's description is
        // left behind.
        if (!c.json.empty()) std::ofstream(bad) << c.json;
        const runt r = quaver(c.arguments);
        EXPECT_NE(r.status, 0) << c.arguments;
        EXPECT_NE(r.output.find("quaver dzn: "), std::string::npos) << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    }
    // Checked once after all the cases: none of the failed builds or renders may have left its
    // output.
    EXPECT_FALSE(fs::exists(out));
    EXPECT_FALSE(fs::exists(frames / "1.png"));
    EXPECT_EQ(quaver("dzn --help").status, 0);
}

TEST(DznCompile, KeyframesExpandIntoPlaceMoveAndRemoveCommands)
{
    // The first and third layers share depth 2 without a clash, since the first is removed at
    // frame 11, just where the third begins. That removal also beats the first layer's own key at
    // frame 11, so x = 50 is not placed. At frame 5 its "in" easing gives x = 25, where a straight
    // line would give 50.
    const dzn::designt d = compileText(R"({
        "frames": 12,
        "bitmaps": {"logo": {"file": "logo.png", "encoding": "lossless32"}},
        "shapes": {"logo": {"bitmap": "logo"}, "half": {"bitmap": "logo", "rect": [0, 0, 32, 16]}},
        "sprites": {"spin": {"frames": 4, "layers": [{"depth": 0, "shape": "half",
                    "keys": [{"frame": 0, "rotation": 0}, {"frame": 3, "rotation": 90}]}]}},
        "layers": [
            {"depth": 2, "shape": "logo", "keys": [{"frame": 0, "x": 0, "ease": "in"}, {"frame": 10, "x": 100, "ease": "hold"},
                                                   {"frame": 11, "x": 50}], "remove": 11},
            {"depth": 3, "sprite": "spin", "name": "spinner", "keys": [{"frame": 4, "y": 10}, {"frame": 6, "y": 20, "alpha": 0.5}]},
            {"depth": 2, "shape": "half", "keys": [{"frame": 11, "add": [255, 0, 0, 0]}]}
        ]})");
    ASSERT_EQ(d.bitmaps.size(), 1u);
    EXPECT_EQ(d.bitmaps[0].format, 5u) << "the logo has a transparent border";
    ASSERT_EQ(d.objects.size(), 2u);
    EXPECT_EQ(d.objects[0].fillMatrix, (dzn::matrixt{32, 0, 0, 32, 0, 0})) << "the bitmap's natural size";
    // A rect of 32 by 16 halves the fill scale from 32 to 16, so the picture is shrunk to fit and
    // not cropped.
    EXPECT_EQ(d.objects[1].fillMatrix, (dzn::matrixt{16, 0, 0, 16, 0, 0}));
    // The main timeline comes first and the sprite's own timeline second; the rotation check at
    // the end relies on that order.
    ASSERT_EQ(d.movies.size(), 2u);
    const auto& frames = d.movies[0].frames;
    ASSERT_EQ(frames.size(), 12u);

    // Frame 0 places the shape, clears depth 3 (placed later, and the timeline loops) and nothing else.
    ASSERT_EQ(frames[0].commands.size(), 2u);
    // Type 0 removes a depth, 1 places or moves a shape and 2 does so for a sprite. Removals come
    // ahead of placements within a frame.
    EXPECT_EQ(frames[0].commands[0].type, 0);
    EXPECT_EQ(frames[0].commands[0].depth, 3);
    EXPECT_EQ(frames[0].commands[1].type, 1);
    // The shapes receive 1000 and 1001 in the order they are declared, and the sprite receives
    // 2000.
    EXPECT_EQ(frames[0].commands[1].shape.id, 1000u);
    EXPECT_FALSE(frames[0].commands[1].shape.color) << "an uncoloured layer carries no colour transform";
    // Easing in: frame 5 of 0 to 10 moves a quarter of the way.
    EXPECT_FLOAT_EQ((*frames[5].commands[0].shape.matrix)[4], 25.0f);
    // The sprite: its id and name once, then moves with id -1 and the colour on every command.
    const dzn::commandt& first = frames[4].commands.back();
    EXPECT_EQ(first.type, 2);
    EXPECT_EQ(first.sprite.id, 2000);
    EXPECT_EQ(first.sprite.name, "spinner");
    // The first key has no colour of its own, but the second sets alpha, so the layer carries a
    // colour from its very first command.
    ASSERT_TRUE(first.sprite.color);
    const dzn::commandt& move = frames[5].commands.back();
    EXPECT_EQ(move.sprite.id, -1);
    EXPECT_FALSE(move.sprite.name);
    // Frame 5 is halfway between the keys at 4 and 6, so y is (10 + 20) / 2 = 15. An alpha left
    // out counts as 1, which gives (1 + 0.5) / 2 = 0.75 below.
    EXPECT_FLOAT_EQ((*move.sprite.matrix)[5], 15.0f);
    EXPECT_FLOAT_EQ(move.sprite.color->alphaMul, 0.75f);
    // The sprite's last key is at frame 6. Emptiness is tested first because back() may not be
    // called on an empty list; in frame 8 the last command may well belong to the shape that is
    // still moving.
    EXPECT_TRUE(frames[8].commands.empty() || frames[8].commands.back().type != 2) << "no command while nothing changes";
    // Hold keeps x at 100 through frame 10; frame 11 removes depth 2 and places the second shape there.
    EXPECT_FLOAT_EQ((*frames[10].commands[0].shape.matrix)[4], 100.0f);
    ASSERT_GE(frames[11].commands.size(), 2u);
    // The order matters: a removal goes by depth, so after the placement it would take away the
    // new shape.
    EXPECT_EQ(frames[11].commands[0].type, 0);
    EXPECT_EQ(frames[11].commands[0].depth, 2);
    EXPECT_EQ(frames[11].commands[1].shape.id, 1001u);
    EXPECT_EQ(frames[11].commands[1].shape.color->redAdd, 255);
    // Rotation by 90 degrees at the sprite's frame 3.
    const dzn::matrixt& turned = *d.movies[1].frames[3].commands[0].shape.matrix;
    // The tolerance is needed because the cosine of 90 degrees computed in floating point is a
    // tiny number and not exactly zero.
    EXPECT_NEAR(turned[0], 0.0f, 1e-6);
    EXPECT_NEAR(turned[2], 1.0f, 1e-6);

    EXPECT_THROW(compileText(R"({"frames": 5, "shapes": {}, "layers": [{"depth": 100, "shape": "x", "keys": []}]})"), dzn::errort);
    // The first layer has no "remove", so it is still on depth 1 when the second one starts there
    // at frame 2.
    EXPECT_THROW(compileText(R"({"bitmaps": {"l": {"file": "logo.png"}}, "shapes": {"s": {"bitmap": "l"}}, "frames": 5,
        "layers": [{"depth": 1, "shape": "s", "keys": [{"frame": 0}]}, {"depth": 1, "shape": "s", "keys": [{"frame": 2}]}]})"),
                 dzn::errort) << "two layers on one depth at once";
}

// Adds nothing to the fixture; it only gives the encoding tests a suite name of their own.
class Encodings : public Movie {};

TEST_F(Encodings, AutomaticChoicesDecodeInThePlayer)
{
    auto smooth = [](int x, int y) { return static_cast<std::uint8_t>((x + y) & 0xFF); };
    // Each picture is built to force one choice. The first two have a handful of colours. The 565
    // one has 32 reds times 20 greens, 640 colours and too many for a 256-entry table, but all in
    // multiples of 8 and 4, so 16 bits lose nothing. The next has 600 distinct colours that 565
    // cannot hold, and the photos have 6144. Formats 4 and 5 are the lossless ones without and
    // with alpha, 2 and 3 the JPEG ones.
    const struct {
        const char* name;
        dzn::picturet picture;
        dzn::encodingt expected;
        std::uint32_t format;
        int tolerance;
    } cases[] = {
        {"three colours", picture(5, 3, [](int x, int) { return std::array<std::uint8_t, 4>{std::uint8_t(x % 3 * 100), 7, 9, 255}; }),
         dzn::encodingt::mapped, 4, 0},
        {"mapped with alpha", picture(6, 2, [](int x, int) { return std::array<std::uint8_t, 4>{1, 2, 3, std::uint8_t(x * 40)}; }),
         dzn::encodingt::mapped, 5, 0},
        {"exact 565", picture(40, 20, [](int x, int y) { return std::array<std::uint8_t, 4>{std::uint8_t(x * 8), std::uint8_t(y * 4), 8, 255}; }),
         dzn::encodingt::lossless16, 4, 0},
        {"many colours with alpha", picture(30, 20, [](int x, int y) { return std::array<std::uint8_t, 4>{std::uint8_t(x * 3), std::uint8_t(y), 1, std::uint8_t(x + y)}; }),
         dzn::encodingt::lossless32, 5, 0},
        {"photo", picture(96, 64, [&](int x, int y) { return std::array<std::uint8_t, 4>{smooth(x, y), std::uint8_t(x * 2), std::uint8_t(y * 3), 255}; }),
         dzn::encodingt::jpeg, 2, 16},
        {"photo with alpha", picture(96, 64, [&](int x, int y) { return std::array<std::uint8_t, 4>{std::uint8_t(x * 2), smooth(x, y), std::uint8_t(y * 3), std::uint8_t(y * 4)}; }),
         dzn::encodingt::jpegAlpha, 3, 16},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dzn::chooseEncoding(c.picture), c.expected) << c.name;
        const dzn::encodedt encoded = dzn::encode(c.picture, dzn::encodingt::automatic, 95);
        EXPECT_EQ(encoded.format, c.format) << c.name;
        // Only the format and the data are replaced, so the sizes checked below must come from the
        // encoded data itself.
        dzn::designt d = basicDesign(1);
        d.bitmaps[0].format = encoded.format;
        d.bitmaps[0].data = encoded.data;
        const imaget* image = prepare(d)->bitmaps[0];
        // Must hold before the loop, which reads as many decoded bytes as the source picture has.
        ASSERT_EQ(image->width, c.picture.width) << c.name;
        ASSERT_EQ(image->height, c.picture.height) << c.name;
        const auto* decoded = static_cast<const std::uint8_t*>(static_cast<void*>(image->raw));
        int worst = 0;
        for (std::size_t i = 0; i < c.picture.rgba.size(); ++i) {
            // The limit is subtracted before the maximum is taken, so worst stays 0 while all is
            // within bounds. With a tolerance of 16, a difference of 12 counts as -4 and one of 20
            // as 4.
            const int limit = i % 4 == 3 ? 0 : c.tolerance;   // alpha is always lossless
            worst = std::max(worst, std::abs(decoded[i] - c.picture.rgba[i]) - limit);
        }
        EXPECT_LE(worst, 0) << c.name;
        // Gives the next picture a fresh player. The order matters: googletest runs SetUp before
        // the body and TearDown after it, so each pass must end with the fixture set up again.
        TearDown();
        SetUp();
    }
}

// A clip made from PNG pictures by quaver dv, placed as a video object by a description, follows the show clock
// in quaver dzn render: nothing decoded at its first drawing, then the frames the clock asks for.
TEST(DznTool, AVideoSurfaceShowsTheClipOnTheShowClock)
{
    const fs::path pictures = scratch("clip_pictures"), frames = scratch("video_frames");
    fs::create_directories(pictures);
    for (int i = 0; i < 60; ++i) {
        // The colour changes once, at picture 15, so the colour on the screen tells which part of
        // the clip is being shown.
        const std::array<std::uint8_t, 4> colour = i < 15 ? std::array<std::uint8_t, 4>{220, 30, 30, 255}
                                                          : std::array<std::uint8_t, 4>{30, 30, 220, 255};
        char name[32];
        // Zero padding makes the order by name the same as the order by number: 002.png sorts
        // ahead of 010.png.
        std::snprintf(name, sizeof name, "%03d.png", i);
        const dzn::picturet p = picture(32, 32, [&](int, int) { return colour; });
        writeBytes(pictures / name, image::encodePng(p.width, p.height, p.rgba, image::pngChannelst::rgba));
    }
    runt r = quaver("dv encode " + pictures.string() + " -o " + scratch("clip.dv").string());
    ASSERT_EQ(r.status, 0) << r.output;
    // The clip is named without a folder because clip.dv lies beside this description.
    std::ofstream(scratch("video.json")) << R"({
        "frames": 50,
        "objects": {
            "tv": {"video": "clip.dv", "speed": 1, "rect": [100, 50, 200, 150]}
        },
        "layers": [
            {"depth": 1, "object": "tv", "keys": [{"frame": 0, "x": 10, "y": 10}]}
        ]
    })";
    r = quaver("dzn build " + scratch("video.json").string() + " -o " + scratch("video.dzn").string());
    ASSERT_EQ(r.status, 0) << r.output;
    // Frame 1 is the surface's first drawing, 5 falls in the red part of the clip and 26 in the
    // blue part.
    r = quaver("dzn render " + scratch("video.dzn").string() + " --frames 1,5,26 --out " + frames.string());
    ASSERT_EQ(r.status, 0) << r.output;

    struct caset {
        const char* frame;
        // The rect is left, top, width and height. Moved by (10, 10) it covers 110 to 310 by 60 to
        // 210 movie units, and at 1.6 pixels a unit that is 176 to 496 by 96 to 336.
        std::array<int, 3> inside;   // the surface's centre, (336, 216) in the frame
    };
    for (const caset& c : {caset{"1", {0, 0, 0}}, caset{"5", {220, 30, 30}}, caset{"26", {30, 30, 220}}}) {
        const dzn::picturet shot = dzn::loadPicture(frames / (std::string(c.frame) + ".png"));
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(pixel(shot, 336, 216)[k], c.inside[k], 8) << c.frame << " channel " << k;
        // These points lie just left of, just above and well beyond the surface. A sum of 0 means
        // all three channels are exactly black.
        for (const auto& [x, y] : {std::pair{170, 216}, std::pair{336, 90}, std::pair{600, 400}})
            EXPECT_EQ(pixel(shot, x, y)[0] + pixel(shot, x, y)[1] + pixel(shot, x, y)[2], 0) << c.frame << " at " << x << "," << y;
        // Two pixels inside opposite corners. Blue alone suffices, as it is 0, 30 or 220 in the
        // three shots.
        for (const auto& [x, y] : {std::pair{178, 98}, std::pair{494, 334}})
            EXPECT_NEAR(pixel(shot, x, y)[2], c.inside[2], 8) << c.frame << ": the surface reaches its corners";
    }
}

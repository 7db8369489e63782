// flick_objects_test.cpp -- video, scene and effect objects: instance names, binding, the scene registry, scene
// viewports and video surfaces drawn on the show clock.
#include <sys/wait.h>

#include <cstdio>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "core/showclock.h"
#include "dv/dv_tool.h"
#include "dzn/dzn.h"
#include "movie_fixture.h"
#include "support/tool_run.h"

using namespace movietest;

namespace {

namespace fs = std::filesystem;

// A red 6 x 6 square in the x-z plane at the origin, facing -y, and three cameras 10 units in front of it looking
// along +y with a vertical view of 90 degrees (the lens angle is the one the renderer turns into 90): "front" on
// the square's axis, "side" 4 units to its right, and "close" 5 units away. A world point (x, 0, z) seen by a camera
// at (cx, -d, 0) lands h / 2 * (x - cx) / d right of and h / 2 * z / d above the centre of a viewport h pixels high.
std::string roomDescription()
{
    // Comes to about 118.25, the lens angle in degrees that the description needs for a vertical
    // view of 90.
    const double lens = 90.0 / (43.60936687437331 * 3.14159265358979323846 / 180.0);
    const std::string fov = std::to_string(lens);
    // The square is two triangles that share the diagonal from its first to its third corner. The
    // length of 30 frames appears again in the loaded scene as 30 * 160.
    return R"({"length": 30,
        "materials": {"paint": {"ambient": [1, 0, 0], "diffuse": [1, 0, 0]}},
        "meshes": {"square": {"material": "paint", "verts": [[-3, 0, -3], [3, 0, -3], [3, 0, 3], [-3, 0, 3]],
                              "faces": [[0, 1, 2], [0, 2, 3]]}},
        "nodes": [{"name": "square", "mesh": "square"}],
        "cameras": [{"name": "front", "position": [0, -10, 0], "target": [0, 0, 0], "fov": )" + fov + R"(},
                    {"name": "side", "position": [4, -10, 0], "target": [4, 0, 0], "fov": )" + fov + R"(},
                    {"name": "close", "position": [0, -5, 0], "target": [0, 0, 0], "fov": )" + fov + R"(}]})";
}

fs::path scratch(const std::string& name) { return testing_support::scratch("movie_test", name); }

// The scene compiled by the toolchain into folder/room.k3d.
std::vector<std::uint8_t> roomScene(const fs::path& folder)
{
    // The stream is a temporary, so it is closed at the end of this statement and the file is
    // complete before the tool reads it.
    std::ofstream(folder / "room.json") << roomDescription();
    const testing_support::runt r =
        testing_support::quaver("k3d build " + (folder / "room.json").string() + " -o " + (folder / "room.k3d").string());
    // Recorded without stopping, because a fatal assertion can be used only in a function that
    // returns void.
    EXPECT_EQ(r.status, 0) << r.output;
    return testing_support::readBytes(folder / "room.k3d");
}

TEST(FlickNames, TypesAndFields)
{
    struct caset {
        const char* name;
        std::int32_t type;
    };
    // The word alone is not enough: the type needs the opening parenthesis after it, in lower
    // case. A null name is allowed and has type 0, like an ordinary sprite name.
    const caset types[] = {{"video(intro.dv,128)", 1}, {"scene(room.k3d,Camera01,25,256)", 2}, {"effect(glow)", 3},
                           {"video", 0}, {"sprite1", 0}, {"wall", 0}, {"Video(a,1)", 0}, {"", 0}, {nullptr, 0}};
    for (const caset& c : types) EXPECT_EQ(flick_getTypeFromName(c.name), c.type) << (c.name ? c.name : "null");

    struct videot {
        const char* name;
        const char* file;
        float speed;
    };
    // The last field ends at the closing parenthesis or, without one, at the end of the name.
    for (const videot& c : {videot{"video(intro.dv,128)", "intro.dv", 1.0f}, videot{"video(intro.dv,64)", "intro.dv", 0.5f},
                            videot{"video(intro.dv,0)", "intro.dv", 0.0f}, videot{"video(a b.dv,320)", "a b.dv", 2.5f},
                            videot{"video(intro.dv,64", "intro.dv", 0.5f}, videot{"video(intro.dv,", "intro.dv", 0.0f}}) {
        char file[flick::maxNameField];
        // Starts at a value that no case expects, so a speed the parser did not set would show.
        float speed = -1.0f;
        EXPECT_EQ(flick::parseVideoString(c.name, file, &speed), flick::nameProblem::none) << c.name;
        EXPECT_STREQ(file, c.file);
        EXPECT_FLOAT_EQ(speed, c.speed) << c.name;
    }
    for (const char* name : {"scene(room.k3d,Camera01,25,256)", "scene(room.k3d,Camera01,25,256"}) {
        char file[flick::maxNameField], camera[flick::maxNameField];
        float offset = 0, speed = 0;
        EXPECT_EQ(flick::parseSceneString(name, file, camera, &offset, &speed), flick::nameProblem::none) << name;
        EXPECT_STREQ(file, "room.k3d");
        EXPECT_STREQ(camera, "Camera01");
        // The offset is taken as written, while the speed beside it is divided by 128: 256 gives
        // 2.
        EXPECT_FLOAT_EQ(offset, 25.0f);
        EXPECT_FLOAT_EQ(speed, 2.0f);
    }
}

// A field that does not fit the 80-byte buffer, or a name cut short, is refused without writing past the field.
TEST(FlickNames, LongFieldsAndMissingSeparatorsAreRefused)
{
    // The buffers hold 80 bytes with the terminating zero, so 79 characters are the longest field
    // that fits and 80 the shortest that does not.
    const std::string longest(79, 'a'), tooLong(80, 'a');
    struct caset {
        std::string name;
        flick::nameProblem problem;
    };
    // A name may end without its parenthesis but not before its last field: a video name needs one
    // comma and a scene name three. The long fields stand in both the file and the camera
    // position, since each is copied to its own buffer.
    const caset cases[] = {
        {"video(" + longest + ",128)", flick::nameProblem::none},
        {"video(" + tooLong + ",128)", flick::nameProblem::tooLong},
        {"scene(" + longest + "," + tooLong + ",1,128)", flick::nameProblem::tooLong},
        {"scene(" + tooLong + ",cam,1,128)", flick::nameProblem::tooLong},
        {"video(intro.dv", flick::nameProblem::missingSeparator},
        {"video(intro.dv,128", flick::nameProblem::none},   // the last field ends with the name
        {"scene(room.k3d,Camera01", flick::nameProblem::missingSeparator},
        {"scene(room.k3d,Camera01,25", flick::nameProblem::missingSeparator},
        {"scene(room.k3d,Camera01,25,256", flick::nameProblem::none},
    };
    for (const caset& c : cases) {
        // Each guard lies directly behind a field, as arrays of char leave no gaps in a struct.
        // Even a terminating zero written one byte too far would change the first '#'.
        struct {
            char file[flick::maxNameField];
            char guard[8];
            char camera[flick::maxNameField];
            char guard2[8];
        } out;
        std::memset(&out, '#', sizeof out);
        float offset = 0, speed = 0;
        // The first letter tells which parser a case is for. A video name leaves the camera and
        // its guard as they were filled.
        const flick::nameProblem got = c.name[0] == 'v' ? flick::parseVideoString(c.name.c_str(), out.file, &speed)
                                                        : flick::parseSceneString(c.name.c_str(), out.file, out.camera, &offset, &speed);
        EXPECT_EQ(got, c.problem) << c.name;
        // The guard has no terminating zero, so its length of 8 is given.
        EXPECT_EQ(std::string(out.guard, 8), "########") << c.name;
        EXPECT_EQ(std::string(out.guard2, 8), "########") << c.name;
    }
}

// The fixture for objects that are bound by instance name. A sprite placed with such a name passes
// the binding on to the shape in its first frame, so tests set the name through spriteNamed and
// then look at the shape's record.
class Objects : public Movie {
protected:
    // A sprite (id 20) whose first frame places shape 10, itself placed at depth 1 with an instance name.
    designt* spriteNamed(const std::string& name, dzn::matrixt at = translate(0, 0), std::optional<dzn::commandt> first = {})
    {
        dzn::designt d;
        d.objects.push_back(rectangle(10, 42, 16, 16));   // bitmap 42 does not exist: only a clip fills it
        d.movies.push_back(timeline(0, 2));
        dzn::moviet sprite = timeline(20, 1);
        // A test may replace the first command, for instance to make a sprite that does not start
        // with a shape.
        sprite.frames[0].commands = {first ? *first : placeShape(10, 0, translate(0, 0))};
        d.movies.push_back(sprite);
        dzn::commandt place = placeSprite(20, 1, at);
        place.sprite.name = name;
        d.movies[0].frames[0].commands = {place};
        return prepare(d);
    }
    // The one shape of the design. Binding changes its kind and makes its bitmap pointer lead to a
    // clip or scene record, so the kind has to be checked before the pointer is cast.
    static const objectt* shape(designt* d) { return d->objects[0]; }

    // A 16 x 16 clip of one colour, written by ffmpeg's MPEG-4 encoder and wrapped as a clip.
    static std::vector<std::uint8_t> solidClip(const char* colour, int frames)
    {
        // Kept for the whole run and keyed by colour and length, such as "red2", so that the
        // encoder runs once for each different clip however many tests ask for it.
        static std::map<std::string, std::vector<std::uint8_t>> made;
        const std::string key = colour + std::to_string(frames);
        if (const auto it = made.find(key); it != made.end()) return it->second;
        // The process id in the name keeps test processes that run at the same time from writing
        // to one file.
        const fs::path path = fs::temp_directory_path() / ("objects_" + std::to_string(getpid()) + colour + ".m4v");
        // Needs ffmpeg on the path. The clip runs at 30 frames a second, which the frame numbers
        // in the tests rely on, and has no B-frames, so its frames are stored in the order they
        // are shown.
        const std::string command = std::string("ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i color=c=") +
                                    colour + ":size=16x16:rate=30 -frames:v " + std::to_string(frames) +
                                    " -c:v mpeg4 -bf 0 -f m4v " + path.string();
        EXPECT_EQ(std::system(command.c_str()), 0);
        auto bytes = dvtool::writeDV(dvtool::copy(path));
        fs::remove(path);
        return made[key] = bytes;
    }
};

TEST_F(Objects, AVideoNameBindsItsShapeToAClip)
{
    // The clip has 40 frames, so that frame 15, reached below, lies well before its end.
    files()["clip.dv"] = solidClip("0x3366CC", 40);
    designt* unclosed = spriteNamed("video(clip.dv,64");
    ASSERT_EQ(shape(unclosed)->kind, kindVideoSurface) << "a name whose last field ends with it binds all the same";
    // The cast holds only because the kind was checked above: for a video surface the bitmap
    // pointer leads to a clip record.
    EXPECT_FLOAT_EQ(static_cast<clipt*>(shape(unclosed)->bitmap)->speed, 0.5f);
    designt* d = spriteNamed("video(clip.dv,64)");
    ASSERT_EQ(shape(d)->kind, kindVideoSurface);
    auto* clip = static_cast<clipt*>(shape(d)->bitmap);
    ASSERT_NE(clip, nullptr);
    EXPECT_FLOAT_EQ(clip->speed, 0.5f);
    EXPECT_NE(std::find(recording().log.begin(), recording().log.end(), "flick loading video: clip.dv\n"), recording().log.end());

    // The clock stands at 1 and not 0, so the test shows that play time counts from the first
    // drawing and not from the start of the show.
    showclock::set(1.0f);
    flick_showDZN(d, 0.0f);
    EXPECT_EQ(clip->nextFrame, 0) << "the first drawing starts the clip";
    showclock::set(2.0f);
    // Clears what the first drawing recorded, so the counts below cover the second one alone.
    recording().quads.clear();
    recording().calls.clear();
    flick_showDZN(d, 0.0f);
    // One second at 30 frames a second and speed 0.5 is frame 15.
    EXPECT_EQ(clip->nextFrame, 15) << "one second at half speed";
    ASSERT_EQ(recording().quads.size(), 1u);
    const drawnt& q = recording().quads[0];
    EXPECT_EQ(q.color[3], -1.0f) << "drawn without blending";
    EXPECT_EQ(q.color[0], 1.0f);
    EXPECT_FLOAT_EQ(q.x[2], 16 * 1.6f);
    EXPECT_NEAR(q.u[2], 1.0f, 1e-5) << "the frame stretched over the shape";
    const std::string texture = std::to_string(q.texture);
    // The frame is uploaded as a texture for this drawing and deleted right after it, so playing a
    // clip does not pile up textures.
    EXPECT_EQ(recording().calls, (std::vector<std::string>{"AddTexture " + texture, "DeleteTexture " + texture}));
    // The pixel in row 8, column 8 of a picture 16 pixels wide with 4 bytes each: byte 4 * 136 =
    // 544, near the middle and away from the edges.
    const auto* pixel = static_cast<const std::uint8_t*>(clip->image.raw.ptr) + 4 * (8 * 16 + 8);
    // The bytes are in the order blue, green, red, so 0x3366CC reads as CC, 66, 33. The margin of
    // 6 allows for the lossy encoding and the colour conversion.
    EXPECT_NEAR(pixel[0], 0xCC, 6);
    EXPECT_NEAR(pixel[1], 0x66, 6);
    EXPECT_NEAR(pixel[2], 0x33, 6);
}

TEST_F(Objects, NamesThatBindNothing)
{
    files()["clip.dv"] = solidClip("red", 2);
    files()["notdv.dv"] = std::vector<std::uint8_t>(100, 7);
    struct caset {
        const char* name;
        const char* report;   // on standard error, or empty
    };
    // The file name has 90 + 3 = 93 characters. The string has to outlive the table below, which
    // keeps only a pointer to its text.
    const std::string tooLong = "video(" + std::string(90, 'x') + ".dv,128)";
    // A clip that is missing or malformed is reported and leaves its shape unbound, while the same
    // trouble with a DZN file ends the program.
    const caset cases[] = {
        {"effect(glow)", ""},
        {"sprite1", ""},
        {"video", ""},
        {"scene(room.k3d,Camera01,25", "a comma is missing"},
        {"video(notdv.dv,128)", "DV error: notdv.dv not a DV file!"},
        {"video(missing.dv,128)", "loadFileToTemp(dvfile) (file dv("},
        {"video(clip.dv", "a comma is missing"},
        {tooLong.c_str(), "longer than 79 characters"},
    };
    for (const caset& c : cases) {
        TearDown();
        SetUp();
        // The files are registered again after each restart of the fixture; the clip itself comes
        // from the cache in solidClip.
        files()["clip.dv"] = solidClip("red", 2);
        files()["notdv.dv"] = std::vector<std::uint8_t>(100, 7);
        ::testing::internal::CaptureStderr();
        // Only the preparation runs while standard error is captured, so the text comes from
        // binding the name and not from drawing.
        designt* d = spriteNamed(c.name);
        const std::string out = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(shape(d)->kind, kindBitmapShape) << c.name;
        EXPECT_EQ(shape(d)->bitmap, nullptr) << c.name;
        // An empty report is a demand too: an ordinary name, or an effect, must print nothing.
        if (*c.report) EXPECT_NE(out.find(c.report), std::string::npos) << c.name << ": " << out;
        else EXPECT_EQ(out, "") << c.name;
        showclock::set(1.0f);
        flick_showDZN(d, 0.0f);
        // The shape names bitmap 42, which the design lacks, so without a clip it has nothing to
        // be filled with and no quad is drawn.
        EXPECT_TRUE(recording().quads.empty()) << c.name;
    }
}

// A shape bound by one placement and then named by another whose clip does not load is unbound again whole: it
// plays as the ordinary shape it is, filled with its own bitmap, and never draws the clip record as a picture.
TEST_F(Objects, AFailedSecondBindingLeavesTheShapeUnbound)
{
    files()["clip.dv"] = solidClip("red", 2);
    // Unlike spriteNamed, this design has a bitmap for shape 10, so the test can tell a restored
    // picture from an empty pointer.
    dzn::designt d = basicDesign(1);
    dzn::moviet sprite = timeline(20, 1);
    sprite.frames[0].commands = {placeShape(10, 0, translate(0, 0))};
    d.movies.push_back(sprite);
    // Both placements show sprite 20 and so share one record for shape 10: whatever the second
    // binding does to it is seen by the first placement as well.
    dzn::commandt bound = placeSprite(20, 1, translate(0, 0)), failing = placeSprite(20, 2, translate(0, 0));
    bound.sprite.name = "video(clip.dv,128)";
    failing.sprite.name = "video(missing.dv,128)";
    // The order matters: the good name binds the shape first, so that the failing one has
    // something to undo.
    d.movies[0].frames[0].commands = {bound, failing};
    ::testing::internal::CaptureStderr();
    designt* design = prepare(d);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("loadFileToTemp(dvfile)"), std::string::npos);
    const objectt* shape = design->objects[0];
    EXPECT_EQ(shape->kind, kindBitmapShape);
    EXPECT_EQ(shape->bitmap, design->bitmaps[0]) << "the shape's own bitmap, not the first clip";
    showclock::set(1.0f);
    flick_showDZN(design, 0.0f);
    ASSERT_EQ(recording().quads.size(), 2u) << "one quad for each placement of the sprite";
    for (const drawnt& q : recording().quads) EXPECT_EQ(q.texture, design->bitmaps[0]->texture);
}

TEST_F(Objects, AVideoSpriteMustStartWithAShape)
{
    files()["clip.dv"] = solidClip("red", 2);
    // The sprite's first command is a removal, so there is no shape to bind the clip to. That ends
    // the program, although a clip that fails to load does not.
    EXPECT_EXIT(spriteNamed("video(clip.dv,128)", translate(0, 0), removeDepth(3)), ::testing::ExitedWithCode(255), "fuck up!");
}

// Three sprites name one scene file: it is loaded and set up once, and each placement has its own record with its
// own camera, offset and speed, sharing the loaded nodes. A camera the scene lacks draws nothing.
TEST_F(Objects, SceneObjectsLoadTheFileOnceAndKeepTheirOwnCameras)
{
    // The registry is global and lives on from test to test; starting it empty makes the count of
    // 1 below exact.
    flick::scenes = {};
    files()["room.k3d"] = roomScene(scratch(""));
    const char* names[] = {"scene(room.k3d,front,0,128)", "scene(room.k3d,side,5,256)", "scene(room.k3d,nobody,0,128)"};
    dzn::designt d;
    d.movies.push_back(timeline(0, 2));
    for (std::uint32_t i = 0; i < 3; ++i) {
        // Shapes of 100 x 75 units become viewports of 160 x 120 pixels.
        d.objects.push_back(rectangle(10 + i, 42, 100, 75));
        dzn::moviet sprite = timeline(20 + i, 1);
        sprite.frames[0].commands = {placeShape(10 + i, 0, translate(0, 0))};
        d.movies.push_back(sprite);
        // The sprites stand 100 units apart, so the viewports start at 0, 160 and 320 pixels, side
        // by side.
        dzn::commandt place = placeSprite(static_cast<std::int32_t>(20 + i), static_cast<std::int32_t>(i + 1), translate(100.0f * i, 0));
        place.sprite.name = names[i];
        d.movies[0].frames[0].commands.push_back(place);
    }
    designt* design = prepare(d);

    EXPECT_EQ(flick::scenes.numScenes, 1);
    const auto& log = recording().log;
    // The first name loads the file, and the other two find it in the registry and log a different
    // line. The file name is logged on its own each time, hence 1 + 2 = 3.
    EXPECT_EQ(std::count(log.begin(), log.end(), "flick loading scene: "), 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "flick scene: "), 2);
    EXPECT_EQ(std::count(log.begin(), log.end(), "room.k3d\n"), 3);
    scenet* placed[3];
    for (int i = 0; i < 3; ++i) {
        const objectt* o = design->objects[i];
        ASSERT_EQ(o->kind, kindSceneViewport) << names[i];
        placed[i] = static_cast<scenet*>(o->bitmap);
        ASSERT_NE(placed[i], nullptr);
        EXPECT_EQ(placed[i]->rootNode, placed[0]->rootNode) << "one loaded scene";
        // The value -1 marks a scene that has not been drawn yet.
        EXPECT_EQ(placed[i]->startTime, -1.0f);
    }
    EXPECT_NE(placed[0], placed[1]);
    EXPECT_STREQ(placed[0]->camera, "front");
    EXPECT_STREQ(placed[1]->camera, "side");
    EXPECT_STREQ(placed[2]->camera, "nobody");
    EXPECT_FLOAT_EQ(placed[1]->frameOffset, 5.0f);
    EXPECT_FLOAT_EQ(placed[1]->speed, 2.0f);
    EXPECT_FLOAT_EQ(placed[0]->speed, 1.0f);
    // The length is kept in units of 160 to a frame, so 30 frames give 4800.
    EXPECT_EQ(placed[0]->length, 30 * 160);

    recording().calls.clear();
    showclock::set(3.0f);
    flick_showDZN(design, 0.0f);
    // The third placement still clears the depth buffer and sets and resets its viewport, but with
    // no camera found it sets no camera and renders no object.
    EXPECT_EQ(recording().calls, (std::vector<std::string>{
                                     "ClearZBuffer", "setViewport 0 0 160 120", "SetCamera 0 -10 0", "RenderObject square", "resetViewport",
                                     "ClearZBuffer", "setViewport 160 0 160 120", "SetCamera 4 -10 0", "RenderObject square", "resetViewport",
                                     "ClearZBuffer", "setViewport 320 0 160 120", "resetViewport"}));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(placed[i]->startTime, 3.0f) << "each placement's clock starts at its first drawing";
}

TEST_F(Objects, ScenePlacementsShareTheLoadedScene)
{
    flick::scenes = {};
    // Made by hand, so the registry is tested without a scene file; the placements below have to
    // point to this very node.
    nodet root{};
    scenet loaded{};
    loaded.rootNode = &root;
    loaded.length = 480;
    const std::int32_t index = flick::addScene("room.k3d", &loaded);
    EXPECT_EQ(flick::isSceneExist("room.k3d"), index);
    EXPECT_EQ(flick::isSceneExist("ROOM.k3d"), -1) << "names compare exactly";
    EXPECT_EQ(flick::isSceneExist("hall.k3d"), -1);
    // Each placement gets a new record that takes the node and length from the loaded scene and
    // has its own camera, offset, speed and start time. The registry itself does not grow.
    scenet* one = flick::placeScene(index, "Camera01", 25.0f, 2.0f);
    scenet* two = flick::placeScene(index, "Camera02", 0.0f, 1.0f);
    ASSERT_NE(one, two);
    EXPECT_EQ(one->rootNode, &root);
    EXPECT_EQ(two->rootNode, &root) << "shared data";
    EXPECT_EQ(two->length, 480);
    EXPECT_STREQ(one->camera, "Camera01");
    EXPECT_STREQ(two->camera, "Camera02");
    EXPECT_FLOAT_EQ(one->frameOffset, 25.0f);
    EXPECT_FLOAT_EQ(one->speed, 2.0f);
    EXPECT_FLOAT_EQ(one->startTime, -1.0f);
    EXPECT_EQ(flick::scenes.numScenes, 1);

    // One scene is registered already and the loop adds 18, which makes 19. The limit is 20 and
    // the registry stops one short of it, so the next file ends the program.
    for (int i = 1; i < flick::maxScenes - 1; ++i) flick::addScene(("scene" + std::to_string(i) + ".k3d").c_str(), &loaded);
    EXPECT_EQ(flick::scenes.numScenes, 19) << "19 distinct files fit";
    EXPECT_EXIT(flick::addScene("one-too-many.k3d", &loaded), ::testing::ExitedWithCode(255), "max scenes number reached!!");
}

TEST_F(Objects, SceneViewportFollowsTheLayersCorner)
{
    // The records are filled in by hand and drawn directly, with no design and no preparation, so
    // only the placing of the viewport is tested.
    objectt viewport{};
    viewport.kind = kindSceneViewport;
    // The bounds are 200 x 150 units, which makes 320 x 240 pixels.
    viewport.xMin = 100, viewport.yMin = 50, viewport.xMax = 300, viewport.yMax = 200;
    scenet scene{};
    scene.startTime = -1.0f;
    // The scene has neither nodes nor a matching camera, so the calls below are those for the
    // viewport alone.
    viewport.bitmap = &scene;
    showclock::set(12.5f);
    layert layer{};
    layer.objectType = commandPlaceShape;
    layer.object = &viewport;
    // Moves the corner at 100, 50 to 110, 60, which at 1.6 pixels a unit is 176, 96.
    layer.matrix = {1, 0, 0, 1, 10, 10};
    flick_showShape(&layer);
    EXPECT_EQ(recording().calls, (std::vector<std::string>{"ClearZBuffer", "setViewport 176 96 320 240", "resetViewport"}));
    EXPECT_FLOAT_EQ(scene.startTime, 12.5f) << "the scene was shown, its clock started at the first drawing";
    EXPECT_TRUE(recording().quads.empty());

    recording().calls.clear();
    // Doubling takes the corner to 200, 100 units, or 320, 160 pixels. The size comes from the
    // shape's own bounds and ignores the scale.
    layer.matrix = {2, 0, 0, 2, 0, 0};
    flick_showShape(&layer);
    // Call 0 clears the depth buffer, so the viewport is call 1.
    EXPECT_EQ(recording().calls[1], "setViewport 320 160 320 240") << "the matrix moves the corner, the size stays";

    recording().calls.clear();
    viewport.bitmap = nullptr;
    flick_showShape(&layer);
    EXPECT_TRUE(recording().calls.empty()) << "an unbound viewport draws nothing";
}

}  // namespace

namespace {

// A movie with four scene viewports of 200 x 150 units (320 x 240 pixels) on the one scene file, rendered by
// quaver dzn render through the real player and OpenGL renderer: each viewport shows the square where its camera
// puts it, and the viewport whose camera the scene lacks stays black.
TEST(SceneObjects, ViewportsRenderTheSceneThroughTheirOwnCameras)
{
    const fs::path folder = scratch("scene_render"), frames = folder / "frames";
    fs::create_directories(folder);
    // Called for the file it leaves in the folder; the movie description names it as room.k3d, so
    // both have to be in the same place.
    roomScene(folder);
    // The four viewports fill the 640 x 480 screen as quarters, in the same order as the table of
    // views below.
    std::ofstream(folder / "room_movie.json") << R"({
        "frames": 2,
        "objects": {
            "a": {"scene": "room.k3d", "camera": "front", "offset": 0, "speed": 1, "rect": [0, 0, 200, 150]},
            "b": {"scene": "room.k3d", "camera": "side", "offset": 0, "speed": 1, "rect": [200, 0, 200, 150]},
            "c": {"scene": "room.k3d", "camera": "nobody", "offset": 0, "speed": 1, "rect": [0, 150, 200, 150]},
            "d": {"scene": "room.k3d", "camera": "close", "offset": 0, "speed": 1, "rect": [200, 150, 200, 150]}
        },
        "layers": [
            {"depth": 1, "object": "a", "keys": [{"frame": 0}]},
            {"depth": 2, "object": "b", "keys": [{"frame": 0}]},
            {"depth": 3, "object": "c", "keys": [{"frame": 0}]},
            {"depth": 4, "object": "d", "keys": [{"frame": 0}]}
        ]
    })";
    testing_support::runt r = testing_support::quaver("dzn build " + (folder / "room_movie.json").string() + " -o " +
                                                      (folder / "room_movie.dzn").string());
    // Stops the test here, because the next step has no movie to render if the build failed.
    ASSERT_EQ(r.status, 0) << r.output;
    r = testing_support::quaver("dzn render " + (folder / "room_movie.dzn").string() + " --frames 1 --out " + frames.string());
    ASSERT_EQ(r.status, 0) << r.output;
    const dzn::picturet shot = dzn::loadPicture(frames / "1.png");
    // The pixel lookup below takes 640 as the row length, so another width would read the wrong
    // pixels.
    ASSERT_EQ(shot.width, 640);

    // The square's screen rectangle in a viewport at (vx, vy), 320 x 240: centre and half size from the camera.
    struct viewt {
        const char* camera;
        int vx, vy;
        double cameraX, distance;   // the camera's x and its distance from the square
        bool drawn;
    };
    // The position in pixels is the rectangle in the movie times 1.6, so 200 units across becomes
    // 320 and 150 down becomes 240.
    const viewt views[] = {{"front", 0, 0, 0, 10, true}, {"side", 320, 0, 4, 10, true}, {"nobody", 0, 240, 0, 10, false},
                           {"close", 320, 240, 0, 5, true}};
    auto at = [&](int x, int y) { return &shot.rgba[4 * (static_cast<std::size_t>(y) * 640 + static_cast<std::size_t>(x))]; };
    for (const viewt& v : views) {
        SCOPED_TRACE(v.camera);
        // 160 and 120 are half the viewport's width and height. For "side" the centre is 320 + 160
        // + 120 * -4 / 10 = 432 and the half size 120 * 3 / 10 = 36; for "close", at half the
        // distance, the half size is 72.
        const double cx = v.vx + 160 + 120 * (0 - v.cameraX) / v.distance, cy = v.vy + 120, half = 120 * 3 / v.distance;
        // The centre and the four corners, each drawn in by 4 pixels so that rounding at the edges
        // cannot decide the result.
        const int inside[][2] = {{0, 0}, {-1, -1}, {1, 1}, {-1, 1}, {1, -1}};
        for (const auto& [sx, sy] : inside) {
            const int x = static_cast<int>(std::lround(cx + sx * (half - 4))), y = static_cast<int>(std::lround(cy + sy * (half - 4)));
            const std::uint8_t* p = at(x, y);
            if (v.drawn) {
                // Red needs only to be clearly there, since lighting changes how bright it is,
                // while green and blue together have to stay near zero.
                EXPECT_GT(p[0], 100) << "red inside the square at " << x << "," << y;
                EXPECT_LT(p[1] + p[2], 20) << x << "," << y;
            } else {
                EXPECT_EQ(p[0] + p[1] + p[2], 0) << "nothing drawn at " << x << "," << y;
            }
        }
        // Four points 4 pixels beyond the middle of each side. With the corners inside, they hold
        // the size and place of the square to within a few pixels, so a wrong camera or view angle
        // fails.
        const int outside[][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
        for (const auto& [sx, sy] : outside) {
            const int x = static_cast<int>(std::lround(cx + sx * (half + 4))), y = static_cast<int>(std::lround(cy + sy * (half + 4)));
            const std::uint8_t* p = at(x, y);
            EXPECT_EQ(p[0] + p[1] + p[2], 0) << "black beside the square at " << x << "," << y;
        }
    }
}

}  // namespace

// flick_objects_test.cpp -- video, scene and effect objects: instance names, binding, the scene registry, scene
// viewports and video surfaces drawn on the show clock.
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>

#include "dv/dv_tool.h"
#include "movie_fixture.h"

using namespace movietest;

namespace {

namespace fs = std::filesystem;

TEST(FlickNames, TypesAndFields)
{
    struct caset {
        const char* name;
        std::int32_t type;
    };
    const caset types[] = {{"video(intro.dv,128)", 1}, {"scene(room.k3d,Camera01,25,256)", 2}, {"effect(glow)", 3},
                           {"video", 0}, {"sprite1", 0}, {"wall", 0}, {"Video(a,1)", 0}, {"", 0}, {nullptr, 0}};
    for (const caset& c : types) EXPECT_EQ(flick_getTypeFromName(c.name), c.type) << (c.name ? c.name : "null");

    struct videot {
        const char* name;
        const char* file;
        float speed;
    };
    for (const videot& c : {videot{"video(intro.dv,128)", "intro.dv", 1.0f}, videot{"video(intro.dv,64)", "intro.dv", 0.5f},
                            videot{"video(intro.dv,0)", "intro.dv", 0.0f}, videot{"video(a b.dv,320)", "a b.dv", 2.5f}}) {
        char file[flick::maxNameField];
        float speed = -1.0f;
        EXPECT_EQ(flick::parseVideoString(c.name, file, &speed), flick::nameProblem::none) << c.name;
        EXPECT_STREQ(file, c.file);
        EXPECT_FLOAT_EQ(speed, c.speed) << c.name;
    }
    char file[flick::maxNameField], camera[flick::maxNameField];
    float offset = 0, speed = 0;
    EXPECT_EQ(flick::parseSceneString("scene(room.k3d,Camera01,25,256)", file, camera, &offset, &speed), flick::nameProblem::none);
    EXPECT_STREQ(file, "room.k3d");
    EXPECT_STREQ(camera, "Camera01");
    EXPECT_FLOAT_EQ(offset, 25.0f);
    EXPECT_FLOAT_EQ(speed, 2.0f);
}

// A field that does not fit the 80-byte buffer, or a name cut short, is refused without writing past the field.
TEST(FlickNames, LongFieldsAndMissingSeparatorsAreRefused)
{
    const std::string longest(79, 'a'), tooLong(80, 'a');
    struct caset {
        std::string name;
        flick::nameProblem problem;
    };
    const caset cases[] = {
        {"video(" + longest + ",128)", flick::nameProblem::none},
        {"video(" + tooLong + ",128)", flick::nameProblem::tooLong},
        {"scene(" + longest + "," + tooLong + ",1,128)", flick::nameProblem::tooLong},
        {"scene(" + tooLong + ",cam,1,128)", flick::nameProblem::tooLong},
        {"video(intro.dv", flick::nameProblem::missingSeparator},
        {"video(intro.dv,128", flick::nameProblem::missingSeparator},
        {"scene(room.k3d,Camera01", flick::nameProblem::missingSeparator},
        {"scene(room.k3d,Camera01,25", flick::nameProblem::missingSeparator},
        {"scene(room.k3d,Camera01,25,256", flick::nameProblem::missingSeparator},
    };
    for (const caset& c : cases) {
        struct {
            char file[flick::maxNameField];
            char guard[8];
            char camera[flick::maxNameField];
            char guard2[8];
        } out;
        std::memset(&out, '#', sizeof out);
        float offset = 0, speed = 0;
        const flick::nameProblem got = c.name[0] == 'v' ? flick::parseVideoString(c.name.c_str(), out.file, &speed)
                                                        : flick::parseSceneString(c.name.c_str(), out.file, out.camera, &offset, &speed);
        EXPECT_EQ(got, c.problem) << c.name;
        EXPECT_EQ(std::string(out.guard, 8), "########") << c.name;
        EXPECT_EQ(std::string(out.guard2, 8), "########") << c.name;
    }
}

class Objects : public Movie {
protected:
    // A sprite (id 20) whose first frame places shape 10, itself placed at depth 1 with an instance name.
    designt* spriteNamed(const std::string& name, dzn::matrixt at = translate(0, 0), std::optional<dzn::commandt> first = {})
    {
        dzn::designt d;
        d.objects.push_back(rectangle(10, 42, 16, 16));   // bitmap 42 does not exist: only a clip fills it
        d.movies.push_back(timeline(0, 2));
        dzn::moviet sprite = timeline(20, 1);
        sprite.frames[0].commands = {first ? *first : placeShape(10, 0, translate(0, 0))};
        d.movies.push_back(sprite);
        dzn::commandt place = placeSprite(20, 1, at);
        place.sprite.name = name;
        d.movies[0].frames[0].commands = {place};
        return prepare(d);
    }
    static const objectt* shape(designt* d) { return d->objects[0]; }

    // A 16 x 16 clip of one colour, written by ffmpeg's MPEG-4 encoder and wrapped as a clip.
    static std::vector<std::uint8_t> solidClip(const char* colour, int frames)
    {
        static std::map<std::string, std::vector<std::uint8_t>> made;
        const std::string key = colour + std::to_string(frames);
        if (const auto it = made.find(key); it != made.end()) return it->second;
        const fs::path path = fs::temp_directory_path() / ("objects_" + std::to_string(getpid()) + colour + ".m4v");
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
    files()["clip.dv"] = solidClip("0x3366CC", 40);
    designt* d = spriteNamed("video(clip.dv,64)");
    ASSERT_EQ(shape(d)->kind, kindVideoSurface);
    auto* clip = static_cast<clipt*>(shape(d)->bitmap);
    ASSERT_NE(clip, nullptr);
    EXPECT_FLOAT_EQ(clip->speed, 0.5f);
    EXPECT_NE(std::find(recording().log.begin(), recording().log.end(), "flick loading video: clip.dv\n"), recording().log.end());

    interfaces.time = 1.0f;
    flick_showDZN(d, 0.0f);
    EXPECT_EQ(clip->nextFrame, 0) << "the first drawing starts the clip";
    interfaces.time = 2.0f;
    recording().quads.clear();
    recording().calls.clear();
    flick_showDZN(d, 0.0f);
    EXPECT_EQ(clip->nextFrame, 15) << "one second at half speed";
    ASSERT_EQ(recording().quads.size(), 1u);
    const drawnt& q = recording().quads[0];
    EXPECT_EQ(q.color[3], -1.0f) << "drawn without blending";
    EXPECT_EQ(q.color[0], 1.0f);
    EXPECT_FLOAT_EQ(q.x[2], 16 * 1.6f);
    EXPECT_NEAR(q.u[2], 1.0f, 1e-5) << "the frame stretched over the shape";
    const std::string texture = std::to_string(q.texture);
    EXPECT_EQ(recording().calls, (std::vector<std::string>{"AddTexture " + texture, "DeleteTexture " + texture}));
    const auto* pixel = static_cast<const std::uint8_t*>(clip->image.raw.ptr) + 4 * (8 * 16 + 8);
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
    const std::string tooLong = "video(" + std::string(90, 'x') + ".dv,128)";
    const caset cases[] = {
        {"effect(glow)", ""},
        {"sprite1", ""},
        {"video", ""},
        {"scene(room.k3d,Camera01,25,256)", ""},
        {"video(notdv.dv,128)", "DV error: notdv.dv not a DV file!"},
        {"video(missing.dv,128)", "loadFileToTemp(dvfile) (file dv("},
        {"video(clip.dv,128", "a comma or the closing parenthesis is missing"},
        {tooLong.c_str(), "longer than 79 characters"},
    };
    for (const caset& c : cases) {
        TearDown();
        SetUp();
        files()["clip.dv"] = solidClip("red", 2);
        files()["notdv.dv"] = std::vector<std::uint8_t>(100, 7);
        ::testing::internal::CaptureStderr();
        designt* d = spriteNamed(c.name);
        const std::string out = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(shape(d)->kind, kindBitmapShape) << c.name;
        EXPECT_EQ(shape(d)->bitmap, nullptr) << c.name;
        if (*c.report) EXPECT_NE(out.find(c.report), std::string::npos) << c.name << ": " << out;
        else EXPECT_EQ(out, "") << c.name;
        interfaces.time = 1.0f;
        flick_showDZN(d, 0.0f);
        EXPECT_TRUE(recording().quads.empty()) << c.name;
    }
}

TEST_F(Objects, AVideoSpriteMustStartWithAShape)
{
    files()["clip.dv"] = solidClip("red", 2);
    EXPECT_EXIT(spriteNamed("video(clip.dv,128)", translate(0, 0), removeDepth(3)), ::testing::ExitedWithCode(255), "fuck up!");
}

TEST_F(Objects, ScenePlacementsShareTheLoadedScene)
{
    flick::scenes = {};
    nodet root{};
    scenet loaded{};
    loaded.rootNode = &root;
    loaded.length = 480;
    const std::int32_t index = flick::addScene("room.k3d", &loaded);
    EXPECT_EQ(flick::isSceneExist("room.k3d"), index);
    EXPECT_EQ(flick::isSceneExist("ROOM.k3d"), -1) << "names compare exactly";
    EXPECT_EQ(flick::isSceneExist("hall.k3d"), -1);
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

    for (int i = 1; i < flick::maxScenes - 1; ++i) flick::addScene(("scene" + std::to_string(i) + ".k3d").c_str(), &loaded);
    EXPECT_EQ(flick::scenes.numScenes, 19) << "19 distinct files fit";
    EXPECT_EXIT(flick::addScene("one-too-many.k3d", &loaded), ::testing::ExitedWithCode(255), "max scenes number reached!!");
}

TEST_F(Objects, SceneViewportFollowsTheLayersCorner)
{
    objectt viewport{};
    viewport.kind = kindSceneViewport;
    viewport.xMin = 100, viewport.yMin = 50, viewport.xMax = 300, viewport.yMax = 200;
    scenet scene{};
    scene.startTime = -1.0f;
    viewport.bitmap = &scene;
    interfaces.time = 12.5f;
    layert layer{};
    layer.objectType = commandPlaceShape;
    layer.object = &viewport;
    layer.matrix = {1, 0, 0, 1, 10, 10};
    flick_showShape(&layer);
    EXPECT_EQ(recording().calls, (std::vector<std::string>{"ClearZBuffer", "setViewport 176 96 320 240", "resetViewport"}));
    EXPECT_FLOAT_EQ(scene.startTime, 12.5f) << "the scene was shown, its clock started at the first drawing";
    EXPECT_TRUE(recording().quads.empty());

    recording().calls.clear();
    layer.matrix = {2, 0, 0, 2, 0, 0};
    flick_showShape(&layer);
    EXPECT_EQ(recording().calls[1], "setViewport 320 160 320 240") << "the matrix moves the corner, the size stays";

    recording().calls.clear();
    viewport.bitmap = nullptr;
    flick_showShape(&layer);
    EXPECT_TRUE(recording().calls.empty()) << "an unbound viewport draws nothing";
}

}  // namespace

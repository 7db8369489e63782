// k3d_init_test.cpp -- setting up a loaded scene: texture names and pictures, two-picture alpha, vertex normals,
// and the meshes announced to the renderer.
#include <cmath>

#include "clip/dv.h"
#include "core/showclock.h"
#include "k3d_fixture.h"
#include "support/tool_run.h"

using namespace scenetest;

namespace {

std::uint32_t red(int) { return 0xFF'C0'10'20; }
std::uint32_t ramp(int i) { return 0x00'10'20'30u + static_cast<std::uint32_t>(i) * 0x01'01'01'01u; }

k3dtool::scenet withTextures(std::vector<std::optional<std::string>> paths)
{
    k3dtool::scenet s = basicScene();
    s.materials[0]->textures.clear();
    for (auto& p : paths) s.materials[0]->textures.push_back(k3dtool::textureRecordt{.path = p});
    return s;
}

const std::uint8_t* pixels(const imaget* image) { return static_cast<const std::uint8_t*>(image->raw.ptr); }

// Loading ends: the temporary heap that held the loaded pictures goes, and its room is used again. The scene is
// then placed as a movie places it, through its camera "eye".
void endLoadingAndPlace(scenet* s)
{
    interfaces.tmem->free();
    interfaces.tmem->init(16 << 20);
    std::memset(interfaces.tmem->malloc(1 << 20), 0x5A, 1 << 20);
    s->camera = const_cast<char*>("eye");
    s->speed = 1.0f;
    s->startTime = -1.0f;
    s->frameOffset = 0.0f;
}

// Draws the scene at show time now. Its two mesh nodes share the material: one upload, draw and release each.
void drawWithUploads(scenet* s, float now)
{
    recording().draws.clear();
    recording().uploads.clear();
    showclock::set(now);
    k3d_showScene(s);
    EXPECT_EQ(recording().draws,
              (std::vector<std::string>{"AddTexture", "RenderObject", "DeleteTexture", "AddTexture", "RenderObject", "DeleteTexture"}))
        << now;
}

}  // namespace

TEST(SceneNames, TexturePathRules)
{
    const struct {
        const char* path;
        const char* file;   // after getFileName
        int type;
        const char* name;   // after getTextureType
    } cases[] = {
        {"C:\\maps\\wall.jpg", "wall.jpg", 1, "wall.jpg"},
        {"D:\\work\\fire.avi", "fire.avi", 2, "fire.dv"},
        {"fire.avi", "fire.avi", 2, "fire.dv"},          // no backslash: the whole path
        {"C:\\x\\stone.TGA", "stone.TGA", 1, "stone.TGA"},
        {"C:\\x\\clip.AVI", "clip.AVI", 1, "clip.AVI"},   // only a lower-case a marks a clip
        {"C:\\x\\noext", "noext", 1, "noext"},
        {"C:\\x\\", "", 1, ""},
        {"C:\\x\\x.a", "x.a", 2, "x.d"},                  // no room for "dv" inside the text
        {"a\\b.av", "b.av", 2, "b.dv"},
    };
    for (const auto& c : cases) {
        std::string text = c.path;
        text.push_back('\0');
        text += "after";   // what follows the text in the file must stay untouched
        char* name = k3d::getFileName(text.data());
        EXPECT_STREQ(name, c.file) << c.path;
        EXPECT_EQ(k3d::getTextureType(name), c.type) << c.path;
        EXPECT_STREQ(name, c.name) << c.path;
        EXPECT_STREQ(text.data() + std::strlen(c.path) + 1, "after") << c.path;
    }
}

TEST_F(Scene, TexturesLoadByTheirFileNameAndClipsAreRenamed)
{
    files()["wall.tga"] = tga(2, 2, red);
    files()["fire.dv"] = twoColourClip(testing_support::scratch("k3d_test", "fire.dv"));
    scenet* s = load(withTextures({"C:\\maps\\wall.tga", "D:\\work\\fire.avi", std::nullopt}));
    k3d_initScene(s);
    texturet** t = s->materials[0]->textures;
    ASSERT_NE(t[0]->image, nullptr);
    EXPECT_EQ(t[0]->image->width, 2);
    EXPECT_EQ(pixels(t[0]->image)[0], 0xC0) << "red";
    EXPECT_EQ(t[0]->handle, t[0]->image->texture);
    EXPECT_NE(t[0]->handle, 0u);
    // The clip is opened under its new name and begun: its frame image is ready, nothing decoded or uploaded yet.
    EXPECT_STREQ(t[1]->path, "D:\\work\\fire.dv");
    EXPECT_EQ(t[1]->flags & 0xFF, 1u);
    auto* clip = static_cast<clipt*>(t[1]->clip);
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->numFrames, static_cast<std::int32_t>(bytes::i32(files()["fire.dv"], 20))) << "the header's frame count";
    EXPECT_GE(clip->numFrames, 60);
    EXPECT_EQ(clip->nextFrame, 0);
    EXPECT_EQ(clip->image.width, 16);
    EXPECT_NE(clip->decoder, nullptr);
    EXPECT_NE(clip->image.raw.ptr, nullptr);
    EXPECT_EQ(t[1]->image, nullptr) << "set to the clip's frame when drawn";
    EXPECT_EQ(t[2]->image, nullptr) << "no path, no picture";
    EXPECT_EQ(t[2]->handle, 0u);
    ASSERT_EQ(recording().uploads.size(), 1u) << "the picture, and no combined upload with a clip second";
    EXPECT_EQ(recording().uploads[0].second, 1) << "scene textures get mipmaps";
}

// A clip that is missing or not a DV file is reported by the clip module, and its texture stays unbound.
TEST_F(Scene, ClipsThatDoNotLoadLeaveTheTextureUnbound)
{
    const struct {
        const char* path;
        std::vector<std::uint8_t> bytes;   // served as the .dv file; none when empty
        const char* report;
    } cases[] = {
        {"D:\\x\\junk.avi", std::vector<std::uint8_t>(100, 7), "DV error: junk.dv not a DV file!"},
        {"D:\\x\\gone.avi", {}, "loadFileToTemp(dvfile)"},
    };
    for (const auto& c : cases) {
        TearDown();
        SetUp();
        if (!c.bytes.empty()) files()["junk.dv"] = c.bytes;
        scenet* s = load(withTextures({c.path}));
        ::testing::internal::CaptureStderr();
        k3d_initScene(s);
        const std::string out = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(out.find(c.report), std::string::npos) << c.path << ": " << out;
        const texturet* t = s->materials[0]->textures[0];
        EXPECT_EQ(t->flags, 0u) << c.path;
        EXPECT_EQ(t->clip, nullptr) << c.path;
        EXPECT_EQ(t->image, nullptr) << c.path;
        EXPECT_EQ(t->handle, 0u) << c.path;
        EXPECT_TRUE(recording().uploads.empty()) << c.path;
    }
}

// Each draw of a mesh with a clip texture uploads the clip's frame for the show clock and releases it right after
// that draw: opaque alone, with a second picture's bytes as its alpha when paired.
TEST_F(Scene, ClipTexturesAreUploadedForEachDrawAndReleasedAfterIt)
{
    files()["fire.dv"] = twoColourClip(testing_support::scratch("k3d_test", "fire.dv"));
    files()["mask.tga"] = tga(8, 8, ramp);
    const struct {
        std::vector<std::optional<std::string>> paths;
        bool masked;
    } cases[] = {{{"D:\\w\\fire.avi"}, false}, {{"D:\\w\\fire.avi", "C:\\m\\mask.tga"}, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.masked ? "with a mask" : "alone");
        scenet* s = load(withTextures(c.paths));
        k3d_initScene(s);
        std::vector<std::uint8_t> maskBytes;   // as loaded, before the loading heap goes
        if (c.masked) maskBytes.assign(pixels(s->materials[0]->textures[1]->image), pixels(s->materials[0]->textures[1]->image) + 256);
        endLoadingAndPlace(s);
        texturet* first = s->materials[0]->textures[0];
        auto* clip = static_cast<clipt*>(first->clip);
        ASSERT_NE(clip, nullptr);
        for (const float now : {5.0f, 5.2f, 6.0f}) {
            drawWithUploads(s, now);
            ASSERT_EQ(recording().uploads.size(), 2u);
            EXPECT_EQ(recording().uploads[0].first, &clip->image) << "the clip's own frame";
            EXPECT_EQ(recording().uploads[0].second, 0) << "no mipmaps for video frames";
            EXPECT_EQ(first->image, &clip->image);
            EXPECT_EQ(first->handle, clip->image.texture);
        }
        EXPECT_EQ(clip->nextFrame, 30) << "decoded forward to the clock: one second at 30 frames a second";
        const std::uint8_t* frame = pixels(&clip->image);
        EXPECT_GT(frame[0], 200) << "blue, in blue, green, red order";
        EXPECT_LT(frame[2], 40);
        for (int i = 0; i < 16 * 16; i += 37)
            EXPECT_EQ(frame[4 * i + 3], c.masked ? maskBytes[static_cast<std::size_t>(i)] : 0xFF) << "alpha of pixel " << i;
    }
}

// A picture whose second texture is a clip takes the clip's current frame as its alpha at every draw, byte for
// pixel, and is uploaded for that draw and released after it; its colours stay the picture's, also once loading has
// ended. A picture of another size than a power of two is kept at the size the upload resamples it to.
TEST_F(Scene, APictureTakesItsAlphaFromASecondClipAtEachDraw)
{
    files()["fire.dv"] = twoColourClip(testing_support::scratch("k3d_test", "fire.dv"));
    files()["color.tga"] = tga(8, 8, red);
    files()["odd.tga"] = tga(6, 3, red);
    const struct {
        const char* picture;
        int width, height;   // of the picture drawn
    } cases[] = {{"C:\\m\\color.tga", 8, 8}, {"C:\\m\\odd.tga", 8, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.picture);
        scenet* s = load(withTextures({c.picture, "D:\\w\\fire.avi"}));
        k3d_initScene(s);
        endLoadingAndPlace(s);
        texturet* first = s->materials[0]->textures[0];
        const auto* clip = static_cast<const clipt*>(s->materials[0]->textures[1]->clip);
        ASSERT_NE(clip, nullptr);
        ASSERT_EQ(first->image->width, c.width);
        ASSERT_EQ(first->image->height, c.height);
        std::vector<std::uint8_t> colours;   // of the picture as kept, the same at every draw
        for (int i = 0; i < c.width * c.height; ++i) colours.insert(colours.end(), pixels(first->image) + 4 * i, pixels(first->image) + 4 * i + 3);
        if (c.width == 8 && c.height == 8) {
            for (int i = 0; i < 64; ++i) EXPECT_EQ(colours[3 * static_cast<std::size_t>(i) + 1], 0x10) << "green of pixel " << i;
        }
        for (const float now : {5.0f, 5.2f, 6.0f}) {
            drawWithUploads(s, now);
            ASSERT_EQ(recording().uploads.size(), 2u);
            EXPECT_EQ(recording().uploads[0].first, first->image) << "the picture";
            EXPECT_EQ(recording().uploads[0].second, 0);
            EXPECT_EQ(first->handle, first->image->texture);
            for (int i = 0; i < c.width * c.height; ++i) {
                const std::uint8_t* p = pixels(first->image) + 4 * i;
                EXPECT_EQ(p[3], pixels(&clip->image)[i]) << now << ": alpha of pixel " << i;
                EXPECT_TRUE(std::equal(p, p + 3, colours.begin() + 3 * i)) << now << ": colour of pixel " << i;
            }
        }
        EXPECT_EQ(clip->nextFrame, 30);
        EXPECT_EQ(pixels(&clip->image)[2], 0) << "a blue frame's byte 2: the alpha came from the frame the clock asked for";
    }
}

TEST_F(Scene, SecondPictureBecomesTheFirstOnesAlpha)
{
    files()["color.tga"] = tga(2, 2, red);
    files()["mask.tga"] = tga(2, 2, ramp);
    scenet* s = load(withTextures({"C:\\m\\color.tga", "C:\\m\\mask.tga"}));
    k3d_initScene(s);
    texturet* first = s->materials[0]->textures[0];
    texturet* second = s->materials[0]->textures[1];
    // One byte of the second picture's pixel data per pixel of the first, then the first uploaded again.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(pixels(first->image)[4 * i + 3], pixels(second->image)[i]) << i;
        EXPECT_EQ(pixels(first->image)[4 * i + 1], 0x10) << "colours stay";
    }
    ASSERT_EQ(recording().uploads.size(), 3u);
    EXPECT_EQ(recording().uploads[2].first, first->image);
    EXPECT_EQ(first->handle, first->image->texture);
    EXPECT_EQ(first->handle, recording().nextTexture - 1);
}

TEST_F(Scene, SecondPictureTooSmallForTheFirstLeavesItAlone)
{
    files()["color.tga"] = tga(4, 4, red);
    files()["mask.tga"] = tga(1, 1, ramp);
    scenet* s = load(withTextures({"C:\\m\\color.tga", "C:\\m\\mask.tga"}));
    k3d_initScene(s);
    const texturet* first = s->materials[0]->textures[0];
    for (int i = 0; i < 16; ++i) EXPECT_EQ(pixels(first->image)[4 * i + 3], 0xFF) << i;
    EXPECT_EQ(recording().uploads.size(), 2u);
}

TEST_F(Scene, VertexNormalIsTheMeanOfItsFacesAndUnusedVerticesGetZero)
{
    k3dtool::scenet sc = basicScene();
    k3dtool::mesht& m = sc.meshes[0];
    m.verts = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {7, 7, 7}};
    m.faces = {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}};
    m.fnormals = {{0, 0, 1}, {0, 0, 1}, {1, 0, 0}};
    m.tfaces.reset();
    m.tverts.reset();
    scenet* s = load(sc);
    k3d_initScene(s);
    const pointt* n = s->contents->objects[0]->vnormals;
    ASSERT_NE(n, nullptr);
    const struct {
        int vertex;
        pointt normal;
    } cases[] = {
        {0, {1.0f / 3, 0, 2.0f / 3}},   // three faces: (0,0,1), (0,0,1), (1,0,0)
        {2, {0, 0, 1}},                 // two faces with the same normal: not normalised again, still unit
        {3, {0.5f, 0, 0.5f}},           // (0,0,1) and (1,0,0): the mean, of length 0.707
        {4, {1, 0, 0}},
        {5, {0, 0, 0}},                 // used by no face
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(n[c.vertex].x, c.normal.x, 1e-6f) << c.vertex;
        EXPECT_NEAR(n[c.vertex].y, c.normal.y, 1e-6f) << c.vertex;
        EXPECT_NEAR(n[c.vertex].z, c.normal.z, 1e-6f) << c.vertex;
    }
}

TEST_F(Scene, StoredVertexNormalsAreKept)
{
    k3dtool::scenet sc = basicScene();
    sc.meshes[0].vnormals = std::vector<k3dtool::vec3>{{0, 1, 0}, {0, 2, 0}, {0, 3, 0}, {0, 4, 0}, {0, 5, 0}};
    scenet* s = load(sc);
    const pointt* before = s->contents->objects[0]->vnormals;
    k3d_initScene(s);
    ASSERT_EQ(s->contents->objects[0]->vnormals, before);
    for (int v = 0; v < 5; ++v) {
        EXPECT_EQ(before[v].y, static_cast<float>(v + 1));
        EXPECT_EQ(before[v].z, 0.0f);
    }
}

TEST_F(Scene, MeshNodesAreAnnouncedDepthFirst)
{
    k3dtool::scenet sc = basicScene();
    // root -> square -> child, and a second top-level mesh node after square's subtree
    k3dtool::nodet last;
    last.name = "last";
    last.type = 1;
    last.mesh = 0;
    sc.nodes.push_back(last);
    sc.nodes[0].children.push_back(static_cast<std::int32_t>(sc.nodes.size() - 1));
    scenet* s = load(sc);
    k3d_initScene(s);
    std::vector<std::string> names;
    for (const nodet* n : recording().announced) names.emplace_back(n->name);
    EXPECT_EQ(names, (std::vector<std::string>{"square", "child", "last"}));
}

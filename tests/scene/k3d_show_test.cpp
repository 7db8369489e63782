// k3d_show_test.cpp -- drawing scenes built in memory with the real off-screen OpenGL renderer: scene time, the
// camera, the hierarchy walk, disabled subtrees, the deferred blended and wireframe nodes, lights and environment
// mapping. Expected pixels come from the test's own projection of the scene.
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <numbers>
#include <vector>

#include "clip/dv.h"
#include "core/showclock.h"
#include "math/math.h"
#include "render/gl_fixture.h"
#include "scene/k3d_local.h"

namespace {

using namespace gl_test;

constexpr std::array<double, 3> black = {0, 0, 0}, red = {255, 0, 0}, green = {0, 255, 0}, blue = {0, 0, 255};
constexpr float quarter = 0.70710678f;   // cos and sin of 45 degrees

// The camera every test looks through: 10 units in front of the origin along -y, looking along +y with world z up
// and a 90-degree vertical view over the 4:3 frame. A world point (x, y, z) lands at
// (320 + 240 x / (y + 10), 240 - 240 z / (y + 10)) of the 640 x 480 frame.
struct screenPointt {
    int x, y;
};
screenPointt project(pointt p)
{
    const float depth = p.y + 10;
    return {static_cast<int>(std::lround(320 + 240 * p.x / depth)), static_cast<int>(std::lround(240 - 240 * p.z / depth))};
}

class Scenes : public Drawing {
protected:
    void SetUp() override
    {
        Drawing::SetUp();
        glDisable(GL_LIGHTING);
        for (int i = 0; i < 8; ++i) glDisable(GL_LIGHT0 + i);
        showclock::set(0);
        for (int i = 0; i < 3; ++i) {
            const std::array<double, 3>& c = i == 0 ? red : i == 1 ? green : blue;
            materials[i].diffuse[0] = static_cast<float>(c[0] / 255), materials[i].diffuse[1] = static_cast<float>(c[1] / 255),
            materials[i].diffuse[2] = static_cast<float>(c[2] / 255);
            materialList[i] = &materials[i];
        }
        camera = {.unused0 = 0, .position = {0, -10, 0}, .target = {0, 0, 0}, .roll = 0,
                  .fov = static_cast<float>(90.0 / 43.60936687437331)};
        cameraNode = node(-1, {0, -10, 0});
        cameraNode->name = cameraName;
        cameraNode->object = &camera;
        cameras = {cameraNode};
        root = node(nodeGroup, {0, 0, 0});
        contents.cameras = cameras.data();
        contents.numCameras = 1;
        scene = {.rootNode = root, .materials = materialList, .unused8 = 0, .numMaterials = 3, .contents = &contents,
                 .camera = cameraName, .speed = 1, .startTime = -1, .frameOffset = 0, .length = 4800};
    }

    // A node at rest: no turn, unit scale, no pivot.
    nodet* node(std::int32_t type, pointt position, std::uint32_t flags = 0)
    {
        nodet& n = nodes.emplace_back();
        n.enabled = 1;
        n.flags = flags;
        n.type = type;
        n.rotation[0] = 1;
        n.scale = {1, 1, 1};
        n.position = position;
        for (float& v : n.matrix) v = -7;   // never a matrix the walk writes
        return &n;
    }

    // A 2w x 2h rectangle in the x-z plane facing the camera, in material 0 red, 1 green or 2 blue.
    nodet* rectangle(float w, float h, std::int32_t material, pointt position, std::uint32_t flags = 0)
    {
        auto& verts = vertexLists.emplace_back(std::vector<pointt>{{-w, 0, -h}, {w, 0, -h}, {w, 0, h}, {-w, 0, h}});
        objt& o = objects.emplace_back();
        o.faces = const_cast<std::int32_t*>(faces);
        o.verts = verts.data();
        o.material = material;
        o.numFaces = 2;
        o.numVerts = 4;
        nodet* n = node(nodeMesh, position, flags);
        n->object = &o;
        return n;
    }

    void attach(nodet* parent, std::vector<nodet*> children)
    {
        auto& list = childLists.emplace_back(std::move(children));
        parent->children = list.data();
        parent->numChildren = static_cast<std::int32_t>(list.size());
    }

    void draw(float time)
    {
        showclock::set(time);
        k3d_showScene(&scene);
    }

    // Inside the rectangle [x0, x1] x [z0, z1] at depth y the colour is inside; just beyond its edges, outside.
    void expectRectangle(float x0, float x1, float z0, float z1, float y, const std::array<double, 3>& inside,
                         const std::array<double, 3>& outside = black)
    {
        const screenPointt a = project({x0, y, z1}), b = project({x1, y, z0});   // top left, bottom right
        const int mx = (a.x + b.x) / 2, my = (a.y + b.y) / 2;
        for (const screenPointt p : {screenPointt{mx, my}, {a.x + 3, a.y + 3}, {b.x - 3, b.y - 3}, {a.x + 3, b.y - 3}, {b.x - 3, a.y + 3}})
            EXPECT_TRUE(near(pixelAt(p.x, p.y), inside)) << "inside at " << p.x << ", " << p.y;
        for (const screenPointt p : {screenPointt{a.x - 3, my}, {b.x + 3, my}, {mx, a.y - 3}, {mx, b.y + 3}})
            EXPECT_TRUE(near(pixelAt(p.x, p.y), outside)) << "outside at " << p.x << ", " << p.y;
    }

    static constexpr std::int32_t faces[6] = {0, 1, 2, 0, 2, 3};
    char cameraName[9] = "Camera01";
    std::deque<nodet> nodes;
    std::deque<objt> objects;
    std::deque<std::vector<pointt>> vertexLists;
    std::deque<std::vector<nodet*>> childLists;
    materialt materials[3] = {};
    materialt* materialList[3] = {};
    camerat camera{};
    nodet* cameraNode = nullptr;
    nodet* root = nullptr;
    std::vector<nodet*> cameras;
    contentst contents{};
    scenet scene{};
};

// A straight-line TCB track for x: -6 at frame 0, 0 at 15, 6 at 30 (0.4 units a frame).
struct lineTrackt {
    std::vector<tcbKeyt> keys;
    trackt tracks[3] = {};
    lineTrackt()
    {
        for (int i = 0; i < 3; ++i) {
            tcbKeyt& k = keys.emplace_back();
            k.value[1] = -6.0f + 6.0f * i;
            k.time = 15 * i;
        }
        tracks[0] = {.unused0 = 0, .prepared = 0, .kind = trackTCB, .keys = keys.data(), .numKeys = 3};
    }
};

TEST_F(Scenes, SceneTimeLoopsOverTheLengthAndTheTrackFollowsIt)
{
    lineTrackt line;
    nodet* mover = rectangle(1, 1, 1, {0, 0, 0});
    mover->tracks = line.tracks;
    attach(root, {mover});
    const struct {
        std::int32_t length;
        float speed, offset, now, frames;
    } cases[] = {
        {4800, 1, 0, 10.5f, 15},     // half a second: 15 frames
        {4800, 1, 0, 11.0f, 0},      // 30 frames: the 30-frame loop starts again
        {4800, 1, 0, 10.25f, 7.5f},
        {4800, 0.5f, 10, 10.5f, 17.5f},
        {4800, 1, 0, 9.9f, -3},      // before the start: before the first key
        {0, 1, 0, 10.5f, 0},         // no length: the scene does not move
        {0, 2, 7, 10.5f, 7},         // ... and stays at its frame offset
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "length " << c.length << " speed " << c.speed << " offset " << c.offset << " at " << c.now);
        scene.length = c.length, scene.speed = c.speed, scene.frameOffset = c.offset, scene.startTime = 10;
        r->ClearBuffer();
        r->ClearZBuffer();
        draw(c.now);
        EXPECT_NEAR(k3d::state.sceneTime, c.frames, 1e-4f);
        const float x = std::clamp(-6.0f + 0.4f * c.frames, -6.0f, 6.0f);
        expectRectangle(x - 1, x + 1, -1, 1, 0, green);
    }
    EXPECT_EQ(line.tracks[0].prepared, 1u);
}

TEST_F(Scenes, TheFirstDrawingStartsTheClock)
{
    attach(root, {rectangle(1, 1, 0, {0, 0, 0})});
    scene.frameOffset = 4;
    draw(42.5f);
    EXPECT_EQ(scene.startTime, 42.5f);
    EXPECT_FLOAT_EQ(k3d::state.sceneTime, 4);
    draw(43.0f);
    EXPECT_EQ(scene.startTime, 42.5f);
    EXPECT_FLOAT_EQ(k3d::state.sceneTime, 19);
}

TEST_F(Scenes, AnUnknownCameraDrawsNothingAndLeavesTheLightsOn)
{
    nodet* unnamed = node(-1, {0, 0, 0});
    unnamed->object = &camera;
    cameras = {nullptr, unnamed, cameraNode};   // entries without a node or a name are passed over
    contents.cameras = cameras.data();
    contents.numCameras = 3;
    nodet* square = rectangle(2, 2, 0, {0, 0, 0});
    attach(root, {square});
    lightt light{.unused0 = {}, .position = {0, -5, 0}};
    nodet* lightNode = node(-1, {0, 0, 0});
    lightNode->object = &light;
    nodet* lights[] = {lightNode};
    contents.lights = lights;
    contents.numLights = 1;

    const struct {
        const char* name;
        bool drawn;
    } cases[] = {{"Camera02", false}, {"camera01", false}, {"", false}, {"Camera01", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        r->ClearBuffer();
        r->ClearZBuffer();
        glEnable(GL_LIGHTING);
        glEnable(GL_LIGHT3);
        scene.camera = const_cast<char*>(c.name);
        draw(1);
        const std::array<int, 3> middle = pixelAt(320, 240);   // the square is red, lit by the scene's light
        EXPECT_EQ(middle[0] > 20, c.drawn) << middle[0];
        EXPECT_EQ(middle[1] + middle[2], 0);
        EXPECT_EQ(static_cast<bool>(glIsEnabled(GL_LIGHTING)), !c.drawn) << "all lights go off after a drawn frame";
        EXPECT_EQ(static_cast<bool>(glIsEnabled(GL_LIGHT3)), !c.drawn);
        if (!c.drawn) {
            EXPECT_EQ(square->matrix[0], -7) << "no node was visited";
        }
    }
}

TEST_F(Scenes, TheHierarchyTurnsScalesAndMovesAboutThePivot)
{
    // Parent: a quarter turn about y, which carries (x, 0, z) to (-z, 0, x), scale 2, then a move by (-2, 0, 1).
    // Child: a 2 x 1 rectangle with pivot (0.5, 0, 0) moved by (1, 0, 0), so its own corners span x -0.5..1.5 and
    // z -0.5..0.5. In the world: x = -2z - 2 in -3..-1 and z = 2x + 1 in 0..4.
    nodet* parent = node(nodeGroup, {-2, 0, 1});
    parent->rotation[0] = quarter, parent->rotation[2] = quarter;
    parent->scale = {2, 2, 2};
    nodet* child = rectangle(1, 0.5f, 2, {1, 0, 0});
    child->pivot = {0.5f, 0, 0};
    attach(parent, {child});
    attach(root, {parent});
    draw(0);
    expectRectangle(-3, -1, 0, 4, 0, blue);
    EXPECT_EQ(root->matrix[0], -7) << "the root node is not transformed";
}

TEST_F(Scenes, ADisabledNodeHidesItsSubtreeAndOtherTypesPassTheirMatrixOn)
{
    nodet* hidden = node(nodeGroup, {0, 0, 0});
    hidden->enabled = 0;
    nodet* hiddenChild = rectangle(1, 1, 0, {-3, 0, 0});
    attach(hidden, {hiddenChild});
    // A node of another type is not transformed: its children take the matrix it holds, here a move by (3, 0, 2).
    nodet* holder = node(5, {0, 0, 0});
    const float moved[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 3, 0, 2, 1};
    std::copy(moved, moved + 16, holder->matrix);
    nodet* held = rectangle(1, 1, 1, {0, 0, 0});
    attach(holder, {held});
    nodet* shown = rectangle(1, 1, 2, {0, 0, -3});
    attach(root, {hidden, holder, shown});
    draw(0);
    expectRectangle(-4, -2, -1, 1, 0, black);   // where the hidden child would be
    EXPECT_EQ(hiddenChild->matrix[0], -7);
    expectRectangle(2, 4, 1, 3, 0, green);
    EXPECT_EQ(holder->matrix[12], 3);
    expectRectangle(-1, 1, -4, -2, 0, blue);
}

TEST_F(Scenes, WireframeMeshesAreDrawnAfterTheOpaqueOnes)
{
    // The wireframe rectangle is listed first and lies behind a red square that writes no depth. Drawn after the
    // square, its diagonal from (-4, -3) to (4, 3) shows across it; the square's middle pixel lies on that line.
    nodet* wire = rectangle(4, 3, 1, {0, 2, 0}, nodeWireframe);
    nodet* square = rectangle(2, 2, 0, {0, 0, 0}, nodeNoDepthWrite);
    attach(root, {wire, square});
    draw(0);
    int greenPixels = 0;
    for (int y = 238; y <= 242; ++y)
        for (int x = 318; x <= 322; ++x) greenPixels += near(pixelAt(x, y), green) ? 1 : 0;
    EXPECT_GE(greenPixels, 3) << "the line crosses the square";
    EXPECT_TRUE(near(pixelAt(300, 200), red)) << "away from the line the square shows";
    EXPECT_TRUE(near(pixelAt(250, 240), black)) << "a wireframe is not filled";
    EXPECT_EQ(k3d::state.numBlendedNodes, 0);
}

TEST_F(Scenes, BlendedNodesAreDrawnFarthestFirstByRestPositionAndInOrderAtEqualDepths)
{
    // Two overlapping rectangles that write no depth: the one drawn last covers the middle of the frame.
    const std::uint32_t flags = nodeBlended | nodeNoDepthWrite;
    std::vector<tcbKeyt> far(1);
    far[0].value[2] = 8;   // a position track holding the node at y = 8, behind its rest position
    trackt farTracks[3] = {{.unused0 = 0, .prepared = 0, .kind = trackTCB, .keys = far.data(), .numKeys = 1}, {}, {}};
    const struct {
        const char* what;
        float redY, greenY;
        bool redFirstInHierarchy, greenMovedBack;
        std::array<double, 3> middle;
    } cases[] = {
        {"red farther, listed last", 5, 0, false, false, green},
        {"red nearer, listed first", 0, 5, true, false, red},
        {"equal depths, red listed first", 1, 1, true, false, green},
        {"equal depths, green listed first", 1, 1, false, false, red},
        {"green animated behind red but resting in front", 5, 0, false, true, green},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        r->ClearBuffer();
        r->ClearZBuffer();
        nodet* redNode = rectangle(2, 2, 0, {0, c.redY, 0}, flags);
        nodet* greenNode = rectangle(2, 2, 1, {0, c.greenY, 0}, flags);
        if (c.greenMovedBack) greenNode->tracks = farTracks;
        attach(root, c.redFirstInHierarchy ? std::vector<nodet*>{redNode, greenNode} : std::vector<nodet*>{greenNode, redNode});
        draw(0);
        EXPECT_TRUE(near(pixelAt(320, 240), c.middle));
        EXPECT_EQ(k3d::state.numBlendedNodes, 0);
    }
}

TEST_F(Scenes, BeyondTheDeferredTableNodesAreDrawnAtOnce)
{
    // 5000 blended nodes fill the table; the three after them are drawn during the walk, before every deferred one,
    // so the deferred green square covers the middle of the red one that came later in the hierarchy.
    std::vector<nodet*> children;
    children.push_back(rectangle(1, 1, 1, {0, 0, 0}, nodeBlended | nodeNoDepthWrite));
    for (int i = 1; i < k3d::maxBlendedNodes; ++i) children.push_back(rectangle(0.5f, 0.5f, 1, {-6, 0, 4}, nodeBlended));
    children.push_back(rectangle(2, 2, 0, {0, 0, 0}, nodeBlended | nodeNoDepthWrite));
    children.push_back(rectangle(0.5f, 0.5f, 2, {6, 0, 4}, nodeWireframe | nodeBlended));
    children.push_back(rectangle(0.5f, 0.5f, 2, {6, 0, -4}, nodeBlended));
    attach(root, children);
    draw(0);
    EXPECT_TRUE(near(pixelAt(320, 240), green));
    const screenPointt redEdge = project({1.5f, 0, 0});
    EXPECT_TRUE(near(pixelAt(redEdge.x, redEdge.y), red)) << "the red square outside the green one";
    expectRectangle(-6.5f, -5.5f, 3.5f, 4.5f, 0, green);
    expectRectangle(5.5f, 6.5f, -4.5f, -3.5f, 0, blue);
    EXPECT_EQ(k3d::state.numBlendedNodes, 0);
    draw(0);   // and again: the table was emptied
    EXPECT_TRUE(near(pixelAt(320, 240), green));
}

TEST_F(Scenes, TheCameraFollowsItsTracksAndKeepsStoredValuesWithout)
{
    // Eye and target move together along x from 0 at frame 0 to 4 at frame 30: at frame 15 the view is shifted by
    // 2, so a square at the origin appears 2 units to the left. The fov and roll tracks have no keys.
    std::vector<bezKeyt> eye = {{{0, 0, -10, 0}, {}, 0}, {{0, 4, -10, 0}, {}, 30}};
    std::vector<bezKeyt> target = {{{0, 0, 0, 0}, {}, 0}, {{0, 4, 0, 0}, {}, 30}};
    trackt tracks[4] = {{.unused0 = 0, .prepared = 0, .kind = trackLinear, .keys = eye.data(), .numKeys = 2},
                        {.unused0 = 0, .prepared = 0, .kind = trackLinear, .keys = target.data(), .numKeys = 2},
                        {.unused0 = 0, .prepared = 0, .kind = trackTCB, .keys = nullptr, .numKeys = 0},
                        {.unused0 = 0, .prepared = 0, .kind = 7, .keys = eye.data(), .numKeys = 2}};
    cameraNode->tracks = tracks;
    attach(root, {rectangle(1, 1, 0, {0, 0, 0})});
    scene.startTime = 0;
    draw(0.5f);
    EXPECT_EQ(camera.position.x, 2);
    EXPECT_EQ(camera.target.x, 2);
    EXPECT_EQ(camera.fov, static_cast<float>(90.0 / 43.60936687437331));
    EXPECT_EQ(camera.roll, 0);
    EXPECT_EQ(tracks[0].prepared, 1u);
    EXPECT_EQ(tracks[2].prepared, 0u);
    expectRectangle(-3, -1, -1, 1, 0, red);

    // A fov track of one key narrows the view to 60 degrees: the 2 x 2 square at distance 10 then spans
    // 2 * 240 / tan(30 degrees) / 10 = 83 pixels instead of 48.
    std::vector<tcbKeyt> fov(1);
    fov[0].value[0] = static_cast<float>(60.0 / 43.60936687437331);
    tracks[0].kind = tracks[1].kind = 0;   // eye and target keep their stored values
    tracks[2] = {.unused0 = 0, .prepared = 0, .kind = trackTCB, .keys = fov.data(), .numKeys = 1};
    camera.position = {0, -10, 0}, camera.target = {0, 0, 0};
    r->ClearBuffer();
    r->ClearZBuffer();
    draw(0.5f);
    EXPECT_EQ(camera.fov, fov[0].value[0]);
    EXPECT_EQ(camera.position.x, 0);
    const int half = static_cast<int>(240 / std::tan(std::numbers::pi / 6) / 10);   // 41 pixels
    for (const int x : {320 - half + 2, 320 + half - 2}) EXPECT_TRUE(near(pixelAt(x, 240), red)) << x;
    for (const int x : {320 - half - 2, 320 + half + 2}) EXPECT_TRUE(near(pixelAt(x, 240), black)) << x;
}

TEST_F(Scenes, LightsAreSetThroughTheViewAndSwitchedOffAfterTheFrame)
{
    lightt first{.unused0 = {}, .position = {0, -5, 0}}, second{.unused0 = {}, .position = {1, 2, 3}};
    nodet* lights[] = {node(-1, {0, 0, 0}), node(-1, {0, 0, 0})};
    lights[0]->object = &first;
    lights[1]->object = &second;
    contents.lights = lights;
    contents.numLights = 2;
    draw(0);
    // The renderer places a light at (x, -z, -y) in the world through the camera's view: (1, -3, -2) is seen at
    // (1, -2, -7).
    std::array<float, 4> position{};
    glGetLightfv(GL_LIGHT1, GL_POSITION, position.data());
    EXPECT_NEAR(position[0], 1, 1e-5f);
    EXPECT_NEAR(position[1], -2, 1e-5f);
    EXPECT_NEAR(position[2], -7, 1e-5f);
    EXPECT_FALSE(glIsEnabled(GL_LIGHT0));
    EXPECT_FALSE(glIsEnabled(GL_LIGHT1));
    EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
}

TEST_F(Scenes, EnvironmentMappingRecomputesTheTextureCoordinatesFromTheNormals)
{
    // The view matrix of the test camera takes a direction (x, y, z) to (x, z, -y); with its first column replaced by
    // its translation's direction (0, 0, -1) it gives (-z, z, -y). The node turns a quarter about z, (a, b, c) to
    // (b, -a, c): a normal n ends as (n.z, n.z, -n.y), and its coordinates are ((n.z + 1) / 2, (n.z + 1) / 2).
    nodet* mapped = rectangle(1, 1, 0, {0, 0, 0}, nodeEnvMapped);
    mapped->rotation[0] = quarter, mapped->rotation[3] = quarter;
    objt* obj = static_cast<objt*>(mapped->object);
    std::vector<pointt> normals = {{0, 0, 1}, {0, 0, -1}, {0.6f, 0, 0.8f}, {0, -1, 0}};
    std::vector<std::int32_t> tfaces = {4, 5, 6, 4, 6, 7};   // coordinates 4-7 belong to vertices 0-3
    std::vector<float> tverts(16, -1.0f);
    obj->vnormals = normals.data();
    obj->tfaces = tfaces.data();
    obj->tverts = tverts.data();
    nodet* plain = rectangle(1, 1, 0, {3, 0, 0}, nodeEnvMapped);   // no texture faces: left alone
    std::vector<float> plainTverts(8, -1.0f);
    static_cast<objt*>(plain->object)->tverts = plainTverts.data();
    static_cast<objt*>(plain->object)->vnormals = normals.data();
    attach(root, {mapped, plain});
    draw(0);
    for (int v = 0; v < 4; ++v) {
        const float expected = (normals[v].z + 1) / 2;
        EXPECT_NEAR(tverts[8 + 2 * v], expected, 1e-5f) << v;
        EXPECT_NEAR(tverts[8 + 2 * v + 1], expected, 1e-5f) << v;
    }
    for (int i = 0; i < 8; ++i) EXPECT_EQ(tverts[i], -1) << "coordinates no face uses";
    for (float t : plainTverts) EXPECT_EQ(t, -1);
}

TEST_F(Scenes, AVideoTextureIsUploadedForEachDrawAndReleasedAfterIt)
{
    // A clip of one frame needs no decoding: its picture, blue-green-red, is the frame. A second texture that is a
    // picture gives each uploaded frame its alpha, byte for pixel; zero bytes make the mesh vanish (alpha test).
    const struct {
        bool alphaPicture;
        std::array<double, 3> middle;
        std::uint32_t alpha;   // of the clip's first pixel after the draw
    } cases[] = {{false, red, 0xFF}, {true, black, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.alphaPicture);
        r->ClearBuffer();
        r->ClearZBuffer();
        clipt clip{};
        clip.numFrames = 1;
        imaget* frame = picture(2, 1, {rgba(0, 0, 255, 7), rgba(0, 0, 255, 7)}, imageBGRA);
        clip.image = *frame;
        imaget* mask = picture(2, 1, {0, 0});
        texturet video{.handle = 0, .flags = 1, .path = nullptr, .image = nullptr, .clip = &clip};
        texturet alpha{.handle = 0, .flags = 0, .path = nullptr, .image = mask, .clip = nullptr};
        texturet* textures[] = {&video, &alpha};
        materials[0].textures = textures;
        materials[0].numTextures = c.alphaPicture ? 2 : 1;
        materials[0].diffuse[1] = materials[0].diffuse[2] = 1;
        attach(root, {rectangle(2, 2, 0, {0, 0, 0})});
        scene.startTime = 3;
        draw(3.5f);
        EXPECT_EQ(clip.startTime, 3.5f) << "the clip's clock started";
        EXPECT_EQ(video.image, &clip.image);
        EXPECT_NE(video.handle, 0u);
        EXPECT_FALSE(glIsTexture(video.handle)) << "released after the draw";
        EXPECT_TRUE(near(pixelAt(320, 240), c.middle));
        EXPECT_EQ(static_cast<const std::uint32_t*>(static_cast<void*>(clip.image.raw))[0] >> 24, c.alpha);
        materials[0].textures = nullptr;
        materials[0].numTextures = 0;
    }
}

}  // namespace

// k3d_fixture.cpp -- the recording renderer and the small scenes the scene tests share.
#include "k3d_fixture.h"

#include <cmath>
#include <cstdlib>

#include "support/tool_run.h"

namespace scenetest {

namespace {
// Drawing is reduced to bookkeeping: a few of these functions write to recording(), and the rest
// do nothing, so that a call through the table lands on a function and not on a null pointer.
hdct init(hwndt, std::int32_t, std::int32_t, std::int32_t, std::int32_t) { return {}; }
void nothing() {}
void resize(std::int32_t, std::int32_t) {}
void renderObject(nodet*, scenet*) { recording().draws.emplace_back("RenderObject"); }
// Keeps the pointer, not a copy, so a test has to read the nodes while the loaded scene is still
// in memory.
void addObject(nodet* node) { recording().announced.push_back(node); }
void addTexture(imaget* image, std::int32_t mipmap)
{
    // Handles count up from 100 after each reset of the recording, so none is 0, the value the
    // tests expect of an unbound texture.
    image->texture = recording().nextTexture++;
    recording().uploads.emplace_back(image, mipmap);
    // Noted a second time because uploads says nothing about order: draws shows whether an upload
    // came before or after a RenderObject.
    recording().draws.emplace_back("AddTexture");
}
// Leaves image->texture as it was, so a test can still compare handles after the release.
void deleteTexture(imaget*) { recording().draws.emplace_back("DeleteTexture"); }
void setCamera(camerat*) {}
void getCameraMatrix(float*) {}
void getBuffer(std::int32_t, std::int32_t, std::int32_t, std::int32_t, void*) {}
std::int32_t showBuffer() { return 1; }
void renderImage(float, float, float, float, float, imaget*) {}
void setLight(lightt*, std::int32_t) {}
void renderQuad(quadt*) {}
void setViewport(float, float, float, float) {}
const char* query() { return "recording renderer"; }

// Designated initialisers must follow the order in which renderert declares its members.
renderert recorder = {
    .initSystem = init, .Close = nothing, .Resize = resize, .RenderObject = renderObject, .addObject = addObject,
    .AddTexture = addTexture, .DeleteTexture = deleteTexture, .SetCamera = setCamera,
    .GetCameraMatrix = getCameraMatrix, .GetBuffer = getBuffer, .ShowBuffer = showBuffer, .ClearBuffer = nothing,
    .ClearZBuffer = nothing, .RenderImage = renderImage, .SetLight = setLight, .renderQuad = renderQuad,
    .setViewport = setViewport, .resetViewport = nothing, .QueryRenderer = query,
};
}  // namespace

renderert* recordingRenderer() { return &recorder; }

std::vector<std::uint8_t> twoColourClip(const std::filesystem::path& clip)
{
    const std::filesystem::path video = clip.parent_path() / (clip.stem().string() + ".mkv");
    // At 30 frames a second this gives 15 red frames, then 45 blue ones. ffv1 is lossless, so the
    // intermediate video adds no coding loss of its own.
    const std::string make = "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i color=c=red:size=16x16:rate=30:d=0.5 "
                             "-f lavfi -i color=c=blue:size=16x16:rate=30:d=1.5 -filter_complex '[0][1]concat=n=2:v=1' "
                             "-c:v ffv1 " + video.string() + " 2>&1";
    // EXPECT and not ASSERT, which can't be used in a function that returns a value. A failure is
    // recorded and the next steps still run.
    EXPECT_EQ(std::system(make.c_str()), 0);
    const testing_support::runt r = testing_support::quaver("dv encode " + video.string() + " -o " + clip.string());
    EXPECT_EQ(r.status, 0) << r.output;
    return testing_support::readBytes(clip);
}

k3dtool::mesht square(std::int32_t material)
{
    k3dtool::mesht m;
    m.verts = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {9, 9, 9}};
    // Both triangles share the diagonal 0-2 and wind the same way, so the cross product of their
    // edges points along +z for each.
    m.faces = {{0, 1, 2}, {0, 2, 3}};
    m.tverts = std::vector<std::array<float, 2>>{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    m.tfaces = std::vector<std::array<std::int32_t, 3>>{{0, 1, 2}, {0, 2, 3}};
    m.material = material;
    // Comes last because it works from the vertices and faces set above.
    m.fnormals = k3dtool::faceNormals(m);
    return m;
}

namespace {
k3dtool::trackt track(std::int32_t kind, std::vector<k3dtool::keyt> keys)
{
    k3dtool::trackt t;
    t.kind = kind;
    // Counted before the move below, which takes the keys out of the parameter.
    t.numKeys = static_cast<std::int32_t>(keys.size());
    t.keys = std::move(keys);
    return t;
}
k3dtool::keyt key(std::int32_t time, k3dtool::vec4 value, float tension = 0)
{
    k3dtool::keyt k;
    k.time = time;
    k.value = value;
    k.tension = tension;
    return k;
}
}  // namespace

k3dtool::scenet basicScene()
{
    k3dtool::scenet s;
    k3dtool::materialt m;
    m.diffuse = {0.5f, 0.25f, 1, 1};
    // Setting up the scene cuts this down to wall.tga, the name under which the Scene fixture
    // serves a picture.
    m.textures.push_back(k3dtool::textureRecordt{.path = std::string("C:\\maps\\wall.tga")});
    s.materials.push_back(m);
    s.meshes.push_back(square());
    s.objects = {0};

    k3dtool::nodet root;
    root.name = "root";
    // Children are indices into s.nodes, filled at the end of this function.
    root.children = {1};
    k3dtool::nodet mesh;
    mesh.name = "square";
    mesh.type = 1;
    mesh.mesh = 0;
    mesh.flags = nodeBlended;
    mesh.pivot = {0.5f, 0.5f, 0};
    // The slot tells what a track drives: position, rotation, then scale. The kind can't, since
    // the first two are both 1.
    mesh.tracks = std::vector<k3dtool::trackt>{
        track(1, {key(0, {0, 1, 2, 3}, 0.25f), key(30, {0, 4, 5, 6})}),
        track(1, {key(0, {1, 0, 0, 0}), key(30, {0, 0, 0, 1})}),
        track(2, {key(0, {0, 1, 1, 1}), key(30, {0, 2, 2, 2})}),
    };
    mesh.children = {2};
    k3dtool::nodet child;
    child.name = "child";
    child.type = 1;
    child.mesh = 0;
    child.position = {0, 0, 1};
    k3dtool::nodet eye;
    eye.name = "eye";
    eye.type = 2;
    eye.camera = k3dtool::camerat{.unused0 = 0, .position = {0, -10, 0}, .target = {0, 0, 0}, .roll = 0.5f, .fov = 0.75f};
    // The last entry is a track without keys, which brings the camera to its four slots.
    eye.tracks = std::vector<k3dtool::trackt>{track(1, {key(0, {0, 0, -10, 1})}), track(2, {key(0, {0, 0, 0, 0}), key(60, {0, 1, 0, 0})}),
                                              track(1, {key(0, {0.8f, 0, 0, 0})}), k3dtool::trackt{}};
    k3dtool::nodet lamp;
    lamp.name = "lamp";
    lamp.type = 3;
    lamp.light = k3dtool::lightt{.unused0 = {}, .position = {10, -10, 10}};
    // The order fixes the indices used elsewhere: root 0, square 1, child 2, eye 3, lamp 4.
    // Inserting a node before the end means renumbering children, cameras and lights.
    s.nodes = {root, mesh, child, eye, lamp};
    s.cameras = {3};
    s.lights = {4};
    s.length = 60 * 160;
    return s;
}

std::vector<std::uint8_t> tga(int w, int h, std::uint32_t (*colour)(int))
{
    // The 18 header bytes start at zero, which means no image ID and no colour map, so pixels
    // follow the header directly.
    std::vector<std::uint8_t> out(18, 0);
    out[2] = 2;   // uncompressed true colour
    // Sizes are stored low byte first in 16 bits: a width of 300 becomes 44, 1.
    out[12] = static_cast<std::uint8_t>(w);
    out[13] = static_cast<std::uint8_t>(w >> 8);
    out[14] = static_cast<std::uint8_t>(h);
    out[15] = static_cast<std::uint8_t>(h >> 8);
    out[16] = 32;
    out[17] = 8;   // 8 alpha bits, bottom row first
    for (int i = 0; i < w * h; ++i) {
        // For example 0xFFC01020 is written as 20 10 C0 FF. With w = 2, pixel 2 starts the second
        // row from the bottom.
        const std::uint32_t c = colour(i);   // 0xAARRGGBB; TGA stores blue, green, red, alpha
        out.insert(out.end(), {static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c >> 8), static_cast<std::uint8_t>(c >> 16),
                               static_cast<std::uint8_t>(c >> 24)});
    }
    return out;
}

}  // namespace scenetest

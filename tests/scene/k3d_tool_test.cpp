// k3d_tool_test.cpp -- quaver k3d: descriptions, dump and build byte for byte, and the tool's errors.
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "dzn/dzn.h"
#include "k3d_fixture.h"
#include "support/tool_run.h"

using namespace scenetest;

namespace {

namespace fs = std::filesystem;

using testing_support::quaver;
using testing_support::readBytes;
using testing_support::runt;

// Fixes the first argument, so a test gives just a file name. Tests also use it for folders, which
// they must create themselves before writing into them.
fs::path scratch(const std::string& name) { return testing_support::scratch("k3d_test", name); }

// The temporary stream is destroyed at the end of the statement, which flushes and closes the file
// before quaver is started on it. Opening it truncates, so writing the same path again replaces
// the old text.
void writeText(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

}  // namespace

// Goes from bytes to JSON and back to bytes, so a field that the dump drops or rounds shows up as
// a difference in the final comparison.
TEST(K3dTool, DumpThenBuildGivesTheSameBytes)
{
    // A scene with every kind of record and odd values in the words nothing reads.
    k3dtool::scenet s = basicScene();
    s.unused8 = 0xDEADBEEF;
    s.reserved = 7;
    // NaN has no JSON number form, and it compares unequal even to itself. The scene is therefore
    // compared as written bytes and not field by field.
    s.speed = std::numeric_limits<float>::quiet_NaN();
    s.meshes[0].unused36 = {1, 2, 3};
    // 0.1, 0.2 and 0.3 have no exact binary form, so the JSON must carry enough digits (nine
    // significant ones suffice for a float) to read back to the same bits.
    s.meshes[0].vnormals = std::vector<k3dtool::vec3>(5, k3dtool::vec3{0.1f, 0.2f, 0.3f});
    // A value this small would become 0 if it were printed with a fixed number of decimals.
    s.nodes[1].matrix[5] = 1e-30f;
    (*s.nodes[1].tracks)[0].keys[1].extra[3] = 0.125f;
    (*s.nodes[1].tracks)[2].keys[0].extra[5] = -2.5f;
    // Appended at the end so that the indices of the materials already in the list do not shift.
    s.materials.emplace_back();   // a null material
    const fs::path original = scratch("rich.k3d"), json = scratch("rich.json"), rebuilt = scratch("rebuilt.k3d");
    const std::vector<std::uint8_t> bytes = k3dtool::write(s);
    // Binary mode matters: in text mode on Windows, a byte 0x0A inside a float or count would be
    // written as two bytes. The temporary stream closes here, before the dump reads the file.
    std::ofstream(original, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));

    const runt dump = quaver("k3d dump " + original.string() + " -o " + json.string());
    ASSERT_EQ(dump.status, 0) << dump.output;
    EXPECT_EQ(dump.output, "") << "no layout warning for the tool's own files";
    const runt build = quaver("k3d build " + json.string() + " -o " + rebuilt.string());
    ASSERT_EQ(build.status, 0) << build.output;
    EXPECT_EQ(readBytes(rebuilt), bytes);
}

// Names and paths from other code pages are not UTF-8, which JSON strings cannot carry: they are dumped as their
// bytes in hex and built back the same; UTF-8 texts stay readable.
TEST(K3dTool, TextsThatAreNotUtf8DumpAsHexAndBuildBack)
{
    k3dtool::scenet s = basicScene();
    // 0xE9 opens a three-byte sequence in UTF-8, and the m after it is no continuation byte, so
    // the name is invalid. A hex escape in C++ swallows all hex digits that follow; it ends here
    // because m is not one. A letter from a to f in that place would need a split literal.
    s.nodes[3].name = "c\xe9m";                                  // the camera
    s.nodes[4].name = "l\xe9mp";                                 // the light
    // C3 A9 is a complete two-byte sequence, so this name has to stay readable in the dump while
    // its neighbours turn to hex.
    s.nodes[2].name = "caf\xc3\xa9";                            // UTF-8
    s.materials[0]->textures[0]->path = "C:\\maps\\m\xe9tal.tga";
    const fs::path original = scratch("latin.k3d"), json = scratch("latin.json"), rebuilt = scratch("latin2.k3d");
    const std::vector<std::uint8_t> bytes = k3dtool::write(s);
    std::ofstream(original, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));

    const runt dump = quaver("k3d dump " + original.string() + " -o " + json.string());
    ASSERT_EQ(dump.status, 0) << dump.output;
    std::ifstream in(json);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration. Stream buffer iterators do not skip white space, so the text is exactly what
    // the dump wrote.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The hex is the raw bytes in order: c, E9, m gives 63 e9 6d. The search is literal, so it
    // also pins the spacing: a space after the name's colon and none inside the hex object.
    for (const char* expected : {R"("name": {"hex":"63e96d")", R"("name": {"hex":"6ce96d70")", "\"name\": \"caf\xc3\xa9\"",
                                 R"({"hex":"433a5c6d6170735c6de974616c2e746761"})"})
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
    const runt build = quaver("k3d build " + json.string() + " -o " + rebuilt.string());
    ASSERT_EQ(build.status, 0) << build.output;
    EXPECT_EQ(readBytes(rebuilt), bytes);
}

// Builds from a hand-written description, reads the binary back and checks the units, defaults and
// index links that the builder had to work out.
TEST(K3dTool, DescriptionBuildsNodesTracksCamerasAndLights)
{
    const fs::path desc = scratch("scene.json"), out = scratch("scene.k3d");
    // In a raw string the doubled backslash stays doubled, and JSON then reads it as one. The
    // fourth vertex and the fourth uv are used by no face, which the coordinate count below relies
    // on.
    writeText(desc, R"({
      "length": 90,
      "materials": {"stone": {"diffuse": [1, 0.5, 0.25], "textures": ["maps\\stone.jpg", "stone.png"]}},
      "meshes": {"tri": {"material": "stone", "verts": [[0,0,0],[1,0,0],[0,1,0],[3,3,3]], "faces": [[0,1,2]],
                         "uvs": [[0,0],[1,0],[0,1],[5,5]]}},
      "nodes": [{"name": "spin", "mesh": "tri", "pivot": [0.5, 0.5, 0], "flags": ["blended", "envMapped"],
                 "tracks": {"position": {"keys": [{"frame": 0, "value": [1,2,3], "tension": 0.5, "easeFrom": 0.25},
                                                  {"frame": 30, "value": [4,5,6], "easeTo": 0.75}]},
                            "rotation": {"keys": [{"frame": 0, "axis": [0,0,1], "angle": 90}]},
                            "scale": {"kind": "linear", "keys": [{"frame": 10, "value": [2,2,2]}]}},
                 "children": [{"name": "kid", "position": [0, 0, 1]}]}],
      "cameras": [{"name": "eye", "position": [0,-10,0], "fov": 60, "roll": 90,
                   "tracks": {"fov": {"keys": [{"frame": 0, "value": 30}]}}}],
      "lights": [{"name": "sun", "position": [1, 2, 3]}]
    })");
    const runt build = quaver("k3d build " + desc.string() + " -o " + out.string());
    ASSERT_EQ(build.status, 0) << build.output;
    // A texture that cannot be decoded is a warning and not an error: the status checked above is
    // still 0.
    EXPECT_NE(build.output.find("cannot decode the texture stone.png"), std::string::npos) << build.output;

    const k3dtool::scenet s = k3dtool::read(readBytes(out));
    // Lengths are stored in units of 1/160 frame, so 90 frames become 14400. The drawing tests'
    // length of 4800 is 30 frames in the same way.
    EXPECT_EQ(s.length, 90 * 160);
    ASSERT_EQ(s.materials.size(), 1u);
    EXPECT_EQ(*s.materials[0]->textures[0]->path, "maps\\stone.jpg");
    ASSERT_EQ(s.meshes.size(), 1u);
    EXPECT_EQ(s.meshes[0].tverts->size(), 3u) << "only the indexed coordinates";
    // The edges from the first corner are (1,0,0) and (0,1,0); their cross product in face order
    // is (0,0,1). Reversing the winding would flip the sign.
    EXPECT_EQ(s.meshes[0].fnormals[0], (k3dtool::vec3{0, 0, 1}));
    // Nodes refer to one another by index into one flat list. The described top-level nodes hang
    // below a root that the builder adds.
    const k3dtool::nodet& root = s.nodes[static_cast<std::size_t>(s.root)];
    ASSERT_EQ(root.children.size(), 1u);
    const k3dtool::nodet& spin = s.nodes[static_cast<std::size_t>(root.children[0])];
    EXPECT_EQ(*spin.name, "spin");
    // Type 1 is a node with a mesh; the child below, which has none, gets type 0.
    EXPECT_EQ(spin.type, 1);
    EXPECT_EQ(spin.flags, nodeBlended | nodeEnvMapped);
    // A node's tracks are stored in the order position, rotation, scale.
    const auto& position = (*spin.tracks)[0];
    ASSERT_EQ(position.keys.size(), 2u);
    // A position uses the last three of the four components and leaves the first at 0. A rotation
    // fills all four, and a fov sits in the first.
    EXPECT_EQ(position.keys[1].value, (k3dtool::vec4{0, 4, 5, 6}));
    EXPECT_EQ(position.keys[0].tension, 0.5f);
    EXPECT_EQ(position.keys[0].easeStart, 0.25f) << "easing away from the key";
    EXPECT_EQ(position.keys[0].easeEnd, 0.75f) << "the next key's ease to ends this segment";
    // A quarter turn about z: the player's matrix of (cos 45, 0, 0, -sin 45) takes x to y.
    const auto& q = (*spin.tracks)[1].keys[0].value;
    // The quaternion holds half the angle: 90 degrees gives cos 45 = 0.7071. The tolerance covers
    // the conversion from degrees.
    EXPECT_NEAR(q[0], std::sqrt(0.5f), 1e-6f);
    EXPECT_NEAR(q[3], -std::sqrt(0.5f), 1e-6f);
    EXPECT_EQ((*spin.tracks)[2].kind, 2);
    const k3dtool::nodet& kid = s.nodes[static_cast<std::size_t>(spin.children[0])];
    EXPECT_EQ(kid.type, 0);
    EXPECT_EQ(kid.position[2], 1.0f);
    ASSERT_EQ(s.cameras.size(), 1u);
    const k3dtool::nodet& eye = s.nodes[static_cast<std::size_t>(s.cameras[0])];
    // Descriptions give angles in degrees and the file stores radians, so 60 becomes about 1.0472.
    // Keys of a fov track are converted too, as the 30 degree key below shows.
    EXPECT_NEAR(eye.camera->fov, 60 * 3.14159265f / 180, 1e-6f);
    EXPECT_NEAR(eye.camera->roll, 3.14159265f / 2, 1e-6f);
    EXPECT_NEAR((*eye.tracks)[2].keys[0].value[0], 30 * 3.14159265f / 180, 1e-6f);
    EXPECT_EQ((*eye.tracks)[0].kind, 0) << "no keys, the stored position stands";
    ASSERT_EQ(s.lights.size(), 1u);
    EXPECT_EQ(s.nodes[static_cast<std::size_t>(s.lights[0])].light->position[1], 2.0f);
}

// The renderers switch on eight lights. A scene with more builds with a warning naming those left out, and the
// engine uses its first eight under either renderer without a failure: two more lights head on change nothing.
TEST(K3dTool, ScenesLightedByMoreThanEightUseTheFirstEight)
{
    const fs::path folder = scratch("lights");
    fs::create_directories(folder);
    // The first eight lights lie almost in the square's plane, 1 unit off it at a distance of
    // 1000, and barely light it. The ninth and tenth stand straight in front, so using either
    // would visibly change the picture.
    const auto description = [](int lights) {
        std::string list;
        for (int i = 0; i < lights; ++i)   // the first eight graze the square, the others face it
            list += std::string(i ? ", " : "") + R"({"name": "l)" + std::to_string(i) + R"(", "position": )" +
                    (i < 8 ? "[1000, -1, 0]" : "[0, -10, 0]") + "}";
        return R"({"length": 30, "materials": {"paint": {"ambient": [1, 0, 0], "diffuse": [1, 0, 0]}},
            "meshes": {"square": {"material": "paint", "verts": [[-3, 0, -3], [3, 0, -3], [3, 0, 3], [-3, 0, 3]],
                                  "faces": [[0, 1, 2], [0, 2, 3]]}},
            "nodes": [{"name": "square", "mesh": "square"}],
            "cameras": [{"name": "front", "position": [0, -10, 0], "target": [0, 0, 0]}],
            "lights": [)" + list + "]}";
    };
    // Eight is the limit itself and must build silently; ten is the first case with a warning.
    // Names count from 0, so the two left out are l8 and l9. Both sets of pictures must exist
    // before the comparison after the loop.
    for (const int lights : {8, 10}) {
        const std::string name = "lights" + std::to_string(lights);
        writeText(folder / (name + ".json"), description(lights));
        const runt built = quaver("k3d build " + (folder / (name + ".json")).string() + " -o " + (folder / (name + ".k3d")).string());
        ASSERT_EQ(built.status, 0) << built.output;
        if (lights == 8) EXPECT_EQ(built.output, "");
        else EXPECT_NE(built.output.find("warning: 10 lights: the player switches on the first 8 and leaves out l8, l9"),
                       std::string::npos) << built.output;
        for (const char* renderer : {"gl", "d3d8"}) {
            const runt drawn = quaver("k3d render " + (folder / (name + ".k3d")).string() + " --camera front --times 0 --renderer " +
                                      renderer + " --out " + (folder / (name + renderer)).string());
            // These checks do not stop the test, so a failure under one renderer still lets the
            // other run. An exit status of 0 is not enough: the output must not report an error
            // either.
            EXPECT_EQ(drawn.status, 0) << drawn.output;
            EXPECT_EQ(drawn.output.find("Error"), std::string::npos) << renderer << ": " << drawn.output;
        }
    }
    // Pictures are compared within one renderer, never between the two, whose pixels need not
    // agree. The file is named after the time given to --times, here 0.
    for (const char* renderer : {"gl", "d3d8"})
        EXPECT_EQ(readBytes(folder / (std::string("lights10") + renderer) / "0.png"),
                  readBytes(folder / (std::string("lights8") + renderer) / "0.png")) << renderer;
}

TEST(K3dTool, BadInputsFailNamingTheFileAndLeaveNoOutput)
{
    // A mesh with one vertex has 0 as its sole valid index, so the face [0,0,1] fails at vertex 1.
    // Two keys at frame 5 are refused, so frames must strictly increase. Ordinary descriptions may
    // leave out the speed, but one marked as "k3d records" may not.
    const struct {
        const char* description;
        const char* problem;
    } cases[] = {
        {"{", "not JSON"},
        {R"({"nodes": [{"mesh": "none"}]})", "nodes[0].mesh names no mesh"},
        {R"({"meshes": {"m": {"verts": [[0,0,0]], "faces": [[0,0,1]]}}})", "meshes.m.faces: vertex 1 does not exist"},
        {R"({"meshes": {"m": {"file": "missing.obj"}}})", "meshes.m: "},
        {R"({"nodes": [{"tracks": {"position": {"keys": [{"frame": 5, "value": [0,0,0]}, {"frame": 5, "value": [1,1,1]}]}}}]})",
         "frames must go forward"},
        {R"({"nodes": [{"tracks": {"rotation": {"kind": "linear", "keys": [{"frame": 0, "axis": [0,0,1], "angle": 1}]}}}]})",
         "kind must be \"tcb\", not \"linear\""},
        {R"({"nodes": [{"flags": ["sparkly"]}]})", "unknown flag \"sparkly\""},
        {R"({"cameras": [{"position": [0,0,0]}]})", "cameras[0] needs a \"name\""},
        {R"({"format": "k3d records", "length": 1})", "has no \"speed\""},
    };
    // All cases share the same two paths. The output is removed before the build, because a file
    // left from an earlier run would otherwise look like output of the failed one.
    for (const auto& c : cases) {
        const fs::path desc = scratch("bad.json"), out = scratch("bad.k3d");
        writeText(desc, c.description);
        fs::remove(out);
        const runt r = quaver("k3d build " + desc.string() + " -o " + out.string());
        EXPECT_EQ(r.status, 1) << c.description;
        // The path prefix and the problem are searched for separately.
        EXPECT_NE(r.output.find("quaver k3d: " + desc.string() + ": "), std::string::npos) << r.output;
        EXPECT_NE(r.output.find(c.problem), std::string::npos) << c.description << " -> " << r.output;
        EXPECT_FALSE(fs::exists(out)) << c.description;
    }
    // Reuses the description that the last case left behind: JSON text where the dump expects a
    // binary scene, so it fails at the magic.
    const runt dump = quaver("k3d dump " + scratch("bad.json").string());
    EXPECT_EQ(dump.status, 1);
    EXPECT_NE(dump.output.find("the magic is not K3D!"), std::string::npos) << dump.output;
}

TEST(K3dTool, MeshFilesImportThroughAssimp)
{
    const fs::path obj = scratch("quad.obj"), desc = scratch("obj.json"), out = scratch("obj.k3d");
    // OBJ indices count from 1, and a pair such as 3/3 names a position and a texture coordinate.
    // The coordinates are chosen as half the position, which gives the check below its rule.
    writeText(obj, "v 0 0 0\nv 2 0 0\nv 2 2 0\nv 0 2 0\nvt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nf 1/1 2/2 3/3 4/4\n");
    writeText(desc, R"({"meshes": {"quad": {"file": "quad.obj"}}, "nodes": [{"mesh": "quad"}]})");
    const runt build = quaver("k3d build " + desc.string() + " -o " + out.string());
    ASSERT_EQ(build.status, 0) << build.output;
    const k3dtool::scenet s = k3dtool::read(readBytes(out));
    ASSERT_EQ(s.meshes.size(), 1u);
    const k3dtool::mesht& m = s.meshes[0];
    EXPECT_EQ(m.faces.size(), 2u) << "the quad in two triangles";
    // The two triangles have six corners, but the two on the shared diagonal are stored once,
    // which leaves four vertices. Stopping here on failure protects the indexing below.
    ASSERT_EQ(m.verts.size(), 4u);
    ASSERT_TRUE(m.tverts.has_value());
    // Every corner keeps its texture coordinate: the one its position had in the file.
    for (const auto& face : m.faces)
        for (std::int32_t v : face) {
            // Comparing a coordinate with its own position works for whatever vertex order the
            // import produces: position (2,2) must carry (1,1). Halving 0 and 2 is exact, so no
            // tolerance is needed.
            const auto& p = m.verts[static_cast<std::size_t>(v)];
            const auto& uv = (*m.tverts)[static_cast<std::size_t>(v)];
            EXPECT_EQ(uv[0], p[0] / 2);
            EXPECT_EQ(uv[1], p[1] / 2);
        }
}

TEST(K3dTool, TheReadmeExampleBuilds)
{
    // The example is read from the source tree through a path set at compile time, so an edit that
    // breaks the published example fails here.
    const fs::path out = scratch("square.k3d");
    const runt build = quaver("k3d build " + (fs::path(QUAVER_SOURCE_DIR) / "show/examples/spinning_square.json").string() + " -o " + out.string());
    ASSERT_EQ(build.status, 0) << build.output;
    const k3dtool::scenet s = k3dtool::read(readBytes(out));
    EXPECT_EQ(s.length, 60 * 160);
    ASSERT_EQ(s.cameras.size(), 1u);
    EXPECT_EQ(*s.nodes[static_cast<std::size_t>(s.cameras[0])].name, "main");
    // Half a turn at frame 30: the quaternion (cos 90, 0, 0, -sin 90) up to sign.
    const auto& half = (*s.nodes[1].tracks)[1].keys[1].value;
    // The cosine of 90 degrees comes out of floating point as a tiny number, not exactly 0. The
    // sign of the other component is dropped because a quaternion and its negative are the same
    // rotation.
    EXPECT_NEAR(half[0], 0.0f, 1e-6f);
    EXPECT_NEAR(std::abs(half[3]), 1.0f, 1e-6f);
}

// The scene drawing itself draws nothing for a camera name it does not find, so the tool has to
// refuse the name, list the ones there are and leave no picture.
TEST(K3dTool, RenderRefusesACameraTheSceneLacks)
{
    const fs::path scene = scratch("cams.k3d"), out = scratch("cams");
    const std::vector<std::uint8_t> bytes = k3dtool::write(basicScene());
    std::ofstream(scene, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    const runt r = quaver("k3d render " + scene.string() + " --camera nope --times 0 --out " + out.string());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("no camera is named \"nope\" (cameras: eye)"), std::string::npos) << r.output;
    EXPECT_FALSE(fs::exists(out / "0.png"));
}

// A square textured with "D:\work\clip.avi" plays clip.dv on the show clock in quaver k3d render: nothing decoded
// at the first drawing (the frame as allocated, black), then the frame the clock asks for, red at 0.2 s (frame 5)
// and blue at 1 s (frame 29), over the square where the camera puts it, and nothing beside it.
TEST(K3dTool, AClipTextureFollowsTheShowClock)
{
    const fs::path folder = scratch("clip_scene"), frames = folder / "frames";
    fs::create_directories(folder);
    // The clip lies beside the scene under the texture's base name; the drive, folder and
    // extension in the texture path do not match it.
    twoColourClip(folder / "clip.dv");
    // The camera, 10 units in front of the square and with a vertical view of 90 degrees, puts a point (x, 0, z)
    // at (320 + 240 x / 10, 240 - 240 z / 10) of the 640 x 480 frame.
    const double lens = 90.0 / (43.60936687437331 * 3.14159265358979323846 / 180.0);
    writeText(folder / "tv.json", R"({"length": 90,
        "materials": {"screen": {"ambient": [1, 1, 1], "diffuse": [1, 1, 1], "textures": ["D:\\work\\clip.avi"]}},
        "meshes": {"square": {"material": "screen", "verts": [[-3, 0, -3], [3, 0, -3], [3, 0, 3], [-3, 0, 3]],
                              "faces": [[0, 1, 2], [0, 2, 3]], "uvs": [[0, 1], [1, 1], [1, 0], [0, 0]]}},
        "nodes": [{"name": "square", "mesh": "square"}],
        "cameras": [{"name": "front", "position": [0, -10, 0], "target": [0, 0, 0], "fov": )" + std::to_string(lens) + "}]}");
    runt r = quaver("k3d build " + (folder / "tv.json").string() + " -o " + (folder / "tv.k3d").string());
    ASSERT_EQ(r.status, 0) << r.output;
    // The three times must share one run, because the clip's clock starts at its first drawing.
    // Time 10 is thus 0 s for the clip, 10.2 is 0.2 s and 11 is 1 s. Frames 5 and 29 fit a rate of
    // 29.97 a second: 5.99 and 29.97, both cut to whole frames.
    r = quaver("k3d render " + (folder / "tv.k3d").string() + " --camera front --times 10,10.2,11 --out " + frames.string());
    ASSERT_EQ(r.status, 0) << r.output;

    struct caset {
        // Kept as text because the picture's file name repeats the time as it was typed, as in
        // 10.2.png.
        const char* time;
        std::array<int, 3> colour;
    };
    for (const caset& c : {caset{"10", {0, 0, 0}}, caset{"10.2", {255, 0, 0}}, caset{"11", {0, 0, 255}}}) {
        const dzn::picturet shot = dzn::loadPicture(frames / (std::string(c.time) + ".png"));
        // Pixels are four bytes each, stored row by row. The pointer leads into this round's
        // picture and must not outlive it.
        auto at = [&](int x, int y) { return &shot.rgba[4 * (static_cast<std::size_t>(y) * shot.width + static_cast<std::size_t>(x))]; };
        // The square reaches 240 * 3 / 10 = 72 pixels from the middle, so it covers x 248 to 392
        // and y 168 to 312. The samples are the middle and two opposite corners, 4 pixels inside.
        // The tolerance of 12 allows for DV being a lossy format.
        for (const auto& [x, y] : {std::pair{320, 240}, std::pair{252, 172}, std::pair{388, 308}})
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(at(x, y)[k], c.colour[k], 12) << c.time << " at " << x << "," << y << " channel " << k;
        // These points are 80 pixels from the middle, 8 beyond the edges. The clip does not reach
        // them, so they must be exactly black.
        for (const auto& [x, y] : {std::pair{240, 240}, std::pair{400, 240}, std::pair{320, 160}, std::pair{320, 320}})
            EXPECT_EQ(at(x, y)[0] + at(x, y)[1] + at(x, y)[2], 0) << c.time << ": nothing beside the square at " << x << "," << y;
    }
}

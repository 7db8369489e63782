// k3d_primitives_test.cpp -- quaver k3d build's generated meshes: counts, sizes, outward winding, smooth shared
// positions, texture coordinates, a drawing through the engine, and the errors.
#include <cmath>
#include <fstream>
#include <map>

#include "dzn/dzn.h"
#include "k3d_fixture.h"
#include "support/tool_run.h"

namespace {

namespace fs = std::filesystem;

using k3dtool::vec3;
using testing_support::quaver;
using testing_support::readBytes;
using testing_support::runt;

fs::path scratch(const std::string& name) { return testing_support::scratch("k3d_primitives_test", name); }

// The stream is a temporary that closes at the end of the statement, so the text is on disk before
// the tool is started. A failed write is not reported here; it shows when the tool cannot read the
// file.
void writeText(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

vec3 minus(const vec3& a, const vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
float dot(const vec3& a, const vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
float length(const vec3& a) { return std::sqrt(dot(a, a)); }

// The point of the shape's core nearest p: outward at p is away from it.
vec3 origin(const vec3&) { return {0, 0, 0}; }
// Scales p's x and y onto the circle of radius 2 in the plane z = 0. From (2.5, 0, 0) the core is
// (2, 0, 0) and outward is +x; from (1.5, 0, 0) it is the same core and outward is -x, into the
// hole. A point on the z axis would divide by zero, but the tube stays well clear of it. The 2
// must match the torus entry's radius.
vec3 ring(const vec3& p)   // the torus's tube centre, radius 2
{
    const float r = std::hypot(p[0], p[1]);
    return {2 * p[0] / r, 2 * p[1] / r, 0};
}
// The core lies one unit under p itself, so outward is (0, 0, 1) everywhere and the test asks for
// a normal with positive z.
vec3 below(const vec3& p) { return {p[0], p[1], p[2] - 1}; }   // the plane faces +z

// What one generated mesh must look like; the first test checks each row with the same code.
struct shapet {
    const char* name;
    // The mesh's JSON entry as the tool reads it; the expected values beside it are worked out
    // from its sizes and segments.
    const char* entry;
    // Sphere with segments 8 and 5: four rings of 8 and two poles make 34 vertices; two caps of 8
    // triangles and three bands of 16 make 64 faces.
    std::size_t verts, faces;
    float reach, top;          // the largest distance from the origin; the largest z
    // A uMax above 1 leaves room for a face that runs on past the picture's edge instead of
    // jumping back to its start.
    float uMax, maxSpan;       // u in [0, uMax]; the widest u across one face
    // False for the box and the cylinder, whose sharp edges need the same position more than once,
    // with a different normal each time.
    bool shared;               // a smooth surface: every position once, vertex normals pointing out
    vec3 (*core)(const vec3&);
};

// Reach is the distance to the farthest vertex: a 2 by 4 by 6 box has corners at (1, 2, 3), so the
// root of 14, and the cylinder's rim lies at the root of 1 + 1.5 squared. The box's 24 vertices
// are four for each of its six sides.
const shapet shapes[] = {
    {"box", R"({"primitive": "box", "size": [2, 4, 6]})", 24, 12, std::sqrt(14.0f), 3, 1, 1, false, origin},
    {"sphere", R"({"primitive": "sphere", "radius": 2, "segments": [8, 5]})", 8 * 4 + 2, 2 * 8 * 4, 2, 2, 1, 1.0f / 8, true, origin},
    {"torus", R"({"primitive": "torus", "radius": 2, "tube": 0.5, "segments": [12, 8]})", 96, 192, 2.5f, 0.5f, 1, 1.0f / 12, true, ring},
    {"cylinder", R"({"primitive": "cylinder", "radius": 1, "height": 3, "segments": 10})", 4 * 10 + 2, 4 * 10, std::sqrt(3.25f), 1.5f, 1, 0.5f,
     false, origin},
    {"plane", R"({"primitive": "plane", "size": [4, 2], "segments": [3, 2]})", 12, 12, std::sqrt(5.0f), 0, 1, 1.0f / 3, true, below},
    {"icosahedron", R"({"primitive": "icosahedron", "subdivisions": 1})", 42, 80, 1, 1, 1.5f, 0.5f, true, origin},
    {"ball", R"({"primitive": "icosahedron", "radius": 3, "subdivisions": 0})", 12, 20, 3, 3 * 0.8506508f, 1.5f, 0.5f, true, origin},
};

}  // namespace

// Builds all the shapes with one run of the tool, reads the result back and measures each mesh
// against its row.
TEST(K3dPrimitives, ShapesAreWholeOutwardSmoothAndMapped)
{
    std::string meshes;
    // Joins the entries with commas; the first gets none, as the text is still empty.
    for (const shapet& s : shapes) meshes += std::string(meshes.empty() ? "" : ", ") + "\"" + s.name + "\": " + s.entry;
    const fs::path desc = scratch("shapes.json"), out = scratch("shapes.k3d");
    writeText(desc, "{\"meshes\": {" + meshes + "}}");
    const runt build = quaver("k3d build " + desc.string() + " -o " + out.string());
    ASSERT_EQ(build.status, 0) << build.output;
    const k3dtool::scenet scene = k3dtool::read(readBytes(out));
    ASSERT_EQ(scene.meshes.size(), std::size(shapes));

    for (std::size_t n = 0; n < std::size(shapes); ++n) {
        const shapet& s = shapes[n];
        // Meshes are matched to rows by position, so the tool has to keep the order of the
        // description.
        const k3dtool::mesht& m = scene.meshes[n];
        SCOPED_TRACE(s.name);
        EXPECT_EQ(m.verts.size(), s.verts);
        ASSERT_EQ(m.faces.size(), s.faces);

        // Starts with the bounds the wrong way round, so the first vertex replaces both.
        vec3 low{1e9f, 1e9f, 1e9f}, high{-1e9f, -1e9f, -1e9f};
        float reach = 0;
        for (const vec3& p : m.verts) {
            for (int k = 0; k < 3; ++k) low[k] = std::min(low[k], p[k]), high[k] = std::max(high[k], p[k]);
            reach = std::max(reach, length(p));
        }
        // A centred shape has opposite bounds on each axis, which add up to 0.
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(low[k] + high[k], 0, 1e-5f) << "centred, axis " << k;
        EXPECT_NEAR(reach, s.reach, 1e-5f);
        EXPECT_NEAR(high[2], s.top, 1e-5f);

        // Counter-clockwise seen from outside: every face normal points away from the core, and its picture is
        // not mirrored (the texture triangle winds the same way).
        ASSERT_TRUE(m.tverts.has_value());
        // Adds up, for each vertex, the normals of the faces that use it, for the smoothness check
        // after the loop over the faces.
        std::vector<vec3> sums(m.verts.size(), vec3{0, 0, 0});
        for (std::size_t f = 0; f < m.faces.size(); ++f) {
            vec3 centre{0, 0, 0};
            for (std::int32_t v : m.faces[f])
                for (int k = 0; k < 3; ++k) centre[k] += m.verts[static_cast<std::size_t>(v)][k] / 3;
            const vec3& normal = m.fnormals[f];
            EXPECT_NEAR(length(normal), 1, 1e-4f) << "face " << f << " is degenerate";
            EXPECT_GT(dot(normal, minus(centre, s.core(centre))), 0) << "face " << f << " faces inward";
            for (std::int32_t v : m.faces[f])
                for (int k = 0; k < 3; ++k) sums[static_cast<std::size_t>(v)][k] += normal[k];

            // Without texture faces the mesh's own vertex indices also pick the texture
            // coordinates.
            const auto& t = m.tfaces ? (*m.tfaces)[f] : m.faces[f];
            std::array<std::array<float, 2>, 3> uv{};
            // at() throws on an index past the end, so a bad one fails the test instead of reading
            // stray memory.
            for (int c = 0; c < 3; ++c) uv[c] = m.tverts->at(static_cast<std::size_t>(t[c]));
            // Twice the signed area of the texture triangle: (0, 0), (1, 0), (0, 1) gives 1, the
            // mirrored order gives -1, and a triangle squashed to a line gives 0.
            const float area = (uv[1][0] - uv[0][0]) * (uv[2][1] - uv[0][1]) - (uv[1][1] - uv[0][1]) * (uv[2][0] - uv[0][0]);
            EXPECT_GT(area, 0) << "face " << f << ": its picture is mirrored or squashed";
            // Catches a face at the seam that jumps back to the start of the picture: on the
            // sphere with 8 segments it would span 7/8 instead of 1/8.
            const float span = std::max({uv[0][0], uv[1][0], uv[2][0]}) - std::min({uv[0][0], uv[1][0], uv[2][0]});
            EXPECT_LE(span, s.maxSpan + 1e-5f) << "face " << f << " stretches across the picture";
        }
        for (const auto& uv : *m.tverts) {
            EXPECT_TRUE(uv[0] >= 0 && uv[0] <= s.uMax) << uv[0];
            EXPECT_TRUE(uv[1] >= 0 && uv[1] <= 1) << uv[1];
        }

        if (!s.shared) continue;
        // Positions are compared exactly, so two that differ in the last bit count as different.
        std::map<vec3, int> seen;
        for (const vec3& p : m.verts) EXPECT_EQ(++seen[p], 1) << "a position made twice: " << p[0] << "," << p[1] << "," << p[2];
        // The player's vertex normal, the mean of the faces' normals, points out as the surface does.
        for (std::size_t v = 0; v < m.verts.size(); ++v) {
            const vec3 out = minus(m.verts[v], s.core(m.verts[v]));
            // The cosine of the angle between the summed normal and outward; above 0.95 means
            // within about 18 degrees. Normals that cancel out give a division of 0 by 0, which
            // fails the comparison as well.
            EXPECT_GT(dot(sums[v], out) / (length(sums[v]) * length(out)), 0.95f) << "vertex " << v;
        }
    }
}

// The engine draws a sphere, a torus facing the camera and a plane facing it where the camera puts them, lit from
// the left, and culls a plane facing away. The camera, 10 units in front of the origin with a vertical view of 90
// degrees, puts a point (x, 0, z) at (320 + 24 x, 240 - 24 z) of the 640 x 480 frame.
TEST(K3dPrimitives, TheEngineDrawsThemFacingOutward)
{
    const fs::path folder = scratch("drawn"), frames = folder / "frames";
    fs::create_directories(folder);
    // The description's fov is not the 90 degrees themselves but 90 divided by 43.61 degrees in
    // radians, about 118.2. At a distance of 10 the view then reaches 10 units up, 240 pixels,
    // hence the 24 pixels a unit.
    const double lens = 90.0 / (43.60936687437331 * 3.14159265358979323846 / 180.0);
    // The plane faces +z when built. Turning it by 90 degrees about x points it to -y, at the
    // camera; -90 points it away. The same turn stands the torus up, so that its hole faces the
    // camera.
    writeText(folder / "shapes.json", R"({"length": 30,
        "materials": {"white": {"ambient": [1, 1, 1], "diffuse": [1, 1, 1]}},
        "meshes": {"ball": {"primitive": "sphere", "material": "white", "radius": 2},
                   "ring": {"primitive": "torus", "material": "white", "radius": 2, "tube": 0.5},
                   "card": {"primitive": "plane", "material": "white", "size": [2, 2]}},
        "nodes": [{"mesh": "ball", "position": [-5, 0, 0]},
                  {"mesh": "ring", "position": [5, 0, 0], "rotation": {"axis": [1, 0, 0], "angle": 90}},
                  {"mesh": "card", "position": [0, 0, 3], "rotation": {"axis": [1, 0, 0], "angle": 90}},
                  {"mesh": "card", "position": [0, 0, -3], "rotation": {"axis": [1, 0, 0], "angle": -90}}],
        "cameras": [{"name": "front", "position": [0, -10, 0], "target": [0, 0, 0], "fov": )" +
                                                std::to_string(lens) + R"(}],
        "lights": [{"name": "left", "position": [-30, 0, 10]}]})");
    runt r = quaver("k3d build " + (folder / "shapes.json").string() + " -o " + (folder / "shapes.k3d").string());
    ASSERT_EQ(r.status, 0) << r.output;
    r = quaver("k3d render " + (folder / "shapes.k3d").string() + " --camera front --times 0 --out " + frames.string());
    // Stops here on failure, since the picture read next would be missing.
    ASSERT_EQ(r.status, 0) << r.output;

    const dzn::picturet shot = dzn::loadPicture(frames / "0.png");
    // The mean of red, green and blue, leaving out alpha. Nothing checks the range, so x and y
    // must lie inside the frame.
    auto grey = [&](int x, int y) {
        const std::uint8_t* p = &shot.rgba[4 * (static_cast<std::size_t>(y) * shot.width + static_cast<std::size_t>(x))];
        return (p[0] + p[1] + p[2]) / 3;
    };
    // Pixels follow from the formula above the test: the torus at x = 5 has the middle of its tube
    // at x = 3 and 7, so at 320 + 72 = 392 and 320 + 168 = 488. The planes at z = 3 and -3 land on
    // rows 168 and 312.
    const struct {
        int x, y;
        bool drawn;
        const char* what;
    } points[] = {
        {200, 240, true, "the sphere's centre"},    {200, 200, true, "the sphere near its top"},
        {200, 170, false, "above the sphere"},      {115, 240, false, "left of the sphere"},
        {320, 240, false, "between the shapes"},    {440, 240, false, "the torus's hole"},
        {392, 240, true, "the torus's left side"},  {488, 240, true, "the torus's right side"},
        {440, 192, true, "the torus's top"},        {440, 170, false, "above the torus"},
        {320, 168, true, "the plane facing the camera"}, {320, 312, false, "the plane facing away"},
    };
    // Undrawn points must be exactly black, as the background is; drawn ones need only be clearly
    // brighter.
    for (const auto& p : points)
        if (p.drawn) EXPECT_GT(grey(p.x, p.y), 20) << p.what;
        else EXPECT_EQ(grey(p.x, p.y), 0) << p.what;
    // The two points lie 30 pixels either side of the sphere's centre at 200, so only the light's
    // direction tells them apart.
    EXPECT_GT(grey(170, 240), grey(230, 240) + 10) << "the light on the left lights the sphere's left side";
}

// Each bad entry must end the tool with status 1, a message that names the description and the
// field, and no output file.
TEST(K3dPrimitives, BadEntriesFailNamingTheMesh)
{
    // Most limits are tried just outside their range. The vertex limit is met by a sphere of 256
    // by 256 segments: 255 rings of 256 and two poles make 65282.
    const struct {
        const char* entry;
        const char* problem;
    } cases[] = {
        {R"({"primitive": "cone"})", "meshes.m.primitive \"cone\" is none of box, sphere"},
        {R"({"primitive": 7})", "meshes.m.primitive 7 is none of"},
        {R"({"primitive": "box", "verts": [[0, 0, 0]], "faces": []})", "meshes.m: a \"primitive\" takes no \"verts\""},
        {R"({"primitive": "sphere", "file": "ball.obj"})", "meshes.m: a \"primitive\" takes no \"file\""},
        {R"({"primitive": "box", "radius": 1})", "meshes.m: a box takes no \"radius\" (size)"},
        {R"({"primitive": "box", "size": [1, 2]})", "meshes.m.size must be 3 positive numbers"},
        {R"({"primitive": "box", "size": [1, -2, 3]})", "meshes.m.size must be 3 positive numbers"},
        {R"({"primitive": "sphere", "radius": 0})", "meshes.m.radius must be a positive number"},
        {R"({"primitive": "sphere", "radius": "big"})", "meshes.m.radius must be a positive number"},
        {R"({"primitive": "sphere", "segments": [2, 8]})", "meshes.m.segments must be 2 whole numbers from 3 to 256"},
        {R"({"primitive": "torus", "segments": [8, 257]})", "meshes.m.segments must be 2 whole numbers from 3 to 256"},
        {R"({"primitive": "cylinder", "segments": 4.5})", "meshes.m.segments must be a whole number from 3 to 256"},
        {R"({"primitive": "plane", "segments": [0, 1]})", "meshes.m.segments must be 2 whole numbers from 1 to 256"},
        {R"({"primitive": "icosahedron", "subdivisions": 5})", "meshes.m.subdivisions must be a whole number from 0 to 4"},
        {R"({"primitive": "torus", "radius": 1, "tube": 1})", "meshes.m.tube must be less than the radius"},
        {R"({"primitive": "sphere", "segments": [256, 256]})", "meshes.m has 65282 vertices; the player sets up at most 50000"},
        {R"({"primitive": "plane", "material": "none"})", "meshes.m.material names no material"},
    };
    for (const auto& c : cases) {
        const fs::path desc = scratch("bad.json"), out = scratch("bad.k3d");
        // Every entry becomes mesh "m" beside a single material "grey", so the material "none" has
        // nothing to match.
        writeText(desc, std::string(R"({"materials": {"grey": {}}, "meshes": {"m": )") + c.entry + "}}");
        // The name is used again for each case, so a file left from before would spoil the check
        // that this run wrote none.
        fs::remove(out);
        const runt r = quaver("k3d build " + desc.string() + " -o " + out.string());
        EXPECT_EQ(r.status, 1) << c.entry;
        // The description's path comes straight before the problem, so the text is matched as one
        // piece.
        EXPECT_NE(r.output.find("quaver k3d: " + desc.string() + ": " + c.problem), std::string::npos) << c.entry << " -> " << r.output;
        EXPECT_FALSE(fs::exists(out)) << c.entry;
    }
}

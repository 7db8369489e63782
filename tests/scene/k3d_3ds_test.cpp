// k3d_3ds_test.cpp -- quaver k3d import of a 3D Studio file that lib3ds's own writer made: an animated camera with
// its target, and an animated object carrying an animated child, checked against the 3D Studio keys and against
// lib3ds's own evaluation of the node matrices.
#include <lib3ds/camera.h>
#include <lib3ds/file.h>
#include <lib3ds/light.h>
#include <lib3ds/material.h>
#include <lib3ds/matrix.h>
#include <lib3ds/mesh.h>
#include <lib3ds/node.h>
#include <lib3ds/quat.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sys/wait.h>

#include "dzn/dzn.h"
#include "k3d_fixture.h"
#include "support/tool_run.h"

using namespace scenetest;

namespace {

namespace fs = std::filesystem;

constexpr float pi = 3.14159265358979f;

// Adds a key of three floats, used for positions, targets and scales alike. Continuity and bias
// are fixed at values other than zero, so an import that drops them is noticed. The track links
// the new key in, and freeing the file frees it.
void addPosition(Lib3dsLin3Track& track, int frame, Lib3dsVector v, float tension = 0, float ease_to = 0, float ease_from = 0)
{
    Lib3dsLin3Key* k = lib3ds_lin3_key_new();
    k->tcb.frame = frame;
    k->tcb.tens = tension;
    k->tcb.cont = 0.25f;
    k->tcb.bias = -0.5f;
    k->tcb.ease_to = ease_to;
    k->tcb.ease_from = ease_from;
    // The writer stores only the parameters the flags name.
    k->tcb.flags = LIB3DS_USE_TENSION | LIB3DS_USE_CONTINUITY | LIB3DS_USE_BIAS | LIB3DS_USE_EASE_TO | LIB3DS_USE_EASE_FROM;
    for (int i = 0; i < 3; ++i) k->value[i] = v[i];
    lib3ds_lin3_track_insert(&track, k);
}

// The angle is in radians and counts from the key before, as 3D Studio stores it: two keys of pi /
// 4 about the same axis end at pi / 2.
void addTurn(Lib3dsQuatTrack& track, int frame, float x, float y, float z, float angle)
{
    Lib3dsQuatKey* k = lib3ds_quat_key_new();
    k->tcb.frame = frame;
    k->axis[0] = x;
    k->axis[1] = y;
    k->axis[2] = z;
    k->angle = angle;
    lib3ds_quat_track_insert(&track, k);
}

// For the single-valued camera tracks, field of view and roll, both given in degrees.
void addScalar(Lib3dsLin1Track& track, int frame, float value)
{
    Lib3dsLin1Key* k = lib3ds_lin1_key_new();
    k->tcb.frame = frame;
    k->value = value;
    lib3ds_lin1_track_insert(&track, k);
}

// A unit square in the x-y plane whose first corner is at (x, 0, 0). The points are written in
// world coordinates and the mesh matrix holds the origin, which is how 3D Studio stores meshes;
// the import has to take the origin off again.
Lib3dsMesh* quad(const char* name, float x)
{
    Lib3dsMesh* mesh = lib3ds_mesh_new(name);
    lib3ds_mesh_new_point_list(mesh, 4);
    const float corners[4][3] = {{x, 0, 0}, {x + 1, 0, 0}, {x + 1, 1, 0}, {x, 1, 0}};
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 3; ++k) mesh->pointL[i].pos[k] = corners[i][k];
    lib3ds_mesh_new_texel_list(mesh, 4);
    for (int i = 0; i < 4; ++i) {
        // Subtracting x keeps the texture coordinates between 0 and 1 wherever the square stands.
        mesh->texelL[i][0] = corners[i][0] - x;
        mesh->texelL[i][1] = corners[i][1];
    }
    lib3ds_mesh_new_face_list(mesh, 2);
    const int faces[2][3] = {{0, 1, 2}, {0, 2, 3}};
    for (int f = 0; f < 2; ++f) {
        // Faces refer to their material by name, so this must match the name of a material
        // inserted in the file.
        std::strcpy(mesh->faceL[f].material, "wood");
        for (int k = 0; k < 3; ++k) mesh->faceL[f].points[k] = static_cast<Lib3dsWord>(faces[f][k]);
    }
    lib3ds_matrix_identity(mesh->matrix);
    mesh->matrix[3][0] = x;   // modelled with its own origin at (x, 0, 0)
    return mesh;
}

// Nodes are linked by number: parent_id names the node_id of another node, or LIB3DS_NO_PARENT for
// one at the top. The name ties the node to the mesh it places.
Lib3dsNode* objectNode(const char* name, Lib3dsWord id, Lib3dsWord parent, Lib3dsVector pivot)
{
    Lib3dsNode* node = lib3ds_node_new_object();
    std::strcpy(node->name, name);
    node->node_id = id;
    node->parent_id = parent;
    for (int i = 0; i < 3; ++i) node->data.object.pivot[i] = pivot[i];
    return node;
}

// A file with a material, two meshes, the object "box" (moving, turning about z and then x, growing) with the
// child "lid" (moving, turning), a target camera "cam" with position, target, fov and roll keys, and a light.
void write3ds(const fs::path& path)
{
    Lib3dsFile* file = lib3ds_file_new();
    file->frames = 40;
    Lib3dsMaterial* wood = lib3ds_material_new();
    std::strcpy(wood->name, "wood");
    // The two maps go into different slots of one material; the import has to turn them into two
    // textures, in this order.
    std::strcpy(wood->texture1_map.name, "WOOD.JPG");
    std::strcpy(wood->opacity_map.name, "MASK.TGA");
    wood->diffuse[0] = 0.5f;
    lib3ds_file_insert_material(file, wood);
    // Different origins, 5 and 7, so that mixing up the two meshes or leaving out an origin moves
    // the result.
    lib3ds_file_insert_mesh(file, quad("box", 5));
    lib3ds_file_insert_mesh(file, quad("lid", 7));

    Lib3dsVector boxPivot = {0.5f, 0.25f, 0}, lidPivot = {0, 0, 0.5f};
    Lib3dsNode* box = objectNode("box", 0, LIB3DS_NO_PARENT, boxPivot);
    Lib3dsVector p0 = {5, 0, 0}, p1 = {6, 2, 0}, p2 = {5, 4, 1};
    // The eases differ from key to key, so that shifting one to the wrong neighbour changes a
    // number. Tension is set on the first key only.
    addPosition(box->data.object.pos_track, 0, p0, 0.5f, 0, 0.25f);
    addPosition(box->data.object.pos_track, 20, p1, 0, 0.75f, 0.1f);
    addPosition(box->data.object.pos_track, 40, p2, 0, 0.5f, 0);
    addTurn(box->data.object.rot_track, 0, 0, 0, 1, 0);
    addTurn(box->data.object.rot_track, 20, 0, 0, 1, pi / 2);
    // The last turn is about another axis. The orientation at frame 40 is the quarter turn about z
    // followed by 60 degrees about x, so the order of chaining matters.
    addTurn(box->data.object.rot_track, 40, 1, 0, 0, pi / 3);
    Lib3dsVector s0 = {1, 1, 1}, s1 = {2, 2, 2};
    // The scales are equal on all three axes, so scaling and rotation can be swapped without
    // changing the node's matrix.
    Lib3dsVector sHalf = {1.5f, 1.5f, 1.5f};
    addPosition(box->data.object.scl_track, 0, s0);
    addPosition(box->data.object.scl_track, 20, sHalf);
    addPosition(box->data.object.scl_track, 40, s1);
    lib3ds_file_insert_node(file, box);

    // Number 1 with parent 0, the number given to the box. Its position keys are therefore
    // relative to the box.
    Lib3dsNode* lid = objectNode("lid", 1, 0, lidPivot);
    Lib3dsVector l0 = {2, 0, 0}, l1 = {2, 0, 3};
    addPosition(lid->data.object.pos_track, 0, l0);
    addPosition(lid->data.object.pos_track, 40, l1);
    addTurn(lid->data.object.rot_track, 0, 0, 1, 0, pi / 4);
    addTurn(lid->data.object.rot_track, 40, 0, 1, 0, pi / 4);
    // A single scale key: the value holds for the whole animation, a case that at() handles
    // separately.
    addPosition(lid->data.object.scl_track, 0, s0);
    lib3ds_file_insert_node(file, lid);

    Lib3dsCamera* cam = lib3ds_camera_new("cam");
    cam->position[1] = -20;
    cam->fov = 45;
    lib3ds_file_insert_camera(file, cam);
    Lib3dsNode* eye = lib3ds_node_new_camera();
    // The camera record, this node and the target node below share the name "cam", which is what
    // joins the three into one camera.
    std::strcpy(eye->name, "cam");
    eye->node_id = 2;
    eye->parent_id = LIB3DS_NO_PARENT;
    Lib3dsVector e0 = {0, -20, 0}, e1 = {10, -20, 5};
    addPosition(eye->data.camera.pos_track, 0, e0);
    addPosition(eye->data.camera.pos_track, 40, e1, 0.25f);
    addScalar(eye->data.camera.fov_track, 0, 45);
    addScalar(eye->data.camera.fov_track, 40, 30);
    addScalar(eye->data.camera.roll_track, 0, 0);
    // 90 degrees in the file; the import must deliver pi / 2.
    addScalar(eye->data.camera.roll_track, 40, 90);
    lib3ds_file_insert_node(file, eye);
    Lib3dsNode* target = lib3ds_node_new_target();
    std::strcpy(target->name, "cam");
    target->node_id = 3;
    target->parent_id = LIB3DS_NO_PARENT;
    Lib3dsVector t0 = {5, 0, 0}, t1 = {5, 4, 1};
    addPosition(target->data.target.pos_track, 0, t0);
    addPosition(target->data.target.pos_track, 40, t1);
    lib3ds_file_insert_node(file, target);

    // The lamp has no node in the keyframe section, so the import must take it from the light
    // record alone.
    Lib3dsLight* lamp = lib3ds_light_new("lamp");
    lamp->position[2] = 30;
    lib3ds_file_insert_light(file, lamp);
    // A fatal check returns from this function only; the calling test goes on and then fails when
    // it runs the import.
    ASSERT_TRUE(lib3ds_file_save(file, path.c_str()));
    lib3ds_file_free(file);
}

// The object-to-world matrix the player computes for a node from its values at a key time:
// ((x - pivot) x R x S + p) x parent, R the matrix of the quaternion as the player's math builds it.
using matrixt = std::array<float, 16>;
// Points are row vectors written on the left, so in multiply(a, b) the matrix a is applied first
// and b second.
matrixt multiply(const matrixt& a, const matrixt& b)
{
    matrixt out{};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            for (int k = 0; k < 4; ++k) out[4 * r + c] += a[4 * r + k] * b[4 * k + c];
    return out;
}
// With row vectors the offset sits in the last row, elements 12 to 14.
matrixt translation(float x, float y, float z) { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1}; }
// The quaternion comes with w first. For q = (cos(a/2), 0, 0, sin(a/2)) this matrix sends the row
// vector (1, 0, 0) to (cos a, -sin a, 0), a turn by -a, so the sign of the imported x, y and z
// matters. A point at the pivot lands exactly on p: the box's (0.5, 0.25, 0) comes to (5, 0, 0) at
// frame 0.
matrixt playerTransform(const k3dtool::vec4& q, const k3dtool::vec3& s, const k3dtool::vec3& p, const k3dtool::vec3& pivot)
{
    const float w = q[0], x = q[1], y = q[2], z = q[3];
    matrixt m = {1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y), 0,
                 2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x), 0,
                 2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y), 0,
                 0, 0, 0, 1};
    // Scaling the columns applies the scale after the rotation, because points stand on the left.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) m[4 * r + c] *= s[c];
    // The pivot is taken off first, before rotation and scale, so that both work around it.
    m = multiply(translation(-pivot[0], -pivot[1], -pivot[2]), m);
    for (int i = 0; i < 3; ++i) m[12 + i] += p[i];
    return m;
}

// Finds a key by its exact frame, without interpolating. When there is none it records a failure
// and returns the first key, so the caller can carry on; on a track without keys at() throws.
const k3dtool::keyt& keyAt(const k3dtool::trackt& t, int frame)
{
    for (const auto& k : t.keys)
        if (k.time == frame) return k;
    ADD_FAILURE() << "no key at frame " << frame;
    return t.keys.at(0);
}

// The node's values at a key frame of all three of its tracks (the spline passes through its keys).
matrixt at(const k3dtool::nodet& n, int frame)
{
    // The tracks are position, rotation and scale, in this order. A rotation uses all four numbers
    // of a value, while a position or scale keeps x, y, z in slots 1 to 3, which v3 picks out.
    const auto& t = *n.tracks;
    auto v3 = [](const k3dtool::keyt& k) { return k3dtool::vec3{k.value[1], k.value[2], k.value[3]}; };
    // A track with one key is constant and gives that key for every frame; the others must have a
    // key at the frame asked for.
    const auto& pos = t[0].keys.size() == 1 ? t[0].keys[0] : keyAt(t[0], frame);
    const auto& rot = t[1].keys.size() == 1 ? t[1].keys[0] : keyAt(t[1], frame);
    const auto& scl = t[2].keys.size() == 1 ? t[2].keys[0] : keyAt(t[2], frame);
    return playerTransform(rot.value, v3(scl), v3(pos), n.pivot);
}

matrixt flat(Lib3dsMatrix m)
{
    matrixt out;
    // An array parameter is really a pointer, so the size is taken from out, 16 floats or 64
    // bytes, and not from m.
    std::memcpy(out.data(), &m[0][0], sizeof out);
    return out;
}

void expectNear(const matrixt& a, const matrixt& b, const std::string& what)
{
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(a[static_cast<std::size_t>(i)], b[static_cast<std::size_t>(i)], 1e-4f) << what << " element " << i;
}

// Returns a reference into s.nodes, so the scene must outlive it, and the tests can compare
// addresses to identify a node. An unknown name throws, which ends the test.
const k3dtool::nodet& named(const k3dtool::scenet& s, const std::string& name)
{
    for (const auto& n : s.nodes)
        if (n.name && *n.name == name) return n;
    throw std::runtime_error("no node " + name);
}

}  // namespace

// Most 3D Studio files carry no light and some no camera: a movie draws such a scene unlit, or not at all. The
// import says what is missing, and names the lights past the eight the player switches on.
TEST(K3dImport, MissingCamerasAndLightsAndTooManyLightsAreWarnedAbout)
{
    const std::string noCamera = "no camera: a movie's scene object looks through a camera it names, so the player "
                                 "draws nothing of this scene",
                      noLight = "no light switched on: the player draws the scene unlit, each mesh flat in its "
                                "material's colour";
    // The warnings are listed in the order the tool prints them, camera before lights. The whole
    // output is compared, so the first case also proves that a complete scene prints nothing.
    const struct {
        bool camera;
        int lights;
        std::vector<std::string> warnings;
    } cases[] = {
        {true, 1, {}},
        {false, 1, {noCamera}},
        {true, 0, {noLight}},
        {false, 0, {noCamera, noLight}},
        {true, 10, {"10 lights: the player switches on the first 8 and leaves out l8, l9"}},
    };
    const fs::path dir = testing_support::scratch("k3d_test", "import_views");
    fs::create_directories(dir);
    for (const auto& c : cases) {
        const fs::path model = dir / "model.3ds", out = dir / "model.k3d";
        Lib3dsFile* file = lib3ds_file_new();
        Lib3dsMaterial* wood = lib3ds_material_new();
        std::strcpy(wood->name, "wood");
        lib3ds_file_insert_material(file, wood);
        lib3ds_file_insert_mesh(file, quad("box", 0));
        // These files contain only the records, without keyframe nodes, so what is warned about
        // depends on the camera and light records alone.
        if (c.camera) lib3ds_file_insert_camera(file, lib3ds_camera_new("cam"));
        // The lights are called l0 to l9; with ten of them the ninth and tenth, l8 and l9, are the
        // ones past the limit.
        for (int i = 0; i < c.lights; ++i) lib3ds_file_insert_light(file, lib3ds_light_new(("l" + std::to_string(i)).c_str()));
        ASSERT_TRUE(lib3ds_file_save(file, model.c_str()));
        lib3ds_file_free(file);
        // All cases share one output name. Without removing it, the check that the file exists
        // could pass on the scene of the case before.
        fs::remove(out);

        const testing_support::runt r = testing_support::quaver("k3d import " + model.string() + " -o " + out.string());
        std::string expected;
        for (const std::string& w : c.warnings) expected += "quaver k3d: " + model.string() + ": warning: " + w + "\n";
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(r.output, expected) << "camera " << c.camera << ", lights " << c.lights;
        EXPECT_TRUE(fs::exists(out)) << "a warning writes the scene all the same";
    }
}

TEST(K3dImport, StudioFileWrittenByLib3dsKeepsItsAnimation)
{
    // The process number keeps test runs that happen at the same time out of each other's files.
    const fs::path dir = fs::temp_directory_path() / ("k3d_3ds_" + std::to_string(getpid()));
    fs::create_directories(dir);
    const fs::path model = dir / "anim.3ds", out = dir / "anim.k3d";
    write3ds(model);
    const std::string command = std::string(QUAVER_TOOL) + " k3d import " + model.string() + " -o " + out.string() + " 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::ifstream in(out, std::ios::binary);
    const k3dtool::scenet s = k3dtool::read({std::istreambuf_iterator<char>(in), {}});

    // What lib3ds reads back from the same file is the reference.
    std::unique_ptr<Lib3dsFile, void (*)(Lib3dsFile*)> ref(lib3ds_file_load(model.c_str()), lib3ds_file_free);
    ASSERT_TRUE(ref);
    // The file's 40 frames become 6400: the scene counts its length in units of 1/160 frame, while
    // key times below stay in frames.
    EXPECT_EQ(s.length, 40 * 160);

    // Materials and their texture names; the opacity map is the second texture.
    ASSERT_EQ(s.materials.size(), 1u);
    ASSERT_EQ(s.materials[0]->textures.size(), 2u);
    EXPECT_EQ(*s.materials[0]->textures[0]->path, "WOOD.JPG");
    EXPECT_EQ(*s.materials[0]->textures[1]->path, "MASK.TGA");
    EXPECT_NEAR(s.materials[0]->diffuse[0], 0.5f, 1.0f / 255) << "3D Studio keeps colours in 8 bits";

    // The hierarchy: box under the root, lid under box; meshes in their node's own space.
    const k3dtool::nodet& box = named(s, "box");
    const k3dtool::nodet& lid = named(s, "lid");
    // Node 0 is the root, and children are indexes into s.nodes.
    ASSERT_EQ(s.nodes[0].children.size(), 1u);
    // Comparing addresses shows that the child is this very node, not just one with equal
    // contents.
    EXPECT_EQ(&s.nodes[static_cast<std::size_t>(s.nodes[0].children[0])], &box);
    ASSERT_EQ(box.children.size(), 1u);
    EXPECT_EQ(&s.nodes[static_cast<std::size_t>(box.children[0])], &lid);
    EXPECT_EQ(box.type, 1);
    const k3dtool::mesht& boxMesh = s.meshes[static_cast<std::size_t>(box.mesh)];
    EXPECT_EQ(boxMesh.verts[1], (k3dtool::vec3{1, 0, 0})) << "world (6, 0, 0) less the mesh's origin (5, 0, 0)";
    EXPECT_EQ(boxMesh.faces[1], (std::array<std::int32_t, 3>{0, 2, 3}));
    EXPECT_EQ((*boxMesh.tverts)[2], (std::array<float, 2>{1, 1}));
    EXPECT_EQ(box.pivot, (k3dtool::vec3{0.5f, 0.25f, 0}));

    // Position keys: frames, values, tension, continuity, bias; ease from on the key, ease to on the key before.
    Lib3dsNode* refBox = lib3ds_file_node_by_name(ref.get(), "box", LIB3DS_OBJECT_NODE);
    ASSERT_NE(refBox, nullptr);
    const auto& position = (*box.tracks)[0];
    EXPECT_EQ(position.kind, 1);
    std::size_t i = 0;
    // Steps through lib3ds's linked list and the imported keys together. The check inside stops at
    // a key too few, and the count after the loop catches a key too many.
    for (const Lib3dsLin3Key* k = refBox->data.object.pos_track.keyL; k; k = k->next, ++i) {
        ASSERT_LT(i, position.keys.size());
        const k3dtool::keyt& key = position.keys[i];
        EXPECT_EQ(key.time, k->tcb.frame);
        EXPECT_EQ(key.value, (k3dtool::vec4{0, k->value[0], k->value[1], k->value[2]}));
        EXPECT_EQ(key.tension, k->tcb.tens);
        EXPECT_EQ(key.continuity, k->tcb.cont);
        EXPECT_EQ(key.bias, k->tcb.bias);
        EXPECT_EQ(key.easeStart, k->tcb.ease_from);
        // The ease into a key belongs to the stretch before it, so it is stored on the earlier
        // key. Key 0 gets 0.25 at its start and 0.75 at its end, the latter from the key at frame
        // 20; key 1 gets 0.1 and 0.5; the last key has nothing after it and gets 0.
        EXPECT_EQ(key.easeEnd, k->next ? k->next->tcb.ease_to : 0.0f);
    }
    EXPECT_EQ(i, position.keys.size());
    EXPECT_EQ(position.keys[0].tension, 0.5f) << "the values really were written";
    EXPECT_EQ(position.keys[0].easeEnd, 0.75f);

    // At every key frame each node's matrix is lib3ds's own evaluation (world, pivot applied first): rotations
    // chained and absolute, the parent's pivot taken into the child's positions.
    Lib3dsNode* refLid = lib3ds_file_node_by_name(ref.get(), "lid", LIB3DS_OBJECT_NODE);
    ASSERT_NE(refLid, nullptr);
    // The box has position, rotation and scale keys at all three frames. The lid below has none at
    // 20, so it is compared at 0 and 40 only.
    for (const int frame : {0, 20, 40}) {
        // Evaluation writes the matrices into the nodes of ref, so it has to run before they are
        // read.
        lib3ds_file_eval(ref.get(), static_cast<float>(frame));
        const matrixt boxWorld = at(box, frame);
        // The matrix from lib3ds does not contain the node's own pivot, so the offset is put in
        // front of it to match playerTransform.
        expectNear(boxWorld, multiply(translation(-0.5f, -0.25f, 0), flat(refBox->matrix)), "box at " + std::to_string(frame));
    }
    for (const int frame : {0, 40}) {
        lib3ds_file_eval(ref.get(), static_cast<float>(frame));
        // The child's matrix comes first and the parent's second, which leads from the lid through
        // the box to the world. The lib3ds matrix on the other side already includes the parent.
        expectNear(multiply(at(lid, frame), at(box, frame)), multiply(translation(0, 0, -0.5f), flat(refLid->matrix)),
                   "lid at " + std::to_string(frame));
    }
    // The lid's second key turns a further eighth about y: absolute, a quarter turn.
    const auto& lidTurn = (*lid.tracks)[1].keys[1].value;
    // A quaternion and its negative mean the same rotation, hence the absolute values. A quarter
    // turn has the half angle pi / 4, so w and y, slots 0 and 2, are both about 0.7071.
    EXPECT_NEAR(std::abs(lidTurn[0]), std::cos(pi / 4), 1e-5f);
    EXPECT_NEAR(std::abs(lidTurn[2]), std::sin(pi / 4), 1e-5f);

    // The target camera: position and target keys, field of view and roll in radians.
    ASSERT_EQ(s.cameras.size(), 1u);
    const k3dtool::nodet& cam = s.nodes[static_cast<std::size_t>(s.cameras[0])];
    EXPECT_EQ(*cam.name, "cam");
    EXPECT_EQ(cam.camera->position[1], -20.0f);
    EXPECT_NEAR(cam.camera->fov, 45 * pi / 180, 1e-6f);
    // A camera has four tracks: position, target, field of view and roll. The last two hold single
    // numbers and use slot 0, where the vector tracks have 0.
    const auto& tracks = *cam.tracks;
    ASSERT_EQ(tracks[0].keys.size(), 2u);
    EXPECT_EQ(tracks[0].keys[1].value, (k3dtool::vec4{0, 10, -20, 5}));
    EXPECT_EQ(tracks[0].keys[1].tension, 0.25f);
    ASSERT_EQ(tracks[1].keys.size(), 2u);
    EXPECT_EQ(tracks[1].keys[1].value, (k3dtool::vec4{0, 5, 4, 1}));
    ASSERT_EQ(tracks[2].keys.size(), 2u);
    EXPECT_NEAR(tracks[2].keys[1].value[0], 30 * pi / 180, 1e-6f);
    EXPECT_EQ(tracks[2].keys[1].time, 40);
    EXPECT_NEAR(tracks[3].keys[1].value[0], pi / 2, 1e-6f);

    ASSERT_EQ(s.lights.size(), 1u);
    EXPECT_EQ(s.nodes[static_cast<std::size_t>(s.lights[0])].light->position[2], 30.0f);
    // After a failure the files stay on disk so that they can be looked at.
    if (!::testing::Test::HasFailure()) fs::remove_all(dir);
}

namespace {

// A red double-sided square "box" modelled at (5, 0, 0) facing the camera, moving and turning about y, and a
// camera moving, looking around and zooming; every track keyed at frames 0, 20 and 40, where the player's splines
// and 3D Studio's pass through the same values.
void writeMovingBox(const fs::path& path)
{
    Lib3dsFile* file = lib3ds_file_new();
    file->frames = 60;
    Lib3dsMaterial* red = lib3ds_material_new();
    std::strcpy(red->name, "red");
    red->diffuse[0] = 1;
    red->diffuse[1] = red->diffuse[2] = 0;
    lib3ds_file_insert_material(file, red);

    Lib3dsMesh* mesh = lib3ds_mesh_new("box");
    lib3ds_mesh_new_point_list(mesh, 4);
    // The square stands upright in the x-z plane, and the camera looks at it along y from 12 units
    // away.
    const float corners[4][3] = {{5, 0, 0}, {6, 0, 0}, {6, 0, 1}, {5, 0, 1}};
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 3; ++k) mesh->pointL[i].pos[k] = corners[i][k];
    lib3ds_mesh_new_face_list(mesh, 4);
    // Each triangle appears twice with opposite winding, so one copy faces the camera even when
    // back faces are culled.
    const int faces[4][3] = {{0, 1, 2}, {0, 2, 3}, {0, 2, 1}, {0, 3, 2}};
    for (int f = 0; f < 4; ++f) {
        std::strcpy(mesh->faceL[f].material, "red");
        for (int k = 0; k < 3; ++k) mesh->faceL[f].points[k] = static_cast<Lib3dsWord>(faces[f][k]);
    }
    lib3ds_matrix_identity(mesh->matrix);
    mesh->matrix[3][0] = 5;
    lib3ds_file_insert_mesh(file, mesh);

    // The centre of the square in its own space, which runs from (0, 0, 0) to (1, 0, 1). The
    // position keys thus give the centre directly, and the test can look for it in the picture.
    Lib3dsVector pivot = {0.5f, 0, 0.5f};
    Lib3dsNode* box = objectNode("box", 0, LIB3DS_NO_PARENT, pivot);
    Lib3dsVector p0 = {0, 0, 0.5f}, p1 = {2, 0, 1.5f}, p2 = {-1, 0, -0.5f}, one = {1, 1, 1};
    addPosition(box->data.object.pos_track, 0, p0);
    addPosition(box->data.object.pos_track, 20, p1);
    addPosition(box->data.object.pos_track, 40, p2);
    addTurn(box->data.object.rot_track, 0, 0, 1, 0, 0);
    addTurn(box->data.object.rot_track, 20, 0, 1, 0, pi / 4);
    // Another eighth on top of the one before, so a quarter turn in all. The turn is about y,
    // roughly the viewing direction: the square spins in the picture while its centre follows the
    // position keys.
    addTurn(box->data.object.rot_track, 40, 0, 1, 0, pi / 4);
    addPosition(box->data.object.scl_track, 0, one);
    lib3ds_file_insert_node(file, box);

    Lib3dsCamera* cam = lib3ds_camera_new("cam");
    // Apart from its name the camera record keeps its defaults; position, target and field of view
    // come from the tracks below.
    lib3ds_file_insert_camera(file, cam);
    Lib3dsNode* eye = lib3ds_node_new_camera();
    std::strcpy(eye->name, "cam");
    eye->node_id = 1;
    eye->parent_id = LIB3DS_NO_PARENT;
    Lib3dsVector e0 = {0, -12, 0.5f}, e1 = {2, -12, 1}, e2 = {-1, -10, 0};
    addPosition(eye->data.camera.pos_track, 0, e0);
    addPosition(eye->data.camera.pos_track, 20, e1);
    addPosition(eye->data.camera.pos_track, 40, e2);
    addScalar(eye->data.camera.fov_track, 0, 45);
    addScalar(eye->data.camera.fov_track, 20, 40);
    addScalar(eye->data.camera.fov_track, 40, 50);
    addScalar(eye->data.camera.roll_track, 0, 0);
    lib3ds_file_insert_node(file, eye);
    Lib3dsNode* target = lib3ds_node_new_target();
    std::strcpy(target->name, "cam");
    target->node_id = 2;
    target->parent_id = LIB3DS_NO_PARENT;
    Lib3dsVector t0 = {0, 0, 0.5f}, t1 = {1, 0, 1}, t2 = {0, 0, 0};
    addPosition(target->data.target.pos_track, 0, t0);
    addPosition(target->data.target.pos_track, 20, t1);
    addPosition(target->data.target.pos_track, 40, t2);
    lib3ds_file_insert_node(file, target);
    ASSERT_TRUE(lib3ds_file_save(file, path.c_str()));
    lib3ds_file_free(file);
}

using vec3 = std::array<double, 3>;
vec3 sub(const vec3& a, const vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
double dot(const vec3& a, const vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
vec3 cross(const vec3& a, const vec3& b) { return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]}; }
// The vector must not have length 0.
vec3 unit(const vec3& v)
{
    const double l = std::sqrt(dot(v, v));
    return {v[0] / l, v[1] / l, v[2] / l};
}
vec3 vec(const Lib3dsVector v) { return {v[0], v[1], v[2]}; }

// Where a world point lands in a width x height picture (top row 0) for a camera at eye looking at target with z
// up, its vertical view angle the lens angle in radians times 43.60936687437331 degrees, 4:3.
std::array<double, 2> project(const vec3& point, const vec3& eye, const vec3& target, double lensDegrees, int width, int height)
{
    // f points forward, s to the right and u up in the picture; u needs no scaling because s and f
    // are perpendicular unit vectors. A camera looking straight along z would make the first cross
    // product zero.
    const vec3 f = unit(sub(target, eye)), s = unit(cross(f, {0, 0, 1})), u = cross(s, f);
    const vec3 d = sub(point, eye);
    // A lens of 45 degrees is 0.7854 radians, and times 43.609 that gives a vertical angle of
    // about 34.25 degrees, so t is about 0.308.
    const double fovy = lensDegrees * pi / 180 * 43.60936687437331 * pi / 180;
    const double t = std::tan(fovy / 2);
    // Dividing by the depth dot(f, d) gives the perspective; the result runs from -1 to 1 across
    // the picture. At frame 0 the centre lies straight ahead of the camera, both values are 0 and
    // the point is (160, 120).
    const double x = dot(s, d) / dot(f, d) / (t * 4.0 / 3.0), y = dot(u, d) / dot(f, d) / t;
    // The y value is turned round because picture rows count downwards.
    return {(x + 1) / 2 * width, (1 - y) / 2 * height};
}

}  // namespace

TEST(K3dImport, ImportedAnimationRendersWhereTheStudioKeysPutIt)
{
    const fs::path dir = fs::temp_directory_path() / ("k3d_render_" + std::to_string(getpid()));
    fs::create_directories(dir);
    const fs::path model = dir / "box.3ds", scene = dir / "box.k3d";
    writeMovingBox(model);
    const std::string tool = QUAVER_TOOL;
    ASSERT_EQ(std::system((tool + " k3d import " + model.string() + " -o " + scene.string()).c_str()), 0);
    // Show times 10 s (the scene's first frame), then 20 and 40 frames later. The scene has no lights: OpenGL then
    // draws the material's colour unlit.
    const std::string times[] = {"10", "10.6666667", "11.3333333"};
    std::unique_ptr<Lib3dsFile, void (*)(Lib3dsFile*)> ref(lib3ds_file_load(model.c_str()), lib3ds_file_free);
    ASSERT_TRUE(ref);
    Lib3dsNode* box = lib3ds_file_node_by_name(ref.get(), "box", LIB3DS_OBJECT_NODE);
    Lib3dsNode* eye = lib3ds_file_node_by_name(ref.get(), "cam", LIB3DS_CAMERA_NODE);
    Lib3dsNode* target = lib3ds_file_node_by_name(ref.get(), "cam", LIB3DS_TARGET_NODE);
    {
        const std::string renderer = "gl";
        const fs::path frames = dir / renderer;
        // The offscreen video driver lets SDL run without a display. The size given here must
        // agree with the one passed to project() below.
        const std::string command = "SDL_VIDEODRIVER=offscreen " + tool + " k3d render " + scene.string() +
                                    " --camera cam --times " + times[0] + "," + times[1] + "," + times[2] + " --out " +
                                    frames.string() + " --size 320x240 --renderer " + renderer + " 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << renderer;
        const int keyFrames[] = {0, 20, 40};
        std::array<double, 2> previous{};
        for (int i = 0; i < 3; ++i) {
            // Sets the box, camera and target nodes of ref to this frame; the expected point is
            // computed from them afterwards.
            lib3ds_file_eval(ref.get(), static_cast<float>(keyFrames[i]));
            // The square's centre is its pivot: where lib3ds's matrix puts the node's origin.
            const vec3 centre = {box->matrix[3][0], box->matrix[3][1], box->matrix[3][2]};
            const auto expected = project(centre, vec(eye->data.camera.pos), vec(target->data.target.pos), eye->data.camera.fov, 320, 240);

            const dzn::picturet picture = dzn::loadPicture(frames / (times[i] + ".png"));
            double sx = 0, sy = 0, n = 0;
            for (int y = 0; y < picture.height; ++y)
                for (int x = 0; x < picture.width; ++x) {
                    const std::uint8_t* p = &picture.rgba[4 * (static_cast<std::size_t>(y) * picture.width + x)];
                    // Averages the centres of the red pixels, hence the added 0.5. The average of
                    // an evenly filled square is close to its projected centre, however it is
                    // turned.
                    if (p[0] > 128 && p[1] < 64) sx += x + 0.5, sy += y + 0.5, n += 1;
                }
            // Guards the divisions below against 0 as well. At frame 0 one unit covers about 240 /
            // (2 x 12 x 0.308) = 32 pixels, so a square drawn in full has around 1000, far above
            // the limit.
            ASSERT_GT(n, 50) << renderer << ": the square is drawn at frame " << keyFrames[i];
            // Two pixels of tolerance leave room for rasterised edges and for perspective, which
            // shifts the average slightly away from the true centre.
            EXPECT_NEAR(sx / n, expected[0], 2.0) << renderer << " frame " << keyFrames[i];
            EXPECT_NEAR(sy / n, expected[1], 2.0) << renderer << " frame " << keyFrames[i];
            if (i > 0) {
                // A still picture that happened to fit one frame would fail here: between key
                // frames the average has to travel more than 10 pixels.
                EXPECT_GT(std::hypot(sx / n - previous[0], sy / n - previous[1]), 10.0) << "the square moved on the screen";
            }
            previous = {sx / n, sy / n};
        }
    }
    if (!::testing::Test::HasFailure()) fs::remove_all(dir);
}

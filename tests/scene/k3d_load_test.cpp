// k3d_load_test.cpp -- loading K3D files: the native records, the relocation table, and the check's refusals.
#include <functional>

#include "k3d_fixture.h"
#include "support/source_line.h"

using namespace scenetest;
namespace f = k3dfile;

namespace {

// Where the records of a basicScene() file lie, read through the file's own pointers.
struct placest {
    // All ten are data offsets, counted from the byte after the 8-byte header as the file's own
    // pointers count. They hold for a copy of the file while nothing ahead of them in the data
    // block is inserted or removed.
    std::uint32_t root, contents, mesh, meshNode, child, camera, light, material, textures, tracks;
};
// Follows pointers without checking them, so the file must be whole and have at least one mesh,
// camera, light and material, a child of the root and a grandchild. Only the first entry of each
// table is taken.
placest places(const std::vector<std::uint8_t>& file)
{
    placest p{};
    p.root = word(file, f::scene::rootNode);
    p.contents = word(file, f::scene::contents);
    // Two steps: the inner word is the offset of the object table, the outer one that table's
    // first entry.
    p.mesh = word(file, word(file, p.contents + f::contents::objects));
    p.meshNode = word(file, word(file, p.root + f::node::children));
    p.child = word(file, word(file, p.meshNode + f::node::children));
    p.camera = word(file, word(file, p.contents + f::contents::cameras));
    p.light = word(file, word(file, p.contents + f::contents::lights));
    p.material = word(file, word(file, f::scene::materials));
    p.textures = word(file, p.material + f::material::textures);
    p.tracks = word(file, p.meshNode + f::node::tracks);
    return p;
}

// Takes the word at data offset at out of the relocation table and makes it 0: a null pointer.
void unlist(std::vector<std::uint8_t>& file, std::uint32_t at)
{
    const std::uint32_t t = table(file);
    const std::uint32_t count = word(file, t);
    // The stored count is one more than the number of entries, and the entries begin 8 bytes into
    // the table. Comparing i + 1 with the count also keeps a count of 0 from wrapping round: no
    // entry is visited.
    for (std::uint32_t i = 0; i + 1 < count; ++i)
        if (word(file, t + 8 + 4 * i) == at) {
            // Cuts out the entry's 4 bytes; the first 8 is the file header. For i = 2 they are
            // file bytes t + 24 up to t + 28. The table lies behind the data, so closing the gap
            // moves no record and the offset at stays right.
            file.erase(file.begin() + 8 + t + 8 + 4 * i, file.begin() + 8 + t + 12 + 4 * i);
            put(file, t, count - 1);
            // The word must be cleared too, because the check refuses a non-null pointer that the
            // table does not list.
            put(file, at, 0);
            return;
        }
    // FAIL returns from this helper only; the calling test carries on with the file unchanged.
    FAIL() << "0x" << std::hex << at << " is not listed";
}

// Makes the pointer word at field point at target, listed.
void point(std::vector<std::uint8_t>& file, std::uint32_t field, std::uint32_t target)
{
    // The field must be null and unlisted before the call: listing an offset a second time is
    // itself refused by the check.
    put(file, field, target);
    addRelocation(file, field);
}

// Key records differ in size from one kind of track to another, so the caller gives the record
// size and the byte offset of the field within it. Copying the bytes avoids reading through a
// pointer of the wrong type. The key index is not checked, so compare numKeys first.
float keyFloat(const trackt& t, int key, std::uint32_t size, std::uint32_t offset)
{
    float v;
    std::memcpy(&v, static_cast<const std::uint8_t*>(t.keys) + key * size + offset, 4);
    return v;
}
// The integer twin of keyFloat: times are stored as whole numbers, and reading their bits as a
// float would give nonsense.
std::int32_t keyTime(const trackt& t, int key, std::uint32_t size, std::uint32_t offset)
{
    std::int32_t v;
    std::memcpy(&v, static_cast<const std::uint8_t*>(t.keys) + key * size + offset, 4);
    return v;
}

}  // namespace

// Walks one loaded scene from the root and from the contents' tables, and checks that both ways
// lead to the same records. The ASSERT lines guard the pointers and array elements used after
// them.
TEST_F(Scene, LoadBuildsNativeRecordsSharingWhatTheFileShares)
{
    scenet* s = load(basicScene());
    EXPECT_EQ(s->length, 9600);
    ASSERT_EQ(s->numMaterials, 1);
    EXPECT_EQ(s->materials[0]->diffuse[1], 0.25f);
    ASSERT_EQ(s->materials[0]->numTextures, 1);
    EXPECT_STREQ(s->materials[0]->textures[0]->path, "C:\\maps\\wall.tga");
    EXPECT_EQ(s->materials[0]->textures[0]->image, nullptr) << "set up later";

    const nodet* root = s->rootNode;
    EXPECT_STREQ(root->name, "root");
    ASSERT_EQ(root->numChildren, 1);
    const nodet* mesh = root->children[0];
    EXPECT_EQ(mesh->type, 1);
    EXPECT_EQ(mesh->flags, nodeBlended);
    EXPECT_EQ(mesh->pivot.x, 0.5f);
    ASSERT_EQ(mesh->numChildren, 1);
    const nodet* child = mesh->children[0];
    EXPECT_EQ(child->position.z, 1.0f);
    EXPECT_EQ(child->tracks, nullptr);

    // One mesh record for both nodes and the contents' table, so set-up's normals reach every drawing.
    const contentst* c = s->contents;
    ASSERT_EQ(c->numObjects, 1);
    // Pointers are compared, not contents: a loader that made equal copies of the mesh would fail
    // here.
    EXPECT_EQ(mesh->object, c->objects[0]);
    EXPECT_EQ(child->object, c->objects[0]);
    const objt* obj = c->objects[0];
    EXPECT_EQ(obj->numFaces, 2);
    EXPECT_EQ(obj->numVerts, 5);
    // The indices lie flat, three to a triangle, so element 5 is the last corner of the second
    // face.
    EXPECT_EQ(obj->faces[5], 3);
    EXPECT_EQ(obj->verts[2].y, 1.0f);
    EXPECT_EQ(obj->fnormals[1].z, 1.0f);
    // The scene stores no vertex normals and loading makes none, so the pointer stays null until
    // set-up.
    EXPECT_EQ(obj->vnormals, nullptr);
    // Texture coordinates lie flat in pairs, so element 5 is the second number of the third pair.
    EXPECT_EQ(obj->tverts[5], 1.0f);

    // Tracks by role and kind: TCB position, quaternion rotation, bezier-kind scale.
    ASSERT_NE(mesh->tracks, nullptr);
    const trackt& position = mesh->tracks[0];
    EXPECT_EQ(position.kind, 1);
    ASSERT_EQ(position.numKeys, 2);
    // Offsets are in bytes, so value + 12 is the fourth float counted from the start of the key's
    // value.
    EXPECT_EQ(keyFloat(position, 0, f::tcbKey::size, f::tcbKey::value + 12), 3.0f);
    EXPECT_EQ(keyFloat(position, 0, f::tcbKey::size, f::tcbKey::tension), 0.25f);
    EXPECT_EQ(keyTime(position, 1, f::tcbKey::size, f::tcbKey::time), 30);
    EXPECT_EQ(keyFloat(mesh->tracks[1], 1, f::qtKey::size, f::qtKey::value + 12), 1.0f);
    EXPECT_EQ(keyTime(mesh->tracks[2], 1, f::bezKey::size, f::bezKey::time), 30);
    EXPECT_EQ(keyFloat(mesh->tracks[2], 1, f::bezKey::size, f::bezKey::value + 4), 2.0f);

    // The camera node is the contents' camera; its four tracks and its camera record.
    ASSERT_EQ(c->numCameras, 1);
    const nodet* eye = c->cameras[0];
    EXPECT_STREQ(eye->name, "eye");
    const auto* cam = static_cast<const camerat*>(eye->object);
    EXPECT_EQ(cam->position.y, -10.0f);
    EXPECT_EQ(cam->roll, 0.5f);
    EXPECT_EQ(cam->fov, 0.75f);
    EXPECT_EQ(eye->tracks[1].kind, 2);
    EXPECT_EQ(keyTime(eye->tracks[1], 1, f::bezKey::size, f::bezKey::time), 60);
    EXPECT_EQ(keyFloat(eye->tracks[2], 0, f::tcbKey::size, f::tcbKey::value), 0.8f);
    // A track without keys is still present in the node's array of tracks, with a null key array.
    EXPECT_EQ(eye->tracks[3].keys, nullptr);
    ASSERT_EQ(c->numLights, 1);
    EXPECT_EQ(static_cast<const lightt*>(c->lights[0]->object)->position.z, 10.0f);
}

// A node that is neither a group nor a mesh hands its stored matrix to its children, since the walk never writes
// it: a mesh below a camera, a light or a node of another type lands where that matrix puts it.
TEST_F(Scene, NodesOfOtherTypesHandTheirStoredMatrixToTheirChildren)
{
    k3dtool::scenet s = basicScene();
    const std::array<std::int32_t, 3> parents = {3, 4, 5};   // the camera "eye", the light "lamp", a node of type 7
    k3dtool::nodet other;
    other.type = 7;
    s.nodes.push_back(other);
    // The new parents go behind the mesh node the root already has, which makes four children, the
    // new ones at 1 to 3.
    s.nodes[0].children.insert(s.nodes[0].children.end(), parents.begin(), parents.end());
    for (std::size_t i = 0; i < parents.size(); ++i) {
        k3dtool::nodet& parent = s.nodes[static_cast<std::size_t>(parents[i])];
        // Elements 12 to 14 hold the translation. Each parent gets its own x, 10, 20 or 30, so a
        // child that took another parent's matrix would show.
        parent.matrix = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10.0f * static_cast<float>(i + 1), 2, 3, 1};
        k3dtool::nodet below;
        below.type = 1;
        below.mesh = 0;
        below.position = {0, 0, 1};
        // The size before the push is the index the new node is about to get. This must come
        // before push_back, which may move the nodes and leave the reference parent dangling.
        parent.children = {static_cast<std::int32_t>(s.nodes.size())};
        s.nodes.push_back(below);
    }
    scenet* loaded = load(s);
    ASSERT_EQ(loaded->rootNode->numChildren, 4);
    loaded->camera = const_cast<char*>("eye");
    loaded->speed = 1;
    loaded->startTime = -1;
    k3d_showScene(loaded);
    for (std::size_t i = 0; i < parents.size(); ++i) {
        const nodet* parent = loaded->rootNode->children[i + 1];
        // The stored matrix must come through the walk unchanged; otherwise the child below would
        // be placed from something else.
        EXPECT_EQ(parent->matrix[12], 10.0f * static_cast<float>(i + 1)) << i;
        ASSERT_EQ(parent->numChildren, 1);
        const float* m = parent->children[0]->matrix;
        // The child sits 1 up in z, so its matrix is the parent's with z 3 + 1 = 4. For i = 1 the
        // translation is 20, 2, 4.
        EXPECT_EQ(std::vector<float>(m, m + 16),
                  (std::vector<float>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10.0f * static_cast<float>(i + 1), 2, 4, 1}))
            << "the mesh below parent " << parents[i];
    }
}

TEST_F(Scene, RelocationAppliesCountMinusOneEntriesAfterTheReservedWord)
{
    // The smallest scene: a root and empty contents, two pointers, so a relocation count of 3.
    k3dtool::scenet bare;
    bare.nodes.emplace_back();
    std::vector<std::uint8_t> file = k3dtool::write(bare);
    const std::uint32_t t = table(file);
    ASSERT_EQ(word(file, t), 3u);
    // The reserved word now repeats the first entry. A loader that applied it would relocate that
    // pointer twice, and the reads through the root and contents below would go astray.
    put(file, t + 4, word(file, t + 8));   // a reserved word naming a pointer is not applied
    files()["bare.k3d"] = file;
    scenet* s = k3d_loadK3d("bare.k3d");
    EXPECT_EQ(s->rootNode->enabled, 1u);
    EXPECT_EQ(s->rootNode->scale.x, 1.0f);
    EXPECT_EQ(s->contents->numObjects, 0);

    // Each count drops at least one of the two real entries: 2 leaves one entry, 1 leaves none,
    // and 0 must also mean none rather than wrap round. The pointer left unlisted still holds an
    // offset, which the check reports.
    for (const std::uint32_t count : {2u, 1u, 0u}) {
        put(file, t, count);
        EXPECT_NE(problemOf(file).find("holds 0x"), std::string::npos) << count << ": " << problemOf(file);
    }
}

TEST_F(Scene, WrongMagicIsFatalNamingTheFile)
{
    std::vector<std::uint8_t> file = k3dtool::write(basicScene());
    file[2] = 'Z';
    files()["scene.k3d"] = file;
    // The load runs in a child process, so its exit does not end the test run.
    EXPECT_EXIT(k3d_loadK3d("scene.k3d"), ::testing::ExitedWithCode(255), "K3D error: scene.k3d not a K3D file!");
}

TEST_F(Scene, UnreadableFileIsFatalWithTheCheckedExpression)
{
    // The message quotes the line number of the checked statement, so it is looked up in the
    // source instead of being written here. Rewording that statement in the loader means changing
    // this text and the pattern below.
    const int line = testing_support::sourceLine("src/scene/k3d_load.cpp", "size = interfaces.file->loadFileToTemp(k3dfile)");
    // The expected text is a regular expression, hence the escaped parentheses. No file of this
    // name is put in files(), so the load yields null, printed as 0x0.
    EXPECT_EXIT(k3d_loadK3d("gone.k3d"), ::testing::ExitedWithCode(255),
                "size = interfaces.file->loadFileToTemp\\(k3dfile\\) \\(file loadk3d\\(" + std::to_string(line) + "\\)\\) returned 0x0");
}

TEST_F(Scene, CorruptFileIsFatalNamingTheFileAndTheProblem)
{
    std::vector<std::uint8_t> file = k3dtool::write(basicScene());
    // The scene has a single material, number 0, so 7 is out of range.
    put(file, places(file).mesh + f::object::material, 7);
    files()["bad.k3d"] = file;
    EXPECT_EXIT(k3d_loadK3d("bad.k3d"), ::testing::ExitedWithCode(255), "K3D error: bad.k3d: the mesh at data offset 0x[0-9a-f]+ uses material 7");
}

// Each case makes one kind of damage to a fresh copy of a good file and expects a given piece of
// text in the reported problem. A new rule in the check needs a new row here.
TEST_F(Scene, CheckRefusesEveryKindOfDamage)
{
    const struct {
        const char* what;
        // Inside the lambdas f is the file's bytes, while f:: still means k3dfile, since the
        // lookup of a name before :: passes over variables. Offsets come from the undamaged file,
        // so a damage that moves data must not use them for anything behind the move.
        std::function<void(std::vector<std::uint8_t>&, const placest&)> damage;
        // A part of the message, chosen to tell the rule apart from others. The vertex index case,
        // for instance, stores 5 in a mesh of five vertices, the first value past 0 to 4.
        const char* problem;
    } cases[] = {
        {"too short", [](auto& f, auto&) { f.resize(6); }, "6 bytes are too few for a K3D file"},
        {"too little data",
         [](auto& f, auto&) {
             // Removes all but 8 bytes of the data block, so the table now starts at data offset
             // 8.
             f.erase(f.begin() + 8, f.begin() + 8 + table(f) - 8);   // 8 bytes of data, then the table
             // Bytes 4 to 7 of the header hold the table's offset, lowest byte first, and must
             // follow the move.
             f[4] = 8;
             f[5] = f[6] = f[7] = 0;
             put(f, 8, 0);   // listing nothing
         },
         "8 bytes of data are too few for a K3D scene"},
        {"table offset", [](auto& f, auto&) { f[7] = 0x40; }, "relocation table offset"},
        {"entry outside", [](auto& f, auto&) { addRelocation(f, 0x7FFFFFF0); }, "outside the data block"},
        {"entry twice", [](auto& f, auto&) { addRelocation(f, f::scene::rootNode); }, "lists data offset 0x0 twice"},
        {"listed free word", [](auto& f, auto&) { addRelocation(f, f::scene::unused8); }, "0x8, which holds no pointer"},
        {"listed table element", [](auto& f, const placest& p) { addRelocation(f, word(f, p.contents + f::contents::objects)); },
         "which holds no pointer"},
        {"unlisted pointer", [](auto& f, const placest& p) { put(f, p.mesh + f::object::vnormals, 0x10); },
         "vertex normal array at data offset"},
        {"pointer outside", [](auto& f, const placest& p) { put(f, p.meshNode + f::node::object, 0xFFFFFF00); },
         "points outside the data block"},
        {"no room for the record", [](auto& f, const placest& p) { put(f, p.meshNode + f::node::object, table(f) - 4); },
         "the mesh at data offset"},
        {"negative count", [](auto& f, auto&) { put(f, f::scene::numMaterials, 0xFFFFFFFF); }, "material array count -1"},
        {"count past the array", [](auto& f, const placest& p) { put(f, p.mesh + f::object::numFaces, 0x10000000); },
         "points outside the data block"},
        {"vertex index", [](auto& f, const placest& p) { put(f, word(f, p.mesh + f::object::faces) + 4, 5); },
         "vertex index 1 of the mesh at data offset 0x"},
        {"negative vertex index", [](auto& f, const placest& p) { put(f, word(f, p.mesh + f::object::faces), 0xFFFFFFFF); },
         "is -1, outside 0 to 4"},
        {"texture index", [](auto& f, const placest& p) { put(f, word(f, p.mesh + f::object::tfaces), 100000); },
         "texture coordinates of the mesh"},
        {"material index", [](auto& f, const placest& p) { put(f, p.mesh + f::object::material, 1); },
         "uses material 1; the scene has 1"},
        {"vertex limit", [](auto& f, const placest& p) { put(f, p.mesh + f::object::numVerts, 50001); },
         "has 50001 vertices; at most 50000"},
        {"unterminated name",
         [](auto& f, const placest& p) {
             // Four letters as the last bytes of the data block, which ends where the relocation table begins.
             const std::uint32_t end = table(f);
             // Inserting at the very end of the data leaves every earlier offset as it was; only
             // the table moves, by 4 bytes.
             f.insert(f.begin() + 8 + end, {'a', 'b', 'c', 'd'});
             // Writes the table's new offset into the header, lowest byte first: an end of 0x100
             // gives the bytes 04 01 00 00.
             for (int i = 0; i < 4; ++i) f[4 + i] = static_cast<std::uint8_t>((end + 4) >> (8 * i));
             put(f, p.child + f::node::name, end);
         },
         "node name at data offset 0x"},
        {"node in itself", [](auto& f, const placest& p) {
             // The child borrows the table of its own parent, whose first entry is the child
             // itself.
             put(f, p.child + f::node::numChildren, 1);
             point(f, p.child + f::node::children, word(f, p.meshNode + f::node::children));
         },
         "contains itself"},
        {"second parent", [](auto& f, const placest& p) {
             // The camera borrows the root's table, so the mesh node hangs below both the root and
             // the camera.
             put(f, p.camera + f::node::numChildren, 1);
             point(f, p.camera + f::node::children, word(f, p.root + f::node::children));
         },
         "has a second parent"},
        {"camera of mesh type", [](auto& f, const placest& p) { put(f, p.camera + f::node::type, 1); },
         "camera node at data offset 0x"},
        {"camera and light", [](auto& f, const placest& p) { put(f, word(f, p.contents + f::contents::lights), p.camera); },
         "both a camera and a light"},
        {"light without light", [](auto& f, const placest& p) { unlist(f, p.light + f::node::object); },
         "the light at data offset"},
        {"mesh node without mesh", [](auto& f, const placest& p) { unlist(f, p.meshNode + f::node::object); },
         "the mesh at data offset"},
        {"mesh outside the contents", [](auto& f, const placest& p) { put(f, p.contents + f::contents::numObjects, 0); },
         "not in the contents' object table"},
        {"contents entry outside", [](auto& f, const placest& p) { put(f, word(f, p.contents + f::contents::objects), 0xFFFFFF); },
         "entry 0 of the object table"},
        {"first texture null", [](auto& f, const placest& p) { unlist(f, p.textures); }, "first texture of the material"},
        {"keys missing", [](auto& f, const placest& p) { unlist(f, p.tracks + f::track::keys); }, "has 2 keys but no key array"},
        {"keys past the end", [](auto& f, const placest& p) { put(f, p.tracks + f::track::numKeys, 100000); },
         "key array at data offset"},
        {"no root", [](auto& f, auto&) { unlist(f, f::scene::rootNode); }, "root node at data offset 0x0 is null"},
    };
    const std::vector<std::uint8_t> good = k3dtool::write(basicScene());
    // The undamaged file must pass, or the refusals below could come from something other than the
    // damage.
    ASSERT_EQ(problemOf(good), "");
    const placest p = places(good);
    for (const auto& c : cases) {
        // A new copy for each case keeps the damages apart and the offsets in p valid.
        std::vector<std::uint8_t> file = good;
        c.damage(file, p);
        EXPECT_NE(problemOf(file).find(c.problem), std::string::npos) << c.what << ": " << problemOf(file);
    }
}

// Face normals serve only to make vertex normals at set-up and for meshes drawn with flat normals; a mesh that
// stores its vertex normals needs none. One with neither (and faces) cannot be lit and is refused.
TEST_F(Scene, AMeshWithVertexNormalsNeedsNoFaceNormals)
{
    k3dtool::scenet s = basicScene();
    k3dtool::mesht& mesh = s.meshes[0];
    mesh.fnormals.clear();
    // One normal for each vertex, pointing along -y so that a normal made at set-up could not
    // easily be taken for it.
    mesh.vnormals = std::vector<k3dtool::vec3>(mesh.verts.size(), k3dtool::vec3{0, -1, 0});
    // Asserted before loading, because a refused file would end the whole test process.
    ASSERT_EQ(problemOf(k3dtool::write(s)), "");
    scenet* loaded = load(s);
    k3d_initScene(loaded);
    const objt* obj = loaded->contents->objects[0];
    EXPECT_EQ(obj->fnormals, nullptr);
    ASSERT_NE(obj->vnormals, nullptr);
    EXPECT_EQ(obj->vnormals[2].y, -1.0f) << "kept as stored";
    // Compares bytes, so the missing face normals must survive both reading and writing.
    EXPECT_EQ(k3dtool::write(k3dtool::read(k3dtool::write(s))), k3dtool::write(s)) << "the tools read and write it back";

    // mesh refers into s, so each change here shows in the next write.
    mesh.vnormals.reset();
    EXPECT_NE(problemOf(k3dtool::write(s)).find("has 2 faces but neither face nor vertex normals"), std::string::npos)
        << problemOf(k3dtool::write(s));
    // The texture faces run parallel to the faces, so they are dropped along with them.
    mesh.faces.clear();
    mesh.tfaces.reset();
    mesh.tverts.reset();
    EXPECT_EQ(problemOf(k3dtool::write(s)), "") << "a mesh without faces needs no normals";
}

TEST_F(Scene, CheckRefusesHierarchiesDeeperThanTheEngineWalks)
{
    // Tries both sides of the limit: a chain of exactly that many nodes, the root included,
    // passes, and one node more is refused.
    for (const int depth : {f::maxHierarchyDepth, f::maxHierarchyDepth + 1}) {
        k3dtool::scenet s;
        s.nodes.resize(static_cast<std::size_t>(depth));
        // Each node has the next as its only child; the last one gets none.
        for (int i = 0; i + 1 < depth; ++i) s.nodes[static_cast<std::size_t>(i)].children = {i + 1};
        const std::string problem = problemOf(k3dtool::write(s));
        if (depth == f::maxHierarchyDepth) EXPECT_EQ(problem, "");
        else EXPECT_NE(problem.find("nested more than 1000 deep"), std::string::npos) << problem;
    }
}

TEST_F(Scene, CameraNodesOutsideTheHierarchyAndTracklessCamerasLoad)
{
    k3dtool::scenet s = basicScene();
    // Node 3 is the camera "eye". Unlike a light without its record, a camera without one is
    // accepted, so code that uses it has to expect null for both pointers.
    s.nodes[3].tracks.reset();
    s.nodes[3].camera.reset();
    scenet* loaded = load(s);
    const nodet* eye = loaded->contents->cameras[0];
    EXPECT_EQ(eye->tracks, nullptr);
    EXPECT_EQ(eye->object, nullptr);
    EXPECT_EQ(loaded->rootNode->numChildren, 1) << "cameras and lights hang outside the drawn tree";
}

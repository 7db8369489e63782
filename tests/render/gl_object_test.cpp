// gl_object_test.cpp -- drawing mesh nodes: the state each flag leaves behind, materials, texture coordinates, normals.
#include <gtest/gtest.h>

#include <vector>

#include "gl_fixture.h"
#include "scene/k3d.h"

namespace {

using namespace gl_test;

// A square of 10 x 10 units in the x-z plane, facing a camera 10 units away along -y with a 90-degree view: it covers
// the middle of the frame, (160, 120) to (480, 360). Vertex 0 is not used by the faces.
struct meshFixturet {
    std::vector<pointt> verts = {{0, 0, 0}, {-5, 0, -5}, {5, 0, -5}, {5, 0, 5}, {-5, 0, 5}};
    std::vector<std::int32_t> faces = {1, 2, 3, 1, 3, 4};
    // Five (u, v) pairs, one for each vertex. Only entry 0 differs from the rest, so the colour on
    // screen tells which index list picked the coordinates.
    std::vector<float> tverts = {0.75f, 0.5f, 0.25f, 0.5f, 0.25f, 0.5f, 0.25f, 0.5f, 0.25f, 0.5f};
    std::vector<std::int32_t> tfaces;
    // Vertex 4, the last corner of the second face, has a normal of its own, so the normal left
    // current after a draw shows whether the vertex normals were sent.
    std::vector<pointt> vnormals = {{0, 0, 0}, {0, -1, 0}, {0, -1, 0}, {0, -1, 0}, {0.6f, -0.8f, 0}};
    std::vector<pointt> fnormals = {{0, 0, 1}, {1, 0, 0}};
    objt obj{};
    nodet node{};

    // Refills the fixture's single object and node and returns a pointer to that node, so a second
    // call overwrites what the first one returned. Changes to tfaces must come before the call,
    // changes to obj after it.
    nodet* build(std::uint32_t flags, std::int32_t material)
    {
        // Starting from an empty record drops the normals that an earlier case hung on the object.
        obj = {};
        obj.faces = faces.data();
        obj.verts = verts.data();
        obj.tverts = tverts.data();
        // An empty vector may still return a non-null data(), so emptiness is turned into null by
        // hand; null is what selects the vertex indices instead.
        obj.tfaces = tfaces.empty() ? nullptr : tfaces.data();
        obj.material = material;
        obj.numFaces = 2;
        obj.numVerts = 5;
        node = {};
        node.enabled = 1;
        node.flags = flags;
        node.type = nodeMesh;
        node.object = &obj;
        const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        std::copy(identity, identity + 16, node.matrix);
        return &node;
    }
};

class Objects : public Drawing {
protected:
    void SetUp() override
    {
        Drawing::SetUp();
        // The fov field holds the view angle in degrees divided by 43.609, here about 2.064. At
        // distance 10 half the frame height spans 10 x tan 45 = 10 units, or 240 pixels, so the
        // square's 5 units above the centre take 120 pixels.
        camerat camera{.unused0 = 0, .position = {0, -10, 0}, .target = {0, 0, 0}, .roll = 0,
                       .fov = static_cast<float>(90.0 / 43.60936687437331)};
        r->SetCamera(&camera);
        // Without lighting, a pixel shows the material's or the current colour itself, which the
        // tests can compare with plain numbers.
        glDisable(GL_LIGHTING);
        // A 2 x 1 texture: red on the left half, green on the right; u = 0.25 and u = 0.75 hit the texel centres.
        redGreen = picture(2, 1, {rgba(255, 0, 0, 255), rgba(0, 255, 0, 255)});
        r->AddTexture(redGreen, 0);
        // The handle exists only once AddTexture has run, so the record is filled after the
        // upload.
        textureRecord.handle = redGreen->texture;
        textureList[0] = &textureRecord;
        textured.textures = textureList;
        textured.numTextures = 1;
        for (int i = 0; i < 4; ++i) textured.diffuse[i] = textured.ambient[i] = 1.0f;
        // The alphas 0.1 here and 0.2 below differ from 1 on purpose: a draw that uses this
        // material sets them to 1, and a draw that ignores it leaves them, so the tests can tell
        // the two apart.
        untextured.diffuse[0] = 0.25f, untextured.diffuse[1] = 0.5f, untextured.diffuse[2] = 0.75f, untextured.diffuse[3] = 0.1f;
        untextured.ambient[3] = 0.2f;
        materials[0] = &textured;
        materials[1] = &untextured;
        materials[2] = nullptr;
        scene.materials = materials;
        scene.numMaterials = 3;
    }

    imaget* redGreen = nullptr;
    texturet textureRecord{};
    texturet* textureList[1] = {};
    materialt textured{}, untextured{};
    materialt* materials[3] = {};
    scenet scene{};
    meshFixturet mesh;
};

TEST_F(Objects, EveryFlagLeavesTheStateTheNextDrawExpects)
{
    // All cases run in one context, so each draw starts from what the one before it left. Lighting
    // is tried both on and off because the renderer has to put back the caller's setting, not a
    // fixed one.
    const struct {
        std::uint32_t flags;
        bool lighting;
    } cases[] = {{0, false}, {nodeBlended, true}, {nodeBlended, false}, {nodeWireframe, false},
                 {nodeNoDepthWrite, true}, {nodeEnvMapped, false}, {0xFF, true}};
    for (const auto& c : cases) {
        if (c.lighting) glEnable(GL_LIGHTING);
        else glDisable(GL_LIGHTING);
        std::array<float, 16> before{}, after{};
        glGetFloatv(GL_MODELVIEW_MATRIX, before.data());
        r->RenderObject(mesh.build(c.flags, 0), &scene);
        glGetFloatv(GL_MODELVIEW_MATRIX, after.data());
        SCOPED_TRACE(::testing::Message() << "flags 0x" << std::hex << c.flags << " lighting " << c.lighting);
        EXPECT_EQ(static_cast<bool>(glIsEnabled(GL_LIGHTING)), c.lighting);
        // Culling is the one state here that depends on the flags: it stays off after a blended
        // node and is on after the others.
        EXPECT_EQ(static_cast<bool>(glIsEnabled(GL_CULL_FACE)), !(c.flags & nodeBlended));
        EXPECT_FALSE(glIsEnabled(GL_BLEND));
        EXPECT_FALSE(glIsEnabled(GL_ALPHA_TEST));
        EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
        EXPECT_FALSE(glIsEnabled(GL_TEXTURE_GEN_S));
        EXPECT_FALSE(glIsEnabled(GL_TEXTURE_GEN_T));
        // OpenGL returns two polygon modes, front and back, hence the array of two.
        GLint polygon[2] = {}, depthWrites = 0;
        glGetIntegerv(GL_POLYGON_MODE, polygon);
        glGetIntegerv(GL_DEPTH_WRITEMASK, &depthWrites);
        EXPECT_EQ(polygon[0], GL_FILL);
        EXPECT_EQ(polygon[1], GL_FILL);
        EXPECT_EQ(depthWrites, GL_TRUE);
        EXPECT_EQ(before, after) << "the model-view matrix is restored";
    }
}

TEST_F(Objects, AnUntexturedMaterialLeavesTexturingOffForANullMaterialAfterIt)
{
    // Texturing starts switched on, so finding it off afterwards proves that the draw turned it
    // off.
    glEnable(GL_TEXTURE_2D);
    r->RenderObject(mesh.build(0, 1), &scene);
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_TRUE(near(pixelAt(320, 240), {0.25 * 255, 0.5 * 255, 0.75 * 255}));
    EXPECT_EQ(untextured.diffuse[3], 1.0f) << "alphas are forced to 1 in the record";
    EXPECT_EQ(untextured.ambient[3], 1.0f);
    EXPECT_EQ(untextured.color3[3], 1.0f);

    // Both buffers are emptied so that neither the colour nor the depth of the first square can
    // influence the second check.
    r->ClearBuffer();
    r->ClearZBuffer();
    glColor4f(0.5f, 0.5f, 0.5f, 1.0f);   // a null entry changes nothing: this colour, no texture
    r->RenderObject(mesh.build(0, 2), &scene);
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_TRUE(near(pixelAt(320, 240), {127.5, 127.5, 127.5}));
    EXPECT_TRUE(near(pixelAt(20, 20), {0, 0, 0})) << "outside the square";
}

TEST_F(Objects, WithoutTfacesTheVertexIndicesPickTheTextureCoordinates)
{
    const struct {
        std::vector<std::int32_t> tfaces;
        std::array<double, 3> colour;
    } cases[] = {
        {{}, {255, 0, 0}},                      // vertices 1-4: u = 0.25, red
        {{0, 0, 0, 0, 0, 0}, {0, 255, 0}},      // every corner takes entry 0: u = 0.75, green
    };
    for (const auto& c : cases) {
        r->ClearBuffer();
        r->ClearZBuffer();
        // This has to precede build(), which looks at whether the vector is empty.
        mesh.tfaces = c.tfaces;
        r->RenderObject(mesh.build(0, 0), &scene);
        EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
        EXPECT_TRUE(near(pixelAt(320, 240), c.colour)) << c.tfaces.size();
        // The frame's centre lies on the diagonal shared by both faces; this second point is
        // inside the face 1, 3, 4 alone.
        EXPECT_TRUE(near(pixelAt(200, 300), c.colour)) << c.tfaces.size();
    }
}

TEST_F(Objects, FaceNormalsReplaceVertexNormalsAndMissingOnesLeaveTheCurrentNormal)
{
    const struct {
        std::uint32_t flags;
        bool fnormals;
        std::array<float, 3> normal;   // the current normal after the draw
    } cases[] = {
        {0, true, {0.6f, -0.8f, 0}},              // the last corner's vertex normal (vertex 4)
        {nodeFaceNormals, true, {1, 0, 0}},      // the last face's normal
        {nodeFaceNormals, false, {0, 0, -1}},    // none sent: the normal from before the draw
    };
    for (const auto& c : cases) {
        // The current normal outlives a draw, so each case sets it again, to a value that no
        // normal in the fixture has.
        glNormal3f(0, 0, -1);
        nodet* node = mesh.build(c.flags, 0);
        mesh.obj.vnormals = mesh.vnormals.data();
        // Vertex normals are present in every case. The last case therefore also shows that a node
        // flagged for face normals does not fall back on them when it has none.
        mesh.obj.fnormals = c.fnormals ? mesh.fnormals.data() : nullptr;
        r->RenderObject(node, &scene);
        std::array<float, 4> normal{};
        glGetFloatv(GL_CURRENT_NORMAL, normal.data());
        EXPECT_EQ((std::array<float, 3>{normal[0], normal[1], normal[2]}), c.normal) << std::hex << c.flags << " " << c.fnormals;
    }
}

TEST_F(Objects, NoMaterialBindsTextureOneAndTouchesNothingElse)
{
    glBindTexture(GL_TEXTURE_2D, redGreen->texture);
    glColor4f(0.1f, 0.2f, 0.3f, 1.0f);
    r->RenderObject(mesh.build(nodeNoMaterial, 1), &scene);
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(bound, 1);
    std::array<float, 4> colour{};
    glGetFloatv(GL_CURRENT_COLOR, colour.data());
    EXPECT_EQ(colour, (std::array<float, 4>{0.1f, 0.2f, 0.3f, 1.0f}));
    EXPECT_EQ(untextured.diffuse[3], 0.1f) << "the material was not looked at";
}

}  // namespace

// d3d8_object_test.cpp -- the Direct3D renderer's meshes: streaming into shared buffers, camera, lights and
// materials, and scenes drawn beside the OpenGL renderer.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <vector>

#include "core/showclock.h"
#include "d3d8_fixture.h"
#include "render/quad.h"
#include "scene/k3d.h"
#include "support/source_line.h"

namespace {

using namespace d3d8_test;

using D3d8Meshes = Renderers;

// A grid of cols x rows squares, two triangles each, over x and z from -size to size at y = 0, facing -y, with
// texture coordinates running 0 to 1 over it.
struct gridt {
    std::vector<pointt> verts;
    std::vector<std::int32_t> faces;
    std::vector<float> tverts;
    std::vector<pointt> vnormals;
    objt obj{};
    nodet node{};

    gridt(int cols, int rows, float size, std::int32_t material = 0)
    {
        for (int j = 0; j <= rows; ++j)
            for (int i = 0; i <= cols; ++i) {
                const float u = static_cast<float>(i) / static_cast<float>(cols), v = static_cast<float>(j) / static_cast<float>(rows);
                verts.push_back({size * (2 * u - 1), 0, size * (1 - 2 * v)});
                vnormals.push_back({0, -1, 0});
                tverts.push_back(u), tverts.push_back(v);
            }
        for (int j = 0; j < rows; ++j)
            for (int i = 0; i < cols; ++i) {
                const std::int32_t a = j * (cols + 1) + i, b = a + 1, c = a + cols + 1, d = c + 1;
                for (std::int32_t index : {c, d, b, c, b, a}) faces.push_back(index);
            }
        obj.faces = faces.data(), obj.verts = verts.data(), obj.tverts = tverts.data(), obj.vnormals = vnormals.data();
        obj.material = material;
        obj.numFaces = static_cast<std::int32_t>(faces.size() / 3);
        obj.numVerts = static_cast<std::int32_t>(verts.size());
        node.enabled = 1;
        node.type = nodeMesh;
        node.object = &obj;
        const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        std::copy(identity, identity + 16, node.matrix);
    }
};

const d3d8::msObjt* streamed(const nodet& node) { return static_cast<const d3d8::msObjt*>(node.rendererData); }

// White materials with the first texture of each picture (none for a null picture), and a scene holding them in order.
struct materialSett {
    std::vector<texturet> textures;
    std::vector<texturet*> lists;
    std::vector<materialt> materials;
    std::vector<materialt*> entries;
    scenet scene{};

    explicit materialSett(std::initializer_list<imaget*> pictures)
    {
        textures.reserve(pictures.size()), lists.reserve(pictures.size()), materials.reserve(pictures.size());
        for (imaget* picture : pictures) {
            textures.push_back({.handle = picture ? picture->texture : 0, .flags = 0, .path = nullptr, .image = picture, .clip = nullptr});
            lists.push_back(&textures.back());
            materials.push_back({.unused0 = {}, .ambient = {1, 1, 1, 0}, .diffuse = {1, 1, 1, 0}, .color3 = {}, .unused60 = 0,
                                 .textures = &lists.back(), .numTextures = picture ? 1 : 0});
            entries.push_back(&materials.back());
        }
        scene.materials = entries.data(), scene.numMaterials = static_cast<std::int32_t>(entries.size());
    }
};

TEST_F(D3d8Meshes, FiveMeshesOfAThousandFacesFillOneBufferAndTheSixthOpensAnother)
{
    use(rendererDirect3D);
    const std::int32_t before = d3d8::numVB;
    std::vector<gridt> meshes;
    meshes.reserve(7);
    for (int i = 0; i < 6; ++i) meshes.emplace_back(25, 20, 1.0f);   // 1000 faces, 3000 vertices
    for (auto& m : meshes) d3d8::getInterface()->addObject(&m.node);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(streamed(meshes[i].node)->VBnum, before) << i;
        EXPECT_EQ(streamed(meshes[i].node)->vertStart, 3000 * i) << i;
        EXPECT_EQ(streamed(meshes[i].node)->numVerts, 3000);
        EXPECT_EQ(streamed(meshes[i].node)->flags, d3d8::msTriangleList);
    }
    EXPECT_EQ(d3d8::msVB[before].numVerts, 15000);
    EXPECT_EQ(streamed(meshes[5].node)->VBnum, before + 1);
    EXPECT_EQ(streamed(meshes[5].node)->vertStart, 0);
    EXPECT_EQ(d3d8::numVB, before + 2);

    // A mesh of more than 16384 vertices gets a buffer of its own size; a node without a mesh gets no record.
    meshes.emplace_back(100, 60, 1.0f);   // 12000 faces, 36000 vertices
    meshes.back().node.flags = nodeFaceNormals;
    d3d8::getInterface()->addObject(&meshes.back().node);
    EXPECT_EQ(streamed(meshes.back().node)->VBnum, before + 2);
    EXPECT_EQ(d3d8::msVB[before + 2].capacity, 36000);
    EXPECT_EQ(streamed(meshes.back().node)->flags, d3d8::msTriangleList | d3d8::msFlatNormals);
    nodet group{};
    d3d8::getInterface()->addObject(&group);
    EXPECT_EQ(group.rendererData, nullptr);
}

TEST_F(D3d8Meshes, TheHundredAndFirstBufferIsRefused)
{
    EXPECT_EXIT(
        {
            use(rendererDirect3D);
            gridt big(96, 29, 1.0f);   // 5568 faces: 16704 vertices, more than one shared buffer holds
            for (int i = 0; i <= d3d8::maxStreamBuffers; ++i) {
                big.node.rendererData = nullptr;
                d3d8::getInterface()->addObject(&big.node);
            }
        },
        ::testing::ExitedWithCode(255), "VertexBuffer overrun!");
}

// The camera of the 3D scenes: the view matrix equals the OpenGL renderer's, rolling or not, whichever way the camera
// looks: roll turns the view about its own axis in both.
TEST_F(D3d8Meshes, TheViewMatrixMatchesTheOpenGLRenderer)
{
    const camerat cameras[] = {
        {.unused0 = 0, .position = {0, -10, 0}, .target = {0, 0, 0}, .roll = 0, .fov = 1},
        {.unused0 = 0, .position = {4, -14, 6}, .target = {1, 2, -1}, .roll = 0, .fov = 0.9f},
        {.unused0 = 0, .position = {-30, 20, 5}, .target = {2, 2, 2}, .roll = 0, .fov = 0.5f},
        {.unused0 = 0, .position = {0, -10, 0}, .target = {0, 5, 0}, .roll = 0.4f, .fov = 1},
        {.unused0 = 0, .position = {-28, 0, 2}, .target = {0, 0, 2}, .roll = 0.17f, .fov = 1},
        {.unused0 = 0, .position = {0, 10, 1}, .target = {0, 0, 0}, .roll = -0.6f, .fov = 1},
        {.unused0 = 0, .position = {4, -14, 6}, .target = {1, 2, -1}, .roll = 1.1f, .fov = 0.9f},
    };
    for (const camerat& c : cameras) {
        float m[2][16];
        for (int pass = 0; pass < 2; ++pass) {
            renderert* r = use(pass ? rendererOpenGL : rendererDirect3D);
            camerat camera = c;
            r->SetCamera(&camera);
            r->GetCameraMatrix(m[pass]);
        }
        for (int i = 0; i < 16; ++i) EXPECT_NEAR(m[0][i], m[1][i], 1e-4) << "element " << i << " of the camera at " << c.position.x;
    }
}

// A lit grid straight in front of a far light: diffuse 0.3 of the material's diffuse colour plus ambient 0.1 of its
// ambient colour; with lighting switched off again, the diffuse colour itself.
TEST_F(D3d8Meshes, PointLightsLightTheMaterial)
{
    gridt grid(4, 4, 5.0f);
    materialt material{.unused0 = {}, .ambient = {1, 1, 1, 0}, .diffuse = {1, 0.5f, 0.25f, 0}, .color3 = {}, .unused60 = 0,
                       .textures = nullptr, .numTextures = 0};
    materialt* materials[] = {&material};
    scenet scene{};
    scene.materials = materials, scene.numMaterials = 1;
    camerat camera{.unused0 = 0, .position = {0, -10, 0}, .target = {0, 0, 0}, .roll = 0, .fov = static_cast<float>(90.0 / 43.60936687437331)};
    lightt light{.unused0 = {}, .position = {0, 0, 5000}};   // (x, -z, -y): 5000 units along -y, behind the camera
    framet frames[2];
    for (int lit = 1; lit >= 0; --lit) {
        frames[lit] = draw(rendererDirect3D, [&](renderert* r) {
            grid.node.rendererData = nullptr;
            r->addObject(&grid.node);
            r->SetCamera(&camera);
            if (lit) r->SetLight(&light, 0);
            r->RenderObject(&grid.node, &scene);
            r->SetLight(nullptr, -1);
        });
    }
    EXPECT_TRUE(near(frames[1].rgb(320, 240), {0.4 * 255, 0.25 * 255, 0.175 * 255}, 2.0));
    EXPECT_TRUE(near(frames[0].rgb(320, 240), {255, 127.5, 63.75}, 1.5));
    EXPECT_TRUE(near(frames[0].rgb(10, 10), {0, 0, 0})) << "outside the grid";
    EXPECT_EQ(material.diffuse[3], 1.0f) << "the record's alphas are forced to 1";
}

// A scene without lights, drawn on a device just opened and again after a frame that switched lighting off, shows its
// meshes in their materials' diffuse colours, times the texture where there is one, as the OpenGL renderer does.
TEST_F(D3d8Meshes, UnlitMeshesTakeTheirMaterialsColourFromTheFirstFrame)
{
    gridt plain(4, 4, 2.0f, 0), textured(4, 4, 2.0f, 1);
    plain.node.matrix[12] = -2.5f, textured.node.matrix[12] = 2.5f;
    camerat camera{.unused0 = 0, .position = {0, -10, 0}, .target = {0, 0, 0}, .roll = 0, .fov = 1};
    const auto scene = [&](renderert* r) {
        imaget* stripes = picture(8, 8, checker(8, rgba(255, 255, 255, 255), rgba(128, 128, 128, 255)));
        r->AddTexture(stripes, 0);
        materialSett set{nullptr, stripes};   // orange, and teal over the stripes
        std::copy_n(std::array{1.0f, 0.5f, 0.25f}.data(), 3, set.materials[0].diffuse);
        std::copy_n(std::array{0.2f, 0.8f, 0.6f}.data(), 3, set.materials[1].diffuse);
        for (nodet* node : {&plain.node, &textured.node}) {
            node->rendererData = nullptr;
            r->addObject(node);
        }
        r->SetCamera(&camera);
        r->RenderObject(&plain.node, &set.scene);
        r->RenderObject(&textured.node, &set.scene);
    };
    use(rendererOpenGL);
    const framet first = draw(rendererDirect3D, scene);   // the device is new
    const framet later = draw(rendererDirect3D, [&](renderert* r) {
        r->SetLight(nullptr, -1);
        scene(r);
    });
    const framet opengl = draw(rendererOpenGL, [&](renderert* r) {
        r->SetLight(nullptr, -1);
        scene(r);
    });
    for (const framet* frame : {&first, &later}) {
        const char* which = frame == &first ? "first frame" : "after lighting went off";
        EXPECT_TRUE(near(frame->rgb(200, 240), {255, 127.5, 63.75}, 1.5)) << which;
        EXPECT_GE(agreement(*frame, opengl, 3), 0.995) << which;
    }
    EXPECT_TRUE(near(opengl.rgb(200, 240), {255, 127.5, 63.75}, 1.5));
    int teal = 0;
    for (int x = 400; x < 500; ++x) teal += opengl.rgb(x, 240)[1] > 2 * opengl.rgb(x, 240)[0];
    EXPECT_GT(teal, 90) << "the texture is tinted";
}

// Texels of alpha 0 are left out of every mesh, blended or not: a grid whose texture is half cut away (a mask such
// as the show's porthole) shows what lies behind it through the holes, in both renderers alike.
TEST_F(D3d8Meshes, TexelsOfAlphaZeroAreNotDrawnOnAnyMesh)
{
    gridt back(2, 2, 6.0f, 0), mask(2, 2, 3.0f, 1);
    back.node.matrix[13] = 3;
    camerat camera{.unused0 = 0, .position = {0, -10, 0}, .target = {0, 0, 0}, .roll = 0, .fov = 1};
    for (const std::uint32_t flags : {0u, static_cast<std::uint32_t>(nodeBlended)}) {
        framet frames[2];
        for (int pass = 0; pass < 2; ++pass) {
            frames[pass] = draw(pass ? rendererOpenGL : rendererDirect3D, [&](renderert* r) {
                imaget* blue = picture(1, 1, {rgba(40, 60, 220, 255)});
                imaget* holes = picture(8, 8, checker(8, rgba(230, 30, 30, 255), rgba(20, 240, 20, 0)));
                r->AddTexture(blue, 0);
                r->AddTexture(holes, 0);
                materialSett set{blue, holes};
                mask.node.flags = flags;
                for (nodet* node : {&back.node, &mask.node}) {
                    node->rendererData = nullptr;
                    r->addObject(node);
                }
                r->SetCamera(&camera);
                r->SetLight(nullptr, -1);
                r->RenderObject(&back.node, &set.scene);
                r->RenderObject(&mask.node, &set.scene);
            });
        }
        // The grid spans (140, 60) to (500, 420), each texel 45 pixels: the middles of the four squares of texels.
        for (const framet& frame : frames) {
            const char* renderer = &frame == frames ? "Direct3D" : "OpenGL";
            for (const auto& [x, y] : {std::pair{230, 150}, std::pair{410, 330}})
                EXPECT_TRUE(near(frame.rgb(x, y), {40, 60, 220})) << renderer << ", flags " << flags << ": the wall behind";
            for (const auto& [x, y] : {std::pair{410, 150}, std::pair{230, 330}})
                EXPECT_TRUE(near(frame.rgb(x, y), {230, 30, 30})) << renderer << ", flags " << flags << ": the mask";
        }
        EXPECT_GE(agreement(frames[0], frames[1], 8), 0.99) << "flags " << flags;
    }
}

// Texture coordinates past 1 repeat a scene texture (uploaded with its reduced levels) and stay on the edge texel of
// a picture uploaded without them (a video frame), on meshes in both renderers alike; movie quads stay clamped.
TEST_F(D3d8Meshes, SceneTexturesRepeatAndPlainPicturesStayClamped)
{
    std::vector<std::uint32_t> halves(16 * 16);
    for (std::size_t i = 0; i < halves.size(); ++i) halves[i] = (i % 16 < 8) ? rgba(230, 30, 30, 255) : rgba(30, 30, 230, 255);
    camerat camera{.unused0 = 0, .position = {0, -10, 0}, .target = {0, 0, 0}, .roll = 0, .fov = 1};
    const struct {
        const char* what;
        std::int32_t mipmap;
        bool quad;
        std::array<double, 3> pastOne;   // the colour at u = 1.25 and u = 2.25
    } cases[] = {
        {"a scene texture on a mesh", 1, false, {230, 30, 30}},
        {"a plain picture on a mesh", 0, false, {30, 30, 230}},
        {"a movie quad", 0, true, {30, 30, 230}},
    };
    for (const auto& c : cases) {
        framet frames[2];
        for (int pass = 0; pass < 2; ++pass) {
            frames[pass] = draw(pass ? rendererOpenGL : rendererDirect3D, [&](renderert* r) {
                imaget* image = picture(16, 16, halves);
                r->AddTexture(image, c.mipmap);
                if (c.quad) {   // the same span as the grid: (140, 60) to (500, 420)
                    quadt quad{.points = {{140, 60, 0}, {500, 60, 0}, {500, 420, 0}, {140, 420, 0}},
                               .texCoords = {{0, 0}, {3, 0}, {3, 3}, {0, 3}},
                               .texture = image->texture,
                               .color = {1, 1, 1, -1}};
                    r->renderQuad(&quad);
                    return;
                }
                gridt floor(3, 3, 3.0f, 0);   // texture coordinates 0 to 3 across
                for (float& t : floor.tverts) t *= 3;
                materialSett set{image};
                r->addObject(&floor.node);
                r->SetCamera(&camera);
                r->SetLight(nullptr, -1);
                r->RenderObject(&floor.node, &set.scene);
            });
        }
        for (const framet& frame : frames) {
            const char* renderer = &frame == frames ? "Direct3D" : "OpenGL";
            EXPECT_TRUE(near(frame.rgb(170, 240), {230, 30, 30})) << renderer << ", " << c.what << " at u = 0.25";
            EXPECT_TRUE(near(frame.rgb(230, 240), {30, 30, 230})) << renderer << ", " << c.what << " at u = 0.75";
            EXPECT_TRUE(near(frame.rgb(290, 240), c.pastOne)) << renderer << ", " << c.what << " at u = 1.25";
            EXPECT_TRUE(near(frame.rgb(410, 240), c.pastOne)) << renderer << ", " << c.what << " at u = 2.25";
        }
        EXPECT_GE(agreement(frames[0], frames[1], 8), 0.99) << c.what;
    }
}

// An environment-mapped mesh (flag 0x80) takes sphere-map texture coordinates from its normals in the view, the same
// in both renderers; the mesh drawn after it takes its own coordinates again.
TEST_F(D3d8Meshes, EnvironmentMappedMeshesTakeTheSameSphereMapCoordinates)
{
    gridt chrome(12, 12, 2.5f, 0), plain(4, 4, 1.5f, 0);
    for (std::size_t i = 0; i < chrome.verts.size(); ++i) {   // normals of a dome bulging towards the camera
        const pointt& v = chrome.verts[i];
        const float x = v.x / 2.5f, z = v.z / 2.5f, y = -std::sqrt(std::max(0.2f, 2.0f - x * x - z * z));
        const float length = std::sqrt(x * x + y * y + z * z);
        chrome.vnormals[i] = {x / length, y / length, z / length};
    }
    chrome.node.flags = nodeEnvMapped;
    chrome.node.matrix[12] = -1.5f;
    plain.node.matrix[12] = 3.2f;
    camerat camera{.unused0 = 0, .position = {1, -10, 2}, .target = {0, 0, 0}, .roll = 0, .fov = 1};
    framet frames[2];
    for (int pass = 0; pass < 2; ++pass) {
        frames[pass] = draw(pass ? rendererOpenGL : rendererDirect3D, [&](renderert* r) {
            imaget* sky = picture(16, 16, checker(16, rgba(240, 200, 40, 255), rgba(40, 90, 200, 255)));
            r->AddTexture(sky, 1);
            materialSett set{sky};
            for (nodet* node : {&chrome.node, &plain.node}) {
                node->rendererData = nullptr;
                r->addObject(node);
            }
            r->SetCamera(&camera);
            r->SetLight(nullptr, -1);
            r->RenderObject(&chrome.node, &set.scene);
            r->RenderObject(&plain.node, &set.scene);
        });
    }
    EXPECT_GE(agreement(frames[0], frames[1], 8), 0.99);
    int drawn = 0;
    for (std::size_t i = 0; i < frames[1].bgra.size(); i += 4) drawn += frames[1].bgra[i] + frames[1].bgra[i + 1] + frames[1].bgra[i + 2] > 30;
    EXPECT_GT(drawn, 640 * 480 / 8) << "both meshes are drawn";
}

// The device has eight lights: a ninth is refused, and both checked calls report it with their own text and line.
TEST_F(D3d8Meshes, ALightBeyondTheEighthIsReportedAndTheRunGoesOn)
{
    renderert* r = use(rendererDirect3D);
    lightt light{.unused0 = {}, .position = {1, 2, 3}};
    ::testing::internal::CaptureStderr();
    r->SetLight(&light, 8);
    const std::string reported = ::testing::internal::GetCapturedStderr();
    for (const char* call : {"D3D_Device->lpVtbl->LightEnable(D3D_Device,n,TRUE)", "D3D_Device->lpVtbl->SetLight(D3D_Device,n,&dxlight)"}) {
        const int line = testing_support::sourceLine("src/render/d3d8/k3d_lights.cpp", call);
        ASSERT_GT(line, 0) << call;
        EXPECT_NE(reported.find(std::string("unexpected error!: Error 0x88760001 in ") + call + " (file k3d_lights(" + std::to_string(line) + "))"),
                  std::string::npos)
            << reported;
    }
    r->SetLight(nullptr, -1);
}

// An unlit scene of textured meshes, drawn by both renderers: a pyramid (its back faces culled), a translucent
// square in front of it without depth writes, a wireframe grid, and one mesh of more than 16384 vertices.
TEST_F(D3d8Meshes, AnUnlitSceneMatchesTheOpenGLRenderer)
{
    std::vector<pointt> verts = {{-3, -3, -2}, {3, -3, -2}, {3, 3, -2}, {-3, 3, -2}, {0, 0, 3}};
    std::vector<std::int32_t> faces = {0, 1, 4, 1, 2, 4, 2, 3, 4, 3, 0, 4, 0, 3, 2, 0, 2, 1};
    std::vector<std::int32_t> tfaces = {0, 1, 4, 0, 1, 4, 0, 1, 4, 0, 1, 4, 0, 1, 2, 0, 2, 3};
    std::vector<float> tverts = {0, 0, 1, 0, 1, 1, 0, 1, 0.5f, 1};
    objt pyramid{};
    pyramid.faces = faces.data(), pyramid.verts = verts.data(), pyramid.tfaces = tfaces.data(), pyramid.tverts = tverts.data();
    pyramid.material = 0, pyramid.numFaces = 6, pyramid.numVerts = 5;
    nodet pyramidNode{};
    pyramidNode.enabled = 1, pyramidNode.type = nodeMesh, pyramidNode.object = &pyramid;
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::copy(identity, identity + 16, pyramidNode.matrix);

    gridt glass(2, 2, 2.0f, 1);
    glass.node.flags = nodeBlended | nodeNoDepthWrite;
    glass.node.matrix[12] = -1, glass.node.matrix[13] = -5;
    gridt lines(6, 4, 3.0f, 0);
    lines.node.flags = nodeWireframe;
    lines.node.matrix[12] = 5, lines.node.matrix[13] = 2;
    gridt floor(120, 60, 12.0f, 2);   // 14400 faces
    const float lying[16] = {1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, -2.5f, 1};   // turned to face up, below the pyramid
    std::copy(lying, lying + 16, floor.node.matrix);

    framet frames[2];
    for (int pass = 0; pass < 2; ++pass) {
        frames[pass] = draw(pass ? rendererOpenGL : rendererDirect3D, [&](renderert* r) {
            imaget* wood = picture(16, 16, checker(16, rgba(200, 140, 60, 255), rgba(120, 70, 30, 255)));
            imaget* tint = picture(8, 8, checker(8, rgba(80, 160, 255, 110), rgba(255, 255, 255, 40)));
            imaget* tiles = picture(16, 16, checker(16, rgba(90, 90, 110, 255), rgba(30, 30, 40, 255)));
            r->AddTexture(wood, 1);
            r->AddTexture(tint, 0);
            r->AddTexture(tiles, 1);
            texturet woodTexture{.handle = wood->texture, .flags = 0, .path = nullptr, .image = wood, .clip = nullptr};
            texturet tintTexture{.handle = tint->texture, .flags = 0, .path = nullptr, .image = tint, .clip = nullptr};
            texturet tileTexture{.handle = tiles->texture, .flags = 0, .path = nullptr, .image = tiles, .clip = nullptr};
            texturet* woodList[] = {&woodTexture};
            texturet* tintList[] = {&tintTexture};
            texturet* tileList[] = {&tileTexture};
            materialt woodMaterial{.unused0 = {}, .ambient = {1, 1, 1, 0}, .diffuse = {1, 1, 1, 0}, .color3 = {}, .unused60 = 0,
                                   .textures = woodList, .numTextures = 1};
            materialt tintMaterial = woodMaterial, tileMaterial = woodMaterial;
            tintMaterial.textures = tintList;
            tileMaterial.textures = tileList;
            materialt* materials[] = {&woodMaterial, &tintMaterial, &tileMaterial};
            scenet scene{};
            scene.materials = materials, scene.numMaterials = 3;
            for (nodet* node : {&pyramidNode, &glass.node, &lines.node, &floor.node}) {
                node->rendererData = nullptr;
                r->addObject(node);
            }
            camerat camera{.unused0 = 0, .position = {4, -14, 6}, .target = {0, 0, 0}, .roll = 0, .fov = 0.9f};
            r->SetCamera(&camera);
            r->SetLight(nullptr, -1);
            r->RenderObject(&floor.node, &scene);
            r->RenderObject(&pyramidNode, &scene);
            r->RenderObject(&lines.node, &scene);
            r->RenderObject(&glass.node, &scene);
        });
    }
    EXPECT_GE(agreement(frames[0], frames[1], 8), 0.99);
    int lit = 0;
    for (std::size_t i = 0; i < frames[0].bgra.size(); i += 4) lit += frames[0].bgra[i] + frames[0].bgra[i + 1] + frames[0].bgra[i + 2] > 30;
    EXPECT_GT(lit, 640 * 480 / 4) << "the scene fills the frame";
}

// The scene engine drawing through either renderer: a hierarchy placed from rest positions, turns and scales, a
// blended node it draws last, seen through the scene's camera node. The Direct3D renderer's meshes are streamed
// once, as the scene's set-up does for every mesh node.
TEST_F(D3d8Meshes, TheSceneEngineDrawsAlikeThroughBothRenderers)
{
    gridt back(8, 6, 3.0f, 0), front(2, 2, 2.0f, 1), child(4, 4, 1.0f, 0);
    auto place = [](nodet& n, pointt position, float turn) {
        n.rotation[0] = std::cos(turn / 2), n.rotation[3] = std::sin(turn / 2);   // about y, the view axis
        n.scale = {1, 1, 1};
        n.position = position;
    };
    place(back.node, {0, 4, 0}, 0.3f);
    place(front.node, {-1, -3, 1}, 0);
    front.node.flags = nodeBlended;
    place(child.node, {3, -1, -2}, -0.6f);
    nodet* children[] = {&child.node};
    back.node.numChildren = 1, back.node.children = children;
    camerat camera{.unused0 = 0, .position = {1, -12, 2}, .target = {0, 0, 0}, .roll = 0, .fov = 1.2f};
    char cameraName[] = "Camera01";
    nodet cameraNode{};
    cameraNode.enabled = 1, cameraNode.type = -1, cameraNode.name = cameraName, cameraNode.object = &camera;
    nodet* cameras[] = {&cameraNode};
    contentst contents{};
    contents.cameras = cameras, contents.numCameras = 1;
    nodet root{};
    root.enabled = 1;
    nodet* top[] = {&back.node, &front.node};
    root.numChildren = 2, root.children = top;

    framet frames[2];
    for (int pass = 0; pass < 2; ++pass) {
        frames[pass] = draw(pass ? rendererOpenGL : rendererDirect3D, [&](renderert* r) {
            imaget* wood = picture(16, 16, checker(16, rgba(200, 140, 60, 255), rgba(120, 70, 30, 255)));
            imaget* glass = picture(8, 8, checker(8, rgba(80, 160, 255, 110), rgba(255, 255, 255, 40)));
            r->AddTexture(wood, 1);
            r->AddTexture(glass, 0);
            texturet woodTexture{.handle = wood->texture, .flags = 0, .path = nullptr, .image = wood, .clip = nullptr};
            texturet glassTexture{.handle = glass->texture, .flags = 0, .path = nullptr, .image = glass, .clip = nullptr};
            texturet* woodList[] = {&woodTexture};
            texturet* glassList[] = {&glassTexture};
            materialt woodMaterial{.unused0 = {}, .ambient = {1, 1, 1, 0}, .diffuse = {1, 1, 1, 0}, .color3 = {}, .unused60 = 0,
                                   .textures = woodList, .numTextures = 1};
            materialt glassMaterial = woodMaterial;
            glassMaterial.textures = glassList;
            materialt* materials[] = {&woodMaterial, &glassMaterial};
            scenet scene{.rootNode = &root, .materials = materials, .unused8 = 0, .numMaterials = 2, .contents = &contents,
                         .camera = cameraName, .speed = 1, .startTime = -1, .frameOffset = 0, .length = 4800};
            for (nodet* node : {&back.node, &front.node, &child.node}) {
                node->rendererData = nullptr;
                r->addObject(node);
            }
            showclock::set(0);
            r->SetLight(nullptr, -1);   // as every scene frame ends: the device itself starts with lighting on
            k3d_showScene(&scene);
        });
    }
    EXPECT_GE(agreement(frames[0], frames[1], 8), 0.99);
    EXPECT_TRUE(near(frames[0].rgb(5, 5), {0, 0, 0})) << "the corner stays empty";
    int drawn = 0;
    for (std::size_t i = 0; i < frames[0].bgra.size(); i += 4) drawn += frames[0].bgra[i] + frames[0].bgra[i + 1] + frames[0].bgra[i + 2] > 30;
    EXPECT_GT(drawn, 640 * 480 / 10) << "the scene is drawn";
}

}  // namespace

// gl_reference_test.cpp -- one frame that uses every drawing call, compared with a reviewed reference picture.
//
// QUAVER_UPDATE_REFERENCES=1 render_test --gtest_filter='Reference.*' writes the picture again into
// tests/render/reference/ instead of comparing; look at it before committing it.
#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "gl_fixture.h"
#include "render/quad.h"
#include "scene/k3d.h"

namespace {

using namespace gl_test;

using Reference = Drawing;

// The path starts at the source directory fixed at build time, so the picture is found from any
// working directory.
const std::string referenceFile = std::string(QUAVER_SOURCE_DIR) + "/tests/render/reference/scene.png";

// Writes 8-bit red-green-blue rows, top row first, without padding; rgb must hold width x height x
// 3 bytes. The result is false when the file cannot be opened, for example because its directory
// does not exist.
bool writePng(const std::string& name, int width, int height, const std::vector<std::uint8_t>& rgb)
{
    std::FILE* f = std::fopen(name.c_str(), "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Row y starts at byte y x width x 3: with a width of 640, row 2 starts at byte 3840.
    for (int y = 0; y < height; ++y) png_write_row(png, &rgb[static_cast<std::size_t>(y * width * 3)]);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return true;
}

// Uses libpng's simplified reader. The size is stored before the pixels are decoded, so width,
// height and rgb count only when the result is true.
bool readPng(const std::string& name, int* width, int* height, std::vector<std::uint8_t>* rgb)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, name.c_str())) return false;
    // The format must be chosen before PNG_IMAGE_SIZE is used, because the size depends on it: 640
    // x 480 x 3 = 921600 bytes. It also makes libpng convert other colour types to the three
    // channels that readFrame delivers.
    image.format = PNG_FORMAT_RGB;
    rgb->resize(PNG_IMAGE_SIZE(image));
    *width = static_cast<int>(image.width);
    *height = static_cast<int>(image.height);
    // A row stride of 0 asks for tightly packed rows.
    return png_image_finish_read(&image, nullptr, rgb->data(), 0, nullptr) != 0;
}

// The frame, top row first, red-green-blue.
std::vector<std::uint8_t> readFrame()
{
    std::vector<std::uint8_t> rgb(640 * 480 * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // OpenGL counts rows from the bottom, so picture row 0 is read from row 479 and row 479 from
    // row 0.
    for (int y = 0; y < 480; ++y) glReadPixels(0, 479 - y, 640, 1, GL_RGB, GL_UNSIGNED_BYTE, &rgb[static_cast<std::size_t>(y * 640 * 3)]);
    return rgb;
}

// Cells are 4 x 4 pixels and the top left one has colour b. Pixel (4, 0) gives 1 + 0, odd, so a;
// pixel (4, 4) gives 1 + 1, even, so b again.
std::vector<std::uint32_t> checker(int size, std::uint32_t a, std::uint32_t b)
{
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(size * size));
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) pixels[static_cast<std::size_t>(y * size + x)] = ((x / 4 + y / 4) % 2) ? a : b;
    return pixels;
}

// The unit vector along (b - a) x (c - a), which points to the side from which the corners run
// counterclockwise. The corners must not lie on one line, or the length is 0. For the pyramid's
// first face the product is (0, -30, 18), giving about (0, -0.857, 0.514): forward and up, out of
// the body.
pointt normalOf(const pointt& a, const pointt& b, const pointt& c)
{
    const pointt u{b.x - a.x, b.y - a.y, b.z - a.z}, v{c.x - a.x, c.y - a.y, c.z - a.z};
    pointt n{u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
    const float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    return {n.x / length, n.y / length, n.z / length};
}

// The node keeps the pointer to obj, so the object has to live until the node is drawn.
nodet meshNode(objt* obj, std::uint32_t flags, float dx)
{
    nodet node{};
    node.enabled = 1;
    node.flags = flags;
    node.type = nodeMesh;
    node.object = obj;
    // The matrix is in OpenGL's column order, which puts the translation in elements 12 to 14.
    const float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, dx, 0, 0, 1};
    std::copy(matrix, matrix + 16, node.matrix);
    return node;
}

TEST_F(Reference, SceneFrameMatchesTheReviewedPicture)
{
    // A lit, textured pyramid; a blended square in front of it; a wireframe triangle; a movie quad and an image.
    imaget* wood = picture(20, 20, checker(20, rgba(200, 140, 60, 255), rgba(120, 70, 30, 255)));
    // The 1 asks for mipmaps and a repeating texture, which the coordinates up to 2 on the pyramid
    // need. With 20 pixels a side the picture also goes through the resampling to a power of two.
    r->AddTexture(wood, 1);
    imaget* glass = picture(8, 8, checker(8, rgba(80, 160, 255, 110), rgba(255, 255, 255, 40)));
    r->AddTexture(glass, 0);
    imaget* badge = picture(16, 16, checker(16, rgba(255, 220, 0, 255), rgba(30, 30, 30, 255)));
    r->AddTexture(badge, 0);

    std::vector<pointt> verts = {{-3, -3, -2}, {3, -3, -2}, {3, 3, -2}, {-3, 3, -2}, {0, 0, 3}};
    // Four sides, then the two halves of the base. All are wound so that normalOf points outwards;
    // the base triangle 0, 3, 2 gives (0, 0, -1).
    std::vector<std::int32_t> faces = {0, 1, 4, 1, 2, 4, 2, 3, 4, 3, 0, 4, 0, 3, 2, 0, 2, 1};
    std::vector<pointt> fnormals;
    for (std::size_t f = 0; f < faces.size() / 3; ++f)
        fnormals.push_back(normalOf(verts[static_cast<std::size_t>(faces[3 * f])], verts[static_cast<std::size_t>(faces[3 * f + 1])],
                                    verts[static_cast<std::size_t>(faces[3 * f + 2])]));
    std::vector<float> tverts = {0, 0, 2, 0, 2, 2, 0, 2, 1, 1};
    objt pyramid{};
    pyramid.faces = faces.data(), pyramid.verts = verts.data(), pyramid.fnormals = fnormals.data();
    pyramid.tverts = tverts.data(), pyramid.material = 0, pyramid.numFaces = 6, pyramid.numVerts = 5;

    std::vector<pointt> squareVerts = {{-2, -5, -1}, {2, -5, -1}, {2, -5, 3}, {-2, -5, 3}};
    std::vector<std::int32_t> squareFaces = {0, 1, 2, 0, 2, 3};
    std::vector<float> squareTverts = {0, 0, 1, 0, 1, 1, 0, 1};
    objt square{};
    square.faces = squareFaces.data(), square.verts = squareVerts.data(), square.tverts = squareTverts.data();
    square.material = 1, square.numFaces = 2, square.numVerts = 4;

    objt triangle{};
    // Shares the square's arrays; with numFaces at 1 only its first triangle, 0, 1, 2, is drawn.
    triangle.faces = squareFaces.data(), triangle.verts = squareVerts.data(), triangle.material = 2, triangle.numFaces = 1;

    texturet woodTexture{.handle = wood->texture, .flags = 0, .path = nullptr, .image = wood, .clip = nullptr};
    texturet glassTexture{.handle = glass->texture, .flags = 0, .path = nullptr, .image = glass, .clip = nullptr};
    texturet* woodList[] = {&woodTexture};
    texturet* glassList[] = {&glassTexture};
    // The alphas of 0 here and in the glass material do not make the meshes vanish: drawing with a
    // material sets them to 1 in the record.
    materialt woodMaterial{.unused0 = {}, .ambient = {0.4f, 0.4f, 0.4f, 0}, .diffuse = {1, 1, 1, 0}, .color3 = {},
                           .unused60 = 0, .textures = woodList, .numTextures = 1};
    materialt glassMaterial{.unused0 = {}, .ambient = {1, 1, 1, 0}, .diffuse = {1, 1, 1, 0}, .color3 = {}, .unused60 = 0,
                            .textures = glassList, .numTextures = 1};
    materialt lineMaterial{.unused0 = {}, .ambient = {0, 1, 0, 1}, .diffuse = {0.2f, 1, 0.3f, 1}, .color3 = {},
                           .unused60 = 0, .textures = nullptr, .numTextures = 0};
    materialt* materials[] = {&woodMaterial, &glassMaterial, &lineMaterial};
    scenet scene{};
    scene.materials = materials, scene.numMaterials = 3;

    camerat camera{.unused0 = 0, .position = {4, -14, 6}, .target = {0, 0, 0}, .roll = 0.1f, .fov = 0.9f};
    r->SetCamera(&camera);
    lightt key{.unused0 = {}, .position = {6, -8, 10}}, fill{.unused0 = {}, .position = {-8, -4, 2}};
    r->SetLight(&key, 0);
    r->SetLight(&fill, 1);
    nodet pyramidNode = meshNode(&pyramid, nodeFaceNormals, 0);
    r->RenderObject(&pyramidNode, &scene);
    nodet triangleNode = meshNode(&triangle, nodeWireframe, 4);
    r->RenderObject(&triangleNode, &scene);
    // The blended square comes after the other two nodes because blending mixes with the colours
    // already in the frame.
    nodet squareNode = meshNode(&square, nodeBlended | nodeNoDepthWrite, -1);
    r->RenderObject(&squareNode, &scene);
    r->SetLight(nullptr, -1);

    quadt quad{.points = {{20, 20, 0}, {180, 40, 0}, {160, 140, 0}, {30, 120, 0}},
               .texCoords = {{0, 0}, {2, 0}, {2, 2}, {0, 2}},
               .texture = badge->texture,
               .color = {1, 0.8f, 0.8f, 0.5f}};
    r->renderQuad(&quad);
    r->RenderImage(520, 380, 100, 80, -1.0f, badge);

    const std::vector<std::uint8_t> frame = readFrame();
    // Only the presence of the variable counts, so an empty value or 0 switches to writing as
    // well.
    if (std::getenv("QUAVER_UPDATE_REFERENCES")) {
        ASSERT_TRUE(writePng(referenceFile, 640, 480, frame)) << referenceFile;
        // Skipping leaves the test here, so a new picture is not compared with itself.
        GTEST_SKIP() << "wrote " << referenceFile << " for review";
    }
    int width = 0, height = 0;
    std::vector<std::uint8_t> reference;
    ASSERT_TRUE(readPng(referenceFile, &width, &height, &reference)) << referenceFile;
    // The size checks are fatal because the loop below indexes the reference with the frame's
    // length.
    ASSERT_EQ(width, 640);
    ASSERT_EQ(height, 480);
    // Rasterisers differ in the last bit of a blend and along edges: allow small differences everywhere and larger
    // ones on a few pixels.
    int differing = 0;
    // Counts channel values, not pixels, so one wrong pixel can add 3. The limit is 921600 / 200 =
    // 4608 values, half a percent.
    for (std::size_t i = 0; i < frame.size(); ++i)
        if (std::abs(frame[i] - reference[i]) > 6) ++differing;
    EXPECT_LT(differing, 640 * 480 * 3 / 200) << differing << " channel values differ by more than 6";
}

}  // namespace

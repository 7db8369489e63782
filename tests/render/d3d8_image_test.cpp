// d3d8_image_test.cpp -- the Direct3D renderer's movie quads, screen images and textures, beside the OpenGL
// renderer drawing the same.
#include <gtest/gtest.h>

#include "d3d8_fixture.h"
#include "render/quad.h"

namespace {

using namespace d3d8_test;

using D3d8Flat = Renderers;

quadt quadOver(std::uint32_t texture, float x0, float y0, float x1, float y1, std::array<float, 4> colour)
{
    return {.points = {{x0, y0, 0}, {x1, y0, 0}, {x1, y1, 0}, {x0, y1, 0}},
            .texCoords = {{0, 0}, {1, 0}, {1, 1}, {0, 1}},
            .texture = texture,
            .color = {colour[0], colour[1], colour[2], colour[3]}};
}

// Every blending mode of the quads, tinted by the colour, over a picture already in the frame; and screen images
// opaque and translucent. Both renderers draw them the same, red, green and blue included.
TEST_F(D3d8Flat, QuadsAndImagesMatchTheOpenGLRenderer)
{
    const struct {
        const char* what;
        std::array<float, 4> colour;
    } cases[] = {
        {"composited", {1, 1, 1, 1}},
        {"composited and tinted", {1, 0.5f, 0.25f, 1}},
        {"added at half strength, tinted", {0.2f, 1, 0.6f, 0.5f}},
        {"opaque, tinted", {0.5f, 0.75f, 1, -1}},
        {"added at nothing", {1, 1, 1, 0}},
    };
    for (const auto& c : cases) {
        framet frames[2];
        for (int pass = 0; pass < 2; ++pass) {
            frames[pass] = draw(pass ? rendererOpenGL : rendererDirect3D, [&](renderert* r) {
                imaget* ground = picture(16, 16, checker(16, rgba(40, 80, 120, 255), rgba(200, 160, 20, 255)));
                imaget* glass = picture(8, 8, checker(8, rgba(255, 60, 60, 200), rgba(60, 255, 255, 90)));
                r->AddTexture(ground, 0);
                r->AddTexture(glass, 0);
                r->RenderImage(0, 0, 640, 480, -1.0f, ground);
                quadt quad = quadOver(glass->texture, 100, 80, 540, 400, c.colour);
                quad.points[1].y = 40;   // not a rectangle
                r->renderQuad(&quad);
                r->RenderImage(400, 300, 200, 150, 0.5f, glass);
            });
        }
        const double share = agreement(frames[0], frames[1], 4);
        EXPECT_GE(share, 0.995) << c.what;
        EXPECT_TRUE(near(frames[0].rgb(320, 240), {static_cast<double>(frames[1].rgb(320, 240)[0]),
                                                   static_cast<double>(frames[1].rgb(320, 240)[1]),
                                                   static_cast<double>(frames[1].rgb(320, 240)[2])},
                         3))
            << c.what;
    }
}

// The tint is the colour times the picture: a white picture under (1, 0.5, 0.25) becomes that colour.
TEST_F(D3d8Flat, TheColourTintsTheQuad)
{
    const framet frame = draw(rendererDirect3D, [&](renderert* r) {
        imaget* white = picture(1, 1, {rgba(255, 255, 255, 255)});
        r->AddTexture(white, 0);
        quadt quad = quadOver(white->texture, 0, 0, 640, 480, {1, 0.5f, 0.25f, 1});
        r->renderQuad(&quad);
    });
    EXPECT_TRUE(near(frame.rgb(320, 240), {255, 127.5, 63.75}, 1.5));
}

// A quad of alpha -1 (a video surface) and a screen image of negative alpha are opaque, whatever blending the drawing
// before them set: after a quad added at half strength, and after a quad faded out to nothing, a red picture over grey
// stays red, in both renderers.
TEST_F(D3d8Flat, NegativeAlphaDrawsOpaqueWhateverBlendingCameBefore)
{
    const struct {
        const char* after;
        float alpha;
    } before[] = {{"a quad added at half strength", 0.5f}, {"a quad faded out", 0.0f}, {"a composited quad", 1.0f}};
    for (const auto& b : before) {
        for (int pass = 0; pass < 2; ++pass) {
            const framet frame = draw(pass ? rendererOpenGL : rendererDirect3D, [&](renderert* r) {
                imaget* grey = picture(1, 1, {rgba(100, 100, 100, 255)});
                imaget* red = picture(1, 1, {rgba(255, 0, 0, 128)});
                r->AddTexture(grey, 0);
                r->AddTexture(red, 0);
                quadt ground = quadOver(grey->texture, 0, 0, 640, 480, {1, 1, 1, 1});
                r->renderQuad(&ground);
                quadt first = quadOver(red->texture, 0, 0, 10, 10, {1, 1, 1, b.alpha});
                r->renderQuad(&first);
                quadt opaque = quadOver(red->texture, 200, 200, 440, 280, {1, 1, 1, -1});
                r->renderQuad(&opaque);
                r->renderQuad(&first);
                r->RenderImage(500, 400, 100, 50, -0.5f, red);
            });
            const char* renderer = pass ? "OpenGL" : "Direct3D";
            EXPECT_TRUE(near(frame.rgb(320, 240), {255, 0, 0})) << renderer << ", the quad after " << b.after;
            EXPECT_TRUE(near(frame.rgb(550, 425), {255, 0, 0})) << renderer << ", the image after " << b.after;
            EXPECT_TRUE(near(frame.rgb(600, 300), {100, 100, 100})) << renderer;
        }
    }
}

// Textures hold blue, green, red, alpha: pictures in red-green-blue order are exchanged on the way, video frames
// already in blue-green-red order are not; scene textures get the full chain of levels, the record keeps its size.
TEST_F(D3d8Flat, TexturesKeepTheirColoursInBothPixelOrders)
{
    const struct {
        std::uint32_t format;
        std::uint32_t pixel;
    } cases[] = {
        {0, rgba(200, 40, 10, 255)},
        {imageBGRA, rgba(10, 40, 200, 255)},   // bytes blue, green, red, alpha
    };
    for (const auto& c : cases) {
        const framet frame = draw(rendererDirect3D, [&](renderert* r) {
            imaget* image = picture(1, 1, {c.pixel}, c.format);
            r->AddTexture(image, 0);
            r->RenderImage(0, 0, 640, 480, -1.0f, image);
        });
        EXPECT_TRUE(near(frame.rgb(320, 240), {200, 40, 10})) << c.format;
    }
    renderert* r = use(rendererDirect3D);
    const struct {
        int width, height, mip;
        UINT levels;
    } sizes[] = {{200, 100, 1, 9}, {256, 1, 1, 9}, {1, 1, 1, 1}, {200, 100, 0, 1}};
    for (const auto& s : sizes) {
        imaget* image = picture(s.width, s.height, std::vector<std::uint32_t>(static_cast<std::size_t>(s.width * s.height), rgba(1, 2, 3, 4)));
        r->AddTexture(image, s.mip);
        IDirect3DTexture8* texture = d3d8_texture(image->texture);
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->lpVtbl->GetLevelCount(texture), s.levels) << s.width << "x" << s.height;
        EXPECT_EQ(image->width, s.width);
        EXPECT_EQ(image->height, s.height);
        r->DeleteTexture(image);
        EXPECT_EQ(d3d8_texture(image->texture), nullptr) << "released";
    }
}

// Level k is point-sampled from the picture: a texture of vertical stripes one texel wide shrunk to an eighth on
// the screen shows level 3, whose texels are all the picture's even columns, red; averaging would give purple.
TEST_F(D3d8Flat, ReducedLevelsArePointSampled)
{
    std::vector<std::uint32_t> stripes(64 * 64);
    for (std::size_t i = 0; i < stripes.size(); ++i) stripes[i] = (i % 2) ? rgba(0, 0, 255, 255) : rgba(255, 0, 0, 255);
    const framet frame = draw(rendererDirect3D, [&](renderert* r) {
        imaget* image = picture(64, 64, stripes);
        r->AddTexture(image, 1);
        d3d8::D3D_Device->lpVtbl->SetTextureStageState(d3d8::D3D_Device, 0, D3DTSS_MIPFILTER, D3DTEXF_POINT);
        r->RenderImage(0, 0, 8, 8, -1.0f, image);
    });
    EXPECT_TRUE(near(frame.rgb(4, 4), {255, 0, 0}, 4));
}

}  // namespace

// d3d8_setup_test.cpp -- the Direct3D renderer's device: choice by kind, banner, viewports, clears and read-back.
#include <gtest/gtest.h>

#include <string>

#include "d3d8_fixture.h"

namespace {

using namespace d3d8_test;

using D3d8Setup = Renderers;

D3DVIEWPORT8 deviceViewport()
{
    D3DVIEWPORT8 v{};
    d3d8::D3D_Device->lpVtbl->GetViewport(d3d8::D3D_Device, &v);
    return v;
}

TEST(D3d8Choice, KindsPickTheirTablesAndNamesPickTheirKinds)
{
    renderert* table = nullptr;
    k3d_loadRenderer(rendererDirect3D, &table);
    EXPECT_EQ(table, d3d8::getInterface());
    k3d_loadRenderer(rendererOpenGL, &table);
    EXPECT_EQ(table, gl::getInterface());
    k3d_loadRenderer(24, &table);
    EXPECT_EQ(table, gl::getInterface()) << "any other kind leaves the table alone";
    EXPECT_EQ(renderer_kindNamed("d3d8"), rendererDirect3D);
    EXPECT_EQ(renderer_kindNamed("gl"), rendererOpenGL);
    EXPECT_EQ(renderer_kindNamed("D3D8"), 0);
    EXPECT_EQ(renderer_kindNamed(nullptr), 0);
}

TEST(D3d8Choice, CloseBeforeOpeningIsHarmless)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");   // a fresh process, in which nothing was opened
    EXPECT_EXIT(
        {
            d3d8::getInterface()->Close();
            std::exit(std::string(d3d8::getInterface()->QueryRenderer()) == "K3D Direct3D Renderer v0.08." ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(D3d8Setup, TheBannerNamesTheDirect3DRenderer)
{
    renderert* r = use(rendererDirect3D);
    EXPECT_STREQ(r->QueryRenderer(), "K3D Direct3D Renderer v0.08.");
    EXPECT_EQ(r->QueryRenderer(), d3d8::getInterface()->QueryRenderer()) << "one constant text";
    EXPECT_STREQ(use(rendererOpenGL)->QueryRenderer(), "K3D OpenGL Renderer v0.02.");
}

// The back buffer keeps the client size it was made with: Resize changes nothing.
TEST_F(D3d8Setup, ViewportsScaleByTheClientSizeTakenAtOpening)
{
    renderert* r = use(rendererDirect3D, 800, 600);
    const struct {
        float x, y, w, h;
        DWORD X, Y, Width, Height;
    } cases[] = {
        {0, 0, 640, 480, 0, 0, 800, 600},
        {100, 50, 200, 100, 125, 62, 250, 125},   // 50 x 1.25 = 62.5, truncated
    };
    for (int resized = 0; resized < 2; ++resized) {
        if (resized) r->Resize(1024, 768);
        for (const auto& c : cases) {
            r->setViewport(c.x, c.y, c.w, c.h);
            const D3DVIEWPORT8 v = deviceViewport();
            EXPECT_EQ(v.X, c.X) << resized;
            EXPECT_EQ(v.Y, c.Y) << resized;
            EXPECT_EQ(v.Width, c.Width) << resized;
            EXPECT_EQ(v.Height, c.Height) << resized;
        }
        r->resetViewport();
        EXPECT_EQ(deviceViewport().Width, 800u);
        EXPECT_EQ(deviceViewport().Height, 600u);
    }
    use(rendererDirect3D);
}

// A rectangle reaching past the frame's right or bottom edge, or lying beyond it, is cut off there with the picture
// mapped onto the whole rectangle, as OpenGL does; the rest of the frame is left alone.
TEST_F(D3d8Setup, ViewportsPastTheRightAndBottomEdgesAreCutOff)
{
    const std::vector<std::uint32_t> quarters = {rgba(230, 30, 30, 255), rgba(30, 230, 30, 255), rgba(30, 30, 230, 255),
                                                 rgba(230, 230, 30, 255)};
    const struct {
        float x, y, w, h;
        int insideX, insideY;   // a pixel of the frame inside the rectangle, -1 when none is
    } cases[] = {
        {400, 300, 320, 240, 420, 320},   // past both edges
        {560, 40, 200, 100, 600, 60},     // past the right edge
        {40, 420, 200, 120, 60, 440},     // past the bottom edge
        {700, 500, 100, 100, -1, -1},     // beyond both
    };
    for (const auto& c : cases) {
        framet frames[2];
        for (int pass = 0; pass < 2; ++pass) {
            frames[pass] = draw(pass ? rendererOpenGL : rendererDirect3D, [&](renderert* r) {
                imaget* image = picture(2, 2, quarters);
                r->AddTexture(image, 0);
                r->setViewport(c.x, c.y, c.w, c.h);
                r->RenderImage(0, 0, 640, 480, -1.0f, image);
                r->resetViewport();
            });
        }
        EXPECT_GE(agreement(frames[0], frames[1], 4), 0.995) << c.x << ", " << c.y;
        EXPECT_TRUE(near(frames[0].rgb(20, 20), {0, 0, 0})) << c.x << ", " << c.y << ": outside the rectangle";
        if (c.insideX >= 0) {
            EXPECT_TRUE(near(frames[0].rgb(c.insideX, c.insideY), {230, 30, 30}, 4)) << c.x << ", " << c.y;
        }
    }
}

// GetBuffer's rectangle counts from the window's bottom-left corner and comes bottom row first in blue-green-red
// order, in both renderers alike: the same drawing read back in pieces gives the same bytes.
TEST_F(D3d8Setup, ReadBackMatchesTheOpenGLRendererRectangleByRectangle)
{
    const std::vector<std::uint32_t> corners = {rgba(255, 0, 0, 255), rgba(0, 255, 0, 255), rgba(0, 0, 255, 255), rgba(255, 255, 0, 255)};
    const auto drawing = [&](renderert* r) {
        imaget* image = picture(2, 2, corners);
        r->AddTexture(image, 0);
        r->RenderImage(0, 0, 640, 480, -1.0f, image);
    };
    const struct {
        std::int32_t x, y, w, h;
    } rects[] = {{0, 0, 640, 480}, {10, 20, 30, 40}, {600, 400, 40, 80}, {0, 470, 5, 10}};
    std::vector<std::vector<std::uint8_t>> pieces[2];
    for (int pass = 0; pass < 2; ++pass) {
        renderert* r = use(pass ? rendererOpenGL : rendererDirect3D);
        r->ClearBuffer();
        drawing(r);
        for (const auto& rect : rects) {
            std::vector<std::uint8_t> bytes(static_cast<std::size_t>(rect.w * rect.h * 4));
            r->GetBuffer(rect.x, rect.y, rect.w, rect.h, bytes.data());
            pieces[pass].push_back(bytes);
        }
        r->ShowBuffer();
    }
    for (std::size_t i = 0; i < std::size(rects); ++i) {
        ASSERT_EQ(pieces[0][i].size(), pieces[1][i].size());
        std::size_t differing = 0;
        for (std::size_t b = 0; b < pieces[0][i].size(); b += 4)
            for (int c = 0; c < 3; ++c) differing += std::abs(pieces[0][i][b + c] - pieces[1][i][b + c]) > 3;
        EXPECT_EQ(differing, 0u) << "rectangle " << i;
    }
    // The bottom-left pixel of the whole frame is the picture's bottom-left texel, blue, whose bytes come first.
    EXPECT_EQ(pieces[0][0][0], 255);
    EXPECT_EQ(pieces[0][0][2], 0);
}

}  // namespace

// gl_setup_test.cpp -- the OpenGL renderer's set-up on a real off-screen context.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

#include "render/gl/gl.h"
#include "render/renderer.h"
#include "support/engine.h"
#include "video/video.h"

namespace {

std::array<GLint, 4> viewport()
{
    std::array<GLint, 4> v{};
    glGetIntegerv(GL_VIEWPORT, v.data());
    return v;
}

// The engine is started and stopped around each test, so a video mode set in one does not carry
// over to the next.
class Renderer : public ::testing::Test {
protected:
    void SetUp() override { testing_support::startEngine(); }
    void TearDown() override { testing_support::stopEngine(); }
};

TEST_F(Renderer, ViewportsMapTheReferenceFrameOntoTheWindow)
{
    ASSERT_EQ(interfaces.video->setMode(800, 600, 32, 0, rendererOpenGL), 0);
    renderert* r = interfaces.renderer;
    EXPECT_EQ(viewport(), (std::array<GLint, 4>{0, 0, 800, 600}));
    // Coordinates are given in a 640 x 480 frame. In this window both axes scale by 1.25, so x =
    // 100 becomes 125 and the width 200 becomes 250, while y is turned round to count from the
    // bottom.
    const struct {
        float x, y, w, h;
        std::array<GLint, 4> expected;
    } cases[] = {
        {0, 0, 640, 480, {0, 0, 800, 600}},
        {100, 50, 200, 100, {125, 412, 250, 125}},   // 600 - 150 x 1.25 = 412.5, truncated
    };
    for (const auto& c : cases) {
        r->setViewport(c.x, c.y, c.w, c.h);
        EXPECT_EQ(viewport(), c.expected) << c.x << "," << c.y;
    }
    r->resetViewport();
    EXPECT_EQ(viewport(), (std::array<GLint, 4>{0, 0, 800, 600}));
}

TEST_F(Renderer, ASizeGivenBeforeOpeningStillCounts)
{
    renderert* r = gl::getInterface();
    // The size arrives before the context exists and differs from the one given to initSystem; the
    // full viewport has to follow this call, not the 640 x 480.
    r->Resize(800, 600);
    ASSERT_TRUE(r->initSystem(interfaces.video->getHWND(), 640, 480, 32, 0));
    r->resetViewport();
    EXPECT_EQ(viewport(), (std::array<GLint, 4>{0, 0, 800, 600}));
    // This test opened the renderer itself instead of through setMode, so it also closes it.
    r->Close();
}

TEST_F(Renderer, ClearPresentAndReadBack)
{
    ASSERT_EQ(interfaces.video->setMode(640, 480, 32, 0, rendererOpenGL), 0);
    renderert* r = interfaces.renderer;
    std::array<std::uint8_t, 4 * 4 * 4> pixels{};

    // White first, so that the zeros read later can only come from ClearBuffer.
    glClearColor(1, 1, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    r->GetBuffer(10, 10, 4, 4, pixels.data());
    EXPECT_EQ(pixels[0], 255) << "the read-back sees what was drawn";

    EXPECT_EQ(r->ShowBuffer(), 1);
    r->ClearBuffer();
    r->GetBuffer(10, 10, 4, 4, pixels.data());
    for (std::size_t i = 0; i < pixels.size(); ++i)
        if (i % 4 != 3) {   // blue, green, red; a surface without alpha reads 255
            ASSERT_EQ(pixels[i], 0) << i;
        }

    void* frame = nullptr;
    interfaces.video->getFrameBuffer(0, 0, 0, 0, &frame);
    ASSERT_NE(frame, nullptr);
    // Index 307196 is the first byte of pixel 76799, the last of 320 x 240 pixels of four bytes.
    EXPECT_EQ(static_cast<std::uint8_t*>(frame)[320 * 240 * 4 - 4], 0);
}

TEST_F(Renderer, IdentifiesItselfBeforeAndAfterOpening)
{
    renderert* r = gl::getInterface();
    EXPECT_STREQ(r->QueryRenderer(), "K3D OpenGL Renderer v0.02.");
    ASSERT_EQ(interfaces.video->setMode(640, 480, 32, 0, rendererOpenGL), 0);
    EXPECT_STREQ(r->QueryRenderer(), "K3D OpenGL Renderer v0.02.");
}

TEST(RendererChoice, KindsPickTheirTableOrLeaveItAlone)
{
    renderert* table = nullptr;
    k3d_loadRenderer(32, &table);
    EXPECT_EQ(table, gl::getInterface());
    // An address that is only compared, not followed: kind 8 has no table and must leave the
    // pointer as it was.
    renderert* untouched = reinterpret_cast<renderert*>(0x10);
    k3d_loadRenderer(8, &untouched);
    EXPECT_EQ(untouched, reinterpret_cast<renderert*>(0x10));
}

}  // namespace

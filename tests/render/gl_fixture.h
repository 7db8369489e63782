// gl_fixture.h -- a real off-screen OpenGL renderer for the drawing tests, and small helpers to read it back.
#pragma once

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "image/image.h"
#include "memory/memsys.h"
#include "render/renderer.h"
#include "support/engine.h"
#include "video/video.h"

namespace gl_test {

// The window, its 640 x 480 client area and the renderer are made once per process; every test starts from a
// cleared frame and the graphics system's default state where it matters.
class Drawing : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        static bool opened = false;
        if (opened) return;
        opened = true;
        testing_support::startEngine({.width = 640, .height = 480, .rendererKind = rendererOpenGL});
    }
    void SetUp() override
    {
        r = interfaces.renderer;
        ASSERT_NE(r, nullptr);
        r->Resize(640, 480);
        r->ClearBuffer();
        r->ClearZBuffer();
    }

    // A picture as a loader leaves it: natural size, a buffer for the power-of-two size and one row more.
    static imaget* picture(int width, int height, const std::vector<std::uint32_t>& pixels, std::uint32_t format = 0)
    {
        auto* image = static_cast<imaget*>(interfaces.mem->malloc(sizeof(imaget)));
        int w2 = 1, h2 = 1;
        while (w2 < width) w2 *= 2;
        while (h2 < height) h2 *= 2;
        auto* raw = static_cast<std::uint32_t*>(interfaces.tmem->malloc(static_cast<std::uint32_t>(w2 * (h2 + 1) * 4)));
        std::copy(pixels.begin(), pixels.end(), raw);
        *image = {.id = 0, .format = format, .width = width, .height = height, .texture = 0, .size = 0, .raw = raw};
        return image;
    }

    // The colour of the frame's pixel at (x, y) of the 640 x 480 frame, y downwards: red, green, blue.
    static std::array<int, 3> pixelAt(int x, int y)
    {
        std::uint8_t p[4];
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(x, 479 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
        return {p[0], p[1], p[2]};
    }

    renderert* r = nullptr;
};

inline std::uint32_t rgba(int r, int g, int b, int a)
{
    return static_cast<std::uint32_t>(r) | static_cast<std::uint32_t>(g) << 8 | static_cast<std::uint32_t>(b) << 16 |
           static_cast<std::uint32_t>(a) << 24;
}

// Within tolerance in every channel.
inline ::testing::AssertionResult near(const std::array<int, 3>& actual, const std::array<double, 3>& expected, double tolerance = 2.5)
{
    for (int i = 0; i < 3; ++i)
        if (std::abs(actual[i] - expected[i]) > tolerance)
            return ::testing::AssertionFailure() << "(" << actual[0] << ", " << actual[1] << ", " << actual[2] << ") is not ("
                                                 << expected[0] << ", " << expected[1] << ", " << expected[2] << ")";
    return ::testing::AssertionSuccess();
}

}  // namespace gl_test

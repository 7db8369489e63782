// d3d8_fixture.h -- both renderers on one real off-screen window, taking turns, and the frames they draw.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <vector>

#include "gl_fixture.h"
#include "image/image.h"
#include "memory/memsys.h"
#include "platform/sys_window.h"
#include "render/d3d8/d3d8.h"
#include "render/d3d8/d3d8_local.h"
#include "render/gl/gl.h"
#include "render/renderer.h"
#include "video/video.h"

namespace d3d8_test {

// A frame as GetBuffer hands it out: blue, green, red, alpha bytes, the bottom row first.
struct framet {
    int width, height;
    std::vector<std::uint8_t> bgra;

    // Red, green, blue of pixel (x, y), y counted from the top.
    std::array<int, 3> rgb(int x, int y) const
    {
        const std::uint8_t* p = &bgra[4 * (static_cast<std::size_t>(height - 1 - y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x))];
        return {p[2], p[1], p[0]};
    }
};

// The share of pixels whose red, green and blue all lie within tolerance of the other frame's.
inline double agreement(const framet& a, const framet& b, int tolerance)
{
    if (a.bgra.size() != b.bgra.size()) return 0.0;
    std::size_t same = 0;
    for (std::size_t i = 0; i < a.bgra.size(); i += 4) {
        int worst = 0;
        for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(a.bgra[i + c] - b.bgra[i + c]));
        same += worst <= tolerance;
    }
    return static_cast<double>(same) / static_cast<double>(a.bgra.size() / 4);
}

using gl_test::near;
using gl_test::rgba;

// The OpenGL drawing tests' helpers (pictures as loaders leave them), on a system opened here.
class Renderers : public gl_test::Drawing {
protected:
    // The system once per process, with the Direct3D renderer opened by the video system on a 640 x 480 window.
    static void SetUpTestSuite()
    {
        static bool started = false;
        if (started) return;
        started = true;
        testing_support::startEngine({.width = 640, .height = 480, .rendererKind = rendererDirect3D});
        open = {rendererDirect3D, 640, 480};
    }
    void SetUp() override {}   // each test opens the renderer it draws with

    // Makes the renderer of `kind` the open one, on a window whose client area is width x height. The Direct3D
    // renderer's stream buffers belong to its device and go with it.
    static renderert* use(std::int32_t kind, int width = 640, int height = 480)
    {
        if (open.kind == kind && open.width == width && open.height == height) return interfaces.renderer;
        interfaces.renderer->Close();
        if (open.kind == rendererDirect3D) d3d8::releaseObjects();
        const hwndt window = interfaces.video->getHWND();
        sys_setWindowPos(window, 0, 0, width, height);
        int clientWidth = 0, clientHeight = 0;
        sys_getClientSize(window, &clientWidth, &clientHeight);
        EXPECT_EQ(clientWidth, width);
        EXPECT_EQ(clientHeight, height);
        renderert* r = kind == rendererDirect3D ? d3d8::getInterface() : gl::getInterface();
        r->Resize(width, height);
        EXPECT_TRUE(r->initSystem(window, 640, 480, 32, 0));
        r->Resize(width, height);
        interfaces.renderer = r;
        open = {kind, width, height};
        return r;
    }

    // One frame drawn by the renderer of `kind` on a 640 x 480 window, from a cleared colour and depth buffer.
    static framet draw(std::int32_t kind, const std::function<void(renderert*)>& drawing)
    {
        renderert* r = use(kind);
        r->ClearBuffer();
        r->ClearZBuffer();
        drawing(r);
        return read(r);
    }

    static framet read(renderert* r, int width = 640, int height = 480)
    {
        framet f{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4)};
        r->GetBuffer(0, 0, width, height, f.bgra.data());
        r->ShowBuffer();
        return f;
    }

    static std::vector<std::uint32_t> checker(int size, std::uint32_t a, std::uint32_t b)
    {
        std::vector<std::uint32_t> pixels(static_cast<std::size_t>(size * size));
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) pixels[static_cast<std::size_t>(y * size + x)] = ((x / 4 + y / 4) % 2) ? a : b;
        return pixels;
    }

    struct opent {
        std::int32_t kind;
        int width, height;
    };
    static inline opent open{};
};

}  // namespace d3d8_test

// blit_bench.cpp -- one repaint's blending: the 107 x 140 panel and the 48 x 20 highlight over the screen copy.
#include <benchmark/benchmark.h>

#include <vector>

#include "menu/menu_local.h"

namespace {

// Times the two blends of a menu repaint on repeatable pseudo-random pixels. The benchmark points
// the menu module's shared state at its own picture, then draws the panel and the highlight over
// it.
std::vector<std::uint32_t> pixels(int count, std::uint32_t seed)
{
    std::vector<std::uint32_t> out(static_cast<std::size_t>(count));
    for (auto& p : out) p = seed = seed * 1664525u + 1013904223u;
    return out;
}

void BM_MenuRepaintBlend(benchmark::State& state)
{
    std::vector<std::uint32_t> picture = pixels(107 * 140, 1), panel = pixels(107 * 140, 2), highlight = pixels(48 * 20, 3);
    imaget mainNav{0, 0, 107, 140, 0, 0, panel.data()}, nav{0, 0, 48, 20, 0, 0, highlight.data()};
    // The target must be set before drawing, and its size must match the 107 x 140 pixels
    // allocated for picture.
    menu::state.wWidth = 107;
    menu::state.wHeight = 140;
    menu::state.menuBits = picture.data();
    const float fade = static_cast<float>(state.range(0)) / 100.0f;
    for (auto _ : state) {
        // The picture is not restored between iterations, so each repaint blends over the last
        // one's result.
        menu::k3d_RenderImage(0, 0, 107, 140, fade, &mainNav);
        menu::k3d_RenderImage(10, 50, 48, 20, fade, &nav);
        benchmark::DoNotOptimize(picture.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * (107 * 140 + 48 * 20));   // pixels blended
}
BENCHMARK(BM_MenuRepaintBlend)->Arg(50)->Arg(100);

}  // namespace

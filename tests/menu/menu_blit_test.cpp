// menu_blit_test.cpp -- the menu's software blit against a plain per-byte computation of the same rule, and the
// positions of single pixels worked out by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>
#include <vector>

#include "menu/menu_local.h"

namespace {

// Draws pictures with menu::k3d_RenderImage into a 107 x 140 buffer and checks the result in two
// ways. One test compares whole buffers with `reference`, which applies the clipping, scaling and
// blending rule byte by byte; the others check single pixels or unchanged pictures against values
// worked out by hand. The fixture passes the target through menu::state, so wWidth, wHeight and
// menuBits must be set before a draw. Buffers and sources are stored bottom row first, and the
// pseudo-random contents repeat from run to run.
constexpr int W = 107, H = 140;

struct picturet {
    int width, height;
    std::vector<std::uint32_t> pixels;   // bottom row first
    // The image borrows the vector's storage: the picturet must outlive it and must not grow
    // meanwhile.
    imaget image() { return imaget{0, 0, width, height, 0, 0, pixels.data()}; }
};

// One step of a linear congruential generator, wrapping at 32 bits. The seed is advanced in place,
// so successive calls continue the sequence.
std::uint32_t noise(std::uint32_t& seed)
{
    seed = seed * 1664525u + 1013904223u;
    return seed;
}

picturet noisy(int width, int height, std::uint32_t seed)
{
    picturet p{width, height, {}};
    for (int i = 0; i < width * height; ++i) p.pixels.push_back(noise(seed));
    return p;
}

// The blit's rule, one byte at a time.
void reference(std::vector<std::uint32_t>& dst, float x, float y, float w, float h, float alpha, const picturet& src)
{
    int skipX = 0, skipY = 0;
    // The part left of the window is skipped in whole columns: x = -7.5 skips 7 and then starts at
    // column 0.
    if (x < 0) skipX = static_cast<int>(std::trunc(-x)), x = 0;
    // A width of zero or less also ends here, since skipX is at least 0; the division by w further
    // down relies on that. x = 107 passes this test and ends below with a drawn width of 0.
    if (skipX >= w || x > W) return;
    // With x = 103 and w = 8, 4 columns lie beyond the right edge and 4 are drawn.
    const int overX = static_cast<int>(x + (w - skipX) - W);
    const int drawW = overX > 0 ? static_cast<int>(w - skipX - overX) : static_cast<int>(w) - skipX;
    if (drawW <= 0) return;
    if (y < 0) skipY = static_cast<int>(std::trunc(-y)), y = 0;
    if (skipY >= h || y > H) return;
    const int overY = static_cast<int>(y + (h - skipY) - H);
    const int drawH = overY > 0 ? static_cast<int>(h - skipY - overY) : static_cast<int>(h) - skipY;
    if (drawH <= 0) return;
    // Source pixels per drawn pixel in 16.16 fixed point: 8 columns stretched over 16 give 32768,
    // half a pixel per step. Truncating the step keeps the last drawn column inside the source.
    const int stepX = static_cast<int>(static_cast<float>(src.width) / w * 65536.0f);
    const int stepY = static_cast<int>(static_cast<float>(src.height) / h * 65536.0f);
    // Strength in 64ths. A negative alpha means full strength, and values above 1 are capped at
    // 64.
    const int a = alpha < 0 ? 64 : std::min(static_cast<int>(alpha * 64.0f), 64);
    // y is truncated before it is multiplied, otherwise its fraction would shift the start
    // sideways: (10.75, 20.5) gives 20 * 107 + 10 = 2150.
    const int first = static_cast<int>(static_cast<float>(static_cast<int>(y) * W) + x);
    for (int r = 0; r < drawH; ++r) {
        // Skipped rows go into the product before the shift, unlike skipped columns, whose offset
        // is shifted separately. At half a pixel per step and 7 skipped, the second drawn row
        // reads source row 4, but the second drawn column reads source column 3.
        const int sourceRow = (stepY * (skipY + r)) >> 16;
        for (int c = 0; c < drawW; ++c) {
            const std::uint32_t s = src.pixels[static_cast<std::size_t>(sourceRow * src.width + ((stepX * skipX) >> 16) + ((c * stepX) >> 16))];
            std::uint32_t& d = dst[static_cast<std::size_t>(first + r * W + c)];
            // The source weight comes from the top six alpha bits, so it reaches 63 at most and an
            // opaque pixel still lets 1/64 of the target through.
            const int f = static_cast<int>(s >> 26) * a >> 6;
            std::uint32_t out = 0;
            for (int k = 0; k < 4; ++k) {
                const int sb = static_cast<int>(s >> (8 * k) & 0xFF), db = static_cast<int>(d >> (8 * k) & 0xFF);
                // The alpha byte is blended like the colours. Each product is truncated by itself,
                // so 255 over 255 at weight 63 gives 251 + 3 = 254.
                out |= static_cast<std::uint32_t>(std::min(255, (sb * f >> 6) + (db * (64 - f) >> 6))) << (8 * k);
            }
            d = out;
        }
    }
}

class MenuBlit : public ::testing::Test {
protected:
    void SetUp() override
    {
        menu::state = {};
        menu::state.wWidth = W;
        menu::state.wHeight = H;
        std::uint32_t seed = 7;
        for (auto& p : background) p = noise(seed);
        picture = background;   // exactly the picture's size, so that a stray write shows under the sanitizers
        menu::state.menuBits = picture.data();
    }
    // The round brackets matter: they make 14980 elements, where braces would make one element
    // holding 14980.
    std::vector<std::uint32_t> background = std::vector<std::uint32_t>(W * H), picture;
};

TEST_F(MenuBlit, MatchesThePlainComputationOnEveryEdge)
{
    picturet src = noisy(8, 6, 99);
    // Whole, cut at each side and at two corners, just outside, at fractional places, shrunk,
    // enlarged, larger than the window on all four sides, and with empty or negative sizes.
    const struct {
        float x, y, w, h;
    } placements[] = {
        {0, 0, 8, 6},        {20, 30, 8, 6},       {-3, 0, 8, 6},          {103, 0, 8, 6},       {0, -2, 8, 6},
        {0, 137, 8, 6},      {-3, -2, 8, 6},       {103, 137, 8, 6},       {-8, 0, 8, 6},        {107, 0, 8, 6},
        {107.5f, 0, 8, 6},   {0, 140, 8, 6},       {-7.5f, 3, 8, 6},       {10.5f, 20.25f, 17.3f, 13.9f},
        {5, 5, 3, 2},        {100.6f, 3, 7.7f, 6}, {-20, -30, 200, 250},   {106.9f, 139.2f, 1.5f, 1.5f},
        {-2.5f, -1.5f, 4.4f, 3.3f}, {50, 60, 0.5f, 6}, {50, 60, 0, 0},     {50, 60, -8, 6},
    };
    // In 64ths these are 64, 0, 19, 32, 63, 64 and 64, so both the truncation and the two limits
    // are reached.
    for (const float alpha : {-1.0f, 0.0f, 0.3f, 0.5f, 0.999f, 1.0f, 1.7f}) {
        for (const auto& p : placements) {
            picture = background;
            menu::state.menuBits = picture.data();
            std::vector<std::uint32_t> expected = background;
            reference(expected, p.x, p.y, p.w, p.h, alpha, src);
            imaget image = src.image();
            menu::k3d_RenderImage(p.x, p.y, p.w, p.h, alpha, &image);
            ASSERT_EQ(picture, expected) << "at " << p.x << "," << p.y << " size " << p.w << "x" << p.h << " alpha " << alpha;
        }
    }
}

TEST_F(MenuBlit, AlphaZeroLeavesTheBackgroundBelowZeroDrawsAtFullStrength)
{
    picturet src = noisy(107, 140, 5);
    // Sets just the six bits the weight is read from; the two low alpha bits stay random.
    for (auto& p : src.pixels) p |= 0xFC000000u;   // opaque
    imaget image = src.image();
    // Weight 0 leaves 64/64 of the target, which restores each byte without rounding loss.
    menu::k3d_RenderImage(0, 0, 107, 140, 0.0f, &image);
    EXPECT_EQ(picture, background);

    menu::k3d_RenderImage(0, 0, 107, 140, -0.5f, &image);
    const std::vector<std::uint32_t> negative = picture;
    picture = background;
    menu::k3d_RenderImage(0, 0, 107, 140, 1.0f, &image);
    EXPECT_EQ(negative, picture);
    // Opaque source at full strength: 63/64 of the source and 1/64 of what was there.
    const std::uint32_t s = src.pixels[0], d = background[0];
    std::uint32_t expected = 0;
    for (int k = 0; k < 32; k += 8) expected |= ((((s >> k) & 0xFF) * 63 >> 6) + (((d >> k) & 0xFF) >> 6)) << k;
    EXPECT_EQ(picture[0], expected);
}

// Pixels of the picture that changed, as (column, row from the bottom).
std::set<std::pair<int, int>> changed(const std::vector<std::uint32_t>& now, const std::vector<std::uint32_t>& before)
{
    // A pixel redrawn with its old value is not noticed, so the sets are meaningful only for
    // sources that alter what they cover.
    std::set<std::pair<int, int>> out;
    for (int i = 0; i < W * H; ++i)
        if (now[static_cast<std::size_t>(i)] != before[static_cast<std::size_t>(i)]) out.insert({i % W, i / W});
    return out;
}

TEST_F(MenuBlit, OnePixelLandsWhereTheClippingPutsIt)
{
    // Transparent pixels get weight 0 and leave the background exactly as it was, so just the
    // marker can show up.
    picturet marker{8, 6, std::vector<std::uint32_t>(48, 0x00FFFFFFu)};   // transparent, but for one pixel
    marker.pixels[2 * 8 + 3] = 0xFF000000u;                                 // column 3, row 2 from the bottom
    using cells = std::set<std::pair<int, int>>;
    // At x = -3 three columns are skipped and the marker's column 3 lands on 0. At x = 104 three
    // columns fit, 0 to 2, and the marker is cut off. At y = 137 rows 0 to 2 fit, so row 2 lands
    // on 139.
    const struct {
        float x, y, w, h;
        cells expected;
    } cases[] = {
        {0, 0, 8, 6, {{3, 2}}},
        {-3, 0, 8, 6, {{0, 2}}},      // left edge
        {-4, 0, 8, 6, {}},
        {102, 0, 8, 6, {{105, 2}}},   // right edge
        {103, 0, 8, 6, {{106, 2}}},
        {104, 0, 8, 6, {}},
        {0, -2, 8, 6, {{3, 0}}},      // bottom edge
        {0, -3, 8, 6, {}},
        {0, 136, 8, 6, {{3, 138}}},   // top edge
        {0, 137, 8, 6, {{3, 139}}},
        {0, 138, 8, 6, {}},
        {0, 0, 16, 12, {{6, 4}, {7, 4}, {6, 5}, {7, 5}}},   // twice the size
        // Twice the size, cut at the left: the skipped columns' source offset is truncated on its own, so the first
        // two columns both read source column 3.
        {-7, 0, 16, 12, {{0, 4}, {1, 4}, {0, 5}, {1, 5}}},
        {10.75f, 20.5f, 8, 6, {{13, 22}}},                  // fractions truncate
    };
    for (const auto& c : cases) {
        picture = background;
        menu::state.menuBits = picture.data();
        imaget image = marker.image();
        menu::k3d_RenderImage(c.x, c.y, c.w, c.h, 1.0f, &image);
        EXPECT_EQ(changed(picture, background), c.expected) << "at " << c.x << "," << c.y << " size " << c.w << "x" << c.h;
    }
}

TEST_F(MenuBlit, AnEmptyImageDrawsNothing)
{
    // Width and height are 0 while the requested place and size are ordinary, so the draw has to
    // stop because of the image itself.
    imaget empty{};
    menu::k3d_RenderImage(0, 0, 10, 10, 1.0f, &empty);
    EXPECT_EQ(picture, background);
}

}  // namespace

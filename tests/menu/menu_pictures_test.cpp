// menu_pictures_test.cpp -- the pictures `quaver menu` draws, loaded the way the menu loads them: every label lies
// on its click region, the highlights on the chosen label's rows.
#include <gtest/gtest.h>

#include "menu_fixture.h"
#include "menuart/menu_art.h"

namespace {

using menutest::Menu;
// Checks the drawn menu pictures against the places where the menu reacts to clicks. The fixture
// encodes the pictures as TGA, puts them among the in-memory files and lets menu_loadData read
// them into menu::state, so the tests see what the menu would draw. Click regions use client
// coordinates with y growing downwards, while the images are stored bottom row first; each test
// converts between the two.
auto& state = menu::state;

struct regiont {
    int left, top, right, bottom;
    // The borders do not belong to the region: 10 to 29 holds columns 11 to 28.
    bool holds(int x, int y) const { return left < x && x < right && top < y && y < bottom; }
};
// In order: leave, start, full screen and window. The tests below pick regions by index.
constexpr regiont regions[] = {{10, 113, 29, 123}, {10, 129, 38, 139}, {10, 73, 58, 83}, {10, 84, 58, 92}};

class MenuPictures : public Menu {
protected:
    void SetUp() override
    {
        // The base class stores plain test pictures under the same three names, so the real ones
        // must replace them afterwards and before menu_loadData.
        Menu::SetUp();
        menutest::files()["menu\\main_nav.tga"] = menuart::encodeTga(menuart::drawMainNav());
        menutest::files()["menu\\nav_1.tga"] = menuart::encodeTga(menuart::drawNav(false));
        menutest::files()["menu\\nav_2.tga"] = menuart::encodeTga(menuart::drawNav(true));
        menu_loadData();
    }
    // Client position of a pixel of an image drawn with its bottom row `bottom` pixels above the window's bottom.
    static std::uint32_t pixel(const imaget& image, int x, int rowFromBottom)
    {
        return static_cast<const std::uint32_t*>(image.raw.ptr)[rowFromBottom * image.width + x];
    }
};

TEST_F(MenuPictures, EveryLabelLiesOnItsRegion)
{
    // The loops below index with these sizes and pixel() checks no bounds, so a wrong size has to
    // end the test here.
    ASSERT_EQ(state.mainNav.width, 107);
    ASSERT_EQ(state.mainNav.height, 140);
    int found[4] = {};
    for (int y = 0; y < 140; ++y)
        for (int x = 0; x < 107; ++x) {
            if (pixel(state.mainNav, x, 139 - y) != menuart::labelColour) continue;
            int holding = 0;
            for (int r = 0; r < 4; ++r)
                if (regions[r].holds(x, y)) ++found[r], ++holding;
            // 0 means a label pixel outside the click regions, 2 would mean that two regions
            // overlap.
            EXPECT_EQ(holding, 1) << "label pixel at " << x << "," << y << " is on no region";
            // menu_alphaTest takes y from the top and pixel() a row from the bottom, so both ways
            // of addressing must meet at the same pixel.
            EXPECT_EQ(menu_alphaTest(x, y, &state.mainNav), 1);
        }
    // Without a minimum, a missing label would pass unnoticed.
    for (int r = 0; r < 4; ++r) EXPECT_GT(found[r], 10) << "region " << r << " has no label";
}

TEST_F(MenuPictures, ThePanelIsRoundedAndOpaqueInside)
{
    for (const auto& [x, y] : {std::pair{0, 0}, {106, 0}, {0, 139}, {106, 139}}) EXPECT_EQ(menu_alphaTest(x, y, &state.mainNav), 0);
    for (const auto& [x, y] : {std::pair{53, 0}, {0, 70}, {106, 70}, {53, 139}, {53, 70}}) EXPECT_EQ(menu_alphaTest(x, y, &state.mainNav), 1);
}

TEST_F(MenuPictures, EachHighlightSitsOnItsLabelsRows)
{
    const struct {
        const imaget* image;
        regiont region;
    } cases[] = {{&state.nav2, regions[2]}, {&state.nav1, regions[3]}};
    for (const auto& c : cases) {
        ASSERT_EQ(c.image->width, 48);
        ASSERT_EQ(c.image->height, 20);
        int drawn = 0;
        for (int row = 0; row < 20; ++row)
            for (int x = 0; x < 48; ++x) {
                if (!(pixel(*c.image, x, row) >> 24)) continue;
                ++drawn;
                // Row 0 is client row 89 and row 19 is 70. So nav_2 may have visible pixels in
                // rows 7 to 15 and nav_1 in rows 0 to 4, and column 0 must be empty in both, as 10
                // is the region's border.
                const int clientX = 10 + x, clientY = 139 - 50 - row;   // drawn at (10, 50) from the bottom
                EXPECT_TRUE(c.region.holds(clientX, clientY)) << clientX << "," << clientY;
            }
        EXPECT_GT(drawn, 100);
    }
}

}  // namespace

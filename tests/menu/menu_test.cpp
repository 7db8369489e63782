// menu_test.cpp -- the start-up menu on the video window, off-screen, driven by mouse events through the platform.
#include "menu/menu.h"

#include <string>

#include "menu_fixture.h"
#include "platform/sys.h"
#include "render/renderer.h"
#include "support/source_line.h"
#include "video/video_local.h"

namespace {

using menutest::Menu;
// Runs the start-up menu on the video system's window and feeds it input through the platform's
// message queue. Most tests queue their clicks first, ending with start, and then call
// menu_initMenu, which works through the queue and returns. Tests that look between events use
// openMenu, pumpUntilPaint and closeMenu instead, in that order. Cases in which the menu ends the
// process run as death tests. Results are read from the systemParamst record, from the shared
// menu::state and from the window itself.
auto& state = menu::state;

// Only queues the two events; they take effect once messages are handed out. That is why a test
// can click before the menu is open.
void click(int x, int y)
{
    sys_injectMouse(sysMouse::lButtonDown, x, y, mkLButton);
    sys_injectMouse(sysMouse::lButtonUp, x, y, 0);
}

// The menu's set-up without its loop, so that a test can feed events one batch at a time.
void openMenu(systemParamst* params)
{
    state.menuParams = params;
    state.wWidth = 107;
    state.wHeight = 140;
    state.backgroundDirty = 1;
    state.buttons = 0;
    menu_loadData();
    state.hWnd = interfaces.video->getHWND();
    sys_setWindowStyle(state.hWnd, wsPopup);
    menu_initMenuDCs();
    menu_initWindowProps();
}

// What the menu does when start was clicked, after openMenu.
void closeMenu()
{
    sys_showWindow(state.hWnd, showCommand::hide);
    // The window outlives the menu, so the procedure it had before has to be put back.
    sys_setWindowProc(state.hWnd, state.oldWndProc);
    // The loop goes over the addresses, so that the handles in the state itself are cleared.
    for (hdct* dc : {&state.backgroundDC, &state.menuDC}) {
        // Selecting nothing returns the bitmap the context held, which is then deleted ahead of
        // the context.
        sys_deleteObject(sys_selectObject(*dc, nullptr));
        sys_deleteDC(*dc);
        *dc = nullptr;
    }
}

// Hands out messages until the queue has run dry and the next paint has been dispatched.
void pumpUntilPaint()
{
    messaget msg;
    // The limit keeps a stream of other messages from hanging the test.
    for (int n = 0; n < 1000 && sys_peekMessage(&msg); ++n) {
        // A failed assertion leaves just this helper; the calling test goes on, marked as failed.
        ASSERT_NE(msg.message, windowMessage::quit);
        sys_dispatchMessage(&msg);
        if (msg.message == windowMessage::paint) return;
    }
    FAIL() << "no paint message arrived";
}

// Converts the screen's origin to client coordinates and negates the result: for a client area at
// (300, 200) the conversion gives (-300, -200).
void windowPosition(hwndt window, int* x, int* y)
{
    *x = *y = 0;
    sys_screenToClient(window, x, y);
    *x = -*x, *y = -*y;
}

TEST_F(Menu, ClickOnTheLeaveBorderDoesNothingInsideLeavesWithStatusZero)
{
    // Both run in a child process, since a wrong leave would end this one with status 0 too.
    auto run = [this](int x, int y, bool leaves) {
        // When leave must not be hit, an exit with status 0 has to be seen as a failure; the
        // handler registered by the fixture then turns it into 99.
        menutest::exitForbidden = !leaves;
        click(x, y);
        // If the first click did nothing, this one lets menu_initMenu return.
        click(20, 134);   // start
        menu_initMenu(&params);
        const bool defaults = state.go == 1 && params.fullscreen == 1 && params.width == 640 && params.height == 480 &&
                              params.rendererKind == rendererOpenGL;
        // Cleared before the exit below, or the handler would replace 3 and 4 with 99 as well.
        menutest::exitForbidden = false;
        std::exit(defaults ? 3 : 4);   // the menu returned: 3 with the default choice in the record
    };
    // The region's left border is 10 and does not belong to it, so one pixel decides between
    // nothing and leaving.
    EXPECT_EXIT(run(10, 118, false), ::testing::ExitedWithCode(3), "") << "on the left border of leave";
    EXPECT_EXIT(run(11, 118, true), ::testing::ExitedWithCode(0), "") << "just inside leave";
}

TEST_F(Menu, ClosingTheMenuLeavesWithStatusZero)
{
    auto closeIt = [this] {
        menutest::exitForbidden = false;
        // Posted before the menu opens; the message waits in the queue until the menu handles it.
        sys_postMessage(interfaces.video->getHWND(), windowMessage::close, 0, 0);
        menu_initMenu(&params);
        // Reached only if the menu returns instead of ending the process, which the expected
        // status 0 rules out.
        std::exit(3);
    };
    EXPECT_EXIT(closeIt(), ::testing::ExitedWithCode(0), "");
}

TEST_F(Menu, TheLastChoiceBeforeStartIsKept)
{
    // The borders are exclusive: with the right one at 58, x = 57 still counts. y = 83 is the
    // lower border of the full screen region, and the window region begins below 84, so neither
    // takes it.
    const struct {
        std::vector<std::pair<int, int>> clicks;
        std::int32_t fullscreen;
        imaget* selection;
    } cases[] = {
        {{{20, 88}, {20, 78}, {20, 134}}, 1, &state.nav2},   // window, full screen, start
        {{{20, 78}, {20, 88}, {20, 134}}, 0, &state.nav1},   // full screen, window, start
        {{{57, 88}, {20, 134}}, 0, &state.nav1},             // window at the region's right edge
        {{{58, 88}, {20, 134}}, 1, &state.nav2},             // on the border: nothing chosen, the default stays
        {{{20, 83}, {20, 134}}, 1, &state.nav2},             // between the two regions
    };
    for (const auto& c : cases) {
        // The whole sequence is queued ahead of the menu and handled in this order; start comes
        // last, because it ends the run.
        for (const auto& [x, y] : c.clicks) click(x, y);
        params = {};
        menu_initMenu(&params);
        EXPECT_EQ(params.fullscreen, c.fullscreen) << c.clicks.front().first << "," << c.clicks.front().second;
        EXPECT_EQ(params.width, 640);
        EXPECT_EQ(params.height, 480);
        EXPECT_EQ(state.selection, c.selection);
    }
}

TEST_F(Menu, TheWindowIsCentredBorderlessAndHandedBackHidden)
{
    click(20, 134);
    menu_initMenu(&params);
    const int screenW = sys_getSystemMetrics(SM_CXSCREEN), screenH = sys_getSystemMetrics(SM_CYSCREEN);
    ASSERT_GT(screenW, 0);
    // Half of 107 and of 140, in whole pixels: on a screen 1920 wide the menu starts at 960 - 53 =
    // 907.
    EXPECT_EQ(state.menuX, screenW / 2 - 53);
    EXPECT_EQ(state.menuY, screenH / 2 - 70);
    int x, y, w, h;
    windowPosition(state.hWnd, &x, &y);
    EXPECT_EQ(x, state.menuX);
    EXPECT_EQ(y, state.menuY);
    sys_getClientSize(state.hWnd, &w, &h);
    EXPECT_EQ(w, 107);
    EXPECT_EQ(h, 140);
    // The call returns the procedure it replaces, so it serves to read the current one; setting
    // the same one again changes nothing.
    EXPECT_EQ(sys_setWindowProc(state.hWnd, WndProc), WndProc) << "the video system's procedure is back";
    messaget msg;
    int handed = 0;
    while (handed < 100 && sys_peekMessage(&msg)) ++handed;   // hidden: the paint messages stop
    // Reaching 100 would mean that the queue never runs dry because the window still asks to be
    // painted.
    EXPECT_LT(handed, 100);
}

TEST_F(Menu, AfterTheMenuTheRendererOpensOnTheWindow)
{
    click(20, 88);    // window
    click(20, 134);   // start
    menu_initMenu(&params);
    // Takes the choice straight from the record the menu filled in, on the window the menu had
    // made borderless and hidden.
    ASSERT_EQ(interfaces.video->setMode(params.width, params.height, 32, params.fullscreen, params.rendererKind), 0);
    ASSERT_NE(interfaces.renderer, nullptr);
    int w, h;
    // The client area must have grown from the menu's 107 x 140 to the chosen mode.
    sys_getClientSize(interfaces.video->getHWND(), &w, &h);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    interfaces.renderer->ClearBuffer();
    interfaces.video->showFrame();
    void* pixels = nullptr;
    interfaces.video->getFrameBuffer(0, 0, 320, 240, &pixels);
    EXPECT_NE(pixels, nullptr);
}

// The clock the fade reads: the first tick is the menu's start, every later one `elapsed` after it.
std::uint32_t base, elapsed;
// Must be set back to 0 before each run, since just the call that finds 0 returns the start time.
int ticksRead;
std::uint32_t testTicks() { return ticksRead++ == 0 ? base : base + elapsed; }

TEST_F(Menu, FadeGrowsOverTwoSecondsThenStaysFull)
{
    const struct {
        std::uint32_t base, elapsed;
        // Elapsed milliseconds divided by 2000, limited to 1. In the last case the counter goes
        // from 0xFFFFFE00 to 488, and the 32-bit difference is still 1000, so the fade is 0.5.
        float fade;
    } cases[] = {
        {1000, 0, 0.0f},  {1000, 1000, 0.5f}, {1000, 1999, 1.999f * 0.5f}, {1000, 2000, 1.0f},
        {1000, 60000, 1.0f}, {0xFFFFFE00u, 1000, 0.5f},   // the tick counter wraps meanwhile
    };
    for (const auto& c : cases) {
        base = c.base, elapsed = c.elapsed, ticksRead = 0;
        sys_setTickSource(testTicks);
        click(20, 134);
        menu_initMenu(&params);
        // The test's clock is removed before the check, so it does not stay behind after the last
        // case.
        sys_setTickSource(nullptr);
        EXPECT_FLOAT_EQ(state.fade, c.fade) << c.elapsed << " ms";
    }
}

TEST_F(Menu, APressOnlyOnAnOpaquePixelDragsTheWindow)
{
    openMenu(&params);
    pumpUntilPaint();
    int x0, y0;
    windowPosition(state.hWnd, &x0, &y0);

    sys_injectMouse(sysMouse::lButtonDown, 5, 5, mkLButton);   // the transparent corner
    // The button is held during the move, so just the transparent pixel under the press keeps the
    // window in place.
    sys_injectMouse(sysMouse::move, 30, 40, mkLButton);
    pumpUntilPaint();
    int x, y;
    windowPosition(state.hWnd, &x, &y);
    EXPECT_EQ(x, x0);
    EXPECT_EQ(y, y0);
    // Ends the first press; otherwise the next one would not start from a released button.
    sys_injectMouse(sysMouse::lButtonUp, 30, 40, 0);
    sys_injectMouse(sysMouse::move, 30, 40, 0);

    sys_injectMouse(sysMouse::lButtonDown, 50, 60, mkLButton);   // the opaque panel
    // 10 to the right and 15 down from the pressed point, and the window has to move by just that.
    sys_injectMouse(sysMouse::move, 60, 75, mkLButton);
    pumpUntilPaint();
    windowPosition(state.hWnd, &x, &y);
    EXPECT_EQ(x, x0 + 10);
    EXPECT_EQ(y, y0 + 15);
    EXPECT_EQ(state.menuX, x0 + 10);
    EXPECT_EQ(state.menuY, y0 + 15);
    // A drag that added the same offset at each paint would move the window on to x0 + 20 here.
    pumpUntilPaint();   // the cursor stays where it was: so does the window
    windowPosition(state.hWnd, &x, &y);
    EXPECT_EQ(x, x0 + 10);

    sys_injectMouse(sysMouse::lButtonUp, 60, 75, 0);
    sys_injectMouse(sysMouse::move, 70, 90, 0);   // released: the window no longer follows
    pumpUntilPaint();
    windowPosition(state.hWnd, &x, &y);
    EXPECT_EQ(x, x0 + 10);
    EXPECT_EQ(y, y0 + 15);
    closeMenu();
}

// The top-left pixel of the screen copy, read through a bitmap of the test's own.
std::uint32_t backgroundCorner()
{
    void* bits = nullptr;
    hdct reader = sys_createCompatibleDC(sys_getDesktopDC());
    // The bits of a DIB section can be read directly, so copying one pixel into it makes the
    // menu's bitmap readable.
    sys_selectObject(reader, sys_createDIBSection(reader, 1, 1, &bits));
    EXPECT_NE(BitBlt(reader, 0, 0, 1, 1, state.backgroundDC, 0, 0, SRCCOPY), 0);
    // Read before the bitmap is deleted, because `bits` points into its memory.
    const std::uint32_t pixel = *static_cast<std::uint32_t*>(bits);
    sys_deleteObject(sys_selectObject(reader, nullptr));
    sys_deleteDC(reader);
    return pixel;
}

TEST_F(Menu, TheScreenIsCopiedAgainOnlyWhenTheApplicationIsActivated)
{
    openMenu(&params);
    pumpUntilPaint();
    // Kept as the value a fresh copy must bring back; the test relies on the screen's corner
    // staying the same meanwhile.
    const std::uint32_t screen = backgroundCorner();
    void* bits = nullptr;   // mark the copy, to see whether it is taken again
    hdct marker = sys_createCompatibleDC(sys_getDesktopDC());
    sys_selectObject(marker, sys_createDIBSection(marker, 1, 1, &bits));
    *static_cast<std::uint32_t*>(bits) = screen ^ 0x00FFFFFFu;
    // Writes the pixel with its 24 colour bits inverted into the menu's copy. It differs from the
    // screen for certain, so a new copy would erase the mark.
    ASSERT_NE(BitBlt(state.backgroundDC, 0, 0, 1, 1, marker, 0, 0, SRCCOPY), 0);
    sys_deleteObject(sys_selectObject(marker, nullptr));
    sys_deleteDC(marker);

    pumpUntilPaint();
    EXPECT_EQ(backgroundCorner(), screen ^ 0x00FFFFFFu) << "painting alone keeps the copy";
    sys_injectActivation(false);
    pumpUntilPaint();
    EXPECT_EQ(backgroundCorner(), screen ^ 0x00FFFFFFu) << "losing activation keeps the copy";
    sys_injectActivation(true);
    pumpUntilPaint();
    EXPECT_EQ(backgroundCorner(), screen) << "gaining activation takes it again";
    closeMenu();
}

// What one pixel becomes with the image's alpha at full strength.
std::uint32_t fullBlend(std::uint32_t s, std::uint32_t d)
{
    // The factor 64 is full strength, which leaves the top six alpha bits as the weight: 63 for
    // alpha 0xFF, 32 for 0x80.
    const std::uint32_t f = ((s >> 26) * 64) >> 6;
    std::uint32_t out = 0;
    // The two weights add up to 64, so a channel cannot exceed 255 and spill into the next one.
    for (int k = 0; k < 32; k += 8) out |= ((((s >> k) & 0xFF) * f >> 6) + (((d >> k) & 0xFF) * (64 - f) >> 6)) << k;
    return out;
}

TEST_F(Menu, PaintBlendsTheImagesOverTheScreenCopy)
{
    openMenu(&params);
    // Set by hand and followed by a direct menu_paint, so the result does not depend on the clock.
    state.fade = 0.0f;
    menu_paint();
    const std::uint32_t background = state.menuBits[0];
    // This also establishes that the screen under the menu has a single colour, which lets
    // `background` stand for whatever position is checked below.
    for (int i = 0; i < 107 * 140; ++i) ASSERT_EQ(state.menuBits[i], background) << "fade 0 leaves the screen copy, at " << i;

    state.fade = 1.0f;
    menu_paint();
    // The bitmap starts with the bottom row, so client row 0 is row 139 of the bits.
    auto at = [](int x, int clientY) { return state.menuBits[(139 - clientY) * 107 + x]; };
    EXPECT_EQ(at(5, 5), background) << "transparent corner";
    EXPECT_EQ(at(100, 5), fullBlend(menutest::panelColour, background));
    EXPECT_EQ(at(100, 85), fullBlend(menutest::panelColour, background)) << "right of the selection";
    // The selection (nav_2, 48 x 20) sits 10 from the left and 50 from the bottom: client rows 70 to 89.
    const std::uint32_t underSelection = fullBlend(menutest::nav2Colour, fullBlend(menutest::panelColour, background));
    // Two opposite corners of the selection, then the first pixels beyond it to the right, above
    // and below, which must show the bare panel.
    EXPECT_EQ(at(10, 89), underSelection);
    EXPECT_EQ(at(57, 70), underSelection);
    EXPECT_EQ(at(58, 70), fullBlend(menutest::panelColour, background));
    EXPECT_EQ(at(10, 69), fullBlend(menutest::panelColour, background));
    EXPECT_EQ(at(10, 90), fullBlend(menutest::panelColour, background));

    // Chooses the window mode, which makes nav_1 the selection in the same place.
    menu_window();
    menu_paint();
    EXPECT_EQ(at(30, 80), fullBlend(menutest::nav1Colour, fullBlend(menutest::panelColour, background)));
    closeMenu();
}

TEST_F(Menu, AlphaTestReadsTheImageTopDownAndIsZeroOutside)
{
    // The test needs just the loaded pictures, so no window is opened.
    menu_loadData();
    // The first two rows lie just or far outside the 107 x 140 image. The transparent corner is
    // stored from row 120 up, which is client rows 0 to 19: (19, 19) is still in it, (20, 19) and
    // (19, 20) are not.
    const struct {
        int x, y, expected;
    } cases[] = {
        {-1, 50, 0}, {50, -1, 0}, {107, 50, 0}, {50, 140, 0}, {-1, -1, 0}, {1000000, 3, 0},
        {0, 0, 0}, {19, 19, 0},                 // the transparent corner, at the top
        {20, 19, 1}, {19, 20, 1}, {0, 139, 1}, {106, 139, 1}, {106, 0, 1},
    };
    for (const auto& c : cases) EXPECT_EQ(menu_alphaTest(c.x, c.y, &state.mainNav), c.expected) << c.x << "," << c.y;
    // With a width and height of 0 even (0, 0) lies outside, so no pixel may be read.
    imaget empty{};
    EXPECT_EQ(menu_alphaTest(0, 0, &empty), 0);
}

TEST_F(Menu, WithoutAWindowTheMenuIsFatal)
{
    // The message carries the line number of the failing check. It is looked up by the text of
    // that line, so edits elsewhere in the menu do not break the test.
    const int line = testing_support::sourceLine("src/menu/menu.cpp", "CHECK(nonZero, error_fatal, (int)(hWnd = interfaces.video->getHWND()))");
    ASSERT_GT(line, 0);
    auto noWindow = [this] {
        // Otherwise the exit handler would turn the expected 255 into 99.
        menutest::exitForbidden = false;
        // A copy of the table with one entry replaced. It is static because interfaces.video keeps
        // pointing at it after the lambda ends, and the change stays within the child process.
        static videot table = *interfaces.video;
        table.getHWND = [] { return hwndt{}; };
        interfaces.video = &table;
        menu_initMenu(&params);
    };
    // The expected text is a regular expression, hence the escaped brackets.
    EXPECT_EXIT(noWindow(), ::testing::ExitedWithCode(255),
                "\\(int\\)\\(hWnd = interfaces.video->getHWND\\(\\)\\) \\(file menu\\(" + std::to_string(line) + "\\)\\) returned 0x0");
}

TEST_F(Menu, AFailedPictureCopyIsFatal)
{
    const int line = testing_support::sourceLine("src/menu/menu.cpp", "BitBlt(menuDC,0,0,wWidth,wHeight,backgroundDC,menuX,menuY,SRCCOPY)");
    ASSERT_GT(line, 0);
    auto noBackground = [this] {
        menutest::exitForbidden = false;
        openMenu(&params);
        // Takes the bitmap out of the background context and deletes it, so the copy in menu_paint
        // has no source and returns 0.
        sys_deleteObject(sys_selectObject(state.backgroundDC, nullptr));
        menu_paint();
    };
    EXPECT_EXIT(noBackground(), ::testing::ExitedWithCode(255),
                "BitBlt\\(menuDC,0,0,wWidth,wHeight,backgroundDC,menuX,menuY,SRCCOPY\\) \\(file menu\\(" + std::to_string(line) + "\\)\\) returned 0x0");
}

}  // namespace

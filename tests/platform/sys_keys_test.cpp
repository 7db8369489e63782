// sys_keys_test.cpp -- the Escape state (down now, or pressed since the previous query) and the presses of the
// player's keys.
#include <gtest/gtest.h>

#include "platform/sys.h"
#include "platform/sys_window.h"

namespace {

std::intptr_t ignore(hwndt, windowMessage, std::uintptr_t, std::intptr_t) { return 0; }

class Keys : public ::testing::Test {
protected:
    void SetUp() override
    {
        static const windowClasst wc = {0, ignore, "keys test"};
        ASSERT_NE(RegisterClass(&wc), 0);
        ASSERT_TRUE(sys_createWindow(0, "keys test", "keys", wsOverlappedWindow, 0, 0, 64, 64));
    }
};

TEST_F(Keys, APressReleasedBeforeTheQueryIsSeenOnce)
{
    EXPECT_EQ(sys_getAsyncKeyState(sysKey::escape), 0);
    sys_injectKey(sysKey::escape, true);
    sys_injectKey(sysKey::escape, false);
    EXPECT_NE(sys_getAsyncKeyState(sysKey::escape), 0);
    EXPECT_EQ(sys_getAsyncKeyState(sysKey::escape), 0);
}

TEST_F(Keys, AHeldKeyIsSeenOnEveryQuery)
{
    sys_injectKey(sysKey::escape, true);
    EXPECT_NE(sys_getAsyncKeyState(sysKey::escape), 0);
    EXPECT_NE(sys_getAsyncKeyState(sysKey::escape), 0);
    sys_injectKey(sysKey::escape, false);
    EXPECT_EQ(sys_getAsyncKeyState(sysKey::escape), 0);
}

// Presses come out once each, oldest first, with Shift or without; releases are no presses, and a key held down
// presses again with every repeat. Presses nobody takes yet all wait, however many.
TEST_F(Keys, PressesAreTakenInOrderWithShift)
{
    sysKeyPresst press;
    sys_injectKey(sysKey::escape, true);
    sys_injectKey(sysKey::escape, false);
    EXPECT_FALSE(sys_takeKeyPress(&press)) << "Escape is a state of its own";
    const sysKeyPresst pressed[] = {{sysKey::right, true}, {sysKey::space, false}, {sysKey::digit2, false}, {sysKey::right, false},
                                    {sysKey::t, false}};
    for (const sysKeyPresst& p : pressed) {
        sys_injectKey(p.key, true, p.shift);
        sys_injectKey(p.key, false, p.shift);
    }
    for (const sysKeyPresst& p : pressed) {
        ASSERT_TRUE(sys_takeKeyPress(&press));
        EXPECT_EQ(press.key, p.key);
        EXPECT_EQ(press.shift, p.shift);
    }
    EXPECT_FALSE(sys_takeKeyPress(&press));

    for (int i = 0; i < 3; ++i) sys_injectKey(sysKey::left, true);   // held, repeating
    int repeats = 0;
    while (sys_takeKeyPress(&press)) repeats += press.key == sysKey::left;
    EXPECT_EQ(repeats, 3);

    constexpr int burst = 1000;
    for (int i = 0; i < burst; ++i) {
        sys_injectKey(i % 2 ? sysKey::period : sysKey::comma, true, i % 3 == 0);
        sys_injectKey(i % 2 ? sysKey::period : sysKey::comma, false, i % 3 == 0);
    }
    int waiting = 0;
    while (sys_takeKeyPress(&press)) {
        EXPECT_EQ(press.key, waiting % 2 ? sysKey::period : sysKey::comma) << waiting;
        EXPECT_EQ(press.shift, waiting % 3 == 0) << waiting;
        ++waiting;
    }
    EXPECT_EQ(waiting, burst) << "none is dropped";
}

}  // namespace

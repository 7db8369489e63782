// sys_keys_test.cpp -- the Escape state: down now, or pressed since the previous query.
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

}  // namespace

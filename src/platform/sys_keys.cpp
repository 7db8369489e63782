// sys_keys.cpp -- the keyboard: the Escape state, and the presses of the keys the player acts on, in order.
#include "platform/sys.h"

#include <iterator>

#include "platform/sys_local.h"

namespace {

// The SDL key code of each key, by its place in sysKey.
constexpr SDL_Keycode keyCodes[] = {SDLK_ESCAPE, SDLK_SPACE, SDLK_LEFT, SDLK_RIGHT, SDLK_COMMA, SDLK_PERIOD,
                                    SDLK_HOME,   SDLK_1,     SDLK_2,    SDLK_3,     SDLK_t};
static_assert(std::size(keyCodes) == static_cast<std::size_t>(sysKey::t) + 1);

}  // namespace

SDL_Keycode sys::keyCode(sysKey key) { return keyCodes[static_cast<std::size_t>(key)]; }

void sys::keyEvent(const SDL_KeyboardEvent& e)
{
    const bool down = e.type == SDL_KEYDOWN;
    if (e.keysym.sym == SDLK_ESCAPE) {   // a state of its own, not a press to take
        state.escapeDown = down;
        state.escapePressed |= down;
        return;
    }
    if (!down) return;
    for (std::size_t k = 0; k < std::size(keyCodes); ++k) {
        if (keyCodes[k] != e.keysym.sym) continue;
        state.keyPresses.push_back({static_cast<sysKey>(k), (e.keysym.mod & KMOD_SHIFT) != 0});
    }
}

int sys_getAsyncKeyState(sysKey key)
{
    if (key != sysKey::escape) return 0;
    sys::pumpEvents();
    const bool result = sys::state.escapeDown || sys::state.escapePressed;
    sys::state.escapePressed = false;
    return result ? 1 : 0;
}

bool sys_takeKeyPress(sysKeyPresst* press)
{
    sys::pumpEvents();
    if (sys::state.keyPresses.empty()) return false;
    *press = sys::state.keyPresses.front();
    sys::state.keyPresses.pop_front();
    return true;
}

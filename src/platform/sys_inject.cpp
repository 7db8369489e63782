// sys_inject.cpp -- events made by the program itself, fed through the same translation as the devices' events.
#include "platform/sys.h"

#include "platform/sys_local.h"

void sys_injectKey(sysKey key, bool down, bool shift)
{
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.type = e.type;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.sym = sys::keyCode(key);
    e.key.keysym.scancode = SDL_GetScancodeFromKey(e.key.keysym.sym);
    e.key.keysym.mod = shift ? KMOD_LSHIFT : KMOD_NONE;
    if (!sys::state.videoStarted) sys::keyEvent(e.key);   // no event queue yet: straight to the key state
    else SDL_PushEvent(&e);
}

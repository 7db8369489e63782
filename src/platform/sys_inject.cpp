// sys_inject.cpp -- events made by the program itself, fed through the same translation as the devices' events.
#include "platform/sys.h"

#include "platform/sys_local.h"

void sys_injectKey(sysKey key, bool down)
{
    if (key != sysKey::escape) return;
    if (!sys::state.videoStarted) {   // no event queue yet: the key state is all there is
        sys::state.escapeDown = down;
        sys::state.escapePressed |= down;
        return;
    }
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.sym = SDLK_ESCAPE;
    e.key.keysym.scancode = SDL_SCANCODE_ESCAPE;
    SDL_PushEvent(&e);
}

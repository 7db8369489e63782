// sys_messages.cpp -- the message queue: the platform's events translated into window messages.
#include "platform/sys_local.h"

namespace {

// Turns SDL events into window messages on one first-in, first-out queue in sys::state. A caller
// takes them with sys_peekMessage, which pumps SDL first, and passes them to the window's
// procedure with sys_dispatchMessage. Key events bypass the queue and go to sys::keyEvent. Besides
// the queued paint of an exposed window, a visible window marked invalid yields a paint message
// whenever the queue is empty, until sys_validateWindow clears the mark.
void post(windowMessage message, std::uintptr_t wParam, std::intptr_t lParam)
{
    sys::state.queue.push_back({sys::state.window, message, wParam, lParam});
}

std::uintptr_t minimisedWord(SDL_Window* window)
{
    // Bit 16 is the minimised flag, so it can be or-ed with the activation state below it.
    return (SDL_GetWindowFlags(window) & SDL_WINDOW_MINIMIZED) ? (1u << 16) : 0;
}

std::intptr_t point(int x, int y) { return makeLong(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)); }

// Remembers the cursor's screen position for window systems that cannot be asked for it.
void trackCursor(int x, int y)
{
    // Mouse events count from the window's corner: with the window at (100, 50), a mouse at (20,
    // 30) is stored as (120, 80).
    int left = 0, top = 0;
    SDL_GetWindowPosition(sys::state.window->sdl, &left, &top);
    sys::state.cursorX = left + x;
    sys::state.cursorY = top + y;
}

void translateWindowEvent(const SDL_WindowEvent& e)
{
    syswindowt* window = sys::state.window;
    switch (e.event) {
    case SDL_WINDOWEVENT_SIZE_CHANGED: {
        int width, height;
        sys_getClientSize(window, &width, &height);
        post(windowMessage::size, 0, point(width, height));
        break;
    }
    case SDL_WINDOWEVENT_MINIMIZED:
        post(windowMessage::activate, activeInactive | (1u << 16), 0);
        break;
    case SDL_WINDOWEVENT_RESTORED:
        post(windowMessage::activate, activeActive, 0);
        break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        // The application message goes before the window's on gaining focus and after it on losing
        // focus.
        post(windowMessage::activateApp, 1, 0);
        post(windowMessage::activate, activeActive | minimisedWord(window->sdl), 0);
        break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        post(windowMessage::activate, activeInactive | minimisedWord(window->sdl), 0);
        post(windowMessage::activateApp, 0, 0);
        break;
    case SDL_WINDOWEVENT_MOVED:
        post(windowMessage::move, 0, point(e.data1, e.data2));
        break;
    case SDL_WINDOWEVENT_EXPOSED:
        post(windowMessage::paint, 0, 0);
        break;
    case SDL_WINDOWEVENT_CLOSE:
        post(windowMessage::close, 0, 0);
        break;
    default:
        break;
    }
}

void translate(const SDL_Event& e)
{
    switch (e.type) {
    case SDL_QUIT:   // interrupt from the terminal, or the last window closed
        post(windowMessage::close, 0, 0);
        break;
    case SDL_WINDOWEVENT:
        translateWindowEvent(e.window);
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        sys::keyEvent(e.key);
        break;
    case SDL_MOUSEMOTION:
        trackCursor(e.motion.x, e.motion.y);
        post(windowMessage::mouseMove, (e.motion.state & SDL_BUTTON_LMASK) ? mkLButton : 0, point(e.motion.x, e.motion.y));
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        trackCursor(e.button.x, e.button.y);
        // Other buttons post nothing but still update the tracked cursor position.
        if (e.button.button == SDL_BUTTON_LEFT)
            post(e.type == SDL_MOUSEBUTTONDOWN ? windowMessage::lButtonDown : windowMessage::lButtonUp,
                 e.type == SDL_MOUSEBUTTONDOWN ? mkLButton : 0, point(e.button.x, e.button.y));
        break;
    default:
        break;
    }
}

}  // namespace

namespace sys {

void pumpEvents()
{
    if (!state.videoStarted) return;
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        // Without a window the events are still drained but dropped, keys included; the
        // translation reads state.window unchecked.
        if (state.window) translate(e);
    }
}

}  // namespace sys

bool sys_peekMessage(messaget* msg)
{
    sys::pumpEvents();
    if (sys::state.queue.empty()) {
        syswindowt* window = sys::state.window;
        // This paint is made on the spot and never queued, so posted messages go first and it
        // repeats on each peek until the window is validated. A minimised window gets none.
        if (!window || !window->visible || !window->invalid || (SDL_GetWindowFlags(window->sdl) & SDL_WINDOW_MINIMIZED)) return false;
        *msg = {window, windowMessage::paint, 0, 0};
        return true;
    }
    *msg = sys::state.queue.front();
    sys::state.queue.pop_front();
    return true;
}

std::intptr_t sys_dispatchMessage(const messaget* msg)
{
    // Quit never reaches the window's procedure, so the caller's loop must look for it itself.
    if (!msg->window || msg->message == windowMessage::quit) return 0;
    return msg->window->proc(msg->window, msg->message, msg->wParam, msg->lParam);
}

std::intptr_t sys_defWindowProc(hwndt window, windowMessage message, std::uintptr_t wParam, std::intptr_t)
{
    switch (message) {
    case windowMessage::paint:
        // Without this, an unhandled paint would leave the window invalid and peeking would
        // produce paint messages endlessly.
        sys_validateWindow(window);
        return 0;
    case windowMessage::close:   // the window is hidden rather than destroyed: the program keeps it until it ends
        sys_showWindow(window, showCommand::hide);
        sys_postQuitMessage(0);
        return 0;
    case windowMessage::sysCommand:
        if (wParam == scScreenSave || wParam == scMonitorPower) SDL_EnableScreenSaver();
        else if (wParam == scClose) sys_postMessage(window, windowMessage::close, 0, 0);
        return 0;
    default:
        return 0;
    }
}

void sys_postMessage(hwndt window, windowMessage message, std::uintptr_t wParam, std::intptr_t lParam)
{
    sys::state.queue.push_back({window, message, wParam, lParam});
}

void sys_postQuitMessage(int exitCode)
{
    // Quit waits its turn behind messages already queued, so those are taken first.
    sys::state.queue.push_back({sys::state.window, windowMessage::quit, static_cast<std::uintptr_t>(exitCode), 0});
}

void sys_invalidateWindow(hwndt window)
{
    if (window) window->invalid = true;
}

void sys_validateWindow(hwndt window)
{
    if (window) window->invalid = false;
}

void sys_waitMessage()
{
    // Returns at once if a message is already waiting, as SDL knows nothing of this queue and
    // would sleep regardless.
    if (!sys::state.queue.empty()) return;
    if (sys::state.window && sys::state.window->visible && sys::state.window->invalid) return;
    // The null event leaves what arrived in SDL's queue for the next pump. The wait ends after 100
    // ms even if nothing comes.
    if (sys::state.videoStarted) SDL_WaitEventTimeout(nullptr, 100);
}

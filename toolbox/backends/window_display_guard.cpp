#include "window_display_guard.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>

#include <atomic>

namespace toolbox {
namespace {

std::atomic<bool> gLost{false};

// Xlib calls this first, and would print and end the process without it.
int note_lost_connection(Display*) {
    gLost = true;
    return 0;
}

// ...then this, in place of exit(): returning leaves the connection marked
// broken, and every later call on it fails at once.
void stay_alive(Display*, void*) {}

}  // namespace

void guard_display_of(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
    XSetIOErrorHandler(note_lost_connection);
    XSetIOErrorExitHandler(info.info.x11.display, stay_alive, nullptr);
}

bool guarded_display_lost() { return gLost; }

}  // namespace toolbox

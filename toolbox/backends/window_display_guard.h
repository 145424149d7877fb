// Keeps the process alive when the X server under the window ends. Xlib's
// own answer to a broken connection is exit(), and the exit handlers then
// spin for ever in the window library, which waits for a reply from a
// server that is gone; instead the connection is only marked as lost.
#pragma once

struct SDL_Window;

namespace toolbox {

// For a window on X11; a window on another driver is left as it is.
void guard_display_of(SDL_Window* window);
// True once the connection to the guarded display broke.
bool guarded_display_lost();

}  // namespace toolbox

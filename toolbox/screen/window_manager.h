// The Window Manager's inside, for the other managers.
#pragma once

#include <string>
#include <vector>

#include "toolbox/windows.h"

namespace toolbox {

// The parts of `local` (a rectangle of the port, local coordinates) that a
// port drawing on the screen may touch: for a window, what windows in front
// leave uncovered, and during an update only what needs redrawing.
std::vector<Rect> window_clips(const GrafPort& port, Rect local);

// A window with a record of `recordSize` bytes (in `storage`, or owned).
WindowPtr create_window(void* storage, size_t recordSize, const Rect& bounds,
                        const std::string& title, bool visible, int16_t procID, WindowPtr behind,
                        bool goAway, int32_t refCon, int16_t kind);
bool is_window(const void* port);
Rect content_bounds(WindowPtr window);    // global
Rect structure_bounds(WindowPtr window);  // global, frame and shadow included
// The frontmost visible window whose update region is not empty.
WindowPtr window_needing_update();
// Disposes every window (closing the screen).
void forget_all_windows();

}  // namespace toolbox

// The Event Manager's inside, for the other managers.
#pragma once

#include "toolbox/events.h"
#include "toolbox/windows.h"

namespace toolbox {

void reset_events();
void post_event(int16_t what, intptr_t message);
// Activate and deactivate events come before any other.
void post_activate(WindowPtr window, bool active);
void forget_window_events(WindowPtr window);
Point mouse_global();
// Delivers the input that is due; true when some was. For a look at the
// mouse while tracking, nothing more once the button is up.
bool pump_input(bool forTracking = false);
// True once a stop from the host (or the end of the display) has been
// delivered as Command-period: every modal wait ends from then on.
bool stop_delivered();

}  // namespace toolbox

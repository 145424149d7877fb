// Spreading a run's worker threads over the cores.
#pragma once

namespace ondule {

// The core the calling thread runs on now, or -1 when unknown.
int current_core();

// Moves the calling thread to the slot-th core it may run on, counted on
// from core first (round the end), and lets it move anywhere it could
// before from there. The kernel was seen to start two new workers on one
// core and leave them sharing it for a whole run while others stood idle.
void move_to_core_after(int first, unsigned slot);

}  // namespace ondule

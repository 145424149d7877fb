// The system beep: counted always, and heard through the backend.
#include "toolbox/sound.h"
#include "screen.h"
#include "toolbox_control/screen.h"

namespace {
int gBeeps = 0;
}

extern "C" void SysBeep(int16_t) {
    ++gBeeps;
    if (toolbox::Screen* s = toolbox::current_screen()) s->backend().beep();
}

namespace toolbox {
int beep_count() { return gBeeps; }
void reset_beep_count() { gBeeps = 0; }
}  // namespace toolbox

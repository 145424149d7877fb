// Sound: the system beep.
#pragma once

#include "types.h"

extern "C" {

void SysBeep(int16_t duration);

}  // extern "C"

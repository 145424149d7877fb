// Dialog Manager (alerts; the dialogs themselves come with the screen).
#pragma once

#include "types.h"
#include "events.h"

extern "C" {

typedef void* DialogPtr;
typedef Boolean (*ModalFilterProcPtr)(DialogPtr dialog, EventRecord* event, int16_t* itemHit);

int16_t StopAlert(int16_t alertID, ModalFilterProcPtr filter);

}  // extern "C"

// Event Manager: the event record and the routines that read the queue.
#pragma once

#include "types.h"

extern "C" {

struct EventRecord {
    int16_t what;
    intptr_t message;   // key code and character, or a window pointer
    uint32_t when;      // ticks
    Point where;        // global coordinates
    int16_t modifiers;
};

enum : int16_t {
    nullEvent = 0,
    mouseDown = 1,
    mouseUp = 2,
    keyDown = 3,
    keyUp = 4,
    autoKey = 5,
    updateEvt = 6,
    diskEvt = 7,
    activateEvt = 8,
    osEvt = 15,
};

enum : int16_t {
    everyEvent = -1,
    mDownMask = 1 << mouseDown,
    mUpMask = 1 << mouseUp,
    keyDownMask = 1 << keyDown,
    keyUpMask = 1 << keyUp,
    autoKeyMask = 1 << autoKey,
    updateMask = 1 << updateEvt,
    activMask = 1 << activateEvt,
};

enum : int32_t {
    charCodeMask = 0x000000FF,
    keyCodeMask = 0x0000FF00,
};

// Modifier bits of EventRecord.modifiers.
enum : int16_t {
    activeFlag = 0x0001,
    btnState = 0x0080,   // set while the button is up
    cmdKey = 0x0100,
    shiftKey = 0x0200,
    alphaLock = 0x0400,
    optionKey = 0x0800,
    controlKey = 0x1000,
};

}  // extern "C"

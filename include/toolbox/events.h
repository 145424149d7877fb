// Event Manager: the event record and the routines that read the queue.
#pragma once

#include "types.h"

extern "C" {

struct EventRecord {
    int16_t what;
    intptr_t message;  // key code and character, or a window pointer
    uint32_t when;     // ticks
    Point where;       // global coordinates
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
    btnState = 0x0080,  // set while the button is up
    cmdKey = 0x0100,
    shiftKey = 0x0200,
    alphaLock = 0x0400,
    optionKey = 0x0800,
    controlKey = 0x1000,
};

// Character codes of the keys that edit and move.
enum : uint8_t {
    kEnterChar = 0x03,
    kBackspaceChar = 0x08,
    kTabChar = 0x09,
    kReturnChar = 0x0D,
    kEscapeChar = 0x1B,
    kLeftArrowChar = 0x1C,
    kRightArrowChar = 0x1D,
    kUpArrowChar = 0x1E,
    kDownArrowChar = 0x1F,
    kDeleteChar = 0x7F,
};

// True with *event filled when an event of the mask was taken from the queue;
// false with a null event otherwise.
Boolean GetNextEvent(int16_t mask, EventRecord* event);
Boolean WaitNextEvent(int16_t mask, EventRecord* event, uint32_t sleep, void* mouseRgn);
// As GetNextEvent, but the event stays queued.
Boolean EventAvail(int16_t mask, EventRecord* event);
void FlushEvents(int16_t mask, int16_t stopMask);
// The mouse in the current port's coordinates.
void GetMouse(Point* pt);
Boolean Button(void);
// True while the button that produced the current mouse-down is held.
Boolean StillDown(void);
Boolean WaitMouseUp(void);
// Ticks (1/60 s) since the screen opened.
uint32_t TickCount(void);
void Delay(int32_t ticks, uint32_t* finalTicks);
uint32_t GetDblTime(void);
uint32_t GetCaretTime(void);

}  // extern "C"

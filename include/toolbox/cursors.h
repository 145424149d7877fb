// Cursors.
#pragma once

#include "types.h"

extern "C" {

struct Cursor {
    int16_t data[16];
    int16_t mask[16];
    Point hotSpot;
};
typedef Cursor* CursPtr;
typedef CursPtr* CursHandle;

enum : int16_t { iBeamCursor = 1, crossCursor = 2, plusCursor = 3, watchCursor = 4 };

CursHandle GetCursor(int16_t cursorID);
// Takes a plain pointer, so a CursHandle from GetCursor is dereferenced once here, after a check
// for null.
void SetCursor(const Cursor* cursor);
void InitCursor(void);

}  // extern "C"

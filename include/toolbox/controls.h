// Control Manager: push buttons, check boxes and radio buttons.
#pragma once

#include "windows.h"

extern "C" {

typedef void (*ControlActionProcPtr)(ControlHandle control, int16_t part);

struct ControlRecord {
    ControlHandle nextControl;
    WindowPtr contrlOwner;
    Rect contrlRect;
    uint8_t contrlVis;
    uint8_t contrlHilite;  // 0 normal, 1..253 that part pressed, 255 inactive
    int16_t contrlValue;
    int16_t contrlMin;
    int16_t contrlMax;
    int16_t contrlProcID;
    ControlActionProcPtr contrlAction;
    int32_t contrlRfCon;
    Str255 contrlTitle;
};

enum : int16_t { pushButProc = 0, checkBoxProc = 1, radioButProc = 2 };
enum : int16_t { inButton = 10, inCheckBox = 11 };

ControlHandle NewControl(WindowPtr owner, const Rect* bounds, ConstStr255Param title,
                         Boolean visible, int16_t value, int16_t min, int16_t max, int16_t procID,
                         int32_t refCon);
void DisposeControl(ControlHandle control);
void KillControls(WindowPtr window);
void DrawControls(WindowPtr window);
void Draw1Control(ControlHandle control);
void ShowControl(ControlHandle control);
void HideControl(ControlHandle control);
void HiliteControl(ControlHandle control, int16_t state);
void MoveControl(ControlHandle control, int16_t h, int16_t v);
void SetCtlValue(ControlHandle control, int16_t value);
int16_t GetCtlValue(ControlHandle control);
void SetCtlMin(ControlHandle control, int16_t value);
int16_t GetCtlMin(ControlHandle control);
void SetCtlMax(ControlHandle control, int16_t value);
int16_t GetCtlMax(ControlHandle control);
void SetCTitle(ControlHandle control, ConstStr255Param title);
void GetCTitle(ControlHandle control, Str255 title);
// The part of a visible, active control under pt (local), or 0.
int16_t FindControl(Point pt, WindowPtr window, ControlHandle* control);
// Follows the mouse from pt while the button is down, highlighting the
// control while the mouse is inside; the part released in, or 0.
int16_t TrackControl(ControlHandle control, Point pt, ControlActionProcPtr action);

}  // extern "C"

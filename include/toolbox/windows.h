// Window Manager: the desktop and its windows, front to back.
#pragma once

#include "quickdraw.h"

extern "C" {

struct ControlRecord;
typedef ControlRecord* ControlPtr;
typedef ControlPtr* ControlHandle;

typedef GrafPtr WindowPtr;

struct WindowRecord {
    GrafPort port;
    int16_t windowKind;
    Boolean visible;
    Boolean hilited;
    Boolean goAwayFlag;
    Boolean spareFlag;
    RgnHandle strucRgn;   // global: the window with its frame
    RgnHandle contRgn;    // global: the content
    RgnHandle updateRgn;  // global: what must be redrawn
    int16_t procID;       // the kind of frame
    ControlHandle controlList;
    WindowRecord* nextWindow;
    int32_t refCon;
};
typedef WindowRecord* WindowPeek;

// Window kinds and frame kinds.
enum : int16_t { dialogKind = 2, userKind = 8 };
enum : int16_t {
    documentProc = 0,
    dBoxProc = 1,
    plainDBox = 2,
    altDBoxProc = 3,
    noGrowDocProc = 4,
    movableDBoxProc = 5,
};

// FindWindow's parts.
enum : int16_t {
    inDesk = 0,
    inMenuBar = 1,
    inSysWindow = 2,
    inContent = 3,
    inDrag = 4,
    inGrow = 5,
    inGoAway = 6,
};

// behind: (WindowPtr) -1 for in front of all windows, NULL for behind all.
WindowPtr NewWindow(void* storage, const Rect* bounds, ConstStr255Param title, Boolean visible,
                    int16_t procID, WindowPtr behind, Boolean goAwayFlag, int32_t refCon);
void CloseWindow(WindowPtr window);
void DisposeWindow(WindowPtr window);
void DisposWindow(WindowPtr window);
void ShowWindow(WindowPtr window);
void HideWindow(WindowPtr window);
void SelectWindow(WindowPtr window);
void BringToFront(WindowPtr window);
WindowPtr FrontWindow(void);
void MoveWindow(WindowPtr window, int16_t h, int16_t v, Boolean front);
void DragWindow(WindowPtr window, Point start, const Rect* limit);
int16_t FindWindow(Point pt, WindowPtr* window);
RgnHandle GetGrayRgn(void);
void SetWTitle(WindowPtr window, ConstStr255Param title);
void GetWTitle(WindowPtr window, Str255 title);
void SetWRefCon(WindowPtr window, int32_t refCon);
int32_t GetWRefCon(WindowPtr window);

// Updates: drawing between BeginUpdate and EndUpdate is limited to what
// needs redrawing, and EndUpdate marks it redrawn.
void BeginUpdate(WindowPtr window);
void EndUpdate(WindowPtr window);
void InvalRect(const Rect* rect);
void ValidRect(const Rect* rect);

}  // extern "C"

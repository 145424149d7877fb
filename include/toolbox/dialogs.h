// Dialog Manager: dialogs from DLOG and DITL resources, and alerts.
//
// In memory (and so in the resource file, field by field in this order):
//   DLOG: rect bounds (global); int16 procID; byte visible, 0; byte goAway, 0;
//         int32 refCon; int16 item list id; pstring title
//   DITL: int16 number of items - 1; then per item: int32 0; rect box
//         (local); byte type (+128 when disabled); pstring text; align 2
//   ALRT: rect bounds (global); int16 item list id; int16 stages
#pragma once

#include "controls.h"
#include "events.h"
#include "windows.h"

extern "C" {

struct DialogRecord {
    WindowRecord window;
    Handle items;       // reserved
    Handle textH;       // reserved
    int16_t editField;  // the current edit-text item - 1, or -1
    int16_t editOpen;
    int16_t aDefItem;  // the item Return chooses
};
typedef WindowPtr DialogPtr;
typedef DialogRecord* DialogPeek;

typedef Boolean (*ModalFilterProcPtr)(DialogPtr dialog, EventRecord* event, int16_t* itemHit);
// A user item's drawing routine, installed with SetDItem as the item's handle.
typedef void (*UserItemProcPtr)(WindowPtr dialog, int16_t item);

// Item types.
enum : int16_t {
    userItem = 0,
    ctrlItem = 4,
    btnCtrl = 0,
    chkCtrl = 1,
    radCtrl = 2,
    statText = 8,
    editText = 16,
    iconItem = 32,
    picItem = 64,
    itemDisable = 128,
};

enum : int16_t { ok = 1, cancel = 2 };

DialogPtr GetNewDialog(int16_t dialogID, void* storage, WindowPtr behind);
void CloseDialog(DialogPtr dialog);
void DisposDialog(DialogPtr dialog);
void DisposeDialog(DialogPtr dialog);
void DrawDialog(DialogPtr dialog);
void GetDItem(DialogPtr dialog, int16_t item, int16_t* type, Handle* handle, Rect* box);
void SetDItem(DialogPtr dialog, int16_t item, int16_t type, Handle handle, const Rect* box);
// The handle of an edit-text or static-text item, as GetDItem gives it.
void GetIText(Handle item, Str255 text);
void SetIText(Handle item, ConstStr255Param text);
void SelIText(DialogPtr dialog, int16_t item, int16_t start, int16_t end);
// Replaces ^0 .. ^3 in static texts drawn from now on.
void ParamText(ConstStr255Param p0, ConstStr255Param p1, ConstStr255Param p2, ConstStr255Param p3);
// Runs the front dialog until an enabled item is hit or the filter picks one.
void ModalDialog(ModalFilterProcPtr filter, int16_t* itemHit);

int16_t Alert(int16_t alertID, ModalFilterProcPtr filter);
int16_t StopAlert(int16_t alertID, ModalFilterProcPtr filter);
int16_t NoteAlert(int16_t alertID, ModalFilterProcPtr filter);
int16_t CautionAlert(int16_t alertID, ModalFilterProcPtr filter);

}  // extern "C"

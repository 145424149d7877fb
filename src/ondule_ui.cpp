// Ondule's dialogs: the utilities both parameter dialogs share, the plain
// parameters dialog, and (still to come) the preview dialog.
#include "ondule_globals.h"

namespace {

constexpr int16_t kPlainDialogID = 16252;
constexpr int16_t kAlertCannotRun = 16008;

// Items both dialogs lay out alike.
enum : int16_t { kItemOK = 1, kItemCancel = 2, kItemRing = 3 };
// Items of the plain dialog.
enum : int16_t { kItemAmount = 4, kItemRidges = 6, kItemFirstStyle = 8, kItemLastStyle = 10 };

constexpr int16_t kPushButtonItem = ctrlItem + btnCtrl;  // an enabled push button
constexpr int16_t kDragRegion = inDrag;

constexpr int16_t kMinAmount = -100, kMaxAmount = 100;
constexpr int16_t kMinRidges = 1, kMaxRidges = 20;

// Character codes the key filter knows.
constexpr int8_t kReturn = 0x0D, kEnter = 0x03, kEscape = 0x1B, kPeriod = 0x2E, kMinus = 0x2D;

}  // namespace

// ---------------------------------------------------------------------------
// Dialog utilities

// Places a loaded template: centred across the main screen, and of the
// space below a 20-pixel band at the top, a third above the dialog.
void CenterDialog(Handle dlogTemplate) {
    GrafPtr saved;
    GetPort(&saved);
    GrafPort screenPort;
    OpenPort(&screenPort);
    const int16_t sb = screenPort.portRect.bottom;
    const int16_t sr = screenPort.portRect.right;
    ClosePort(&screenPort);
    SetPort(saved);

    Rect* bounds = reinterpret_cast<Rect*>(*dlogTemplate);
    Rect r = *bounds;
    OffsetRect(&r, int16_t(-r.left), int16_t(-r.top));
    const int16_t dh = int16_t((sr - r.right) / 2);
    const int16_t dv = int16_t((sb - r.bottom - 20) / 3 + 20);
    OffsetRect(&r, dh, dv);
    *bounds = r;
}

void FlashDialogButton(DialogPtr dialog, int16_t item) {
    int16_t type;
    Handle handle;
    Rect box;
    GetDItem(dialog, item, &type, &handle, &box);
    if (type != kPushButtonItem) return;
    ControlHandle button = reinterpret_cast<ControlHandle>(handle);
    HiliteControl(button, 1);
    uint32_t ticks;
    Delay(5, &ticks);
    HiliteControl(button, 0);
}

// The ring round the default button, item 1, whatever item it is drawn for.
void OutlineOK(DialogPtr dialog, int16_t) {
    int16_t type;
    Handle handle;
    Rect box;
    GetDItem(dialog, kItemOK, &type, &handle, &box);
    PenSize(3, 3);
    InsetRect(&box, -4, -4);
    FrameRoundRect(&box, 16, 16);
}

Boolean TestEvent() {
    EventRecord event;
    return EventAvail(mDownMask | keyDownMask, &event);
}

namespace {

void HandOverToHost(EventRecord* event) {
    if (gStuff->eventCallback) gStuff->eventCallback(event);
}

Boolean FilterMouseDown(DialogPtr dialog, EventRecord* event) {
    WindowPtr window;
    if (FindWindow(event->where, &window) == kDragRegion && window == dialog) {
        Rect limit = (*GetGrayRgn())->rgnBBox;
        InsetRect(&limit, 4, 4);
        DragWindow(dialog, event->where, &limit);
        event->what = nullEvent;
    }
    return false;
}

// Return and Enter choose item 1, Escape and Command-'.' item 2; number
// fields refuse most printable characters but the digits and '-'.
Boolean FilterKeyDown(DialogPtr dialog, EventRecord* event, int16_t* itemHit) {
    const int8_t c = int8_t(event->message & charCodeMask);
    const bool command = (event->modifiers & cmdKey) != 0;
    Boolean handled = false;
    if (c == kReturn || c == kEnter) {
        *itemHit = kItemOK;
        FlashDialogButton(dialog, kItemOK);
        handled = true;
    } else if (c == kEscape || (c == kPeriod && command)) {
        *itemHit = kItemCancel;
        FlashDialogButton(dialog, kItemCancel);
        handled = true;
    }
    const bool refused = ((c >= 0x22 && c <= 0x2F) || c > 0x39) && !command && c != kMinus;
    if (refused) {
        SysBeep(1);
        event->what = nullEvent;
    }
    return handled;
}

}  // namespace

Boolean DialogFilter(DialogPtr dialog, EventRecord* event, int16_t* itemHit) {
    switch (event->what) {
        case mouseDown: return FilterMouseDown(dialog, event);
        case keyDown: return FilterKeyDown(dialog, event, itemHit);
        case updateEvt:
        case activateEvt:
            if (reinterpret_cast<DialogPtr>(event->message) != dialog) HandOverToHost(event);
            return false;
        case nullEvent: HandOverToHost(event); return false;
        default: return false;
    }
}

// ---------------------------------------------------------------------------
// The plain parameters dialog

namespace {

ControlHandle ItemControl(DialogPtr dialog, int16_t item) {
    int16_t type;
    Handle handle;
    Rect box;
    GetDItem(dialog, item, &type, &handle, &box);
    return reinterpret_cast<ControlHandle>(handle);
}

Handle ItemHandle(DialogPtr dialog, int16_t item) {
    return reinterpret_cast<Handle>(ItemControl(dialog, item));
}

void SetItemNumber(DialogPtr dialog, int16_t item, int32_t value) {
    Str255 text;
    NumToString(value, text);
    SetIText(ItemHandle(dialog, item), text);
}

int32_t GetItemNumber(DialogPtr dialog, int16_t item) {
    Str255 text;
    GetIText(ItemHandle(dialog, item), text);
    int32_t value = 0;
    StringToNum(text, &value);
    return value;
}

// Turns on the button of the given style, the others off; none for a style
// outside the three.
void ShowStyle(DialogPtr dialog, int16_t style) {
    for (int16_t item = kItemFirstStyle; item <= kItemLastStyle; ++item)
        SetCtlValue(ItemControl(dialog, item), item - kItemFirstStyle == style ? 1 : 0);
}

void InstallDrawingRoutine(DialogPtr dialog, int16_t item, UserItemProcPtr routine) {
    int16_t type;
    Handle handle;
    Rect box;
    GetDItem(dialog, item, &type, &handle, &box);
    SetDItem(dialog, item, type, reinterpret_cast<Handle>(routine), &box);
}

// Replaces an out-of-range value by the nearest limit, with a beep, and
// shows it; false when it had to.
bool ClampField(DialogPtr dialog, int16_t item, int32_t* value, int32_t low, int32_t high) {
    if (*value >= low && *value <= high) return true;
    SysBeep(1);
    *value = *value < low ? low : high;
    SetItemNumber(dialog, item, *value);
    return false;
}

// The parameter block, made with the defaults if need be, locked; NULL
// when memory is short.
ParamBlock* LockParamBlock() {
    if (!EnsureParamBlock(gStuff)) return nullptr;
    HLock(gStuff->paramHandle);
    return reinterpret_cast<ParamBlock*>(*gStuff->paramHandle);
}

}  // namespace

Boolean DoOldParameters() {
    ParamBlock* block = LockParamBlock();
    if (!block) {
        gResult = memFullErr;
        return false;
    }
    int16_t style = block->style;

    Handle dlogTemplate = GetResource(FourCC("DLOG"), kPlainDialogID);
    if (!dlogTemplate) {
        StopAlert(kAlertCannotRun, nullptr);
        HUnlock(gStuff->paramHandle);
        // The user never confirmed anything: the host must not go on.
        gResult = kResultStopped;
        return false;
    }
    HNoPurge(dlogTemplate);
    CenterDialog(dlogTemplate);
    DialogPtr dialog = GetNewDialog(kPlainDialogID, nullptr, reinterpret_cast<WindowPtr>(-1));

    ShowStyle(dialog, style);
    InstallDrawingRoutine(dialog, kItemRing, OutlineOK);
    SetItemNumber(dialog, kItemAmount, block->amount);
    SetItemNumber(dialog, kItemRidges, block->ridges);
    SetPort(dialog);

    int16_t item = 0;
    int32_t amount = 0, ridges = 0;
    do {
        SelIText(dialog, kItemAmount, 0, 32767);
        ModalDialog(DialogFilter, &item);
        SetPort(dialog);
        if (item >= kItemFirstStyle && item <= kItemLastStyle) {
            style = int16_t(item - kItemFirstStyle);
            ShowStyle(dialog, style);
        } else if (item == kItemOK) {
            amount = GetItemNumber(dialog, kItemAmount);
            if (!ClampField(dialog, kItemAmount, &amount, kMinAmount, kMaxAmount)) item = 0;
            ridges = GetItemNumber(dialog, kItemRidges);
            if (!ClampField(dialog, kItemRidges, &ridges, kMinRidges, kMaxRidges)) item = 0;
        }
    } while (item != kItemOK && item != kItemCancel);

    DisposDialog(dialog);
    HPurge(dlogTemplate);

    // An amount of 0 would change nothing: it counts as a cancel.
    if (item == kItemOK && amount == 0) item = kItemCancel;
    if (item == kItemCancel) {
        gResult = kResultStopped;
        HUnlock(gStuff->paramHandle);
        return false;
    }
    block->style = style;
    block->amount = int16_t(amount);
    block->ridges = int16_t(ridges);
    HUnlock(gStuff->paramHandle);
    return true;
}

// ---------------------------------------------------------------------------
// The preview parameters dialog: not built yet; ends as a cancel.

Boolean DoParameters() {
    gResult = kResultStopped;
    return false;
}

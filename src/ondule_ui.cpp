// Ondule's dialogs: the utilities both parameter dialogs share, the plain
// parameters dialog, and the dialog with a live preview: its offscreen
// graph, the preview image, the profile graph and the items it draws.
#include <cmath>
#include <cstring>

#include "ondule_dialog_items.h"
#include "ondule_globals.h"
#include "ondule_parameters.h"

namespace {

// Items both dialogs lay out alike.
enum : int16_t { kItemOK = 1, kItemCancel = 2, kItemRing = 3 };
// Items of the plain dialog.
enum : int16_t { kItemAmount = 4, kItemRidges = 6, kItemFirstStyle = 8, kItemLastStyle = 10 };
// Items of the preview dialog.
enum : int16_t {
    kPrevItemAmount = 4,
    kPrevItemPreview = 5,
    kPrevItemRidges = 7,
    kPrevItemFirstStyle = 9,
    kPrevItemLastStyle = 11,
    kPrevItemRidgesSlider = 12,
    kPrevItemGraph = 13,
    kPrevItemAmountSlider = 14,
};
// The item number the dialog passes when it redraws an item itself; the
// drawing routines find their own item whatever they are given.
constexpr int16_t kAnyItem = 11;

constexpr int16_t kPushButtonItem = ctrlItem + btnCtrl;  // an enabled push button
constexpr int16_t kDragRegion = inDrag;

constexpr int16_t kMinAmount = kAmountLimits.minimum, kMaxAmount = kAmountLimits.maximum;
constexpr int16_t kMinRidges = kRidgesLimits.minimum, kMaxRidges = kRidgesLimits.maximum;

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
    if (c == kReturnChar || c == kEnterChar) {
        *itemHit = kItemOK;
        FlashDialogButton(dialog, kItemOK);
        handled = true;
    } else if (c == kEscapeChar || (c == '.' && command)) {
        *itemHit = kItemCancel;
        FlashDialogButton(dialog, kItemCancel);
        handled = true;
    }
    const bool refused = ((c >= '"' && c <= '/') || c > '9') && !command && c != '-';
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
// What both parameter dialogs do with their items and their template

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

Rect ItemBox(DialogPtr dialog, int16_t item) {
    int16_t type;
    Handle handle;
    Rect box;
    GetDItem(dialog, item, &type, &handle, &box);
    return box;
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
// outside the three. The buttons are three items in a row from firstItem.
void ShowStyle(DialogPtr dialog, int16_t firstItem, int16_t style) {
    for (int16_t item = firstItem; item <= firstItem + 2; ++item)
        SetCtlValue(ItemControl(dialog, item), item - firstItem == style ? 1 : 0);
}

// Installs a drawing routine on a user item, keeping its type; and its
// rectangle, unless a new one is given.
void InstallDrawingRoutine(DialogPtr dialog, int16_t item, UserItemProcPtr routine,
                           const Rect* newBox = nullptr) {
    int16_t type;
    Handle handle;
    Rect box;
    GetDItem(dialog, item, &type, &handle, &box);
    SetDItem(dialog, item, type, reinterpret_cast<Handle>(routine), newBox ? newBox : &box);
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

// The confirmation's check of both fields: true when both were in range.
bool ConfirmFields(DialogPtr dialog, int16_t amountItem, int16_t ridgesItem, int32_t* amount,
                   int32_t* ridges) {
    *amount = GetItemNumber(dialog, amountItem);
    const bool amountFits = ClampField(dialog, amountItem, amount, kMinAmount, kMaxAmount);
    *ridges = GetItemNumber(dialog, ridgesItem);
    const bool ridgesFit = ClampField(dialog, ridgesItem, ridges, kMinRidges, kMaxRidges);
    return amountFits && ridgesFit;
}

// The parameter block, made with the defaults if need be, locked; NULL
// when memory is short.
ParamBlock* LockParamBlock() {
    if (!EnsureParamBlock(gStuff)) return nullptr;
    HLock(gStuff->paramHandle);
    return reinterpret_cast<ParamBlock*>(*gStuff->paramHandle);
}

// Why a template could not be had: the memory it needed, read at once from
// MemError, or the template itself.
int16_t TemplateFailure(int16_t templateFault) {
    return MemError() == memFullErr ? int16_t(memFullErr) : templateFault;
}

// A dialog that cannot be shown: for lack of memory the run fails with
// memFullErr; a template that is missing, damaged or lacks what the dialog
// needs is told with the alert, and the run fails with a result that names
// the fault for the host.
void DialogUnavailable(int16_t result) {
    if (result != memFullErr) StopAlert(kAlertCannotRunID, nullptr);
    HUnlock(gStuff->paramHandle);
    gResult = result;
}

bool HasArea(const Rect& box) { return box.right > box.left && box.bottom > box.top; }

// What keeps an item from serving the dialog; false when nothing does.
bool ItemUnfit(const DialogItemNeed& need, int16_t type, const Rect& box, ItemFault* fault) {
    const bool enabled = (type & itemDisable) == 0;
    if ((type & ~itemDisable) != need.kind)
        *fault = kItemWrongKind;
    else if (need.needsArea && !HasArea(box))
        *fault = kItemEmpty;
    else if ((need.enabling == ItemEnabling::enabled && !enabled) ||
             (need.enabling == ItemEnabling::disabled && enabled))
        *fault = kItemWrongEnabling;
    else
        return false;
    return true;
}

// The result naming the first item the dialog needs and cannot use, or 0.
int16_t ItemFaultCode(DialogPtr dialog, int16_t dialogID) {
    const DialogItemNeeds needs = NeedsOf(dialogID);
    for (size_t i = 0; i < needs.count; ++i) {
        int16_t type;
        Handle handle;
        Rect box;
        GetDItem(dialog, needs.items[i].item, &type, &handle, &box);
        ItemFault fault;
        if (ItemUnfit(needs.items[i], type, box, &fault))
            return DialogFaultCode(dialogID, needs.items[i].item, fault);
    }
    return 0;
}

// Loads, pins and centres the template and makes the dialog in front of
// all windows; NULL when it cannot be shown, with the parameter block
// unlocked and gResult saying why.
DialogPtr OpenDialog(int16_t dialogID, Handle* dlogTemplate) {
    const int16_t templateFault = DialogFaultCode(dialogID, 0, kTemplateUnusable);
    // A template too short to be one is not handed out.
    *dlogTemplate = GetResource(FourCC("DLOG"), dialogID);
    if (!*dlogTemplate) {
        DialogUnavailable(TemplateFailure(templateFault));
        return nullptr;
    }
    HNoPurge(*dlogTemplate);
    CenterDialog(*dlogTemplate);
    DialogPtr dialog = GetNewDialog(dialogID, nullptr, reinterpret_cast<WindowPtr>(-1));
    if (!dialog) {
        const int16_t why = TemplateFailure(templateFault);
        HPurge(*dlogTemplate);
        DialogUnavailable(why);
        return nullptr;
    }
    if (const int16_t itemFault = ItemFaultCode(dialog, dialogID)) {
        DisposDialog(dialog);
        HPurge(*dlogTemplate);
        DialogUnavailable(itemFault);
        return nullptr;
    }
    return dialog;
}

}  // namespace

// ---------------------------------------------------------------------------
// The plain parameters dialog

Boolean DoOldParameters() {
    ParamBlock* block = LockParamBlock();
    if (!block) {
        gResult = memFullErr;
        return false;
    }
    int16_t style = block->style;

    Handle dlogTemplate;
    DialogPtr dialog = OpenDialog(kPlainDialogID, &dlogTemplate);
    if (!dialog) return false;

    ShowStyle(dialog, kItemFirstStyle, style);
    InstallDrawingRoutine(dialog, kItemRing, OutlineOK);
    SetItemNumber(dialog, kItemAmount, block->amount);
    SetItemNumber(dialog, kItemRidges, block->ridges);
    SetPort(dialog);
    // Once: a click on a style button leaves the typing where it was.
    SelIText(dialog, kItemAmount, 0, 32767);

    int16_t item = 0;
    int32_t amount = 0, ridges = 0;
    do {
        ModalDialog(DialogFilter, &item);
        SetPort(dialog);
        if (item >= kItemFirstStyle && item <= kItemLastStyle) {
            style = int16_t(item - kItemFirstStyle);
            ShowStyle(dialog, kItemFirstStyle, style);
        } else if (item == kItemOK) {
            if (!ConfirmFields(dialog, kItemAmount, kItemRidges, &amount, &ridges)) item = 0;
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
// Offscreen bitmap: a one-bit port in memory, where the graph is composed
// before it is copied into the dialog in one piece.

Boolean CreateOffscreenBitMap(GrafPtr* newPort, const Rect* bounds) {
    GrafPtr saved;
    GetPort(&saved);
    GrafPtr port = reinterpret_cast<GrafPtr>(NewPtr(sizeof(GrafPort)));
    if (MemError() != noErr) return false;
    OpenPort(port);
    port->portRect = *bounds;
    port->portBits.bounds = *bounds;
    RectRgn(port->clipRgn, bounds);
    RectRgn(port->visRgn, bounds);
    port->portBits.rowBytes = int16_t(((bounds->right + 15) >> 4) * 2);
    port->portBits.baseAddr =
        NewPtr(int32_t(port->portBits.rowBytes) * (int32_t(bounds->bottom) - bounds->top));
    if (MemError() != noErr) {
        SetPort(saved);
        ClosePort(port);
        DisposPtr(reinterpret_cast<Ptr>(port));
        return false;
    }
    SetPort(port);
    EraseRect(bounds);
    *newPort = port;
    SetPort(saved);
    return true;
}

void DestroyOffscreenBitMap(GrafPtr port) {
    ClosePort(port);
    DisposPtr(port->portBits.baseAddr);
    DisposPtr(reinterpret_cast<Ptr>(port));
}

// ---------------------------------------------------------------------------
// The preview image: the filter's own mapping on every pixelstep-th pixel of
// every pixelstep-th row, resampled by the host into a buffer of our own.

int16_t pixelstep, precols, prerows;
Rect gPrevRect;
uint8_t* prevbuffer;
PreviewPixelMap map;

Boolean MakePrev() {
    const int32_t size = int32_t(precols) * gNumchans * (int32_t(prerows) + 1);
    prevbuffer = reinterpret_cast<uint8_t*>(NewPtr(size));
    if (!prevbuffer) {
        gResult = memFullErr;
        return false;
    }
    map.version = 0;
    map.bounds[0] = 0;
    map.bounds[1] = 0;
    map.bounds[2] = prerows;
    map.bounds[3] = precols;
    map.colorMode = gStuff->colorMode;
    map.rowBytes = int32_t(precols) * gNumchans;
    map.colBytes = gNumchans;
    map.planeBytes = 1;
    map.baseAddr = prevbuffer;
    std::memset(prevbuffer, 0xFF, size_t(size));
    return true;
}

namespace {

constexpr uint32_t kPollTicks = 10;

// The tables for the values being edited; false when memory was short,
// which the preview keeps to itself: the run builds its own tables later.
bool BuildPreviewTables() {
    const int16_t runResult = gResult;
    gResult = kResultOK;
    DoSetup();
    const bool built = gResult == kResultOK;
    gResult = runResult;
    return built;
}

}  // namespace

void UpdatePrev() {
    uint32_t deadline = TickCount() + kPollTicks;
    if (!BuildPreviewTables()) {
        // The old preview stays; nothing reads a table that is not there.
        Cleanup();
        return;
    }
    HostRecord* s = gStuff;
    Fixed* out = coords;
    for (int16_t pr = 0; pr < prerows; ++pr) {
        if (TickCount() > deadline) {
            deadline = TickCount() + kPollTicks;
            // A click or key is waiting: drop this preview, keep the last.
            if (TestEvent()) {
                Cleanup();
                return;
            }
        }
        MapRow(gWhich, int32_t(pr) * pixelstep, 0, pixelstep, precols, out);
        out += 2 * int32_t(precols);
    }
    const int16_t H = int16_t(s->areaRect.bottom - s->areaRect.top);
    const int16_t W = int16_t(s->areaRect.right - s->areaRect.left);
    for (int16_t p = 0; p < gNumchans; ++p)
        Interpolate2D(coords, s->srcPixels + p, prevbuffer + p, prerows, precols, s->srcRowStride,
                      s->planeCount, int32_t(precols) * gNumchans, gNumchans, 0, H, 0, W,
                      interpmethod);
    Cleanup();
}

// ---------------------------------------------------------------------------
// The profile graph: a figure moved as the filter moves the image, drawn
// offscreen in graph coordinates 0 ... 128 round the centre (64, 64), where
// graph radius 64 stands for the radius at which the effect fades out.

Fract prevsin[130], prevcos[130];
Fixed scale_tab[120];
uint8_t xp[256], yp[256];
GrafPtr graphbits;
Rect offbox, Gr;
DialogPtr dp;

namespace {

constexpr Fixed kGraphPi = 0x3243F;
constexpr int16_t kGraphSamples = 100;
constexpr int16_t kGraphRadius = 64;
constexpr int16_t kGraphSize = 128;

}  // namespace

void CalcPrev() {
    const Fixed twoPiRidges = FixMul(kGraphPi, gRidges << 17);
    const Fract one = FracCos(0);
    const Fixed angleScale = FixDiv(-gAmount, 57);
    const Fixed eighthOfAmount = gAmount << 13;
    for (int32_t s = 0; s <= kGraphSamples; ++s) {
        Fract f = FracDiv(kGraphRadius - s, kGraphRadius);
        if (f < 0) f = 0;
        const Fract c = FracCos(FracMul(f, twoPiRidges)) - one;
        switch (gWhich) {
            case kStyleAngular: {
                const Fixed theta = FracMul(FracMul(f, c), angleScale);
                prevsin[s] = FracSin(theta);
                prevcos[s] = FracCos(theta);
                break;
            }
            case kStyleRadialScale: {
                const Fixed d = FracMul(FracMul(c, eighthOfAmount), f);
                scale_tab[s] = FixDiv((s << 16) - d, s << 16);
                break;
            }
            case kStyleDiagonalShift:
                scale_tab[s] = FracMul(FracMul(c, eighthOfAmount), f) >> 16;
                break;
            default: break;
        }
    }
}

namespace {

void Segment(int32_t h0, int32_t v0, int32_t h1, int32_t v1) {
    MoveTo(int16_t(h0), int16_t(v0));
    LineTo(int16_t(h1), int16_t(v1));
}

// Four spokes from the centre, each bent by the turn at its radius.
void DrawSpokes() {
    for (int32_t i = 0; i < kGraphRadius; ++i) {
        const Fract c = prevcos[i], s = prevsin[i];
        const Fixed R = (i + 1) << 16;
        const int32_t x = (FracMul(0, c) - FracMul(R, s)) >> 16;
        const int32_t y = (FracMul(0, s) + FracMul(R, c)) >> 16;
        xp[i] = uint8_t(x + 64);
        yp[i] = uint8_t(y + 64);
        xp[i + 64] = uint8_t(64 - y);
        yp[i + 64] = uint8_t(x + 64);
        xp[i + 128] = uint8_t(64 - x);
        yp[i + 128] = uint8_t(64 - y);
        xp[i + 192] = uint8_t(y + 64);
        yp[i + 192] = uint8_t(64 - x);
    }
    for (int32_t i = 0; i < kGraphRadius - 1; ++i)
        for (int32_t b = 0; b < 256; b += 64)
            Segment(xp[b + i], yp[b + i], xp[b + i + 1], yp[b + i + 1]);
}

// Fewer ripples bend the lines less: they can be drawn in longer chords.
int32_t GridStep() {
    if (gRidges <= 6) return 4;
    if (gRidges <= 10) return 2;
    return 1;
}

int32_t GridRadius(int32_t a, int32_t b) { return int32_t(std::sqrt(double(a * a + b * b))); }

// A square grid whose points are pushed along their radius. One half line
// is computed; its mirror images on all four sides complete the figure.
void DrawRadialGrid() {
    const int32_t g = GridStep();
    Segment(64, 0, 64, kGraphSize);
    Segment(0, 64, kGraphSize, 64);
    for (int32_t k = 1; k <= 7; ++k) {
        const int32_t a = -8 * k;
        for (int32_t b = 0; b <= kGraphRadius; b += g) {
            const Fixed S = scale_tab[GridRadius(a, b)];
            xp[b] = uint8_t((FixMul(a << 16, S) >> 16) + 64);
            yp[b] = uint8_t((FixMul(b << 16, S) >> 16) + 64);
        }
        for (int32_t b = 0; b <= kGraphRadius - g; b += g) {
            const int32_t X0 = xp[b], Y0 = yp[b], X1 = xp[b + g], Y1 = yp[b + g];
            const int32_t n = kGraphSize;
            Segment(X0, Y0, X1, Y1);
            Segment(X0, n - Y0, X1, n - Y1);
            Segment(n - X0, Y0, n - X1, Y1);
            Segment(n - X0, n - Y0, n - X1, n - Y1);
            Segment(Y0, X0, Y1, X1);
            Segment(Y0, n - X0, Y1, n - X1);
            Segment(n - Y0, X0, n - Y1, X1);
            Segment(n - Y0, n - X0, n - Y1, n - X1);
        }
    }
}

// A square grid whose points are shifted along the diagonal; each vertical
// line's transpose is the horizontal line at the same offset.
void DrawShiftedGrid() {
    const int32_t g = GridStep();
    for (int32_t a = 56; a >= -56; a -= 8) {
        for (int32_t j = 0; j <= kGraphSize; j += g) {
            const int32_t b = j - 64;
            const int32_t D = scale_tab[GridRadius(a, b)];
            xp[j] = uint8_t(a + D + 64);
            yp[j] = uint8_t(b + D + 64);
        }
        for (int32_t j = 0; j <= kGraphSize - g; j += g) {
            Segment(xp[j], yp[j], xp[j + g], yp[j + g]);
            Segment(yp[j], xp[j], yp[j + g], xp[j + g]);
        }
    }
}

}  // namespace

void Drawcurve() {
    SetPort(graphbits);
    EraseRect(&offbox);
    switch (gWhich) {
        case kStyleAngular: DrawSpokes(); break;
        case kStyleRadialScale: DrawRadialGrid(); break;
        case kStyleDiagonalShift: DrawShiftedGrid(); break;
        default: break;
    }
    SetPort(dp);
    CopyBits(&graphbits->portBits, &dp->portBits, &offbox, &Gr, srcCopy, nullptr);
}

// ---------------------------------------------------------------------------
// The items the preview dialog draws itself. Each finds its own item,
// whatever item number it is called with.

namespace {

// Where a slider's scale begins and ends, from its item's left edge.
constexpr int16_t kScaleStart = 10;
constexpr int16_t kAmountCentre = 74;

void DrawSlider(const Rect& box, int16_t thumb, bool centreTick) {
    EraseRect(&box);
    PenNormal();
    if (centreTick) {
        const int16_t mid = int16_t(box.left + ((box.right - box.left) >> 1) + 1);
        Segment(mid, box.top, mid, box.top + 4);
    }
    Segment(box.left + kScaleStart, box.top + 4, box.right - kScaleStart, box.top + 4);
    MoveTo(thumb, int16_t(box.top + 5));
    LineTo(int16_t(thumb - 5), int16_t(box.top + 10));
    LineTo(int16_t(thumb + 5), int16_t(box.top + 10));
    LineTo(thumb, int16_t(box.top + 5));
}

// 100 units of amount span 64 pixels on either side of the centre.
int16_t AmountThumb(const Rect& box) {
    return int16_t(box.left + kAmountCentre + (int32_t(gAmount) * 64) / 100);
}

// Ridges 1 ... 20 span 128 pixels.
int16_t RidgesThumb(const Rect& box) {
    return int16_t(box.left + kScaleStart + ((int32_t(gRidges) - 1) * 128) / 19);
}

}  // namespace

void DoSlider1(DialogPtr dialog, int16_t) {
    const Rect box = ItemBox(dialog, kPrevItemAmountSlider);
    DrawSlider(box, AmountThumb(box), true);
}

void DoSlider2(DialogPtr dialog, int16_t) {
    const Rect box = ItemBox(dialog, kPrevItemRidgesSlider);
    DrawSlider(box, RidgesThumb(box), false);
}

void DopBox(DialogPtr dialog, int16_t) {
    Rect box = ItemBox(dialog, kPrevItemPreview);
    PenNormal();
    InsetRect(&box, -1, -1);
    FrameRect(&box);
    PenNormal();
    DisplayPixels(&map, map.bounds, gPrevRect.top, gPrevRect.left);
}

void DoBox(DialogPtr dialog, int16_t) {
    Rect box = ItemBox(dialog, kPrevItemGraph);
    InsetRect(&box, -1, -1);
    PenNormal();
    FrameRect(&box);
    Drawcurve();
    PenNormal();
}

// ---------------------------------------------------------------------------
// The parameters dialog with a live preview

Rect S1r, S2r, Tr;

namespace {

// What one run of the dialog keeps besides the globals.
struct PreviewSession {
    ParamBlock* block;
    Handle dlogTemplate;
    int16_t previewedAmount;
    int16_t previewedRidges;
    int32_t confirmedAmount;
    int32_t confirmedRidges;
};

int16_t Centre(int16_t low, int16_t high) { return int16_t(low + ((high - low) >> 1)); }

// The preview's pairs go into the filter's coordinate buffer, which holds
// a tile: a larger item gets a preview no larger than a tile. The item's
// sides are positive (the template was checked); a tile's may be 0.
int16_t FitTile(int32_t itemSide, int32_t tileSide) {
    if (tileSide < 1) tileSide = 1;
    return int16_t(itemSide < tileSide ? itemSide : tileSide);
}

// The preview shows every pixelstep-th pixel of the area, as large as fits
// in the preview item, centred in it; item 5 then covers exactly the image.
void LayOutPreview() {
    const Rect& area = gStuff->areaRect;
    const int16_t W = int16_t(area.right - area.left);
    const int16_t H = int16_t(area.bottom - area.top);
    const int16_t TrW = FitTile(Tr.right - Tr.left, tilewidth);
    const int16_t TrH = FitTile(Tr.bottom - Tr.top, tileheight);
    pixelstep = int16_t(W / TrW > H / TrH ? W / TrW : H / TrH);
    if (pixelstep <= 0) pixelstep = 1;
    if (W / pixelstep > TrW)
        ++pixelstep;
    else if (H / pixelstep > TrH)
        ++pixelstep;
    precols = int16_t(W / pixelstep);
    prerows = int16_t(H / pixelstep);
    if (precols <= 0) precols = 1;
    if (prerows <= 0) prerows = 1;
    SSetRect(&gPrevRect, 0, 0, precols, prerows);
    OffsetRect(&gPrevRect,
               int16_t(Centre(Tr.left, Tr.right) - Centre(gPrevRect.left, gPrevRect.right)),
               int16_t(Centre(Tr.top, Tr.bottom) - Centre(gPrevRect.top, gPrevRect.bottom)));
    Tr = gPrevRect;
    InstallDrawingRoutine(dp, kPrevItemPreview, DopBox, &Tr);
}

void ShowNewPreview() {
    UpdatePrev();
    DopBox(dp, kPrevItemPreview);
}

void RedrawGraph() {
    CalcPrev();
    Drawcurve();
}

void SelectAll(int16_t item) { SelIText(dp, item, 0, 32767); }

// The preview's set-up failed for lack of memory once the dialog existed.
Boolean SetUpFailed(PreviewSession& session) {
    DisposDialog(dp);
    HPurge(session.dlogTemplate);
    HUnlock(gStuff->paramHandle);
    gResult = memFullErr;
    return false;
}

void ReleasePreviewBuffer() {
    if (prevbuffer) DisposPtr(reinterpret_cast<Ptr>(prevbuffer));
    prevbuffer = nullptr;
}

// Items, buffers and drawing routines; false when memory ran out.
bool SetUpDialog(PreviewSession& session) {
    ShowStyle(dp, kPrevItemFirstStyle, gWhich);
    S1r = ItemBox(dp, kPrevItemAmountSlider);
    InstallDrawingRoutine(dp, kPrevItemAmountSlider, DoSlider1);
    S2r = ItemBox(dp, kPrevItemRidgesSlider);
    InstallDrawingRoutine(dp, kPrevItemRidgesSlider, DoSlider2);
    Tr = ItemBox(dp, kPrevItemPreview);
    LayOutPreview();
    if (!MakePrev()) return SetUpFailed(session);

    Gr = ItemBox(dp, kPrevItemGraph);
    InstallDrawingRoutine(dp, kPrevItemGraph, DoBox);
    offbox = Gr;
    OffsetRect(&offbox, int16_t(-Gr.left), int16_t(-Gr.top));
    if (!CreateOffscreenBitMap(&graphbits, &offbox)) {
        ReleasePreviewBuffer();
        return SetUpFailed(session);
    }
    InstallDrawingRoutine(dp, kItemRing, OutlineOK);
    SetItemNumber(dp, kPrevItemAmount, session.block->amount);
    SetItemNumber(dp, kPrevItemRidges, session.block->ridges);
    SelectAll(kPrevItemAmount);

    SetPort(dp);
    ShowWindow(dp);
    DrawDialog(dp);
    ShowNewPreview();
    return true;
}

// A typed value, put in range at once, without a beep: the field shows the
// limit. True when the value is not the one last previewed.
bool TakeTypedValue(int16_t item, int16_t* value, int16_t low, int16_t high, int16_t previewed) {
    const int32_t n = GetItemNumber(dp, item);
    if (n < low || n > high) {
        *value = n < low ? low : high;
        SetItemNumber(dp, item, *value);
        SelectAll(item);
    } else {
        *value = int16_t(n);
    }
    return *value != previewed;
}

// A typed change of the amount or the ridges: the slider, the graph and
// the preview follow, unless the number is the one last previewed.
void TypedValue(int16_t item, int16_t* value, int16_t low, int16_t high, UserItemProcPtr drawSlider,
                int16_t* previewed) {
    if (!TakeTypedValue(item, value, low, high, *previewed)) return;
    drawSlider(dp, kAnyItem);
    RedrawGraph();
    ShowNewPreview();
    *previewed = *value;
}

int16_t Clamp(int32_t value, int16_t low, int16_t high) {
    return int16_t(value < low ? low : (value > high ? high : value));
}

// The inverses of the thumb positions.
int16_t AmountAt(int16_t h) {
    return Clamp((100 * (int32_t(h) - (S1r.left + kAmountCentre))) / 64, kMinAmount, kMaxAmount);
}

int16_t RidgesAt(int16_t h) {
    return Clamp((19 * (int32_t(h) - S2r.left)) / 128, kMinRidges, kMaxRidges);
}

// Follows the mouse while the button is down: the slider, the graph and
// the field move at every horizontal step; the preview, the slow part,
// only after the release, and only when the value changed.
void DragSlider(int16_t* value, int16_t (*valueAt)(int16_t), UserItemProcPtr drawSlider,
                int16_t field, int16_t* previewed) {
    SelIText(dp, field, 0, 0);
    Point last;
    GetMouse(&last);
    last.h = -1;
    while (StillDown()) {
        Point pt;
        GetMouse(&pt);
        if (pt.h == last.h) continue;
        *value = valueAt(pt.h);
        drawSlider(dp, kAnyItem);
        RedrawGraph();
        SetItemNumber(dp, field, *value);
        last = pt;
    }
    SelectAll(field);
    if (*value == *previewed) return;
    ShowNewPreview();
    *previewed = *value;
}

void ChooseStyle(int16_t style) {
    gWhich = style;
    ShowStyle(dp, kPrevItemFirstStyle, style);
    RedrawGraph();
    ShowNewPreview();
}

// The loop ends when an item is 1 (confirmed, the values in range) or 2.
int16_t RunDialog(PreviewSession& session) {
    int16_t item = 0;
    do {
        ModalDialog(DialogFilter, &item);
        SetPort(dp);
        switch (item) {
            case kPrevItemRidges:
                TypedValue(kPrevItemRidges, &gRidges, kMinRidges, kMaxRidges, DoSlider2,
                           &session.previewedRidges);
                break;
            case kPrevItemAmount:
                TypedValue(kPrevItemAmount, &gAmount, kMinAmount, kMaxAmount, DoSlider1,
                           &session.previewedAmount);
                break;
            case kPrevItemRidgesSlider:
                DragSlider(&gRidges, RidgesAt, DoSlider2, kPrevItemRidges,
                           &session.previewedRidges);
                break;
            case kPrevItemAmountSlider:
                DragSlider(&gAmount, AmountAt, DoSlider1, kPrevItemAmount,
                           &session.previewedAmount);
                break;
            case kItemOK:
                if (!ConfirmFields(dp, kPrevItemAmount, kPrevItemRidges, &session.confirmedAmount,
                                   &session.confirmedRidges))
                    item = 0;
                break;
            default:
                if (item >= kPrevItemFirstStyle && item <= kPrevItemLastStyle)
                    ChooseStyle(int16_t(item - kPrevItemFirstStyle));
                break;
        }
    } while (item != kItemOK && item != kItemCancel);
    return item;
}

void ClosePreviewDialog(PreviewSession& session) {
    DisposDialog(dp);
    dp = nullptr;
    HPurge(session.dlogTemplate);
    DestroyOffscreenBitMap(graphbits);
    graphbits = nullptr;
    ReleasePreviewBuffer();
}

}  // namespace

Boolean DoParameters() {
    InitCursor();
    PreviewSession session{};
    session.block = LockParamBlock();
    if (!session.block) {
        gResult = memFullErr;
        return false;
    }
    gWhich = session.block->style;
    gAmount = session.previewedAmount = session.block->amount;
    gRidges = session.previewedRidges = session.block->ridges;
    CalcPrev();

    dp = OpenDialog(kPreviewDialogID, &session.dlogTemplate);
    if (!dp) return false;
    if (!SetUpDialog(session)) return false;

    int16_t item = RunDialog(session);
    ClosePreviewDialog(session);

    // An amount of 0 would change nothing: it counts as a cancel.
    if (item == kItemOK && session.confirmedAmount == 0) item = kItemCancel;
    if (item == kItemCancel) {
        gResult = kResultStopped;
        HUnlock(gStuff->paramHandle);
        return false;
    }
    // What is stored is what the fields showed when the user confirmed.
    session.block->style = gWhich;
    session.block->amount = int16_t(session.confirmedAmount);
    session.block->ridges = int16_t(session.confirmedRidges);
    HUnlock(gStuff->paramHandle);
    return true;
}

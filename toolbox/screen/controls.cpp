// Control Manager: push buttons, check boxes and radio buttons, drawn as the
// platform draws them, and tracked while the mouse button is down.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "control_manager.h"
#include "font.h"
#include "ports.h"
#include "rect_math.h"
#include "toolbox/controls.h"
#include "toolbox/events.h"

namespace {

// Keeps the live controls in one list of blocks and also links each into its window's controlList.
// A handle is the address of a block's master pointer, and calls that take one look it up with
// valid() first, so an unknown handle is ignored. Changes of value, title or highlight update the
// record and redraw through draw(), which finds the drawing function in kControlKinds. FindControl
// and TrackControl take the part code from the same table. Nothing here locks the list.
constexpr int kButtonCorner = 10;  // diameter of a push button's corner ovals
constexpr int kMarkSize = 12;      // a radio button's circle, a check box's square
constexpr int kTitleGap = 5;       // between the mark and the title

// The master pointer and the record it points to share one heap block, so both addresses stay put
// while the list of blocks grows.
struct ControlBlock {
    ControlPtr master;
    ControlRecord record;
};

std::vector<std::unique_ptr<ControlBlock>>& blocks() {
    static std::vector<std::unique_ptr<ControlBlock>> b;
    return b;
}

// Compares addresses without dereferencing the handle, so null or a handle already disposed of
// gives null as long as no live block has that address.
ControlRecord* valid(ControlHandle c) {
    for (auto& b : blocks())
        if (&b->master == c) return &b->record;
    return nullptr;
}

void draw_title(const ControlRecord& c, int16_t h, bool white) {
    const Rect& r = c.contrlRect;
    FontInfo fi;
    GetFontInfo(&fi);
    // Centres the line's height in the rectangle, then goes down by the ascent to the baseline.
    // With top 10, bottom 30, ascent 12 and descent 4 this is 10 + (20 - 16) / 2 + 12 = 24.
    int16_t v = int16_t(r.top + (r.bottom - r.top - fi.ascent - fi.descent) / 2 + fi.ascent);
    MoveTo(h, v);
    GrafPtr port = toolbox::the_port();
    int16_t oldMode = port->txMode;
    // White text is made by clearing pixels, which shows only on a button already painted black.
    // The mode belongs to the port, so the old one is put back afterwards.
    TextMode(white ? srcBic : srcOr);
    DrawString(c.contrlTitle);
    TextMode(oldMode);
    if (c.contrlHilite == 255) {
        // Inactive: the title greyed out.
        Rect all = r;
        toolbox::Painter(port).fill_rect(all, toolbox::Ink::gray(toolbox::Transfer::erase));
    }
}

void draw_push_button(const ControlRecord& c) {
    Rect r = c.contrlRect;
    PenNormal();
    EraseRoundRect(&r, kButtonCorner, kButtonCorner);
    FrameRoundRect(&r, kButtonCorner, kButtonCorner);
    int16_t width = StringWidth(c.contrlTitle);
    int16_t h = int16_t(r.left + (r.right - r.left - width) / 2);
    // Highlight 0 is the normal state and 255 the inactive one; the values between are part codes
    // and mean pressed.
    bool pressed = c.contrlHilite > 0 && c.contrlHilite < 255;
    if (pressed) PaintRoundRect(&r, kButtonCorner, kButtonCorner);
    draw_title(c, h, pressed);
}

// A check box's or radio button's mark, at the left, then its title.
void draw_marked(const ControlRecord& c, void (*draw_mark)(const ControlRecord&, const Rect&)) {
    const Rect& r = c.contrlRect;
    // Centres the mark vertically: in a rectangle 16 high it starts (16 - 12) / 2 = 2 pixels below
    // the top.
    int16_t top = int16_t(r.top + (r.bottom - r.top - kMarkSize) / 2);
    Rect mark{top, int16_t(r.left + 2), int16_t(top + kMarkSize), int16_t(r.left + 2 + kMarkSize)};
    Rect all = r;
    EraseRect(&all);
    PenNormal();
    bool pressed = c.contrlHilite > 0 && c.contrlHilite < 255;
    // The thicker pen applies to the outline alone, because the draw_mark functions call PenNormal
    // before they draw the cross or the dot.
    if (pressed) PenSize(2, 2);
    draw_mark(c, mark);
    PenNormal();
    draw_title(c, int16_t(mark.right + kTitleGap), false);
}

void draw_check_box(const ControlRecord& c) {
    draw_marked(c, [](const ControlRecord& control, const Rect& mark) {
        FrameRect(&mark);
        if (!control.contrlValue) return;
        PenNormal();
        MoveTo(mark.left, mark.top);
        // The pen draws below and to the right of its position, so the lines end one pixel short
        // of right and bottom. A mark from 100 to 112 is crossed from 100 to 111.
        LineTo(int16_t(mark.right - 1), int16_t(mark.bottom - 1));
        MoveTo(int16_t(mark.right - 1), mark.top);
        LineTo(mark.left, int16_t(mark.bottom - 1));
    });
}

void draw_radio_button(const ControlRecord& c) {
    draw_marked(c, [](const ControlRecord& control, const Rect& mark) {
        FrameOval(&mark);
        if (!control.contrlValue) return;
        // Three pixels off each side of the 12-pixel circle leave a dot 6 pixels across.
        Rect dot = toolbox::inset(mark, 3, 3);
        PenNormal();
        PaintOval(&dot);
    });
}

// What each kind of control looks like, and which part a click in it hits.
struct ControlKind {
    int16_t procID;
    void (*draw)(const ControlRecord&);
    int16_t part;
};

// A control described by a resource of its own: there are none here, so it
// is drawn and hit as a check box.
constexpr int16_t kResourceControlProc = 3;

// kind_of falls back on the second row, so the check box has to stay there.
constexpr ControlKind kControlKinds[] = {
    {pushButProc, draw_push_button, inButton},
    {checkBoxProc, draw_check_box, inCheckBox},
    {radioButProc, draw_radio_button, inCheckBox},
    {kResourceControlProc, draw_check_box, inCheckBox},
};

// An unknown variant is drawn and hit as a check box.
const ControlKind& kind_of(const ControlRecord& c) {
    // The low three bits of procID choose the kind, so a procID of 9 is looked up as 1.
    for (const ControlKind& kind : kControlKinds)
        if (kind.procID == (c.contrlProcID & 7)) return kind;
    return kControlKinds[1];
}

void draw(ControlRecord& c) {
    if (!c.contrlVis || !c.contrlOwner) return;
    toolbox::PortSaver saver(c.contrlOwner);
    kind_of(c).draw(c);
}

}  // namespace

namespace toolbox {

// Compares the whole procID, without the mask kind_of uses, so that a dialog item type outside the
// table is refused rather than taken for a check box.
bool is_control_kind(int16_t procID) {
    for (const ControlKind& kind : kControlKinds)
        if (kind.procID == procID) return true;
    return false;
}

}  // namespace toolbox

extern "C" {

ControlHandle NewControl(WindowPtr owner, const Rect* bounds, ConstStr255Param title,
                         Boolean visible, int16_t value, int16_t min, int16_t max, int16_t procID,
                         int32_t refCon) {
    if (!owner || !bounds) return nullptr;
    auto b = std::make_unique<ControlBlock>();
    b->master = &b->record;
    ControlRecord& c = b->record;
    c.contrlOwner = owner;
    c.contrlRect = *bounds;
    c.contrlVis = visible ? 255 : 0;
    c.contrlMin = min;
    c.contrlMax = max;
    // std::clamp needs its lower bound to be no greater than its upper one, hence the inner max.
    // With min 5 and max 2 the range becomes 5 to 5.
    c.contrlValue = std::clamp(value, min, std::max(min, max));
    c.contrlProcID = procID;
    c.contrlRfCon = refCon;
    // A Pascal string is a length byte and then its characters, so the copy takes one byte more
    // than the length.
    if (title) std::memcpy(c.contrlTitle, title, size_t(title[0]) + 1);
    ControlHandle handle = &b->master;
    // Newest first, as the platform keeps them.
    auto* w = reinterpret_cast<WindowRecord*>(owner);
    // The owner has to be a full WindowRecord, not just a port, because the control is linked into
    // its controlList.
    c.nextControl = w->controlList;
    w->controlList = handle;
    // Moving the unique_ptr leaves the block where it is, so c and handle are still good for the
    // lines below.
    blocks().push_back(std::move(b));
    if (visible) draw(c);
    return handle;
}

void DisposeControl(ControlHandle control) {
    ControlRecord* c = valid(control);
    if (!c) return;
    auto* w = reinterpret_cast<WindowRecord*>(c->contrlOwner);
    // Walks the links rather than the controls, so taking out the first control needs no case of
    // its own.
    for (ControlHandle* link = &w->controlList; *link; link = &(**link)->nextControl)
        if (*link == control) {
            *link = c->nextControl;
            break;
        }
    // This frees the record c points to, so the unlinking above has to come first.
    std::erase_if(blocks(), [&](const auto& b) { return &b->master == control; });
}

// Each DisposeControl takes the head off the list, which is what ends the loop. The list must
// therefore hold only handles made by NewControl, since DisposeControl ignores others and the head
// would not change.
void KillControls(WindowPtr window) {
    auto* w = reinterpret_cast<WindowRecord*>(window);
    while (w && w->controlList) DisposeControl(w->controlList);
}

void DrawControls(WindowPtr window) {
    auto* w = reinterpret_cast<WindowRecord*>(window);
    for (ControlHandle c = w ? w->controlList : nullptr; c; c = (*c)->nextControl) draw(**c);
}

void Draw1Control(ControlHandle control) {
    if (ControlRecord* c = valid(control)) draw(*c);
}

void ShowControl(ControlHandle control) {
    ControlRecord* c = valid(control);
    if (!c || c->contrlVis) return;
    c->contrlVis = 255;
    draw(*c);
}

void HideControl(ControlHandle control) {
    ControlRecord* c = valid(control);
    if (!c || !c->contrlVis) return;
    c->contrlVis = 0;
    // Erases the control's rectangle in its owner's port. Whatever lay under the control is not
    // redrawn.
    toolbox::PortSaver saver(c->contrlOwner);
    EraseRect(&c->contrlRect);
}

void HiliteControl(ControlHandle control, int16_t state) {
    ControlRecord* c = valid(control);
    // The state is kept as one byte, so -1 is stored as 255, inactive. An unchanged state draws
    // nothing, which lets callers repeat a call freely.
    if (!c || c->contrlHilite == uint8_t(state)) return;
    c->contrlHilite = uint8_t(state);
    draw(*c);
}

void MoveControl(ControlHandle control, int16_t h, int16_t v) {
    ControlRecord* c = valid(control);
    if (!c) return;
    // Read before HideControl clears the flag. A visible control is erased at its old place and
    // drawn at the new one; a hidden one just has its rectangle changed.
    bool shown = c->contrlVis;
    HideControl(control);
    c->contrlRect = toolbox::offset(c->contrlRect, h - c->contrlRect.left, v - c->contrlRect.top);
    if (shown) ShowControl(control);
}

void SetCtlValue(ControlHandle control, int16_t value) {
    ControlRecord* c = valid(control);
    if (!c) return;
    // Limits the value as NewControl does. If the result equals the present value, nothing is
    // redrawn.
    value = std::clamp(value, c->contrlMin, std::max(c->contrlMin, c->contrlMax));
    if (value == c->contrlValue) return;
    c->contrlValue = value;
    draw(*c);
}

int16_t GetCtlValue(ControlHandle control) {
    ControlRecord* c = valid(control);
    return c ? c->contrlValue : 0;
}

// Stores the limit alone: the current value is neither clamped to it nor redrawn before the next
// SetCtlValue.
void SetCtlMin(ControlHandle control, int16_t value) {
    if (ControlRecord* c = valid(control)) c->contrlMin = value;
}
int16_t GetCtlMin(ControlHandle control) {
    ControlRecord* c = valid(control);
    return c ? c->contrlMin : 0;
}
void SetCtlMax(ControlHandle control, int16_t value) {
    if (ControlRecord* c = valid(control)) c->contrlMax = value;
}
int16_t GetCtlMax(ControlHandle control) {
    ControlRecord* c = valid(control);
    return c ? c->contrlMax : 0;
}

void SetCTitle(ControlHandle control, ConstStr255Param title) {
    ControlRecord* c = valid(control);
    if (!c || !title) return;
    std::memcpy(c->contrlTitle, title, size_t(title[0]) + 1);
    draw(*c);
}

void GetCTitle(ControlHandle control, Str255 title) {
    ControlRecord* c = valid(control);
    if (c)
        std::memcpy(title, c->contrlTitle, size_t(c->contrlTitle[0]) + 1);
    else
        title[0] = 0;
}

// The list runs newest first, so the newest of overlapping controls wins. Hidden and inactive ones
// are passed over, and a click on them can reach a control beneath. The point is compared with
// contrlRect directly, so it must be in the window's local coordinates.
int16_t FindControl(Point pt, WindowPtr window, ControlHandle* control) {
    if (control) *control = nullptr;
    auto* w = reinterpret_cast<WindowRecord*>(window);
    for (ControlHandle c = w ? w->controlList : nullptr; c; c = (*c)->nextControl) {
        ControlRecord& r = **c;
        if (!r.contrlVis || r.contrlHilite == 255 || !toolbox::contains(r.contrlRect, pt)) continue;
        if (control) *control = c;
        return kind_of(r).part;
    }
    return 0;
}

int16_t TrackControl(ControlHandle control, Point, ControlActionProcPtr action) {
    ControlRecord* c = valid(control);
    if (!c || !c->contrlVis || c->contrlHilite == 255) return 0;
    // Taken once, since it serves as the highlight, the action's argument and the result.
    const int16_t part = kind_of(*c).part;
    toolbox::PortSaver saver(c->contrlOwner);
    Point p;
    GetMouse(&p);
    bool inside = toolbox::contains(c->contrlRect, p);
    HiliteControl(control, inside ? part : 0);
    while (StillDown()) {
        GetMouse(&p);
        bool now = toolbox::contains(c->contrlRect, p);
        // Redraws just when the pointer crosses the edge, not on each pass of the loop.
        if (now != inside) {
            inside = now;
            HiliteControl(control, inside ? part : 0);
        }
        // Called on each pass while the pointer is inside. The action must not dispose of the
        // control, because c is used again after it returns.
        if (action && inside) action(control, part);
    }
    // Where the button came up decides.
    GetMouse(&p);
    inside = toolbox::contains(c->contrlRect, p);
    // The highlight is cleared before returning, so the control no longer looks pressed when the
    // caller acts on the part.
    HiliteControl(control, 0);
    return inside ? part : 0;
}

}  // extern "C"

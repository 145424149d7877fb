// QuickDraw: ports, the pen, rectangle arithmetic and regions.
#include <algorithm>

#include "painter.h"
#include "ports.h"
#include "rect_math.h"
#include "screen.h"

namespace {

// Borrowed, not owned. The calls below that work on the current port do nothing while this is
// null.
GrafPtr gThePort = nullptr;

constexpr Pattern kBlackPat = {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}};
constexpr Pattern kWhitePat = {{0, 0, 0, 0, 0, 0, 0, 0}};
constexpr Rect kWideOpen = {-32767, -32767, 32767, 32767};

// A region and its master pointer in one block.
struct RegionBlock {
    // Has to stay the first field: NewRgn hands out its address as the handle, and DisposeRgn
    // casts that address back to the whole block.
    RgnPtr master;
    Region region;
};

}  // namespace

namespace toolbox {

void reset_port_fields(GrafPort* port, Screen& screen) {
    // The assignment below wipes every field, so the region handles are carried across it;
    // otherwise the port would lose regions it still has to dispose of.
    RgnHandle vis = port->visRgn, clip = port->clipRgn;
    *port = GrafPort{};
    port->visRgn = vis;
    port->clipRgn = clip;
    port->portBits = screen.bitmap();
    port->portRect = screen.bounds();
    port->bkPat = kWhitePat;
    port->fillPat = kBlackPat;
    port->pnSize = Point{1, 1};
    port->pnMode = patCopy;
    port->pnPat = kBlackPat;
    port->txMode = srcOr;
    port->fgColor = 33;  // black
    port->bkColor = 30;  // white
}

// The old port is stored before SetPort replaces it, so nested savers unwind in reverse order. The
// saved port must still be open when the destructor makes it current again.
PortSaver::PortSaver(GrafPtr port) : saved_(gThePort) { SetPort(port); }
PortSaver::~PortSaver() { SetPort(saved_); }

}  // namespace toolbox

using toolbox::Ink;
using toolbox::Painter;

extern "C" {

void GetPort(GrafPtr* port) {
    if (port) *port = gThePort;
}

void SetPort(GrafPtr port) { gThePort = port; }

// Reads both region handles, so each must be valid or null. Existing regions are reused: visRgn
// becomes the port's rectangle, clipRgn is opened wide, and the port becomes current.
void InitPort(GrafPtr port) {
    if (!port) return;
    toolbox::reset_port_fields(port, toolbox::screen());
    Rect r = port->portRect;
    if (port->visRgn) RectRgn(port->visRgn, &r);
    if (port->clipRgn) RectRgn(port->clipRgn, &kWideOpen);
    SetPort(port);
}

// Overwrites the handles without reading them, so the port may be raw memory, but one already open
// has to go through ClosePort first. The regions are made before InitPort, which only sets those
// it finds.
void OpenPort(GrafPtr port) {
    if (!port) return;
    port->visRgn = NewRgn();
    port->clipRgn = NewRgn();
    InitPort(port);
}

// Frees the regions, not the port record, which stays the caller's. Nulling the handles makes a
// second call harmless, and clearing gThePort keeps later calls off a closed port.
void ClosePort(GrafPtr port) {
    if (!port) return;
    DisposeRgn(port->visRgn);
    DisposeRgn(port->clipRgn);
    port->visRgn = port->clipRgn = nullptr;
    if (gThePort == port) gThePort = nullptr;
}

void ClipRect(const Rect* rect) {
    if (gThePort && gThePort->clipRgn && rect) RectRgn(gThePort->clipRgn, rect);
}

// The bitmap's bounds hold the offset between the two systems. If bounds.left is -100, global h
// 130 becomes local 30; LocalToGlobal subtracts the same offset to go back.
void GlobalToLocal(Point* pt) {
    if (!gThePort || !pt) return;
    pt->v = int16_t(pt->v + gThePort->portBits.bounds.top);
    pt->h = int16_t(pt->h + gThePort->portBits.bounds.left);
}

void LocalToGlobal(Point* pt) {
    if (!gThePort || !pt) return;
    pt->v = int16_t(pt->v - gThePort->portBits.bounds.top);
    pt->h = int16_t(pt->h - gThePort->portBits.bounds.left);
}

void PenSize(int16_t width, int16_t height) {
    // Point takes v first, so height comes before width.
    if (gThePort) gThePort->pnSize = Point{height, width};
}

void PenMode(int16_t mode) {
    if (gThePort) gThePort->pnMode = mode;
}

void PenPat(const Pattern* pattern) {
    if (gThePort && pattern) gThePort->pnPat = *pattern;
}

void PenNormal(void) {
    if (!gThePort) return;
    gThePort->pnSize = Point{1, 1};
    gThePort->pnMode = patCopy;
    gThePort->pnPat = kBlackPat;
}

// A counter rather than a flag, so hides nest and each one needs its own ShowPen.
void HidePen(void) {
    if (gThePort) --gThePort->pnVis;
}

void ShowPen(void) {
    if (gThePort) ++gThePort->pnVis;
}

void GetPen(Point* pt) {
    if (gThePort && pt) *pt = gThePort->pnLoc;
}

void MoveTo(int16_t h, int16_t v) {
    if (gThePort) gThePort->pnLoc = Point{v, h};
}

void Move(int16_t dh, int16_t dv) {
    if (gThePort) MoveTo(int16_t(gThePort->pnLoc.h + dh), int16_t(gThePort->pnLoc.v + dv));
}

void SetRect(Rect* rect, int16_t left, int16_t top, int16_t right, int16_t bottom) {
    if (rect) *rect = Rect{top, left, bottom, right};
}

void OffsetRect(Rect* rect, int16_t dh, int16_t dv) {
    if (rect) *rect = toolbox::offset(*rect, dh, dv);
}

void InsetRect(Rect* rect, int16_t dh, int16_t dv) {
    if (!rect) return;
    *rect = toolbox::inset(*rect, dh, dv);
    // An inset that goes too far gives the zero rectangle, not crossed edges: insetting 0 to 10 by
    // 6 would leave left at 6 and right at 4.
    if (toolbox::is_empty(*rect)) *rect = Rect{0, 0, 0, 0};
}

Boolean SectRect(const Rect* a, const Rect* b, Rect* result) {
    // Worked out in a local before the result is written, so `result` may point to `a` or `b`. It
    // is written even when the two do not meet.
    Rect r = toolbox::intersect(*a, *b);
    *result = r;
    return !toolbox::is_empty(r);
}

void UnionRect(const Rect* a, const Rect* b, Rect* result) { *result = toolbox::bounding(*a, *b); }

Boolean PtInRect(Point pt, const Rect* rect) { return rect && toolbox::contains(*rect, pt); }

Boolean EqualRect(const Rect* a, const Rect* b) {
    return a->top == b->top && a->left == b->left && a->bottom == b->bottom && a->right == b->right;
}

Boolean EmptyRect(const Rect* rect) { return toolbox::is_empty(*rect); }

// The block starts zeroed, so a new region is empty. The caller owns it until DisposeRgn.
RgnHandle NewRgn(void) {
    auto* block = new RegionBlock{};
    block->master = &block->region;
    block->region.rgnSize = sizeof(Region);
    return &block->master;
}

// Accepts only null or a handle from NewRgn, given once.
void DisposeRgn(RgnHandle region) {
    if (region) delete reinterpret_cast<RegionBlock*>(region);
}

void DisposRgn(RgnHandle region) { DisposeRgn(region); }

// Every empty rectangle is stored as zeros. A region here is just its bounding box, so this is all
// there is to set.
void RectRgn(RgnHandle region, const Rect* rect) {
    if (!region || !*region || !rect) return;
    (*region)->rgnBBox = toolbox::is_empty(*rect) ? Rect{0, 0, 0, 0} : *rect;
}

void SetRectRgn(RgnHandle region, int16_t left, int16_t top, int16_t right, int16_t bottom) {
    Rect r{top, left, bottom, right};
    RectRgn(region, &r);
}

void CopyRgn(RgnHandle from, RgnHandle to) {
    if (from && to && *from && *to) (*to)->rgnBBox = (*from)->rgnBBox;
}

void SetEmptyRgn(RgnHandle region) { SetRectRgn(region, 0, 0, 0, 0); }

// A null handle counts as empty here, whereas port clipping takes a null region as no limit at
// all.
Boolean EmptyRgn(RgnHandle region) {
    return !region || !*region || toolbox::is_empty((*region)->rgnBBox);
}

}  // extern "C"

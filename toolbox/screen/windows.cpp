// Window Manager: windows on the desktop, front to back, their frames,
// dragging and updates.
#include <algorithm>
#include <cstring>
#include <memory>

#include "event_manager.h"
#include "font.h"
#include "painter.h"
#include "rect_math.h"
#include "screen.h"
#include "window_manager.h"

namespace toolbox {
namespace {

// Keeps the windows in one front-to-back list and paints their frames, the desktop and fresh
// content straight onto the screen. A window's outer rectangles are worked out from its content
// region and procID, and what it shows is its structure minus the structures of visible windows in
// front. Changes of order, place or visibility repaint the exposed area, collect content to be
// redrawn in update regions, then settle which window is hilited and active. The program redraws
// between BeginUpdate and EndUpdate, while window_clips narrows its port to the area that needs
// it.
constexpr int kTitleBarHeight = 19;
constexpr Pattern kDragGray = {{0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55}};

// Bookkeeping kept beside the record the program sees. The list holds these by pointer, so
// reordering it leaves a Window's address unchanged.
struct Window {
    // Points into ownedStorage or into the caller's memory; the caller's memory has to stay valid
    // until the window is closed.
    WindowRecord* record = nullptr;
    std::unique_ptr<uint8_t[]> ownedStorage;
    std::string title;
    bool updating = false;
};

// Front first.
std::vector<std::unique_ptr<Window>>& windows() {
    static std::vector<std::unique_ptr<Window>> w;
    return w;
}

// Compares addresses without reading through the pointer, so null, a foreign port or a closed
// window simply gives null. It relies on the port being at the very start of the record.
Window* find(const void* port) {
    for (auto& w : windows())
        if (w->record == port) return w.get();
    return nullptr;
}

bool has_title_bar(int16_t procID) {
    return procID == documentProc || procID == noGrowDocProc || procID == movableDBoxProc;
}

Rect content_of(const WindowRecord& r) { return (*r.contRgn)->rgnBBox; }

// The outline including borders but not the shadow. For a document window with content {40, 10,
// 140, 210} it is {21, 9, 141, 211}: 19 rows on top and one pixel on the other sides.
Rect frame_of(const WindowRecord& r) {
    Rect c = content_of(r);
    switch (r.procID) {
        // Negative insets grow the content outwards.
        case dBoxProc: return inset(c, -8, -8);
        case plainDBox:
        case altDBoxProc: return inset(c, -1, -1);
        default:
            return Rect{int16_t(c.top - kTitleBarHeight), int16_t(c.left - 1),
                        int16_t(c.bottom + 1), int16_t(c.right + 1)};
    }
}

int shadow_of(const WindowRecord& r) {
    if (r.procID == altDBoxProc) return 2;
    return (r.procID == documentProc || r.procID == noGrowDocProc) ? 1 : 0;
}

// The full area the window takes from those behind it; hit tests, clipping and exposing rely on
// this same rectangle.
Rect structure_of(const WindowRecord& r) {
    Rect f = frame_of(r);
    int s = shadow_of(r);
    f.bottom = int16_t(f.bottom + s);
    f.right = int16_t(f.right + s);
    return f;
}

Rect title_bar_of(const WindowRecord& r) {
    Rect f = frame_of(r);
    // Ends a row above the content, because that row holds the line under the title. With content
    // top 40 the bar covers rows 21 to 38 and the line is row 39.
    return Rect{f.top, f.left, int16_t(content_of(r).top - 1), f.right};
}

void set_region(RgnHandle rgn, const Rect& r) { RectRgn(rgn, &r); }

// What of `area` (global) the window at `index` shows, under those in front.
std::vector<Rect> visible_parts(size_t index, const Rect& area) {
    auto& list = windows();
    std::vector<Rect> parts;
    // Starts from the window's own structure, so an area beyond it adds nothing.
    Rect r = intersect(area, structure_of(*list[index]->record));
    if (!is_empty(r)) parts.push_back(r);
    // Lower indices are in front. Each visible one cuts the remaining pieces further, and the loop
    // ends early once nothing is left. The pieces do not overlap.
    for (size_t i = 0; i < index && !parts.empty(); ++i)
        if (list[i]->record->visible) parts = subtract_all(parts, structure_of(*list[i]->record));
    return parts;
}

// A window not in the list gives the list's size, which is not a valid index; callers pass one
// they have just found.
size_t index_of(const Window* w) {
    auto& list = windows();
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].get() == w) return i;
    return list.size();
}

void draw_frame(size_t index, const std::vector<Rect>& clips) {
    Window& w = *windows()[index];
    const WindowRecord& r = *w.record;
    Screen& s = screen();
    Painter p(s.bitmap(), clips);
    if (p.nothing_visible()) return;
    Rect frame = frame_of(r), content = content_of(r);
    Ink black = Ink::black_pen(), white = Ink::white_fill();
    std::vector<Rect> ring;
    // Just the ring around the content is whitened, so a new title or hilite can be drawn without
    // wiping what the program has drawn inside.
    subtract(frame, content, &ring);
    for (const Rect& part : ring) p.fill_rect(part, white);
    auto outline = [&](const Rect& b, int thick) {
        p.fill_rect(Rect{b.top, b.left, int16_t(b.top + thick), b.right}, black);
        p.fill_rect(Rect{int16_t(b.bottom - thick), b.left, b.bottom, b.right}, black);
        p.fill_rect(Rect{b.top, b.left, b.bottom, int16_t(b.left + thick)}, black);
        p.fill_rect(Rect{b.top, int16_t(b.right - thick), b.bottom, b.right}, black);
    };
    outline(frame, 1);
    // The shadow is a bar below and a bar to the right, each starting sh pixels in from the corner
    // so it looks offset from the frame.
    if (int sh = shadow_of(r)) {
        p.fill_rect(Rect{frame.bottom, int16_t(frame.left + sh), int16_t(frame.bottom + sh),
                         int16_t(frame.right + sh)},
                    black);
        p.fill_rect(Rect{int16_t(frame.top + sh), frame.right, int16_t(frame.bottom + sh),
                         int16_t(frame.right + sh)},
                    black);
    }
    // The 8 pixel dialog border reads, from outside in: 1 black, 2 white, 2 black, 3 white.
    if (r.procID == dBoxProc) outline(inset(frame, 3, 3), 2);
    if (!has_title_bar(r.procID)) return;
    Rect bar = title_bar_of(r);
    p.fill_rect(Rect{bar.bottom, frame.left, int16_t(bar.bottom + 1), frame.right}, black);
    Font& font = Font::system();
    int titleWidth =
        font.width(reinterpret_cast<const uint8_t*>(w.title.data()), int(w.title.size()));
    // The title is centred on the bar, not on the space beside the close box.
    int mid = (bar.left + bar.right) / 2;
    if (r.hilited) {
        // The active window's title bar is striped, the title on a clear band.
        for (int v = bar.top + 4; v < bar.bottom - 3; v += 2)
            p.fill_rect(
                Rect{int16_t(v), int16_t(bar.left + 2), int16_t(v + 1), int16_t(bar.right - 2)},
                black);
        // Clears six pixels on either side of the title. With mid 110 and a title 50 wide, the
        // band runs from 79 to 141.
        if (!w.title.empty())
            p.fill_rect(Rect{int16_t(bar.top + 1), int16_t(mid - titleWidth / 2 - 6), bar.bottom,
                             int16_t(mid - titleWidth / 2 + titleWidth + 6)},
                        white);
        if (r.goAwayFlag) {
            // An 11 x 11 close box. FindWindow repeats these offsets for its hit test, so the two
            // must change together.
            Rect box{int16_t(bar.top + 4), int16_t(bar.left + 8), int16_t(bar.top + 15),
                     int16_t(bar.left + 19)};
            // One extra column at each side keeps the stripes from touching the box.
            p.fill_rect(inset(box, -1, 0), white);
            outline(box, 1);
        }
    }
    Point pen{int16_t(bar.top + 14), int16_t(mid - titleWidth / 2)};
    font.draw(p, pen, reinterpret_cast<const uint8_t*>(w.title.data()), int(w.title.size()), black);
}

// Adds a global area to what the program must redraw. Frame and shadow are cut off, since
// draw_frame handles them.
void add_update(WindowRecord& r, const Rect& global) {
    Rect u = intersect(global, content_of(r));
    if (is_empty(u)) return;
    // The region is kept as a single box, so it can grow past what was added: {0, 0, 10, 10} and
    // {50, 50, 60, 60} become {0, 0, 60, 60}.
    set_region(r.updateRgn, bounding((*r.updateRgn)->rgnBBox, u));
}

// Redraws the window at `index` where `area` shows it: its frame, and its
// content erased and marked for an update.
void repaint_window(size_t index, const Rect& area) {
    WindowRecord& r = *windows()[index]->record;
    if (!r.visible) return;
    // Painting and update marks are both held to these parts, so windows in front stay untouched.
    std::vector<Rect> parts = visible_parts(index, area);
    if (parts.empty()) return;
    draw_frame(index, parts);
    Painter p(screen().bitmap(), parts);
    p.fill_rect(content_of(r), Ink::white_fill());
    for (const Rect& part : parts) add_update(r, part);
}

// Repaints whatever `area` (global) shows: the desktop and every window.
void expose(const Rect& area) {
    Screen& s = screen();
    // The desktop is what remains of the area after the structures of visible windows are cut out,
    // so it is not painted under a window first.
    std::vector<Rect> desk{intersect(area, s.bounds())};
    for (auto& w : windows())
        if (w->record->visible) desk = subtract_all(desk, structure_of(*w->record));
    s.paint_desktop(desk);
    // The test comes before the decrement, which lets the unsigned index reach 0 without wrapping.
    // This goes back to front, though each window paints just its visible parts.
    for (size_t i = windows().size(); i-- > 0;) repaint_window(i, area);
}

WindowPtr front_visible() {
    for (auto& w : windows())
        if (w->record->visible) return &w->record->port;
    return nullptr;
}

// After the order or visibility changed: the new front window is hilited
// and activated, the old one deactivated.
void refresh_activation(WindowPtr oldFront) {
    // The caller must have noted oldFront before making its change; comparing it with the present
    // front window shows whether anything needs doing.
    WindowPtr front = front_visible();
    if (front == oldFront) return;
    for (size_t i = 0; i < windows().size(); ++i) {
        WindowRecord& r = *windows()[i]->record;
        bool want = &r.port == front;
        // Frames are redrawn just where the hilite changes, and a hidden window has its flag
        // corrected without drawing.
        if (bool(r.hilited) != want) {
            r.hilited = want;
            if (r.visible) draw_frame(i, visible_parts(i, structure_of(r)));
        }
    }
    // The old window may have been closed meanwhile, so it is looked up first. Its deactivation is
    // posted before the other's activation.
    if (oldFront && find(oldFront)) post_activate(oldFront, false);
    if (front) post_activate(front, true);
}

// Moves the window's geometry without painting. The content region has to be set before the
// structure is worked out, as the latter is derived from it.
void place(WindowRecord& r, int16_t h, int16_t v) {
    Rect c = content_of(r);
    int16_t width = int16_t(c.right - c.left), height = int16_t(c.bottom - c.top);
    Rect moved{v, h, int16_t(v + height), int16_t(h + width)};
    set_region(r.contRgn, moved);
    // Update regions are in global coordinates, so a pending one has to travel with the window.
    Rect u = (*r.updateRgn)->rgnBBox;
    if (!is_empty(u)) set_region(r.updateRgn, offset(u, moved.left - c.left, moved.top - c.top));
    Screen& s = screen();
    // Makes local (0, 0) the content's top left corner. For content at h = 100, v = 50 the bounds
    // start at left -100, top -50, and local h = 5 is global 105.
    r.port.portBits.bounds = offset(s.bounds(), -moved.left, -moved.top);
    set_region(r.strucRgn, structure_of(r));
}

void copy_screen_block(const Rect& from, int dh, int dv) {
    Screen& s = screen();
    Rect src = intersect(from, s.bounds());
    if (is_empty(src)) return;
    int w = src.right - src.left, rows = src.bottom - src.top;
    // Copied out first, because the old and new places may overlap and a direct copy could read
    // pixels it had already replaced.
    std::vector<uint32_t> block(size_t(w) * size_t(rows));
    for (int y = 0; y < rows; ++y)
        std::memcpy(&block[size_t(y * w)],
                    s.pixels() + size_t(src.top + y) * size_t(s.width()) + src.left, size_t(w) * 4);
    // The target is clipped to the screen; undoing the shift for each pixel then finds its source
    // in the block, even when the left or top part was cut off.
    Rect dst = intersect(offset(src, dh, dv), s.bounds());
    for (int v = dst.top; v < dst.bottom; ++v)
        for (int h = dst.left; h < dst.right; ++h)
            s.pixels()[size_t(v) * size_t(s.width()) + size_t(h)] =
                block[size_t(v - dv - src.top) * size_t(w) + size_t(h - dh - src.left)];
    s.mark_dirty();
}

void draw_drag_outline(const Rect& r) {
    Screen& s = screen();
    Painter p(s.bitmap(), {s.bounds()});
    // Inverting means that drawing the same outline twice restores the screen, which DragWindow
    // uses to erase it.
    Ink gray = Ink::of_pattern(kDragGray, Transfer::invert);
    p.fill_rect(Rect{r.top, r.left, int16_t(r.top + 1), r.right}, gray);
    p.fill_rect(Rect{int16_t(r.bottom - 1), r.left, r.bottom, r.right}, gray);
    // The sides leave out the top and bottom rows, since a corner inverted twice would vanish.
    p.fill_rect(Rect{int16_t(r.top + 1), r.left, int16_t(r.bottom - 1), int16_t(r.left + 1)}, gray);
    p.fill_rect(Rect{int16_t(r.top + 1), int16_t(r.right - 1), int16_t(r.bottom - 1), r.right},
                gray);
}

}  // namespace

std::vector<Rect> window_clips(const GrafPort& port, Rect local) {
    Window* w = find(&port);
    Screen* s = current_screen();
    // Ports that are not windows, and window ports whose bits point away from the screen, are not
    // limited by other windows. Their rectangle comes back as it was.
    if (!w || !s || port.portBits.baseAddr != reinterpret_cast<Ptr>(s->pixels())) return {local};
    if (!w->record->visible) return {};
    int dh = port.portBits.bounds.left, dv = port.portBits.bounds.top;  // global -> local
    // Clipping is done in global coordinates and the pieces are shifted back at the end.
    Rect global = offset(local, -dh, -dv);
    global = intersect(global, content_of(*w->record));
    // Between BeginUpdate and EndUpdate, drawing outside the update box has no effect.
    if (w->updating) global = intersect(global, (*w->record->updateRgn)->rgnBBox);
    std::vector<Rect> parts = visible_parts(index_of(w), global);
    for (Rect& p : parts) p = offset(p, dh, dv);
    return parts;
}

WindowPtr create_window(void* storage, size_t recordSize, const Rect& bounds,
                        const std::string& title, bool visible, int16_t procID, WindowPtr behind,
                        bool goAway, int32_t refCon, int16_t kind) {
    // Opens the default screen if there is none, before the port and its bounds are set up.
    Screen& s = screen();
    auto w = std::make_unique<Window>();
    if (!storage) {
        w->ownedStorage = std::make_unique<uint8_t[]>(recordSize);
        storage = w->ownedStorage.get();
    }
    // Zeroing leaves the window hidden and not hilited, as ShowWindow expects below. recordSize
    // must be at least that of WindowRecord; a larger one leaves zeroed room behind it.
    std::memset(storage, 0, recordSize);
    auto* r = static_cast<WindowRecord*>(storage);
    w->record = r;
    w->title = title;
    OpenPort(&r->port);
    r->port.portRect =
        Rect{0, 0, int16_t(bounds.bottom - bounds.top), int16_t(bounds.right - bounds.left)};
    RectRgn(r->port.visRgn, &r->port.portRect);
    r->windowKind = kind;
    r->goAwayFlag = goAway;
    r->procID = procID;
    r->refCon = refCon;
    r->strucRgn = NewRgn();
    r->contRgn = NewRgn();
    r->updateRgn = NewRgn();
    set_region(r->contRgn, bounds);
    // The window is already at this position; the call is there to set the port's bounds and the
    // structure region.
    place(*r, bounds.left, bounds.top);
    // Taken before the insertion, so the activation step can compare the front window before and
    // after.
    WindowPtr oldFront = front_visible();
    auto& list = windows();
    auto at = list.begin();
    // Null puts the window at the back and -1 at the front. A known window gets it directly
    // behind; an unknown one sends it to the front.
    if (behind == nullptr) {
        at = list.end();
    } else if (behind != reinterpret_cast<WindowPtr>(-1)) {
        Window* b = find(behind);
        at = b ? list.begin() + std::ptrdiff_t(index_of(b) + 1) : list.begin();
    }
    list.insert(at, std::move(w));
    (void)s;
    // ShowWindow sets the visible flag itself and would do nothing if it were already set.
    if (visible)
        ShowWindow(&r->port);
    else
        refresh_activation(oldFront);
    return &r->port;
}

bool is_window(const void* port) { return port && find(port); }

Rect content_bounds(WindowPtr window) {
    Window* w = find(window);
    return w ? content_of(*w->record) : Rect{};
}

Rect structure_bounds(WindowPtr window) {
    Window* w = find(window);
    return w ? structure_of(*w->record) : Rect{};
}

// Searches front to back, so the frontmost window is updated first. Hidden windows wait with their
// update region kept.
WindowPtr window_needing_update() {
    for (auto& w : windows())
        if (w->record->visible && !EmptyRgn(w->record->updateRgn)) return &w->record->port;
    return nullptr;
}

// Each disposal takes the window out of the list, which is what ends the loop.
void forget_all_windows() {
    while (!windows().empty()) DisposeWindow(&windows().front()->record->port);
}

}  // namespace toolbox

using namespace toolbox;

extern "C" {

WindowPtr NewWindow(void* storage, const Rect* bounds, ConstStr255Param title, Boolean visible,
                    int16_t procID, WindowPtr behind, Boolean goAwayFlag, int32_t refCon) {
    if (!bounds) return nullptr;
    std::string t = title ? std::string(reinterpret_cast<const char*>(title + 1), title[0]) : "";
    return create_window(storage, sizeof(WindowRecord), *bounds, t, visible, procID, behind,
                         goAwayFlag, refCon, userKind);
}

void CloseWindow(WindowPtr window) {
    Window* w = find(window);
    if (!w) return;
    // Front window, area and visibility are noted while the window is still listed, because they
    // cannot be found afterwards.
    WindowPtr oldFront = front_visible();
    Rect was = structure_of(*w->record);
    bool wasVisible = w->record->visible;
    WindowRecord* r = w->record;
    auto& list = windows();
    // Keeps the Window, and a record it may own, alive until the end of the function, while the
    // emptied slot is dropped from the list.
    std::unique_ptr<Window> keep = std::move(list[index_of(w)]);
    std::erase_if(list, [](const std::unique_ptr<Window>& p) { return !p; });
    forget_window_events(window);
    // Runs after the removal, so the desktop and the windows behind are painted where this one
    // stood.
    if (wasVisible) expose(was);
    ClosePort(&r->port);
    DisposeRgn(r->strucRgn);
    DisposeRgn(r->contRgn);
    DisposeRgn(r->updateRgn);
    r->strucRgn = r->contRgn = r->updateRgn = nullptr;
    // If the closed window was the current port, or there is none, drawing falls back to the
    // desktop port and does not go on into a closed one.
    GrafPtr current = nullptr;
    GetPort(&current);
    if (current == window || !current)
        SetPort(current_screen() ? current_screen()->desktop_port() : nullptr);
    // A closed front window is passed as null, so it gets no deactivate event, and the next window
    // is hilited and activated.
    refresh_activation(oldFront == window ? nullptr : oldFront);
}

void DisposeWindow(WindowPtr window) { CloseWindow(window); }
void DisposWindow(WindowPtr window) { CloseWindow(window); }

void ShowWindow(WindowPtr window) {
    Window* w = find(window);
    if (!w || w->record->visible) return;
    WindowPtr oldFront = front_visible();
    w->record->visible = true;
    // Set before painting so the frame is drawn in its final state once; the activation step then
    // finds nothing to change in it.
    w->record->hilited = front_visible() == window;
    repaint_window(index_of(w), structure_of(*w->record));
    refresh_activation(oldFront);
}

void HideWindow(WindowPtr window) {
    Window* w = find(window);
    if (!w || !w->record->visible) return;
    WindowPtr oldFront = front_visible();
    w->record->visible = false;
    w->record->hilited = false;
    // The structure is still known after hiding, and with the flag cleared the window no longer
    // shields what lies under it.
    expose(structure_of(*w->record));
    refresh_activation(oldFront);
}

void BringToFront(WindowPtr window) {
    Window* w = find(window);
    if (!w) return;
    size_t i = index_of(w);
    if (i == 0) return;
    WindowPtr oldFront = front_visible();
    auto& list = windows();
    // Brings the window to the front and keeps the others in order: A B C D with i = 2 becomes C A
    // B D.
    std::rotate(list.begin(), list.begin() + std::ptrdiff_t(i),
                list.begin() + std::ptrdiff_t(i + 1));
    // The whole content is erased and marked for an update, including parts that were already
    // showing. A hidden window changes its order without painting.
    repaint_window(0, structure_of(*w->record));
    refresh_activation(oldFront);
}

void SelectWindow(WindowPtr window) { BringToFront(window); }

WindowPtr FrontWindow(void) { return front_visible(); }

void MoveWindow(WindowPtr window, int16_t h, int16_t v, Boolean front) {
    Window* w = find(window);
    if (!w) return;
    // Done before measuring, because the index and the visible parts depend on the order.
    if (front) BringToFront(window);
    WindowRecord& r = *w->record;
    Rect c = content_of(r);
    if (c.left == h && c.top == v) return;
    Rect was = structure_of(r);
    size_t i = index_of(w);
    // Pixels can be reused if the window shows in one piece that fills its whole structure and
    // lies fully on the screen. Otherwise part of its image is not there to copy. This has to be
    // measured before place changes the position.
    bool wholeOnScreen = r.visible && visible_parts(i, was).size() == 1 &&
                         covers(screen().bounds(), was) && covers(visible_parts(i, was)[0], was);
    place(r, h, v);
    if (!r.visible) return;
    if (wholeOnScreen) {
        // Nothing hid it: its pixels move with it.
        copy_screen_block(was, h - c.left, v - c.top);
        // Just the strips the window has left are exposed. Moving right by 10 uncovers a strip 10
        // wide on the left.
        std::vector<Rect> uncovered;
        subtract(was, structure_of(r), &uncovered);
        for (const Rect& u : uncovered) expose(u);
    } else {
        // Without reusable pixels the old place is exposed, and the window is painted anew at its
        // new place with its content marked for an update.
        expose(was);
        repaint_window(index_of(w), structure_of(r));
    }
}

void DragWindow(WindowPtr window, Point start, const Rect* limit) {
    Window* w = find(window);
    if (!w) return;
    Rect bounds = limit ? *limit : screen().gray_bounds();
    // Holds a point within the limit, whose last column and row are right - 1 and bottom - 1. The
    // inner max keeps the upper end from falling below the lower one, which clamp requires.
    auto pin = [&](Point p) {
        p.h = std::clamp<int16_t>(p.h, bounds.left,
                                  int16_t(std::max(bounds.left, int16_t(bounds.right - 1))));
        p.v = std::clamp<int16_t>(p.v, bounds.top,
                                  int16_t(std::max(bounds.top, int16_t(bounds.bottom - 1))));
        return p;
    };
    Rect outline = frame_of(*w->record);
    // Pinned like the later points, so a start outside the limit does not make the window jump
    // before the mouse has moved.
    Point anchor = pin(start);
    int dh = 0, dv = 0;
    draw_drag_outline(outline);
    while (StillDown()) {
        Point p = pin(mouse_global());
        int nh = p.h - anchor.h, nv = p.v - anchor.v;
        // Skipping unchanged positions avoids flicker from needless redrawing.
        if (nh == dh && nv == dv) continue;
        // The first call erases the outline at the old offset, the second below draws it at the
        // new one; dh and dv must change between them.
        draw_drag_outline(offset(outline, dh, dv));
        dh = nh;
        dv = nv;
        draw_drag_outline(offset(outline, dh, dv));
    }
    Point end = pin(mouse_global());
    // Erased before the move, because MoveWindow may copy screen pixels and would carry the
    // outline along.
    draw_drag_outline(offset(outline, dh, dv));
    dh = end.h - anchor.h;
    dv = end.v - anchor.v;
    if (dh || dv) {
        Rect c = content_of(*w->record);
        // The offset is applied to the content corner, which is what MoveWindow takes. Dragging
        // does not change the window order.
        MoveWindow(window, int16_t(c.left + dh), int16_t(c.top + dv), false);
    }
}

int16_t FindWindow(Point pt, WindowPtr* window) {
    // Cleared first, so the desktop and menu bar results come with a null window.
    if (window) *window = nullptr;
    Screen& s = screen();
    if (!contains(s.bounds(), pt)) return inDesk;
    // The menu bar wins over a window that reaches up into it.
    if (pt.v < kMenuBarHeight) return inMenuBar;
    for (auto& w : windows()) {
        WindowRecord& r = *w->record;
        // The list runs front to back, so the first visible hit is the window the user sees at
        // that point.
        if (!r.visible || !contains(structure_of(r), pt)) continue;
        if (window) *window = &r.port;
        if (contains(content_of(r), pt)) return inContent;
        if (has_title_bar(r.procID)) {
            Rect bar = title_bar_of(r);
            Rect box{int16_t(bar.top + 4), int16_t(bar.left + 8), int16_t(bar.top + 15),
                     int16_t(bar.left + 19)};
            // The box counts just while the window is hilited, which is also when it is drawn.
            if (r.goAwayFlag && r.hilited && contains(box, pt)) return inGoAway;
            // Borders and shadow of a titled window count as drag area too, not just the title
            // bar.
            return inDrag;
        }
        // Without a title bar there is nothing to drag by, so a hit on the border is reported as
        // content.
        return inContent;
    }
    return inDesk;
}

// The region belongs to the screen, which disposes it when it closes; callers must not dispose it.
RgnHandle GetGrayRgn(void) { return screen().gray_region(); }

void SetWTitle(WindowPtr window, ConstStr255Param title) {
    Window* w = find(window);
    if (!w || !title) return;
    w->title.assign(reinterpret_cast<const char*>(title + 1), title[0]);
    size_t i = index_of(w);
    // Clipping to the title bar leaves the rest of the frame as it is.
    if (w->record->visible) draw_frame(i, visible_parts(i, title_bar_of(*w->record)));
}

void GetWTitle(WindowPtr window, Str255 title) {
    Window* w = find(window);
    // A Pascal string holds at most 255 characters, so a longer title is cut. An unknown window
    // gives an empty string.
    std::string t = w ? w->title.substr(0, 255) : "";
    title[0] = uint8_t(t.size());
    std::memcpy(title + 1, t.data(), t.size());
}

void SetWRefCon(WindowPtr window, int32_t refCon) {
    if (Window* w = find(window)) w->record->refCon = refCon;
}

int32_t GetWRefCon(WindowPtr window) {
    Window* w = find(window);
    return w ? w->record->refCon : 0;
}

void BeginUpdate(WindowPtr window) {
    // Narrows window_clips to the update box, which is left in place until EndUpdate.
    if (Window* w = find(window)) w->updating = true;
}

void EndUpdate(WindowPtr window) {
    Window* w = find(window);
    if (!w) return;
    w->updating = false;
    // Empties the region whatever the program actually drew; until then window_needing_update can
    // keep returning this window.
    SetEmptyRgn(w->record->updateRgn);
}

void InvalRect(const Rect* rect) {
    GrafPtr port = the_port();
    Window* w = find(port);
    if (!w || !rect) return;
    // The rectangle is local to the current port, and subtracting the bounds' origin makes it
    // global. With a left bound of -100, local 5 becomes 105.
    add_update(*w->record, offset(*rect, -port->portBits.bounds.left, -port->portBits.bounds.top));
}

void ValidRect(const Rect* rect) {
    GrafPtr port = the_port();
    Window* w = find(port);
    if (!w || !rect) return;
    Rect global = offset(*rect, -port->portBits.bounds.left, -port->portBits.bounds.top);
    // The update area is kept as one box, so a rectangle that covers just part of it removes
    // nothing.
    if (covers(global, (*w->record->updateRgn)->rgnBBox)) SetEmptyRgn(w->record->updateRgn);
}

}  // extern "C"

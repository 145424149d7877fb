// QuickDraw shapes. Coordinates lie between pixels; the pen hangs below and
// to the right of its position; a frame lies just inside its rectangle.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "painter.h"
#include "rect_math.h"

namespace {

using toolbox::Ink;
using toolbox::Painter;

// Draws lines, rectangles, rounded rectangles and ovals in the current port. Each call picks an
// ink for its verb, and the shape is then broken into rectangles or horizontal spans that the
// painter fills. Rounded shapes share one routine that gives the extent of a row, and an oval is a
// rounded rectangle whose corners are as large as the shape itself. Lines stamp the pen along
// their path, and LineTo carries the pen position on to the next line.
bool pen_hidden(const GrafPort* port) {
    return !port || port->pnVis < 0 || port->pnSize.h <= 0 || port->pnSize.v <= 0;
}

// The horizontal extent [h0, h1) of a rounded rectangle on row v: the pixels
// whose centres lie inside, corners being quarter ellipses of ow x oh.
bool round_span(const Rect& r, int ow, int oh, int v, int* h0, int* h1) {
    if (v < r.top || v >= r.bottom || r.right <= r.left) return false;
    int width = r.right - r.left, height = r.bottom - r.top;
    // The corner radii stop at half the shape, so opposite corners can meet but not overlap.
    double a = std::min(ow, width) / 2.0, b = std::min(oh, height) / 2.0;
    double inset = 0;
    if (a > 0 && b > 0) {
        // Rows are measured at their centre. On the straight middle part dy stays 0 and the row
        // keeps its full width.
        double y = v + 0.5, dy = 0;
        if (y < r.top + b)
            dy = r.top + b - y;
        else if (y > r.bottom - b)
            dy = y - (r.bottom - b);
        if (dy > 0) {
            // From the ellipse equation, the half width at height dy is a * sqrt(1 - (dy/b)^2).
            // The max keeps rounding from passing a negative number to sqrt.
            double t = 1.0 - (dy / b) * (dy / b);
            inset = a - a * std::sqrt(std::max(0.0, t));
        }
    }
    // The first pixel whose centre is at or past the edge. In a 10 x 10 oval the top row has dy =
    // 4.5 and inset about 2.82, so cut is 3 and pixels 3 to 6 are filled. The tiny constant keeps
    // a centre lying right on the edge from being lost to rounding.
    int cut = int(std::ceil(inset - 0.5 - 1e-9));
    cut = std::max(cut, 0);
    *h0 = r.left + cut;
    *h1 = r.right - cut;
    return *h0 < *h1;
}

void fill_round(Painter& p, const Rect& r, int ow, int oh, const Ink& ink) {
    for (int v = r.top; v < r.bottom; ++v) {
        int h0, h1;
        if (round_span(r, ow, oh, v, &h0, &h1)) p.fill_span(v, h0, h1, ink);
    }
}

// What lies inside the outer shape and outside the one inset by the pen.
void frame_round(Painter& p, const Rect& r, int ow, int oh, Point pen, const Ink& ink) {
    Rect inner = toolbox::inset(r, pen.h, pen.v);
    // The inner corners lose the pen's size on both sides; at zero the inside becomes a plain
    // rectangle.
    int iw = std::max(0, ow - 2 * pen.h), ih = std::max(0, oh - 2 * pen.v);
    for (int v = r.top; v < r.bottom; ++v) {
        int o0, o1, i0, i1;
        if (!round_span(r, ow, oh, v, &o0, &o1)) continue;
        // Rows that the inner shape does not reach, such as the top and bottom edges, are filled
        // across.
        if (!toolbox::is_empty(inner) && round_span(inner, iw, ih, v, &i0, &i1)) {
            // The clamps keep both side pieces within the outer span. A 10 wide square frame with
            // a 1 pixel pen fills [0, 1) and [9, 10) on its middle rows.
            p.fill_span(v, o0, std::min(i0, o1), ink);
            p.fill_span(v, std::max(i1, o0), o1, ink);
        } else {
            p.fill_span(v, o0, o1, ink);
        }
    }
}

void draw_line(GrafPtr port, int h0, int v0, int h1, int v1) {
    if (pen_hidden(port)) return;
    Painter p(port);
    if (p.nothing_visible()) return;
    Ink ink = Ink::pen_of(*port);
    int pw = port->pnSize.h, ph = port->pnSize.v;
    // Straight lines, single points included, are one rectangle. It includes the end position plus
    // the pen: from h = 2 to 5 with a pen 1 wide it covers pixels 2 to 5, whichever end comes
    // first.
    if (h0 == h1 || v0 == v1) {
        Rect r{int16_t(std::min(v0, v1)), int16_t(std::min(h0, h1)), int16_t(std::max(v0, v1) + ph),
               int16_t(std::max(h0, h1) + pw)};
        p.fill_rect(r, ink);
        return;
    }
    // Integer error stepping, with dv held negative so that one error term serves both axes and
    // all directions.
    int dh = std::abs(h1 - h0), dv = -std::abs(v1 - v0);
    int sh = h0 < h1 ? 1 : -1, sv = v0 < v1 ? 1 : -1;
    int err = dh + dv;
    for (int h = h0, v = v0;;) {
        p.fill_rect(Rect{int16_t(v), int16_t(h), int16_t(v + ph), int16_t(h + pw)}, ink);
        // Tested after the stamp, so the end point is drawn too.
        if (h == h1 && v == v1) break;
        // One pass may step along both axes. From (0,0) to (3,1), err starts at 2 and the stamps
        // fall on h,v = 0,0 then 1,0 then 2,1 then 3,1.
        int e2 = 2 * err;
        if (e2 >= dv) {
            err += dv;
            h += sh;
        }
        if (e2 <= dh) {
            err += dh;
            v += sv;
        }
    }
}

}  // namespace

extern "C" {

void LineTo(int16_t h, int16_t v) {
    GrafPtr port = toolbox::the_port();
    if (!port) return;
    draw_line(port, port->pnLoc.h, port->pnLoc.v, h, v);
    // Point takes v first. The pen moves even when nothing was drawn, so a hidden pen still keeps
    // its place.
    port->pnLoc = Point{v, h};
}

void Line(int16_t dh, int16_t dv) {
    GrafPtr port = toolbox::the_port();
    if (port) LineTo(int16_t(port->pnLoc.h + dh), int16_t(port->pnLoc.v + dv));
}

void FrameRect(const Rect* rect) {
    GrafPtr port = toolbox::the_port();
    if (!rect || pen_hidden(port)) return;
    Painter p(port);
    // Zero-sized corners make each row span the full width, so the rounded frame code yields a
    // square one.
    frame_round(p, *rect, 0, 0, port->pnSize, Ink::pen_of(*port));
}

void PaintRect(const Rect* rect) {
    GrafPtr port = toolbox::the_port();
    if (!rect || !port) return;
    Painter(port).fill_rect(*rect, Ink::pen_of(*port));
}

void EraseRect(const Rect* rect) {
    GrafPtr port = toolbox::the_port();
    if (!rect || !port) return;
    Painter(port).fill_rect(*rect, Ink::background_of(*port));
}

void InvertRect(const Rect* rect) {
    GrafPtr port = toolbox::the_port();
    if (!rect || !port) return;
    // Inverting ignores the port's pen pattern; the same call a second time restores the pixels.
    Painter(port).fill_rect(*rect, Ink::black_pen(toolbox::Transfer::invert));
}

void FillRect(const Rect* rect, const Pattern* pattern) {
    GrafPtr port = toolbox::the_port();
    if (!rect || !port || !pattern) return;
    Painter(port).fill_rect(*rect, Ink::of_pattern(*pattern, toolbox::Transfer::copy));
}

void FrameRoundRect(const Rect* rect, int16_t ovalWidth, int16_t ovalHeight) {
    GrafPtr port = toolbox::the_port();
    if (!rect || pen_hidden(port)) return;
    Painter p(port);
    frame_round(p, *rect, ovalWidth, ovalHeight, port->pnSize, Ink::pen_of(*port));
}

void PaintRoundRect(const Rect* rect, int16_t ovalWidth, int16_t ovalHeight) {
    GrafPtr port = toolbox::the_port();
    if (!rect || !port) return;
    Painter p(port);
    fill_round(p, *rect, ovalWidth, ovalHeight, Ink::pen_of(*port));
}

void EraseRoundRect(const Rect* rect, int16_t ovalWidth, int16_t ovalHeight) {
    GrafPtr port = toolbox::the_port();
    if (!rect || !port) return;
    Painter p(port);
    fill_round(p, *rect, ovalWidth, ovalHeight, Ink::background_of(*port));
}

void InvertRoundRect(const Rect* rect, int16_t ovalWidth, int16_t ovalHeight) {
    GrafPtr port = toolbox::the_port();
    if (!rect || !port) return;
    Painter p(port);
    fill_round(p, *rect, ovalWidth, ovalHeight, Ink::black_pen(toolbox::Transfer::invert));
}

// Corners as wide and high as the rectangle leave no straight edges. The framing itself, and its
// check for a hidden pen, are left to FrameRoundRect.
void FrameOval(const Rect* rect) {
    if (rect)
        FrameRoundRect(rect, int16_t(rect->right - rect->left), int16_t(rect->bottom - rect->top));
}

void PaintOval(const Rect* rect) {
    if (rect)
        PaintRoundRect(rect, int16_t(rect->right - rect->left), int16_t(rect->bottom - rect->top));
}

void EraseOval(const Rect* rect) {
    if (rect)
        EraseRoundRect(rect, int16_t(rect->right - rect->left), int16_t(rect->bottom - rect->top));
}

}  // extern "C"

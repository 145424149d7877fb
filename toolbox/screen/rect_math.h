// Rectangle arithmetic shared by the managers; half-open, as on the platform:
// a rectangle covers the pixels from top to bottom - 1 and left to right - 1.
#pragma once

#include <algorithm>
#include <vector>

#include "toolbox/types.h"

namespace toolbox {

// Works out intersections, unions, differences and shifts of rectangles without touching any
// pixels. An empty rectangle is one whose bottom or right does not pass its top or left, and the
// functions build on that single test. Differences come out as lists of rectangles, which a caller
// can feed back in to cut away one obstacle after another.
inline bool is_empty(const Rect& r) { return r.bottom <= r.top || r.right <= r.left; }

inline Rect intersect(const Rect& a, const Rect& b) {
    Rect r{std::max(a.top, b.top), std::max(a.left, b.left), std::min(a.bottom, b.bottom),
           std::min(a.right, b.right)};
    // Rectangles that merely touch, or lie apart, give the zero rectangle and not one with
    // negative sides.
    return is_empty(r) ? Rect{0, 0, 0, 0} : r;
}

inline Rect bounding(const Rect& a, const Rect& b) {
    // An empty rectangle adds nothing; otherwise a zero one would stretch the result to the
    // origin.
    if (is_empty(a)) return b;
    if (is_empty(b)) return a;
    return Rect{std::min(a.top, b.top), std::min(a.left, b.left), std::max(a.bottom, b.bottom),
                std::max(a.right, b.right)};
}

inline bool contains(const Rect& r, Point p) {
    return p.v >= r.top && p.v < r.bottom && p.h >= r.left && p.h < r.right;
}

inline bool covers(const Rect& outer, const Rect& inner) {
    return is_empty(inner) || (inner.top >= outer.top && inner.left >= outer.left &&
                               inner.bottom <= outer.bottom && inner.right <= outer.right);
}

inline Rect offset(Rect r, int dh, int dv) {
    r.top = int16_t(r.top + dv);
    r.bottom = int16_t(r.bottom + dv);
    r.left = int16_t(r.left + dh);
    r.right = int16_t(r.right + dh);
    return r;
}

// Negative amounts grow the rectangle. Large positive ones can turn it inside out, which is_empty
// reports as empty.
inline Rect inset(Rect r, int dh, int dv) {
    r.top = int16_t(r.top + dv);
    r.bottom = int16_t(r.bottom - dv);
    r.left = int16_t(r.left + dh);
    r.right = int16_t(r.right - dh);
    return r;
}

// a minus b, as up to four rectangles.
inline void subtract(const Rect& a, const Rect& b, std::vector<Rect>* out) {
    Rect cut = intersect(a, b);
    if (is_empty(cut)) {
        if (!is_empty(a)) out->push_back(a);
        return;
    }
    // Bands above and below take the full width, the side pieces just the height of the cut, so
    // the pieces do not overlap. Taking {2,3,5,6} from {0,0,10,10} leaves {0,0,2,10}, {5,0,10,10},
    // {2,0,5,3} and {2,6,5,10}.
    if (cut.top > a.top) out->push_back({a.top, a.left, cut.top, a.right});
    if (cut.bottom < a.bottom) out->push_back({cut.bottom, a.left, a.bottom, a.right});
    if (cut.left > a.left) out->push_back({cut.top, a.left, cut.bottom, cut.left});
    if (cut.right < a.right) out->push_back({cut.top, cut.right, cut.bottom, a.right});
}

inline std::vector<Rect> subtract_all(std::vector<Rect> parts, const Rect& b) {
    std::vector<Rect> out;
    for (const Rect& p : parts) subtract(p, b, &out);
    return out;
}

}  // namespace toolbox

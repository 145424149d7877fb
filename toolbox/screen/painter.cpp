/*
 * Turns rectangles, spans and single pixels into writes on a 1-bit or 32-bit bitmap. A Painter
 * fixes its Surface and its list of clip rectangles when built, and limit can only shrink that
 * list. Fills are cut against each clip and reach memory through span_in, which applies the Ink's
 * transfer; put_rgb tests visible and writes its pixel directly. Writes are checked against the
 * clips alone, so clips must lie within the bitmap's bounds. They must not overlap either, or an
 * inverting fill would flip shared pixels twice.
 */
#include "painter.h"

#include <algorithm>
#include <cstring>

#include "rect_math.h"
#include "screen.h"
#include "window_manager.h"

namespace toolbox {
namespace {

constexpr Pattern kSolid = {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}};
constexpr Pattern kGray = {{0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55}};

// A missing region means no limit, so the answer is a box wide enough to leave an intersection
// unchanged.
Rect region_box(RgnHandle rgn) {
    if (!rgn || !*rgn) return Rect{-32767, -32767, 32767, 32767};
    return (*rgn)->rgnBBox;
}

// The weights add up to 1000, so white gives 255. Against the threshold of 128 used below, pure
// red (76) turns black and pure green (149) turns white.
uint32_t luminance(uint32_t rgb) {
    return (((rgb >> 16) & 0xFF) * 299 + ((rgb >> 8) & 0xFF) * 587 + (rgb & 0xFF) * 114) / 1000;
}

}  // namespace

// Finding uniform patterns here lets span_in fill a whole run at once. For a mixed pattern `black`
// ends up false but is not read, since Ink::bit then looks at the pattern.
Ink Ink::of_pattern(const Pattern& p, Transfer t) {
    Ink ink;
    ink.pattern = p;
    ink.transfer = t;
    bool allSet = true, allClear = true;
    for (uint8_t row : p.pat) {
        allSet = allSet && row == 0xFF;
        allClear = allClear && row == 0;
    }
    ink.solid = allSet || allClear;
    ink.black = allSet;
    return ink;
}

Ink Ink::black_pen(Transfer t) { return of_pattern(kSolid, t); }
// Erasing through an all-set pattern clears every pixel it covers, which gives white.
Ink Ink::white_fill() { return of_pattern(kSolid, Transfer::erase); }
Ink Ink::gray(Transfer t) { return of_pattern(kGray, t); }

// Bit 2 of the mode inverts the pattern and the two lowest bits choose the transfer; higher bits
// are ignored, so pen and text modes share one path. Mode 14 has bit 2 set and 14 & 3 = 2: an
// inverted pattern with Transfer::invert.
Ink Ink::of_mode(const Pattern& p, int16_t mode) {
    Pattern q = p;
    if (mode & 4)
        for (uint8_t& row : q.pat) row = uint8_t(~row);
    static constexpr Transfer kTransfers[] = {Transfer::copy, Transfer::paint, Transfer::invert,
                                              Transfer::erase};
    return of_pattern(q, kTransfers[mode & 3]);
}

Ink Ink::pen_of(const GrafPort& port) { return of_mode(port.pnPat, port.pnMode); }

Ink Ink::background_of(const GrafPort& port) {
    // Erasing copies the background pattern: set bits black, clear ones white.
    return of_pattern(port.bkPat, Transfer::copy);
}

Surface Surface::of(const BitMap& bits) {
    Surface s;
    s.base = reinterpret_cast<uint8_t*>(bits.baseAddr);
    s.direct = (bits.rowBytes & directPixelsFlag) != 0;
    // The flag shares the field with the row length, so it has to be masked off before the value
    // can serve as a stride.
    s.rowBytes = s.direct ? (bits.rowBytes & directRowBytesMask) : bits.rowBytes;
    s.bounds = bits.bounds;
    // A null base makes valid() false, and the Painter constructors then leave the clip list
    // empty, so nothing is drawn.
    if (s.rowBytes <= 0 || is_empty(s.bounds)) s.base = nullptr;
    return s;
}

// No bounds check: (v, h) must lie inside the bitmap. The leftmost pixel is the high bit, so x =
// 10 is byte 1, shifted right by 5.
bool Surface::get_bit(int v, int h) const {
    if (direct) return luminance(row32(v)[h - bounds.left]) < 128;
    int x = h - bounds.left;
    return (row1(v)[x >> 3] >> (7 - (x & 7))) & 1;
}

uint32_t Surface::get_rgb(int v, int h) const {
    if (direct) return row32(v)[h - bounds.left] & 0xFFFFFF;
    return get_bit(v, h) ? kBlack : kWhite;
}

GrafPtr the_port() {
    GrafPtr port = nullptr;
    GetPort(&port);
    return port;
}

// Cheap box intersections come first; only a rectangle that survives them is handed to
// window_clips.
std::vector<Rect> port_clips(const GrafPort& port) {
    Rect r = intersect(port.portRect, region_box(port.visRgn));
    r = intersect(r, region_box(port.clipRgn));
    r = intersect(r, port.portBits.bounds);
    if (is_empty(r)) return {};
    return window_clips(port, r);
}

Painter::Painter(const GrafPort* port) {
    if (!port) return;
    surface_ = Surface::of(port->portBits);
    if (surface_.valid()) clips_ = port_clips(*port);
}

Painter::Painter(const BitMap& bits, std::vector<Rect> clips) : surface_(Surface::of(bits)) {
    if (!surface_.valid()) return;
    for (const Rect& c : clips) {
        Rect r = intersect(c, surface_.bounds);
        if (!is_empty(r)) clips_.push_back(r);
    }
}

void Painter::limit(const Rect& r) {
    std::vector<Rect> kept;
    for (const Rect& c : clips_) {
        Rect x = intersect(c, r);
        if (!is_empty(x)) kept.push_back(x);
    }
    clips_ = std::move(kept);
}

// The surface counts as the screen only if both start at the same address, so drawing into an
// offscreen bitmap does not mark the screen dirty.
void Painter::mark_screen() {
    if (Screen* s = current_screen(); s && surface_.base == reinterpret_cast<uint8_t*>(s->pixels()))
        s->mark_dirty();
}

bool Painter::visible(int v, int h) const {
    Point p{int16_t(v), int16_t(h)};
    for (const Rect& c : clips_)
        if (contains(c, p)) return true;
    return false;
}

void Painter::span_in(const Rect& clip, int v, int h0, int h1, const Ink& ink) {
    if (v < clip.top || v >= clip.bottom) return;
    h0 = std::max<int>(h0, clip.left);
    h1 = std::min<int>(h1, clip.right);
    if (h0 >= h1) return;
    if (surface_.direct) {
        // Shifted back by the left bound so that row[h] can be indexed with local coordinates:
        // with bounds.left at 100, row[103] is the fourth pixel.
        uint32_t* row = surface_.row32(v) - surface_.bounds.left;
        // One bit value serves the whole run here. A clear bit changes pixels only under copy,
        // where it paints white.
        if (ink.solid) {
            bool bit = ink.black;
            switch (ink.transfer) {
                case Transfer::copy: std::fill(row + h0, row + h1, bit ? ink.color : kWhite); break;
                case Transfer::paint:
                    if (bit) std::fill(row + h0, row + h1, ink.color);
                    break;
                case Transfer::erase:
                    if (bit) std::fill(row + h0, row + h1, kWhite);
                    break;
                case Transfer::invert:
                    if (bit)
                        for (int h = h0; h < h1; ++h) row[h] ^= 0xFFFFFF;
                    break;
            }
            return;
        }
        for (int h = h0; h < h1; ++h) {
            bool bit = ink.bit(v, h);
            switch (ink.transfer) {
                case Transfer::copy: row[h] = bit ? ink.color : kWhite; break;
                case Transfer::paint:
                    if (bit) row[h] = ink.color;
                    break;
                case Transfer::erase:
                    if (bit) row[h] = kWhite;
                    break;
                // Flips the 24 colour bits and keeps the top byte, so a second pass restores the
                // pixel.
                case Transfer::invert:
                    if (bit) row[h] ^= 0xFFFFFF;
                    break;
            }
        }
        return;
    }
    uint8_t* row = surface_.row1(v);
    for (int h = h0; h < h1; ++h) {
        int x = h - surface_.bounds.left;
        // One bit per pixel, high bit first: x = 10 falls in byte 1 with mask 0x20. The ink's
        // colour plays no part on this kind of surface.
        uint8_t mask = uint8_t(0x80 >> (x & 7));
        uint8_t& byte = row[x >> 3];
        bool bit = ink.bit(v, h);
        switch (ink.transfer) {
            case Transfer::copy: byte = bit ? (byte | mask) : (byte & ~mask); break;
            case Transfer::paint:
                if (bit) byte |= mask;
                break;
            case Transfer::erase:
                if (bit) byte &= ~mask;
                break;
            case Transfer::invert:
                if (bit) byte ^= mask;
                break;
        }
    }
}

void Painter::fill_span(int v, int h0, int h1, const Ink& ink) {
    if (h0 >= h1) return;
    for (const Rect& c : clips_) span_in(c, v, h0, h1, ink);
    mark_screen();
}

void Painter::fill_rect(const Rect& r, const Ink& ink) {
    if (is_empty(r)) return;
    for (const Rect& c : clips_) {
        // The overlap itself is passed on as the clip; an empty one draws nothing.
        Rect x = intersect(c, r);
        for (int v = x.top; v < x.bottom; ++v) span_in(x, v, x.left, x.right, ink);
    }
    mark_screen();
}

void Painter::put_rgb(int v, int h, uint32_t rgb) {
    if (!visible(v, h)) return;
    if (surface_.direct) {
        surface_.row32(v)[h - surface_.bounds.left] = rgb & 0xFFFFFF;
    } else {
        int x = h - surface_.bounds.left;
        uint8_t mask = uint8_t(0x80 >> (x & 7));
        uint8_t& byte = surface_.row1(v)[x >> 3];
        byte = luminance(rgb) < 128 ? (byte | mask) : (byte & ~mask);
    }
    mark_screen();
}

}  // namespace toolbox

// Pixels through a clip: every QuickDraw shape ends up as spans and rects
// drawn by a Painter over a port's bitmap, 1-bit or 32-bit alike.
#pragma once

#include <cstdint>
#include <vector>

#include "toolbox/quickdraw.h"

namespace toolbox {

// How a source bit (1 = black) changes a pixel.
enum class Transfer { copy, paint, invert, erase };  // copy, or, xor, bic

struct Ink {
    Pattern pattern;
    Transfer transfer = Transfer::copy;
    bool solid = true;   // every bit of the pattern alike
    bool black = true;   // the bit when solid
    uint32_t color = 0;  // what a set bit paints on a 32-bit surface

    static Ink black_pen(Transfer t = Transfer::copy);
    static Ink white_fill();
    static Ink gray(Transfer t);
    static Ink of_pattern(const Pattern& p, Transfer t);
    // The pen of a port, or its background for erasing.
    static Ink pen_of(const GrafPort& port);
    static Ink background_of(const GrafPort& port);
    // A pen mode (patCopy..notPatBic) or text mode (srcCopy..notSrcBic).
    static Ink of_mode(const Pattern& p, int16_t mode);
    bool bit(int v, int h) const {
        return solid ? black : (pattern.pat[v & 7] >> (7 - (h & 7))) & 1;
    }
};

// Where a bitmap's pixel of local coordinates (v, h) lies.
struct Surface {
    uint8_t* base = nullptr;
    int rowBytes = 0;
    bool direct = false;  // 32-bit pixels
    Rect bounds{};

    static Surface of(const BitMap& bits);
    bool valid() const { return base && rowBytes > 0; }
    uint32_t* row32(int v) const {
        return reinterpret_cast<uint32_t*>(base + (v - bounds.top) * rowBytes);
    }
    uint8_t* row1(int v) const { return base + (v - bounds.top) * rowBytes; }
    bool get_bit(int v, int h) const;      // black?
    uint32_t get_rgb(int v, int h) const;  // 0x00RRGGBB
};

class Painter {
   public:
    // Draws into the current port (or `port`), clipped as the port is.
    explicit Painter(const GrafPort* port);
    // Draws into a bitmap through explicit clip rectangles (local).
    Painter(const BitMap& bits, std::vector<Rect> clips);

    bool nothing_visible() const { return clips_.empty(); }
    const std::vector<Rect>& clips() const { return clips_; }
    const Surface& surface() const { return surface_; }
    // Further limits drawing to `r`.
    void limit(const Rect& r);

    void fill_rect(const Rect& r, const Ink& ink);
    // Row v, from h0 to h1 - 1.
    void fill_span(int v, int h0, int h1, const Ink& ink);
    // A pixel with a colour of its own (32-bit) or its nearest black or white.
    void put_rgb(int v, int h, uint32_t rgb);
    bool visible(int v, int h) const;

   private:
    void span_in(const Rect& clip, int v, int h0, int h1, const Ink& ink);
    void mark_screen();
    Surface surface_;
    std::vector<Rect> clips_;
};

// The clip rectangles (local) of a port: its portRect, regions and bitmap,
// less what windows in front hide.
std::vector<Rect> port_clips(const GrafPort& port);
// The current port, or null when there is none.
GrafPtr the_port();

}  // namespace toolbox

// The system font: glyphs rendered once by the font module, crisp one-bit
// pixels, kept here and drawn as spans.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "painter.h"

namespace toolbox {

struct Glyph {
    int advance = 0;
    int left = 0;  // from the pen to the first column
    int top = 0;   // from the baseline up to the first row
    int width = 0;
    int height = 0;
    std::vector<uint8_t> on;  // width x height, 1 where the glyph is
};

class Font {
   public:
    // The font for a port's text settings (size 0 is the system size, 12).
    static Font& for_port(const GrafPort* port);
    static Font& system();

    const Glyph& glyph(uint8_t ch);
    int ascent() const { return ascent_; }
    int descent() const { return descent_; }
    int leading() const { return leading_; }
    int widest() const { return widest_; }
    int line_height() const { return ascent_ + descent_ + leading_; }
    int width(const uint8_t* text, int count);

    // Draws text with its baseline at `pen`, returning the pen after it.
    Point draw(Painter& painter, Point pen, const uint8_t* text, int count, const Ink& ink);

    Font(bool bold, int size);
    ~Font();

   private:
    struct Face;
    std::unique_ptr<Face> face_;
    std::array<std::unique_ptr<Glyph>, 256> glyphs_;
    int size_;
    int ascent_ = 0, descent_ = 0, leading_ = 0, widest_ = 0;
};

}  // namespace toolbox

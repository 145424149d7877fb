// A drawable's pixels as the plug-in takes them, and back. 8-bit gamma
// layers are filtered at 8 bits; every other precision (8-bit linear, 16
// and 32-bit integer, half and float) at 16 bits in the perceptual
// encoding, so nothing is lost to an 8-bit round trip. Float values outside
// 0...1 are clamped by the conversion and do not come back: a float layer
// keeps its range only where the filter leaves it alone (outside the
// selection's bounds).
#pragma once

#include <libgimp/gimp.h>

#include <optional>
#include <string>

#include "image.h"

namespace ondule_gimp {

struct DrawableFormat {
    const Babl* format;  // the drawable's own colour space, our samples
    ondule::PixelKind kind;
    int depth;
};

// The format the drawable is filtered in; empty, with the reason, for
// indexed drawables and layers too large for the plug-in.
std::optional<DrawableFormat> filter_format(gint32 image, gint32 drawable, std::string* why);

// The whole drawable in format.
ondule::Image read_drawable(gint32 drawable, const DrawableFormat& format);

// The selection's values over the drawable, which may lie anywhere on the
// image: a grey image of the drawable's size, 0 off the canvas.
ondule::Image read_selection(gint32 image, gint32 drawable);

// True when every value in the rectangle (drawable coordinates) is fully
// selected: such a mask changes nothing and is left out.
bool fully_selected(const ondule::Image& mask, int x, int y, int width, int height);

// The whole of pixels into the drawable's shadow buffer, for merging.
void write_shadow(gint32 drawable, const ondule::Image& pixels, const DrawableFormat& format);

}  // namespace ondule_gimp

/*
 * Carries pixels between a GIMP drawable and the filter's images through GEGL buffers, which
 * convert the samples on the way. filter_format comes first and settles kind, depth and Babl
 * format; read_drawable and write_shadow then take the same DrawableFormat, so pixels return in
 * the encoding they were read in. The selection is read separately, as an 8-bit mask aligned with
 * the drawable.
 */
#include "drawable_pixels.h"

#include <gegl.h>

#include <cstring>

namespace ondule_gimp {

using ondule::Image;
using ondule::PixelKind;

namespace {

// The primes ask Babl for gamma-encoded samples. The null for other kinds is not reached from
// filter_format, which passes only the four listed.
const char* encoding_of(PixelKind kind, int depth) {
    const bool wide = depth == 16;
    switch (kind) {
        case PixelKind::RGB: return wide ? "R'G'B' u16" : "R'G'B' u8";
        case PixelKind::RGBA: return wide ? "R'G'B'A u16" : "R'G'B'A u8";
        case PixelKind::Gray: return wide ? "Y' u16" : "Y' u8";
        case PixelKind::GrayAlpha: return wide ? "Y'A u16" : "Y'A u8";
        default: return nullptr;
    }
}

GeglRectangle whole(gint32 drawable) {
    return GeglRectangle{0, 0, gimp_drawable_width(drawable), gimp_drawable_height(drawable)};
}

}  // namespace

std::optional<DrawableFormat> filter_format(gint32 image, gint32 drawable, std::string* why) {
    const bool alpha = gimp_drawable_has_alpha(drawable);
    PixelKind kind;
    if (gimp_drawable_is_rgb(drawable))
        kind = alpha ? PixelKind::RGBA : PixelKind::RGB;
    else if (gimp_drawable_is_gray(drawable))
        kind = alpha ? PixelKind::GrayAlpha : PixelKind::Gray;
    else {
        *why = "an indexed drawable cannot be filtered; convert the image to RGB first";
        return std::nullopt;
    }
    const int width = gimp_drawable_width(drawable), height = gimp_drawable_height(drawable);
    if (width > ondule::kMaxImageSide || height > ondule::kMaxImageSide) {
        *why = std::to_string(width) + "x" + std::to_string(height) +
               " is too large for the filter (at most " + std::to_string(ondule::kMaxImageSide) +
               " pixels a side)";
        return std::nullopt;
    }
    const int depth = gimp_image_get_precision(image) == GIMP_PRECISION_U8_GAMMA ? 8 : 16;
    // In the drawable's own space, so that only the encoding is converted.
    const Babl* format =
        babl_format_with_space(encoding_of(kind, depth), gimp_drawable_get_format(drawable));
    return DrawableFormat{format, kind, depth};
}

// format must come from filter_format for this drawable. The automatic row stride means rows
// packed without padding, so the image's rows must lie that way too.
Image read_drawable(gint32 drawable, const DrawableFormat& format) {
    const GeglRectangle area = whole(drawable);
    Image pixels = Image::allocate(area.width, area.height, format.kind, format.depth);
    GeglBuffer* buffer = gimp_drawable_get_buffer(drawable);
    gegl_buffer_get(buffer, &area, 1.0, format.format, pixels.data(), GEGL_AUTO_ROWSTRIDE,
                    GEGL_ABYSS_NONE);
    g_object_unref(buffer);
    return pixels;
}

// The selection is as large as the image, so the rectangle starts at the layer's offsets. For a
// layer at (30, -10), mask row 0 is image row -10, above the canvas, and reads as 0.
Image read_selection(gint32 image, gint32 drawable) {
    gint x = 0, y = 0;
    gimp_drawable_offsets(drawable, &x, &y);
    const GeglRectangle area{x, y, gimp_drawable_width(drawable), gimp_drawable_height(drawable)};
    Image mask = Image::allocate(area.width, area.height, PixelKind::Gray, 8);
    GeglBuffer* selection = gimp_drawable_get_buffer(gimp_image_get_selection(image));
    gegl_buffer_get(selection, &area, 1.0, babl_format("Y u8"), mask.data(), GEGL_AUTO_ROWSTRIDE,
                    GEGL_ABYSS_NONE);
    g_object_unref(selection);
    return mask;
}

// The rectangle must lie inside the mask, as nothing here checks it. One value of 254 is enough
// for false, and an empty rectangle gives true.
bool fully_selected(const Image& mask, int x, int y, int width, int height) {
    for (int row = y; row < y + height; ++row) {
        const uint8_t* values = mask.row(row) + x;
        for (int i = 0; i < width; ++i)
            if (values[i] != 255) return false;
    }
    return true;
}

// pixels must have the drawable's size, since the rectangle is taken from the drawable. The layer
// itself changes only when the caller merges the shadow.
void write_shadow(gint32 drawable, const Image& pixels, const DrawableFormat& format) {
    const GeglRectangle area = whole(drawable);
    GeglBuffer* shadow = gimp_drawable_get_shadow_buffer(drawable);
    gegl_buffer_set(shadow, &area, 0, format.format, pixels.data(), GEGL_AUTO_ROWSTRIDE);
    g_object_unref(shadow);  // flushes it to GIMP
}

}  // namespace ondule_gimp

/*
 * Maps each pixel kind to its plane count, alpha position, colour mode and name, and allocates the
 * pixel block of an image. The block's size comes from the dimensions and the kind, so allocate
 * sets those fields before it asks for the byte count.
 */
#include "image.h"

#include <new>
#include <stdexcept>

#include "host_record.h"

namespace ondule {

namespace {
constexpr size_t kReadSlack = 64;
}

int planes_of(PixelKind kind) {
    switch (kind) {
        case PixelKind::Gray: return 1;
        case PixelKind::GrayAlpha: return 2;
        case PixelKind::RGB: return 3;
        case PixelKind::RGBA: return 4;
        case PixelKind::CMYK: return 4;
    }
    return 0;
}

bool has_alpha(PixelKind kind) { return kind == PixelKind::GrayAlpha || kind == PixelKind::RGBA; }

// Alpha comes last, so its index is one less than the plane count: 1 for grey with alpha, 3 for
// RGB with alpha.
int alpha_plane_of(PixelKind kind) { return has_alpha(kind) ? planes_of(kind) - 1 : -1; }

int16_t color_mode_of(PixelKind kind) {
    switch (kind) {
        case PixelKind::Gray: return kColorModeGray;
        case PixelKind::GrayAlpha: return kColorModeGrayAlpha;
        case PixelKind::RGB: return kColorModeRGB;
        case PixelKind::RGBA: return kColorModeRGBA;
        case PixelKind::CMYK: return kColorModeCMYK;
    }
    return kColorModeRGB;
}

const char* name_of(PixelKind kind) {
    switch (kind) {
        case PixelKind::Gray: return "greyscale";
        case PixelKind::GrayAlpha: return "greyscale with alpha";
        case PixelKind::RGB: return "RGB";
        case PixelKind::RGBA: return "RGB with alpha";
        case PixelKind::CMYK: return "CMYK";
    }
    return "?";
}

Image Image::allocate(int width, int height, PixelKind kind) {
    Image image;
    image.width = width;
    image.height = height;
    image.kind = kind;
    // The array is left uninitialised, which spares a pass over pixels the caller will overwrite
    // anyway.
    image.storage_.reset(new (std::nothrow) uint8_t[image.byte_count() + kReadSlack]);
    if (!image.storage_) throw std::bad_alloc();
    // A plain pointer into the block; storage_ remains the owner.
    image.pixels_ = image.storage_.get();
    // The slack is read, never used: keep it defined.
    for (size_t i = 0; i < kReadSlack; ++i) image.pixels_[image.byte_count() + i] = 0;
    return image;
}

}  // namespace ondule

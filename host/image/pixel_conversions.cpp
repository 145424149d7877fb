/*
 * Holds the arithmetic for alpha over white, ink to RGB, inversion, and the change of depth or
 * byte order, and applies it row by row. The divisions add about half the divisor first, so
 * integer results round to the nearest instead of down. Output buffers belong to the caller,
 * except in reduced_to_8_bits, which allocates a new image.
 */
#include "pixel_conversions.h"

#include <cstring>

namespace ondule {

namespace {
uint16_t scale65535(uint32_t a, uint32_t b) { return uint16_t((uint64_t(a) * b + 32767) / 65535); }
// Maps the full range onto the full range: 65535 gives 255 and 32768 gives 128.
uint8_t to_8_bits(uint16_t v) { return uint8_t((uint32_t(v) * 255 + 32767) / 65535); }
}  // namespace

// Colour 100 at alpha 128 gives 177; alpha 0 gives plain white.
uint8_t over_white(uint8_t colour, uint8_t alpha) {
    return uint8_t((colour * alpha + 255 * (255 - alpha) + 127) / 255);
}

uint8_t printed_ink(uint8_t ink, uint8_t black) {
    return uint8_t(((255 - ink) * (255 - black) + 127) / 255);
}

void cmyk_row_to_rgb(const uint8_t* cmyk, uint8_t* rgb, int width) {
    for (int x = 0; x < width; ++x, cmyk += 4, rgb += 3)
        for (int c = 0; c < 3; ++c) rgb[c] = printed_ink(cmyk[c], cmyk[3]);
}

void cmyk_row_to_rgb(const uint16_t* cmyk, uint16_t* rgb, int width) {
    for (int x = 0; x < width; ++x, cmyk += 4, rgb += 3) {
        // What the black ink leaves of white; it scales all three colours.
        const uint32_t white = 65535u - cmyk[3];
        rgb[0] = scale65535(65535u - cmyk[0], white);
        rgb[1] = scale65535(65535u - cmyk[1], white);
        rgb[2] = scale65535(65535u - cmyk[2], white);
    }
}

void flatten_row_onto_white(const uint8_t* in, int planes, uint8_t* out, int width) {
    const int colours = planes - 1;
    for (int x = 0; x < width; ++x, in += planes, out += colours)
        for (int c = 0; c < colours; ++c) out[c] = over_white(in[c], in[colours]);
}

void invert_bytes(uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) bytes[i] = uint8_t(255 - bytes[i]);
}

void reduce_to_8_bits(const uint16_t* in, uint8_t* out, size_t count) {
    for (size_t i = 0; i < count; ++i) out[i] = to_8_bits(in[i]);
}

Image reduced_to_8_bits(const Image& image) {
    Image out = Image::allocate(image.width, image.height, image.kind);
    out.icc = image.icc;
    out.notes = image.notes;
    // The background colour is a sample value too, so it must follow the pixels to the new depth.
    if (image.depth == 16)
        for (uint16_t& v : out.notes.background) v = to_8_bits(v);
    const size_t samples = size_t(image.width) * image.planes();
    for (int y = 0; y < image.height; ++y) {
        if (image.depth == 16)
            reduce_to_8_bits(image.row16(y), out.row(y), samples);
        else
            std::memcpy(out.row(y), image.row(y), samples);
    }
    return out;
}

// Sample i is written to the same two bytes it came from, so converting in place never overwrites
// a sample still to be read.
void to_big_endian(const uint16_t* in, uint8_t* out, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const uint16_t sample = in[i];  // read once: in and out may be the same bytes
        out[2 * i] = uint8_t(sample >> 8);
        out[2 * i + 1] = uint8_t(sample);
    }
}

}  // namespace ondule

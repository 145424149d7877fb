// The colour rules of the host, each written once, and the row conversions
// built on them for output formats that cannot hold a kind as it is and for
// the screen.
#pragma once

#include <cstddef>
#include <cstdint>

#include "image.h"

namespace ondule {

// One sample over white by its pixel's alpha, rounded to the nearest.
uint8_t over_white(uint8_t colour, uint8_t alpha);
// What remains of white under one ink and the black ink, rounded to the
// nearest: the plain way, no colour management.
uint8_t printed_ink(uint8_t ink, uint8_t black);

// Ink amounts to RGB, the plain way: no colour management.
void cmyk_row_to_rgb(const uint8_t* cmyk, uint8_t* rgb, int width);
// Colour over white by its alpha; planes is 2 (grey) or 4 (RGB).
void flatten_row_onto_white(const uint8_t* in, int planes, uint8_t* out, int width);
// 255 - v, for files that store ink or grey the other way round.
void invert_bytes(uint8_t* bytes, size_t count);

// 16-bit samples to 8 bits, rounded to the nearest.
void reduce_to_8_bits(const uint16_t* in, uint8_t* out, size_t count);
// The same image at 8 bits; an 8-bit image is copied as it is.
Image reduced_to_8_bits(const Image& image);
// 16-bit ink amounts to 16-bit RGB, as cmyk_row_to_rgb does at 8 bits.
void cmyk_row_to_rgb(const uint16_t* cmyk, uint16_t* rgb, int width);
// 16-bit samples in the order PNG stores them: high byte first.
void to_big_endian(const uint16_t* in, uint8_t* out, size_t count);

}  // namespace ondule

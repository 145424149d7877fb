// Row conversions for output formats that cannot hold a kind as it is.
#pragma once

#include <cstdint>

namespace ondule {

// Ink amounts to RGB, the plain way: no colour management.
void cmyk_row_to_rgb(const uint8_t* cmyk, uint8_t* rgb, int width);
// Colour over white by its alpha; planes is 2 (grey) or 4 (RGB).
void flatten_row_onto_white(const uint8_t* in, int planes, uint8_t* out, int width);
// 255 - v, for files that store ink or grey the other way round.
void invert_bytes(uint8_t* bytes, size_t count);

}  // namespace ondule

/*
 * Converts rows of 8-bit samples in integer arithmetic, rounding to the nearest value.
 */
#include <cstddef>

#include "pixel_conversions.h"

namespace ondule {

namespace {
// Adding 127 rounds: 130 * 100 gives 13127 / 255 = 51, where plain division gives 50.
uint8_t scale255(int a, int b) { return uint8_t((a * b + 127) / 255); }
}  // namespace

void cmyk_row_to_rgb(const uint8_t* cmyk, uint8_t* rgb, int width) {
    for (int x = 0; x < width; ++x, cmyk += 4, rgb += 3) {
        const int white = 255 - cmyk[3];
        rgb[0] = scale255(255 - cmyk[0], white);
        rgb[1] = scale255(255 - cmyk[1], white);
        rgb[2] = scale255(255 - cmyk[2], white);
    }
}

// Grey 100 at alpha 128 becomes (12800 + 32385 + 127) / 255 = 177. The output has one plane fewer.
void flatten_row_onto_white(const uint8_t* in, int planes, uint8_t* out, int width) {
    const int colours = planes - 1;
    for (int x = 0; x < width; ++x, in += planes, out += colours) {
        const int alpha = in[colours];
        for (int c = 0; c < colours; ++c)
            out[c] = uint8_t((in[c] * alpha + 255 * (255 - alpha) + 127) / 255);
    }
}

void invert_bytes(uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) bytes[i] = uint8_t(255 - bytes[i]);
}

}  // namespace ondule

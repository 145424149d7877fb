// Tiny files that declare far more than they hold: each one, read naively,
// makes a codec library allocate gigabytes.
#pragma once

#include <cstdint>
#include <string>

namespace ondule_test {

// A PNG whose header declares width x height (1 x 1 grey pixel of data).
std::string png_declaring(uint32_t width, uint32_t height);
// A small real JPEG whose frame header is changed to declare width x height.
std::string jpeg_declaring(uint16_t width, uint16_t height);
// A small real HEIF whose image box is changed to declare width x height.
std::string heif_declaring(uint32_t width, uint32_t height);
// A Deflate-compressed TIFF of width x height with `samples` 8-bit samples
// per pixel in strips of rowsPerStrip rows (0: one strip), whose one listed
// strip holds 4096 zero bytes.
std::string tiff_declaring(uint32_t width, uint32_t height, uint16_t samples,
                           uint32_t rowsPerStrip = 0);

// A lossless WebP whose header declares width x height (1 to 16384 each)
// with alpha, followed by a few bytes of data.
std::string webp_declaring(uint32_t width, uint32_t height);
// A GIF whose logical screen is width x height, holding one 1 x 1 frame.
std::string gif_declaring(uint16_t width, uint16_t height);

// The three memory bombs: 2^31-1 pixels wide; 32767 x 32767; 4864 samples.
std::string png_memory_bomb();
std::string jpeg_memory_bomb();
std::string tiff_memory_bomb();

}  // namespace ondule_test

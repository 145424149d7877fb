// How a pixel of each colour mode looks on the screen.
#pragma once

#include <cstdint>

namespace ondule {

// 0x00RRGGBB for the pixel whose first plane is at `pixel`, its planes
// `planeStep` bytes apart: grey as grey, RGB as it is, CMYK as printed
// inks, alpha over white.
uint32_t screen_colour(int16_t colorMode, const uint8_t* pixel, int planeStep);

}  // namespace ondule

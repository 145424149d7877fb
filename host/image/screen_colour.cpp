/*
 * Turns one pixel of a given colour mode into a 0x00RRGGBB value, blending alpha over white and
 * ink as printed.
 */
#include "screen_colour.h"

#include "host_record.h"
#include "pixel_conversions.h"

namespace ondule {

namespace {

uint32_t rgb(uint32_t r, uint32_t g, uint32_t b) { return r << 16 | g << 8 | b; }

}  // namespace

uint32_t screen_colour(int16_t colorMode, const uint8_t* pixel, int planeStep) {
    // planeStep is the distance between a pixel's samples: 1 when they are interleaved, larger
    // when each plane is stored apart.
    auto plane = [&](int i) { return pixel[i * planeStep]; };
    switch (colorMode) {
        case kColorModeGray: return rgb(plane(0), plane(0), plane(0));
        case kColorModeGrayAlpha: {
            const uint32_t v = over_white(plane(0), plane(1));
            return rgb(v, v, v);
        }
        case kColorModeCMYK:
            return rgb(printed_ink(plane(0), plane(3)), printed_ink(plane(1), plane(3)),
                       printed_ink(plane(2), plane(3)));
        case kColorModeRGBA:
            return rgb(over_white(plane(0), plane(3)), over_white(plane(1), plane(3)),
                       over_white(plane(2), plane(3)));
        // RGB and unlisted modes come here, so three planes must be readable.
        default: return rgb(plane(0), plane(1), plane(2));
    }
}

}  // namespace ondule

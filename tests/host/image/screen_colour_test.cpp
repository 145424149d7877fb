// The screen shows a CMYK pixel in the colours the PNG writer writes it in.
#include <gtest/gtest.h>

#include "host_record.h"
#include "pixel_conversions.h"
#include "screen_colour.h"

namespace ondule {
namespace {

uint32_t packed(const uint8_t* rgb) { return uint32_t(rgb[0]) << 16 | rgb[1] << 8 | rgb[2]; }

TEST(ScreenColour, CmykIsShownAsThePngWriterWritesIt) {
    // 200 x 200 / 255 is 156.86: rounded, not cut off.
    const uint8_t halfway[4] = {55, 55, 55, 55};
    EXPECT_EQ(screen_colour(kColorModeCMYK, halfway, 1), 0x9D9D9Du);
    for (int black : {0, 1, 55, 128, 254, 255})
        for (int ink = 0; ink < 256; ++ink) {
            const uint8_t cmyk[4] = {uint8_t(ink), uint8_t(255 - ink), uint8_t(ink / 2),
                                     uint8_t(black)};
            uint8_t rgb[3];
            cmyk_row_to_rgb(cmyk, rgb, 1);
            ASSERT_EQ(screen_colour(kColorModeCMYK, cmyk, 1), packed(rgb))
                << "ink " << ink << ", black " << black;
        }
}

}  // namespace
}  // namespace ondule

/*
 * Draws part of a pixel map on the screen: the part is cut to the map's bounds, converted pixel by
 * pixel with screen_colour into a temporary buffer, and drawn in one call, shifted by whatever was
 * cut off at the top and left.
 */
#include "display_service.h"

#include <algorithm>
#include <vector>

#include "screen_colour.h"
#include "toolbox_control/screen.h"

namespace ondule {

namespace {

constexpr int16_t kParamErr = -50;

}  // namespace

int16_t display_pixel_map(const DisplayBlock& block) {
    const PreviewPixelMap* map = block.pixelMap;
    if (!map || !map->baseAddr) return kParamErr;
    // Comes after the parameter check, so a missing map is an error even without a screen.
    if (!toolbox::screen_is_open()) return noErr;
    // Never read outside the map, whatever part was asked for.
    const int top = std::max(block.srcBounds[0], map->bounds[0]);
    const int left = std::max(block.srcBounds[1], map->bounds[1]);
    const int bottom = std::min(block.srcBounds[2], map->bounds[2]);
    const int right = std::min(block.srcBounds[3], map->bounds[3]);
    if (bottom <= top || right <= left) return noErr;

    const int width = right - left, height = bottom - top;
    std::vector<uint32_t> pixels(size_t(width) * height);
    for (int y = 0; y < height; ++y) {
        // Rows count from the map's own top: with bounds starting at 10, row 12 lies 2 * rowBytes
        // after baseAddr.
        const uint8_t* row = map->baseAddr + int64_t(top + y - map->bounds[0]) * map->rowBytes;
        for (int x = 0; x < width; ++x)
            pixels[size_t(y) * width + x] = screen_colour(
                int16_t(map->colorMode), row + int64_t(left + x - map->bounds[1]) * map->colBytes,
                map->planeBytes);
    }
    // Where the part lands: its own offset within the asked-for part counts.
    const Point where{int16_t(block.dstRow + (top - block.srcBounds[0])),
                      int16_t(block.dstCol + (left - block.srcBounds[1]))};
    toolbox::draw_pixels(pixels.data(), width, height, width, where);
    return noErr;
}

}  // namespace ondule

// Service 19: a pixel map of the plug-in drawn into the current port.
#pragma once

#include <cstdint>

#include "host_record.h"

namespace ondule {

// Draws the block's part of its pixel map with its top-left corner at
// (dstRow, dstCol) of the current port, clipped like any drawing: grey as
// grey, RGB as it is, CMYK as printed inks, alpha over white. Nothing is
// drawn without a screen. Returns the result code for the service's word.
int16_t display_pixel_map(const DisplayBlock& block);

}  // namespace ondule

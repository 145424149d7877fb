// The Orientation tag of an EXIF block held as TIFF-header bytes, read and
// set in place. The formats whose own boxes turn the picture upright (HEIF,
// AVIF, JPEG XL) need it kept in step with those boxes.
#pragma once

#include <cstdint>
#include <vector>

namespace ondule {

// 1 ... 8 as the first image directory says; 0 when it says nothing or the
// block cannot be read.
int exif_orientation(const std::vector<uint8_t>& exif);

// Changes the tag where it stands; a block without it is left as it is.
void set_exif_orientation(std::vector<uint8_t>& exif, int orientation);

}  // namespace ondule

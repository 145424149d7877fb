// CMYK colour profiles made with Little CMS, CMYK JPEGs written straight
// through libjpeg, and the conversion the tests expect, done here apart
// from the command's own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image.h"

namespace ondule_test {

// A CMYK profile whose inks print darker and warmer than the plain ones, so
// that what it gives differs from the plain formula.
std::vector<uint8_t> test_cmyk_profile();
// CMYK (8 or 16 bits) to sRGB through the profile, perceptually.
ondule::Image srgb_through(const std::vector<uint8_t>& cmykProfile, const ondule::Image& cmyk);
// The colour space ("RGB", "CMYK") and description of a profile; empty
// when it cannot be read.
std::string profile_space(const std::vector<uint8_t>& icc);
std::string profile_description(const std::vector<uint8_t>& icc);

// An 8-bit CMYK JPEG at quality 95 with the profile, if any: with the
// colour transform marker and 255 minus the ink stored, as most programs
// write it, or the inks as they are without that marker.
void write_cmyk_jpeg(const ondule::Image& cmyk, const std::string& path,
                     const std::vector<uint8_t>& icc, bool inverted);

// An 8-bit CMYK TIFF in 16 x 16 tiles with the profile, through libtiff.
void write_tiled_cmyk_tiff(const ondule::Image& cmyk, const std::string& path,
                           const std::vector<uint8_t>& icc);

}  // namespace ondule_test

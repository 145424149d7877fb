// The simplest TIFF there is, written and read by hand: little-endian,
// uncompressed, interleaved grey, RGB or RGBA samples of 8 or 16 bits. It
// lets a host with no codec library exchange images with the command.
#pragma once

#include <string>

#include "image.h"

namespace ondule_test {

// Throws std::runtime_error naming the file when it cannot be written.
void write_uncompressed_tiff(const ondule::Image& image, const std::string& path);

// Reads what write_uncompressed_tiff writes, and the command's TIFF with
// --compression 0 (any number of strips); throws std::runtime_error naming
// the file and the reason for anything else.
ondule::Image read_uncompressed_tiff(const std::string& path);

}  // namespace ondule_test

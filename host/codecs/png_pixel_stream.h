// A PNG's pixels decoded from the whole IDAT stream at once: inflated by
// libdeflate straight into the image's own memory, then unfiltered in
// place row after row, each band of rows handed on as it becomes final.
// Only plain non-interlaced 8- and 16-bit grey, grey and alpha, RGB and
// RGBA without a tRNS chunk come this way, whose rows are the image's rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "image.h"
#include "image_formats.h"

namespace ondule {

// Rows the image needs beyond its height to hold the filtered stream,
// which has one byte more per row: allocate height + this many.
int spare_rows_for_filtered_stream(size_t rowBytes, uint32_t height);

enum class StreamOutcome {
    Decoded,
    Stopped,  // the user asked to stop
    // Something in the stream is wrong or unusual: no row was handed on,
    // and libpng reads the file instead, for its own checks and words.
    LeftToLibpng,
};

// The stream is the first streamBytes of *file, which is released once
// inflated; image has spare_rows_for_filtered_stream rows of memory past
// its height.
StreamOutcome decode_pixel_stream(std::vector<uint8_t>* file, size_t streamBytes, Image& image,
                                  const DecodeProgress* progress);

}  // namespace ondule

// A PNG's pixels decoded from its IDAT chunks as they are read: inflated by ISA-L
// straight into the image's own memory and unfiltered in place row after
// row while the stream is still inflating, each band of rows handed on as
// it becomes final.
// Only plain non-interlaced 8- and 16-bit grey, grey and alpha, RGB and
// RGBA without a tRNS chunk come this way, whose rows are the image's rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "image.h"
#include "image_formats.h"
#include "png_chunks.h"

namespace ondule {

// Rows the image needs beyond its height to hold the filtered stream,
// which has one byte more per row: allocate height + this many.
int spare_rows_for_filtered_stream(size_t rowBytes, uint32_t height);

enum class StreamOutcome {
    Decoded,
    Stopped,  // the user asked to stop
    // The stream is damaged (its data, its length, its Adler-32, a filter
    // type): rows may have been handed on; libpng says what is wrong.
    Damaged,
    // A zlib header this path leaves to libpng: nothing was touched, and
    // libpng reads the pixels instead.
    LeftToLibpng,
};

// image has spare_rows_for_filtered_stream rows of memory past its height.
StreamOutcome decode_pixel_stream(PixelStreamReader& source, Image& image,
                                  const DecodeProgress* progress);

}  // namespace ondule

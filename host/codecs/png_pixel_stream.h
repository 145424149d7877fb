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

// An image with room past its last row for the filtered stream, which
// has one byte more per row; the room is zeros, as an image's slack is.
Image allocate_for_pixel_stream(int width, int height, PixelKind kind, int depth);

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

// image comes from allocate_for_pixel_stream.
StreamOutcome decode_pixel_stream(PixelStreamReader& source, Image& image,
                                  const DecodeProgress* progress);

}  // namespace ondule

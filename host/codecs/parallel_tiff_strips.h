// The strips of a TIFF compressed on every core and written raw: Deflate
// with the horizontal predictor, as libtiff would write them, or plain.
#pragma once

#include <tiffio.h>

#include "encode_outcome.h"
#include "image.h"
#include "image_formats.h"

namespace ondule {

// Rows per strip for the image, to be set before the strips are written.
uint32_t tiff_rows_per_strip(const Image& image);

// Writes every strip of image into tiff, whose fields are set.
EncodeOutcome write_tiff_strips(TIFF* tiff, const Image& image, const EncodeSettings& settings);

}  // namespace ondule

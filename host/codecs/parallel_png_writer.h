// The pixels of a PNG written on every core: the rows are filtered and
// deflated in bands, each band a run of Deflate blocks ended by a full
// flush, and the bands joined into one zlib stream whose Adler-32 is
// combined from theirs. The caller has written the signature and the
// chunks before the pixels; this writes the IDAT chunks and IEND.
#pragma once

#include <cstdio>

#include "encode_outcome.h"
#include "image.h"
#include "image_formats.h"

namespace ondule {

// Abandoned when the image's rows stopped coming; never Failed, since
// write errors show in the file's error state.
EncodeOutcome write_png_pixels(FILE* file, const Image& image, const EncodeSettings& settings);

}  // namespace ondule

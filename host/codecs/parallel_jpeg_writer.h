// A sequential JPEG compressed on several threads: the image is cut into
// bands of whole MCU rows, each band compressed on its own as a small JPEG
// with the same settings, and the bands' scan data joined into one scan, a
// restart interval each, under the first band's header. Every band shares
// the standard Huffman tables, so none may optimise its own.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "encode_outcome.h"
#include "image.h"
#include "image_formats.h"

struct jpeg_compress_struct;

namespace ondule {

// Sets what every band and the whole image share: size, colour, quality,
// sampling, density. The writer then sets each band's height.
using JpegSetUp = void (*)(jpeg_compress_struct& cinfo, const Image& image,
                           const EncodeSettings& settings);

// Row y as libjpeg takes it: 16 bits narrowed to 8, alpha flattened onto
// white, CMYK stored the common way (255 minus the ink). scratch holds
// width * planes bytes for the rows that need converting.
const uint8_t* jpeg_row(const Image& image, int y, uint8_t* scratch, uint8_t* narrowed);

// False where one scan cannot be cut this way (progressive coding, or a size
// JPEG cannot hold, whose error the serial writer gives).
bool can_write_jpeg_in_bands(const Image& image, const EncodeSettings& settings);

// Image rows per band: whole MCU rows of mcuHeight, a restart interval of
// at most 65535 MCUs, and several bands for every thread.
int jpeg_band_rows(int width, int height, int planes, int mcuWidth, int mcuHeight,
                   unsigned threads);

struct JpegBandFailure {
    std::string message;  // libjpeg's, for a band it could not compress
    int savedErrno = 0;   // set when writing the file failed
};

// Abandoned when the rows stopped coming; Failed with *failure filled in.
// The ICC profile goes into the header as the serial writer puts it.
EncodeOutcome write_jpeg_in_bands(FILE* file, const Image& image, const EncodeSettings& settings,
                                  JpegSetUp setUp, JpegBandFailure* failure);

}  // namespace ondule

// A sequential Huffman-coded JPEG decoded in bands of MCU rows on several
// threads, each band by libjpeg from a small file of its own, so that the
// pixels are those libjpeg makes of the whole file on one thread. The
// bands are found by walking the scan's codes, so files without restart
// markers split as well as files with them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "image.h"
#include "image_formats.h"

namespace ondule {

enum class BandDecode {
    Done,      // every row decoded and told
    Declined,  // no row told: the file is for the one-thread decoder
    Stopped,   // the rows are no longer wanted
    Failed,    // after some rows were told; why says what failed
};

struct JpegBandJob {
    const uint8_t* file = nullptr;
    size_t fileBytes = 0;
    // Allocated at the file's size; its kind chooses the colours libjpeg
    // makes (grey, RGB or CMYK).
    Image* image = nullptr;
    bool inverted = false;  // CMYK stored as 255 minus the ink
    const DecodeProgress* progress = nullptr;
    unsigned threads = 2;  // the calling thread included
    int bandRows = 128;    // pixel rows a band has at least
    char* why = nullptr;
    size_t whySize = 0;
};

BandDecode decode_jpeg_in_bands(const JpegBandJob& job);

}  // namespace ondule

// A sequential Huffman-coded JPEG decoded in bands of MCU rows on several
// threads, each band by libjpeg from a small file of its own, so that the
// pixels are those libjpeg makes of the whole file on one thread. The
// bands are found by walking the scan's codes, so files need no restart
// markers; those that have them are cut at their markers instead when the
// intervals line up with the rows of MCUs, and go to libjpeg alone else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "image.h"
#include "image_formats.h"

namespace ondule {

enum class BandDecode {
    Done,      // every row decoded and told
    Declined,  // the one-thread decoder goes on from the rows told
    Stopped,   // the rows are no longer wanted
};

struct BandResult {
    BandDecode outcome = BandDecode::Declined;
    // Final and told: libjpeg's own, so the one-thread decoder need not
    // write them again. When the scan turns out damaged below them, it
    // still decodes the whole file, for its messages.
    int rowsTold = 0;
};

// Room the bands need after the file's bytes; reserved, it spares a copy.
constexpr size_t kBandFileSpare = 4096;

struct JpegBandJob {
    // The whole file, whose scan the bands unstuff in place.
    std::vector<uint8_t>* file = nullptr;
    // Allocated at the file's size; its kind chooses the colours libjpeg
    // makes (grey, RGB or CMYK).
    Image* image = nullptr;
    bool inverted = false;  // CMYK stored as 255 minus the ink
    const DecodeProgress* progress = nullptr;
    unsigned threads = 2;  // the calling thread included
    int bandRows = 128;    // pixel rows a band has at least
    // The scan's codes are walked in parts of at least this many bytes, one
    // a thread.
    size_t walkPartBytes = size_t(512) << 10;
};

BandResult decode_jpeg_in_bands(const JpegBandJob& job);

}  // namespace ondule

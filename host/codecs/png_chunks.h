// The chunks of a PNG file held in memory, walked without decoding them:
// what the decoder looks at before libpng reads the pixels, so that it knows
// the chunks after the pixels (text, tIME) and where the pixels lie.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ondule {

struct PngChunk {
    std::string type;  // four letters
    const uint8_t* data = nullptr;
    uint32_t length = 0;
    bool intact = false;  // its CRC matches
    bool after_pixels = false;
};

struct PngChunks {
    std::vector<PngChunk> chunks;  // in file order, from IHDR on, IEND left out
    // The IDAT chunks stand in one run, every one intact, and the file goes
    // on to an IEND with only ancillary chunks after them: a file whose
    // pixels need no more checks than the stream itself.
    bool plain = false;
};

PngChunks walk_png_chunks(const uint8_t* file, size_t size);

// The IDAT chunks' data moved to the start of file, one after the other:
// the compressed stream, whose length is returned. The chunks' data
// pointers are stale afterwards.
size_t gather_pixel_stream(uint8_t* file, const PngChunks& chunks);

}  // namespace ondule

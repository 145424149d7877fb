// The chunks of a PNG file, walked from their headers without decoding
// them: what the decoder looks at before the pixels, so that it knows the
// chunks after the pixels (text, tIME) and where the pixels lie.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ondule {

struct PngChunk {
    std::string type;     // four letters
    uint64_t offset = 0;  // of its data in the file
    uint32_t length = 0;
    // Read and checked for every chunk but IDAT, whose data is read as the
    // pixels are: intact says whether its CRC matches.
    std::vector<uint8_t> data;
    bool intact = false;
    bool afterPixels = false;
};

struct PngChunks {
    std::vector<PngChunk> chunks;  // in file order, from IHDR on, IEND left out
    // The IDAT chunks stand in one run, and the file goes on to an IEND
    // with only ancillary chunks after them: a file whose pixels need no
    // more checks than the IDAT chunks' own CRCs and the stream itself.
    bool plain = false;
};

PngChunks walk_png_chunks(int fd, uint64_t fileBytes);

// The IDAT chunks' data, piece after piece, each chunk's CRC checked once
// it is read whole.
class PixelStreamReader {
   public:
    PixelStreamReader(int fd, const PngChunks& chunks);
    // The next piece, valid until the next call; false at the end of the
    // last IDAT chunk, or when a chunk cannot be read or its CRC is wrong
    // (then damaged() is true).
    bool next(const uint8_t** data, size_t* bytes);
    bool damaged() const { return damaged_; }

    static constexpr size_t kPieceBytes = 1 << 20;

   private:
    int fd_;
    std::vector<const PngChunk*> idats_;
    size_t chunk_ = 0;     // the chunk being read
    uint32_t readOf_ = 0;  // bytes of it read so far
    uint32_t crc_ = 0;
    std::vector<uint8_t> piece_;
    bool damaged_ = false;
};

}  // namespace ondule

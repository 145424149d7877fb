#include "png_pixel_stream.h"

#include <libdeflate.h>
#include <algorithm>
#include <memory>
#include <vector>

#include "png_unfilter.h"

namespace ondule {

namespace {

constexpr int kBandRows = 16;  // rows handed on at a time, as libpng's path does

// Deflate with a window libdeflate reads as zlib does: libdeflate allows
// every stream a 32 KB window, while zlib holds a stream to the smaller one
// its header may declare; a stream no longer than its window cannot tell.
// Other headers are libpng's to judge.
bool window_read_alike(const uint8_t* stream, size_t bytes, size_t inflatedBytes) {
    if (bytes < 2 || (stream[0] & 0x0f) != 8) return false;
    const int windowBits = (stream[0] >> 4) + 8;
    return windowBits == 15 || (windowBits < 15 && inflatedBytes <= (size_t(1) << windowBits));
}

struct DecompressorRelease {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

// The whole stream inflated into out, which it must fill exactly.
bool inflate_exactly(const uint8_t* stream, size_t streamBytes, uint8_t* out, size_t outBytes) {
    const std::unique_ptr<libdeflate_decompressor, DecompressorRelease> inflater(
        libdeflate_alloc_decompressor());
    if (!inflater) return false;
    size_t read = 0, written = 0;
    const libdeflate_result result = libdeflate_zlib_decompress_ex(
        inflater.get(), stream, streamBytes, out, outBytes, &read, &written);
    return result == LIBDEFLATE_SUCCESS && read == streamBytes && written == outBytes;
}

bool filter_bytes_valid(const uint8_t* filtered, size_t lineBytes, int height) {
    for (int y = 0; y < height; ++y)
        if (filtered[size_t(y) * lineBytes] > kLastPngFilter) return false;
    return true;
}

// PNG stores 16-bit samples high byte first.
void to_native(const uint8_t* bigEndian, uint8_t* out, size_t bytes) {
    for (size_t i = 0; i + 1 < bytes; i += 2) {
        const uint8_t high = bigEndian[i];
        out[i] = bigEndian[i + 1];
        out[i + 1] = high;
    }
}

}  // namespace

int spare_rows_for_filtered_stream(size_t rowBytes, uint32_t height) {
    return int((size_t(height) + rowBytes - 1) / rowBytes);
}

StreamOutcome decode_pixel_stream(std::vector<uint8_t>* file, size_t streamBytes, Image& image,
                                  const DecodeProgress* progress) {
    const size_t rowBytes = image.stride(), lineBytes = rowBytes + 1;
    const int height = image.height;
    uint8_t* pixels = image.data();
    const size_t filteredBytes = lineBytes * size_t(height);
    const size_t spareBytes =
        size_t(spare_rows_for_filtered_stream(rowBytes, uint32_t(height))) * rowBytes;
    if (!window_read_alike(file->data(), streamBytes, filteredBytes) ||
        !inflate_exactly(file->data(), streamBytes, pixels, filteredBytes) ||
        !filter_bytes_valid(pixels, lineBytes, height))
        return StreamOutcome::LeftToLibpng;
    *file = std::vector<uint8_t>();  // the filter and the encoder need the memory more
    const int bpp = int(image.pixel_bytes());
    const bool wide = image.depth == 16;
    // 16-bit rows are unfiltered in the file's byte order, against the row
    // above in that order, then turned into the machine's.
    std::vector<uint8_t> zeros(rowBytes, 0), rows(wide ? 2 * rowBytes : 0);
    const uint8_t* prior = zeros.data();
    for (int y = 0; y < height; ++y) {
        const uint8_t* line = pixels + size_t(y) * lineBytes;
        uint8_t* row = image.row(y);
        if (wide) {
            uint8_t* unfiltered = rows.data() + (y % 2) * rowBytes;
            unfilter_row(line[0], line + 1, prior, unfiltered, rowBytes, bpp);
            to_native(unfiltered, row, rowBytes);
            prior = unfiltered;
        } else {
            // Row y lies before its filtered bytes, and after row y - 1.
            unfilter_row(line[0], line + 1, prior, row, rowBytes, bpp);
            prior = row;
        }
        // What the filtered stream left in the spare rows runs into the
        // image's slack, which is kept defined.
        if (y + 1 == height)
            std::fill(pixels + image.byte_count(), pixels + image.byte_count() + spareBytes, 0);
        if ((y + 1) % kBandRows == 0 || y + 1 == height)
            if (!rows_decoded(progress, y + 1)) return StreamOutcome::Stopped;
    }
    return StreamOutcome::Decoded;
}

}  // namespace ondule

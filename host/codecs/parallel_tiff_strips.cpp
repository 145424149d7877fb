/*
 * Writes an image's pixels as the strips of a TIFF whose directory the caller has already begun.
 * compress_in_bands drives the work through callbacks: a strip waits until its last row is final,
 * strip_bytes turns its rows into the stored bytes, and the write callback hands these to libtiff
 * as they are. Strips share no compression state, so each is a zlib stream of its own.
 */
#include "parallel_tiff_strips.h"

#include <zlib.h>
#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "early_writeback.h"
#include "parallel_bands.h"

namespace ondule {

namespace {

// Each sample less the same sample of the pixel to its left: what the
// horizontal predictor stores, in the file's byte order, which is the
// machine's.
template <typename Sample>
void difference_row(Sample* row, size_t samples, int planes) {
    // Runs right to left so that the left neighbour still holds its original value: grey 10, 12,
    // 15 becomes 10, 2, 3, where left to right would give 10, 2, 13. The first pixel stays whole,
    // and negative differences wrap.
    for (size_t i = samples; i-- > size_t(planes);) row[i] = Sample(row[i] - row[i - planes]);
}

void difference_row(const Image& image, uint8_t* row) {
    const size_t samples = size_t(image.width) * image.planes();
    if (image.depth == 16)
        difference_row(reinterpret_cast<uint16_t*>(row), samples, image.planes());
    else
        difference_row(row, samples, image.planes());
}

// The rows are copied first, so differencing never alters the image. Level 0 returns them
// undifferenced, so the file's predictor and compression tags must agree with the level.
std::vector<uint8_t> strip_bytes(const Image& image, int first, int last, int level) {
    std::vector<uint8_t> raw(image.stride() * size_t(last - first));
    for (int y = first; y < last; ++y)
        std::memcpy(raw.data() + image.stride() * size_t(y - first), image.row(y), image.stride());
    if (level == 0) return raw;
    for (int y = 0; y < last - first; ++y)
        difference_row(image, raw.data() + image.stride() * size_t(y));
    uLongf size = compressBound(uLong(raw.size()));
    std::vector<uint8_t> packed(size);
    if (compress2(packed.data(), &size, raw.data(), uLong(raw.size()), level) != Z_OK)
        throw std::runtime_error("zlib could not compress a strip");
    packed.resize(size);
    return packed;
}

}  // namespace

uint32_t tiff_rows_per_strip(const Image& image) {
    return uint32_t(rows_per_band(image.stride(), image.height));
}

EncodeOutcome write_tiff_strips(TIFF* tiff, const Image& image, const EncodeSettings& settings) {
    const int level = std::clamp(settings.compression, 0, 9);
    const int stripRows = int(tiff_rows_per_strip(image));
    bool failed = false;
    EarlyWriteback writeback(TIFFFileno(tiff));
    BandWork work;
    work.bands = (image.height + stripRows - 1) / stripRows;
    work.threads = settings.threads;
    // One past the strip's last row: with 100 rows in strips of 64, strip 1 gives 100, so
    // readiness is asked of row 99.
    auto last_row = [&](int strip) { return std::min(image.height, (strip + 1) * stripRows); };
    work.ready = [&](int strip) { return row_is_final(settings, last_row(strip) - 1); };
    work.readyNow = [&](int strip) { return row_is_final_now(settings, last_row(strip) - 1); };
    work.compress = [&](int strip) {
        return strip_bytes(image, strip * stripRows, last_row(strip), level);
    };
    work.write = [&](int strip, std::vector<uint8_t>& bytes) {
        // After one failed write no further strip goes to libtiff, but rows are still reported as
        // encoded.
        if (!failed &&
            TIFFWriteRawStrip(tiff, uint32_t(strip), bytes.data(), tmsize_t(bytes.size())) < 0)
            failed = true;
        writeback.wrote(bytes.size());
        rows_encoded(settings, image, last_row(strip));  // each strip reads its own rows only
    };
    if (!compress_in_bands(work)) return EncodeOutcome::Abandoned;
    return failed ? EncodeOutcome::Failed : EncodeOutcome::Written;
}

}  // namespace ondule

#include "png_pixel_stream.h"

#include <isa-l/igzip_lib.h>
#include <algorithm>
#include <memory>
#include <vector>

#include "png_unfilter.h"

namespace ondule {

namespace {

constexpr int kBandRows = 16;               // rows handed on at a time, as libpng's path does
constexpr size_t kInflateStep = 128 << 10;  // inflated between two looks at the rows
constexpr size_t kWindow = 32768;           // how far back Deflate may copy from

// Deflate with a window read as zlib reads it: the inflater allows every
// stream a 32 KB window, while zlib holds a stream to the smaller one its
// header may declare; a stream no longer than its window cannot tell.
// Other headers are libpng's to judge.
bool window_read_alike(const uint8_t* stream, size_t bytes, size_t inflatedBytes) {
    if (bytes < 2 || (stream[0] & 0x0f) != 8) return false;
    const int windowBits = (stream[0] >> 4) + 8;
    return windowBits == 15 || (windowBits < 15 && inflatedBytes <= (size_t(1) << windowBits));
}

// PNG stores 16-bit samples high byte first.
void to_native(const uint8_t* bigEndian, uint8_t* out, size_t bytes) {
    for (size_t i = 0; i + 1 < bytes; i += 2) {
        const uint8_t high = bigEndian[i];
        out[i] = bigEndian[i + 1];
        out[i + 1] = high;
    }
}

// Turns the filtered lines, inflated into the image's memory, into rows
// in place, top down, handing them on in bands.
class InPlaceRows {
   public:
    InPlaceRows(Image& image, const DecodeProgress* progress)
        : image_(image),
          progress_(progress),
          rowBytes_(image.stride()),
          bpp_(int(image.pixel_bytes())),
          wide_(image.depth == 16),
          zeros_(rowBytes_, 0),
          rows_(wide_ ? 2 * rowBytes_ : 0),
          prior_(zeros_.data()) {}

    int done() const { return next_; }

    // Rows whose lines are inflated and whose place no longer holds bytes
    // the inflater may still copy from: false for a bad filter type.
    bool unfilter_before(size_t inflated, bool streamEnded) {
        const size_t lineBytes = rowBytes_ + 1;
        while (next_ < image_.height) {
            const size_t lineEnd = size_t(next_ + 1) * lineBytes;
            const size_t rowEnd = size_t(next_ + 1) * rowBytes_;
            if (lineEnd > inflated || (!streamEnded && rowEnd + kWindow > inflated)) break;
            if (!unfilter(next_)) return false;
            ++next_;
        }
        return true;
    }

    // false when the user asked to stop.
    bool hand_on(bool all) {
        const int rows = all ? next_ : next_ / kBandRows * kBandRows;
        if (rows <= handedOn_) return true;
        handedOn_ = rows;
        return rows_decoded(progress_, rows);
    }

   private:
    bool unfilter(int y) {
        const uint8_t* line = image_.data() + size_t(y) * (rowBytes_ + 1);
        if (line[0] > kLastPngFilter) return false;
        uint8_t* row = image_.row(y);
        if (wide_) {
            // Unfiltered in the file's byte order, against the row above in
            // that order, then turned into the machine's.
            uint8_t* unfiltered = rows_.data() + size_t(y % 2) * rowBytes_;
            unfilter_row(line[0], line + 1, prior_, unfiltered, rowBytes_, bpp_);
            to_native(unfiltered, row, rowBytes_);
            prior_ = unfiltered;
        } else {
            // Row y lies before its line, and after row y - 1.
            unfilter_row(line[0], line + 1, prior_, row, rowBytes_, bpp_);
            prior_ = row;
        }
        return true;
    }

    Image& image_;
    const DecodeProgress* progress_;
    size_t rowBytes_;
    int bpp_;
    bool wide_;
    std::vector<uint8_t> zeros_, rows_;
    const uint8_t* prior_;
    int next_ = 0, handedOn_ = 0;
};

// Rows the image needs beyond its height to hold the filtered stream.
size_t spare_rows(size_t rowBytes, int height) {
    return (size_t(height) + rowBytes - 1) / rowBytes;
}

// What the stream left past the last row is put back to zeros.
void clear_spare_rows(Image& image) {
    uint8_t* end = image.data() + image.byte_count();
    std::fill(end, end + spare_rows(image.stride(), image.height) * image.stride(), 0);
}

}  // namespace

Image allocate_for_pixel_stream(int width, int height, PixelKind kind, int depth) {
    const size_t rowBytes = size_t(width) * size_t(planes_of(kind)) * size_t(depth / 8);
    Image image = Image::allocate(width, height + int(spare_rows(rowBytes, height)), kind, depth);
    image.height = height;
    clear_spare_rows(image);
    return image;
}

StreamOutcome decode_pixel_stream(PixelStreamReader& source, Image& image,
                                  const DecodeProgress* progress) {
    const size_t rowBytes = image.stride();
    const size_t filteredBytes = (rowBytes + 1) * size_t(image.height);
    const uint8_t* piece = nullptr;
    size_t pieceBytes = 0;
    if (!source.next(&piece, &pieceBytes))
        return source.damaged() ? StreamOutcome::Damaged : StreamOutcome::LeftToLibpng;
    if (!window_read_alike(piece, pieceBytes, filteredBytes)) return StreamOutcome::LeftToLibpng;
    // isal_inflate_init sets what the inflater reads first; the rest of its
    // 87 KB is written before it is read, so a small image touches little.
    const auto inflater = std::make_unique_for_overwrite<inflate_state>();
    isal_inflate_init(inflater.get());
    inflater->crc_flag = ISAL_ZLIB;  // the header, and the Adler-32 checked
    inflater->next_in = const_cast<uint8_t*>(piece);
    inflater->avail_in = uint32_t(pieceBytes);
    uint8_t* pixels = image.data();
    InPlaceRows rows(image, progress);
    size_t inflated = 0;
    uint8_t beyond[64];  // where pixels past the last row would go
    while (inflater->block_state != ISAL_BLOCK_FINISH) {
        if (inflater->avail_in == 0) {
            if (!source.next(&piece, &pieceBytes)) {
                if (source.damaged()) return StreamOutcome::Damaged;
                pieceBytes = 0;  // the stream is cut short, or ends in its last block
            }
            inflater->next_in = const_cast<uint8_t*>(piece);
            inflater->avail_in = uint32_t(pieceBytes);
        }
        const uint32_t inputBefore = inflater->avail_in;
        const bool full = inflated == filteredBytes;
        const size_t room = full ? sizeof beyond : std::min(kInflateStep, filteredBytes - inflated);
        inflater->next_out = full ? beyond : pixels + inflated;
        inflater->avail_out = uint32_t(room);
        const int status = isal_inflate(inflater.get());
        const size_t produced = room - inflater->avail_out;
        if (status < 0 || (full && produced > 0)) return StreamOutcome::Damaged;
        inflated += produced;
        const bool ended = inflater->block_state == ISAL_BLOCK_FINISH;
        // Neither input taken nor output made: the stream is cut short, or
        // stuck on what it holds.
        if (!ended && produced == 0 && inflater->avail_in == inputBefore)
            return StreamOutcome::Damaged;
        if (!rows.unfilter_before(inflated, ended)) return StreamOutcome::Damaged;
        if (!rows.hand_on(false)) return StreamOutcome::Stopped;
    }
    if (inflated != filteredBytes) return StreamOutcome::Damaged;
    // The rest of the IDAT chunks, past the stream's end, are still checked.
    while (source.next(&piece, &pieceBytes)) {
    }
    if (source.damaged()) return StreamOutcome::Damaged;
    if (!rows.unfilter_before(inflated, true)) return StreamOutcome::Damaged;
    clear_spare_rows(image);
    return rows.hand_on(true) ? StreamOutcome::Decoded : StreamOutcome::Stopped;
}

}  // namespace ondule

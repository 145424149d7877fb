// What the plug-in is handed for an image's pixels. The plug-in never reads
// them itself: it passes the addresses back to the resample service. An
// 8-bit image is handed over as it is. A 16-bit image is handed over as a
// reserved range of addresses, one byte per sample, that nothing may read;
// the service finds the 16-bit samples they stand for.
#pragma once

#include <cstddef>
#include <cstdint>

#include "image.h"

namespace ondule {

class PixelHandles {
   public:
    explicit PixelHandles(const Image& image);  // throws std::bad_alloc
    ~PixelHandles();
    PixelHandles(const PixelHandles&) = delete;
    PixelHandles& operator=(const PixelHandles&) = delete;

    // Sample 0 of pixel (x, y).
    uint8_t* at(int y, int x) const;
    // From one row's handles to the next.
    int32_t row_stride() const { return int32_t(size_t(image_.width) * image_.planes()); }
    bool holds(const uint8_t* handle) const { return handle >= begin_ && handle < end_; }
    const uint8_t* begin() const { return begin_; }
    const uint8_t* end() const { return end_; }
    // The first byte of the sample a handle stands for.
    uint8_t* sample_of(const uint8_t* handle) const;
    int sample_bytes() const { return image_.sample_bytes(); }

   private:
    const Image& image_;
    uint8_t* begin_;
    uint8_t* end_;
    size_t reserved_ = 0;  // bytes reserved; 0 when the handles are the pixels
};

}  // namespace ondule

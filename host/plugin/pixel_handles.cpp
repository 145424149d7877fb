/*
 * Maps between samples and the addresses that stand for them. Handles count samples, whatever
 * their size; only sample_of turns that count into bytes.
 */
#include "pixel_handles.h"

#include <sys/mman.h>
#include <new>

namespace ondule {

PixelHandles::PixelHandles(const Image& image) : image_(image) {
    const size_t samples = size_t(image.width) * size_t(image.height) * image.planes();
    if (image.sample_bytes() == 1) {
        begin_ = const_cast<uint8_t*>(image.data());
        end_ = begin_ + samples;
        return;
    }
    // Address space only: a read through a handle faults at once instead
    // of seeing stray bytes.
    void* range = mmap(nullptr, samples ? samples : 1, PROT_NONE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (range == MAP_FAILED) throw std::bad_alloc();
    // mmap refuses a length of 0, hence at least 1. A nonzero value also tells the destructor that
    // there is a range to unmap.
    reserved_ = samples ? samples : 1;
    begin_ = static_cast<uint8_t*>(range);
    end_ = begin_ + samples;
}

PixelHandles::~PixelHandles() {
    if (reserved_) munmap(begin_, reserved_);
}

uint8_t* PixelHandles::at(int y, int x) const {
    return begin_ + size_t(y) * size_t(row_stride()) + size_t(x) * image_.planes();
}

uint8_t* PixelHandles::sample_of(const uint8_t* handle) const {
    // For 16-bit samples, handle begin_ + 5 leads to byte 10 of the image.
    return const_cast<uint8_t*>(image_.data()) + size_t(handle - begin_) * image_.sample_bytes();
}

}  // namespace ondule

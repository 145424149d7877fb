// The bytes a resample block may touch, as offsets from its base: the
// lowest and the highest over the four corners of its rectangle, since
// either stride may be negative.
#pragma once

#include <algorithm>
#include <cstdint>

#include "host_record.h"

namespace ondule {

struct BlockExtent {
    int64_t first, last;  // offsets of the first and the last byte
};

inline BlockExtent extent_of(int64_t top, int64_t left, int64_t bottom, int64_t right,
                             int64_t rowStride, int64_t colStride) {
    const int64_t r0 = top * rowStride, r1 = (bottom - 1) * rowStride;
    const int64_t c0 = left * colStride, c1 = (right - 1) * colStride;
    return {std::min(r0, r1) + std::min(c0, c1), std::max(r0, r1) + std::max(c0, c1)};
}

// What the taps may read: any sample within the bounds.
inline BlockExtent source_extent(const ResampleBlock& b) {
    return extent_of(b.boundsTop, b.boundsLeft, b.boundsBottom, b.boundsRight, b.srcRowStride,
                     b.srcColStride);
}

// What the block writes: every destination pixel.
inline BlockExtent destination_extent(const ResampleBlock& b) {
    return extent_of(0, 0, b.rows, b.cols, b.dstRowStride, b.dstColStride);
}

}  // namespace ondule

/*
 * Turns a host block into kernel terms: a method, a PlaneSource and a range check. The alpha
 * offset comes first, since the latter two take it.
 */
#include "resample_block.h"

#include <algorithm>

namespace ondule {

ResampleMethod method_of(int16_t method) {
    switch (method) {
        // Block codes run one below the kInterp constants; any other code falls to bilinear.
        case kInterpNearest - 1: return ResampleMethod::Nearest;
        case kInterpBicubic - 1: return ResampleMethod::Bicubic;
        default: return ResampleMethod::Bilinear;
    }
}

// The bicubic window's margin included.
bool offsets_fit_32(const ResampleBlock& b, int32_t alphaOffset) {
    // Widened to 64 bits before multiplying, so a large bound times a large stride cannot
    // overflow.
    const int64_t rowExtent =
        (int64_t(std::max(std::abs(b.boundsTop), std::abs(b.boundsBottom))) + 3) *
        std::abs(int64_t(b.srcRowStride));
    const int64_t colExtent =
        (int64_t(std::max(std::abs(b.boundsLeft), std::abs(b.boundsRight))) + 3) *
        std::abs(int64_t(b.srcColStride));
    return rowExtent + colExtent + std::abs(alphaOffset) < (int64_t(1) << 31);
}

int32_t alpha_offset_for(const AlphaLayout& alpha, const ResampleBlock& block) {
    if (alpha.alphaPlane < 0 || block.srcBase < alpha.begin || block.srcBase >= alpha.end) return 0;
    const int32_t pixelBytes = alpha.planes * alpha.sampleBytes;
    if (block.srcColStride != pixelBytes) return 0;
    // With four 8-bit planes and alpha at 3, a base 5 bytes in gives plane 1 and offset 2.
    const int32_t plane = int32_t((block.srcBase - alpha.begin) % pixelBytes) / alpha.sampleBytes;
    return (alpha.alphaPlane - plane) * alpha.sampleBytes;  // 0 for the alpha plane itself
}

PlaneSource plane_source_of(const ResampleBlock& b, int32_t alphaOffset, int32_t sampleBytes) {
    return PlaneSource{b.srcBase,    b.srcRowStride, b.srcColStride, b.boundsTop, b.boundsBottom,
                       b.boundsLeft, b.boundsRight,  alphaOffset,    sampleBytes};
}

}  // namespace ondule

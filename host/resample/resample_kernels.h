// The per-pixel sampling of service 16: a scalar kernel for every case and
// a vectorised one for the pixels whose taps all lie inside the bounds. Both
// compute in the same order, so the result never depends on which ran, nor
// on the machine's vector width.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "edge_policy.h"
#include "toolbox/types.h"

namespace ondule {

enum class ResampleMethod : int16_t { Nearest = 0, Bilinear = 1, Bicubic = 2 };

struct PlaneSource {
    const uint8_t* base;  // row 0, column 0 of the plane
    int32_t rowStride;
    int32_t colStride;
    int32_t top, bottom, left, right;  // valid rows top ... bottom - 1, columns likewise
    // Bytes from a colour sample to its pixel's alpha; 0 when not weighted.
    int32_t alphaOffset;
    int32_t sampleBytes = 1;  // 2: 16-bit samples; strides and offsets are in bytes all the same
};

struct RowJob {
    const Fixed* coords;  // (row, column) pairs
    int32_t count;
    uint8_t* dst;
    int32_t dstColStride;
    PlaneSource src;
    ResampleMethod method;
    EdgePolicy edge;
    // The vector kernel forms byte offsets in 32 bits.
    bool offsetsFit32;
    int32_t dstBytes = 1;  // per destination sample; a value is scaled from the source's range
};

// One row of positions for several planes of one image at once: the taps
// (offsets and weights, and the alpha weights) are computed once per pixel
// and serve every plane. The planes share strides and bounds and differ in
// their base; weighted planes share one alpha plane.
constexpr int kMaxSharedPlanes = 4;

struct PlaneRowJob {
    const Fixed* coords;  // (row, column) pairs
    int32_t count;
    int32_t dstColStride;
    int32_t planeCount;                    // 1 ... kMaxSharedPlanes
    PlaneSource planes[kMaxSharedPlanes];  // equal but for base and alphaOffset
    uint8_t* dst[kMaxSharedPlanes];
    ResampleMethod method;
    EdgePolicy edge;
    bool offsetsFit32;
    int32_t dstBytes = 1;
};

// The value at (row, col), in the range of a destination sample of
// dstBytes bytes.
uint16_t sample_pixel(const PlaneSource& src, ResampleMethod method, EdgePolicy edge, Fixed row,
                      Fixed col, int32_t dstBytes);
void resample_row(const RowJob& job);
void resample_planes_row(const PlaneRowJob& job);
// Scalar only, for comparison in tests and for the vector kernel's edges.
void resample_row_scalar(const RowJob& job);

// The vector kernel's builds that this processor runs, best first; the
// last is the portable one. resample_planes_row takes the first, unless a
// test has chosen another with use_kernel_build.
struct KernelBuild {
    const char* name;
    void (*run)(const PlaneRowJob& job);
};
// Of a fixed size: the first resample of a run chooses from it, and may
// come where memory has run out.
class KernelBuilds {
   public:
    void add(const KernelBuild& build) { builds_[count_++] = build; }
    const KernelBuild* begin() const { return builds_.data(); }
    const KernelBuild* end() const { return builds_.data() + count_; }
    const KernelBuild& front() const { return builds_[0]; }

   private:
    std::array<KernelBuild, 5> builds_{};  // AVX3, AVX2, SSE4, SSSE3, portable
    size_t count_ = 0;
};
KernelBuilds runnable_kernel_builds();
// Null goes back to the best.
void use_kernel_build(const KernelBuild* build);

}  // namespace ondule

// The scalar kernel: every method, every edge policy.
#include "resample_kernels.h"
#include "resample_math.h"

#include <cstring>

namespace ondule {

namespace {

using namespace resample_math;

// Two-byte samples are in the machine's own byte order and go through memcpy, because the address
// need not be aligned for a uint16_t.
float read_sample(const uint8_t* at, int32_t sampleBytes) {
    if (sampleBytes == 1) return float(*at);
    uint16_t v;
    std::memcpy(&v, at, sizeof v);
    return float(v);
}

// No bounds are checked here: r and c must already have passed through apply_edge. They are
// widened to 64 bits before the stride products, which could overflow 32 bits on a large plane.
struct Taps {
    const uint8_t* base;
    int32_t rowStride, colStride, alphaOffset, sampleBytes;
    explicit Taps(const PlaneSource& s)
        : base(s.base),
          rowStride(s.rowStride),
          colStride(s.colStride),
          alphaOffset(s.alphaOffset),
          sampleBytes(s.sampleBytes) {}
    float value(int32_t r, int32_t c) const {
        return read_sample(base + int64_t(r) * rowStride + int64_t(c) * colStride, sampleBytes);
    }
    float alpha(int32_t r, int32_t c) const {
        return read_sample(base + int64_t(r) * rowStride + int64_t(c) * colStride + alphaOffset,
                           sampleBytes);
    }
};

// Values in the source's range, not yet rounded.
float sample_nearest(const PlaneSource& s, EdgePolicy edge, Fixed row, Fixed col) {
    // Adding half before the shift rounds halves upward: 2.5 (0x28000) gives index 3, and -0.5
    // gives 0.
    const int32_t r = apply_edge(edge, nearest_index(row), s.top, s.bottom);
    const int32_t c = apply_edge(edge, nearest_index(col), s.left, s.right);
    return Taps(s).value(r, c);
}

float sample_bilinear(const PlaneSource& s, EdgePolicy edge, Fixed row, Fixed col) {
    const Taps t(s);
    // The shift rounds down, also below zero, to match fraction_of: -0.25 gives index -1 and
    // fraction 0.75, a point three quarters of the way from tap -1 to tap 0.
    const int32_t y0 = row >> 16, x0 = col >> 16;
    const int32_t r0 = apply_edge(edge, y0, s.top, s.bottom),
                  r1 = apply_edge(edge, int64_t(y0) + 1, s.top, s.bottom);
    const int32_t c0 = apply_edge(edge, x0, s.left, s.right),
                  c1 = apply_edge(edge, int64_t(x0) + 1, s.left, s.right);
    const float fy = fraction_of(row), fx = fraction_of(col);
    const float p00 = t.value(r0, c0), p01 = t.value(r0, c1), p10 = t.value(r1, c0),
                p11 = t.value(r1, c1);
    const float top = p00 + fx * (p01 - p00);
    const float bottom = p10 + fx * (p11 - p10);
    const float plain = top + fy * (bottom - top);
    // An offset of zero marks a source without alpha weighting; t.alpha would then read the sample
    // itself.
    if (s.alphaOffset == 0) return plain;
    const float gx = 1.0f - fx, gy = 1.0f - fy;
    // Each tap's weight is multiplied by its alpha, so hidden colours don't bleed in. Midway
    // between an opaque 100 (alpha 255) and a transparent 0, num is 12750 and den 127.5, which
    // gives 100 where the plain mean gives 50.
    const float wa00 = (gx * gy) * t.alpha(r0, c0), wa01 = (fx * gy) * t.alpha(r0, c1);
    const float wa10 = (gx * fy) * t.alpha(r1, c0), wa11 = (fx * fy) * t.alpha(r1, c1);
    // The grouping of these sums is part of the result: the vector kernel repeats it, and another
    // order could round differently.
    const float den = ((wa00 + wa01) + wa10) + wa11;
    const float num = ((wa00 * p00 + wa01 * p01) + wa10 * p10) + wa11 * p11;
    return den > min_alpha_weight(s.sampleBytes) ? num / den : plain;
}

float sample_bicubic(const PlaneSource& s, EdgePolicy edge, Fixed row, Fixed col) {
    const Taps t(s);
    const int32_t y0 = row >> 16, x0 = col >> 16;
    int32_t r[4], c[4];
    for (int k = 0; k < 4; ++k) {
        // Taps run from -1 to 2 around the base index, and each is sent through the edge policy by
        // itself, so several may land on the same pixel.
        r[k] = apply_edge(edge, int64_t(y0) + k - 1, s.top, s.bottom);
        c[k] = apply_edge(edge, int64_t(x0) + k - 1, s.left, s.right);
    }
    float wy[4], wx[4];
    // The outer weights are negative between pixels: at fraction 0.5 they are -0.0625, 0.5625,
    // 0.5625, -0.0625. The result can therefore overshoot the taps, and den can be small or
    // negative even where some taps are opaque.
    cubic_weights(fraction_of(row), wy);
    cubic_weights(fraction_of(col), wx);
    float plain = 0.0f, num = 0.0f, den = 0.0f;
    for (int i = 0; i < 4; ++i) {
        float h = 0.0f, ha = 0.0f, hd = 0.0f;
        for (int j = 0; j < 4; ++j) {
            const float p = t.value(r[i], c[j]);
            h = h + wx[j] * p;
            if (s.alphaOffset != 0) {
                const float wa = wx[j] * t.alpha(r[i], c[j]);
                ha = ha + wa * p;
                hd = hd + wa;
            }
        }
        // Each row is first summed across its columns, then added with its row weight; the alpha
        // sums follow the same two passes.
        plain = plain + wy[i] * h;
        num = num + wy[i] * ha;
        den = den + wy[i] * hd;
    }
    if (s.alphaOffset == 0) return plain;
    return den > min_alpha_weight(s.sampleBytes) ? num / den : plain;
}

float sample_value(const PlaneSource& src, ResampleMethod method, EdgePolicy edge, Fixed row,
                   Fixed col) {
    switch (method) {
        case ResampleMethod::Nearest: return sample_nearest(src, edge, row, col);
        case ResampleMethod::Bilinear: return sample_bilinear(src, edge, row, col);
        case ResampleMethod::Bicubic: return sample_bicubic(src, edge, row, col);
    }
    // A method value outside the enumerators is treated as bilinear.
    return sample_bilinear(src, edge, row, col);
}

// The one-byte case keeps just the low byte, so v must already fit the destination's depth.
void store_sample(uint8_t* at, int32_t dstBytes, uint16_t v) {
    if (dstBytes == 1)
        *at = uint8_t(v);
    else
        std::memcpy(at, &v, sizeof v);
}

}  // namespace

uint16_t sample_pixel(const PlaneSource& src, ResampleMethod method, EdgePolicy edge, Fixed row,
                      Fixed col, int32_t dstBytes) {
    // An empty source has no pixel for the edge policy to land on, so the answer is 0 before any
    // tap is read.
    if (src.bottom <= src.top || src.right <= src.left) return 0;
    return round_sample(sample_value(src, method, edge, row, col),
                        range_scale(src.sampleBytes, dstBytes), sample_max(dstBytes));
}

// coords holds row and column in turn: pixel 3 takes coords[6] and coords[7]. A count of zero
// writes nothing.
void resample_row_scalar(const RowJob& job) {
    for (int32_t j = 0; j < job.count; ++j)
        store_sample(job.dst + int64_t(j) * job.dstColStride, job.dstBytes,
                     sample_pixel(job.src, job.method, job.edge, job.coords[2 * j],
                                  job.coords[2 * j + 1], job.dstBytes));
}

}  // namespace ondule

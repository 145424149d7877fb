// The arithmetic of the kernels, written once for scalars and mirrored
// operation for operation by the vector kernel. Plain products and sums,
// never fused, so every target rounds alike.
#pragma once

#include <cstdint>

#include "toolbox/types.h"

namespace ondule::resample_math {

constexpr float kFixedFraction = 1.0f / 65536.0f;
// Below this total alpha weight (a 510th of one opaque pixel, in alpha
// units) the taps are all but transparent: their plain mean is used.
inline float min_alpha_weight(int32_t sampleBytes) {
    return sampleBytes == 2 ? 0.5f * 257.0f : 0.5f;
}

inline float sample_max(int32_t sampleBytes) { return sampleBytes == 2 ? 65535.0f : 255.0f; }

// From the source's range to the destination's: 1 when they are alike, so
// that a same-depth value is only rounded.
inline float range_scale(int32_t srcBytes, int32_t dstBytes) {
    return sample_max(dstBytes) / sample_max(srcBytes);
}

inline float fraction_of(Fixed v) { return float(v & 0xFFFF) * kFixedFraction; }

inline int32_t nearest_index(Fixed v) { return int32_t((int64_t(v) + 0x8000) >> 16); }

inline uint16_t round_sample(float v, float scale, float max) {
    v = v * scale + 0.5f;
    v = v > 0.0f ? v : 0.0f;
    v = v < max ? v : max;
    return uint16_t(int32_t(v));
}

// Keys' cubic with a = -0.5: weights of the taps at -1, 0, 1, 2.
inline void cubic_weights(float t, float w[4]) {
    const float t2 = t * t;
    const float t3 = t2 * t;
    w[0] = (-0.5f * t3 + t2) - 0.5f * t;
    w[1] = (1.5f * t3 - 2.5f * t2) + 1.0f;
    w[2] = (-1.5f * t3 + 2.0f * t2) + 0.5f * t;
    w[3] = 0.5f * t3 - 0.5f * t2;
}

}  // namespace ondule::resample_math

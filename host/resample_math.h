// The arithmetic of the kernels, written once for scalars and mirrored
// operation for operation by the vector kernel. Plain products and sums,
// never fused, so every target rounds alike.
#pragma once

#include <cstdint>

#include "toolbox/types.h"

namespace ondule::resample_math {

constexpr float kFixedFraction = 1.0f / 65536.0f;
// Below this total alpha weight (a 255th of one opaque pixel, in alpha
// units) the taps are all but transparent: their plain mean is used.
constexpr float kMinAlphaWeight = 0.5f;

inline float fraction_of(Fixed v) { return float(v & 0xFFFF) * kFixedFraction; }

inline int32_t nearest_index(Fixed v) { return int32_t((int64_t(v) + 0x8000) >> 16); }

inline uint8_t round_to_byte(float v) {
    v = v + 0.5f;
    v = v > 0.0f ? v : 0.0f;
    v = v < 255.0f ? v : 255.0f;
    return uint8_t(int32_t(v));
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

// How a source point outside the valid rows or columns is sampled: chosen
// once per run, applied to tap indices, never coded into the kernels.
#pragma once

#include <cstdint>

namespace ondule {

enum class EdgePolicy { Clamp, Mirror, Wrap };

// Maps index i into [lo, hi); hi > lo.
inline int32_t apply_edge(EdgePolicy policy, int64_t i, int32_t lo, int32_t hi) {
    if (i >= lo && i < hi) return int32_t(i);
    const int64_t n = int64_t(hi) - lo;
    switch (policy) {
        case EdgePolicy::Clamp: return int32_t(i < lo ? lo : hi - 1);
        case EdgePolicy::Wrap: {
            int64_t k = (i - lo) % n;
            if (k < 0) k += n;
            return int32_t(lo + k);
        }
        case EdgePolicy::Mirror: {
            // The edge pixel is repeated: lo - 1 reads lo, hi reads hi - 1.
            int64_t k = (i - lo) % (2 * n);
            if (k < 0) k += 2 * n;
            if (k >= n) k = 2 * n - 1 - k;
            return int32_t(lo + k);
        }
    }
    return lo;
}

}  // namespace ondule

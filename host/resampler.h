// Service 16: resamples one plane at the plug-in's positions, over the
// rows of the tile in parallel.
#pragma once

#include <cstdint>

#include "edge_policy.h"
#include "host_record.h"
#include "thread_pool.h"

namespace ondule {

// Where the alpha byte of each pixel sits, for the image the host handed
// over: colour planes of that image are weighted by their pixel's alpha.
struct AlphaLayout {
    const uint8_t* begin = nullptr;  // first byte of the image
    const uint8_t* end = nullptr;
    int32_t planes = 0;
    int32_t alphaPlane = -1;  // -1: no alpha
};

class Resampler {
   public:
    Resampler(ThreadPool& pool, EdgePolicy edge) : pool_(pool), edge_(edge) {}
    void set_alpha_layout(const AlphaLayout& layout) { alpha_ = layout; }
    void resample(const ResampleBlock& block) const;

   private:
    int32_t alpha_offset_for(const ResampleBlock& block) const;

    ThreadPool& pool_;
    EdgePolicy edge_;
    AlphaLayout alpha_;
};

}  // namespace ondule

// Service 16 the simple way, for the tests and benchmarks: resamples one
// plane at the plug-in's positions, over the rows of the tile in parallel,
// before it returns. The command queues its blocks instead
// (resample_queue.h); the two must give the same bytes.
#pragma once

#include "edge_policy.h"
#include "resample_block.h"
#include "thread_pool.h"

namespace ondule {

// Resamples one plane before it returns.
class Resampler {
   public:
    Resampler(ThreadPool& pool, EdgePolicy edge) : pool_(pool), edge_(edge) {}
    void set_alpha_layout(const AlphaLayout& layout) { alpha_ = layout; }
    void resample(const ResampleBlock& block, SampleSizes sizes = {}) const;

   private:
    ThreadPool& pool_;
    EdgePolicy edge_;
    AlphaLayout alpha_;
};

}  // namespace ondule

/*
 * Turns a block into a prototype row job holding what its rows share, then lets the pool's threads
 * fill in each row's positions and destination and run it. An empty block returns before any of
 * this.
 */
#include "resampler.h"

namespace ondule {

void Resampler::resample(const ResampleBlock& block, SampleSizes sizes) const {
    if (block.rows <= 0 || block.cols <= 0) return;
    RowJob prototype;
    prototype.count = block.cols;
    prototype.dstColStride = block.dstColStride;
    prototype.dstBytes = sizes.destination;
    prototype.src = plane_source_of(block, alpha_offset_for(alpha_, block), sizes.source);
    prototype.method = method_of(block.method);
    prototype.edge = edge_;
    prototype.offsetsFit32 = offsets_fit_32(block, prototype.src.alphaOffset);

    const int32_t rows = block.rows;
    // A few rows a thread at least: below that, waking threads costs more.
    const int32_t grain = 4;
    pool_.parallel_for(rows, grain, [&](int32_t begin, int32_t end) {
        // Each chunk works on its own copy, since coords and dst change from row to row.
        RowJob job = prototype;
        for (int32_t i = begin; i < end; ++i) {
            // Two coordinates per pixel: with 256 columns, row 3 starts 1536 values in.
            job.coords = block.coords + 2 * int64_t(i) * block.cols;
            job.dst = block.dstBase + int64_t(i) * block.dstRowStride;
            resample_row(job);
        }
    });
}

}  // namespace ondule

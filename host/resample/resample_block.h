// A service-16 block as the kernels read it: where its samples are, how
// wide they are and which alpha weights them.
#pragma once

#include <cstdint>

#include "host_record.h"
#include "resample_kernels.h"

namespace ondule {

// Where the alpha byte of each pixel sits, for the image the host handed
// over: colour planes of that image are weighted by their pixel's alpha.
struct AlphaLayout {
    const uint8_t* begin = nullptr;  // first byte of the image
    const uint8_t* end = nullptr;
    int32_t planes = 0;
    int32_t alphaPlane = -1;  // -1: no alpha
    int32_t sampleBytes = 1;
};

// Bytes per sample at the two ends of a block whose addresses are the
// images' own (not the plug-in's handles: pixel_handles.h); its strides
// are in bytes.
struct SampleSizes {
    int32_t source = 1;
    int32_t destination = 1;
    bool operator==(const SampleSizes& o) const {
        return source == o.source && destination == o.destination;
    }
};

// What the kernels need of a service-16 block.
ResampleMethod method_of(int16_t method);
// Bytes from a colour sample of the block to its pixel's alpha; 0 when the
// plane is not weighted (no alpha, the alpha plane itself, a foreign buffer).
int32_t alpha_offset_for(const AlphaLayout& alpha, const ResampleBlock& block);
PlaneSource plane_source_of(const ResampleBlock& block, int32_t alphaOffset, int32_t sampleBytes);
// The vector kernel's 32-bit byte offsets reach every tap.
bool offsets_fit_32(const ResampleBlock& block, int32_t alphaOffset);

}  // namespace ondule

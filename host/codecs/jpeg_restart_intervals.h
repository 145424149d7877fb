// A scan with restart markers cut at its markers: each interval's bytes,
// stuffed as they are in the file, start with the DC predictors at zero and
// on a byte, so a band of whole intervals needs no walk of the codes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "jpeg_band_stream.h"

namespace ondule {

// Where each interval's bytes lie in the file: interval i from begins[i] to
// the 0xFF of the marker after it, ends[i].
struct RestartIntervals {
    std::vector<size_t> begins, ends;
};

// false unless the scan at file[start] holds exactly `count` intervals,
// parted by RST0 ... RST7 in turn and ended by EOI.
bool find_restart_intervals(const uint8_t* file, size_t size, size_t start, uint64_t count,
                            RestartIntervals* intervals);

// A band's file: the header with the band's height, then intervals first
// to last (both included) as they are, parted by markers from RST0 again.
void restart_band_stream(const BandHeader& header, const uint8_t* file,
                         const RestartIntervals& intervals, size_t first, size_t last, int height,
                         std::vector<uint8_t>* stream);

}  // namespace ondule

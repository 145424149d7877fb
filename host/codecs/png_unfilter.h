// Undoing the PNG row filters (None, Sub, Up, Average, Paeth) of one row.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ondule {

constexpr uint8_t kLastPngFilter = 4;  // Paeth

// out = row before filter `filter` (at most kLastPngFilter) was applied;
// prior is the row above, unfiltered (zeros for the first row), bpp the
// bytes per pixel, at least 1. out may be the filtered row itself, or lie
// before it in the same buffer: each byte is read before any byte at or
// after it is written.
void unfilter_row(uint8_t filter, const uint8_t* filtered, const uint8_t* prior, uint8_t* out,
                  size_t bytes, int bpp);

}  // namespace ondule

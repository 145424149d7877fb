// Bands of an image compressed on several threads and written in order:
// the encoders' way of using every core. Each band is compressed as soon
// as its rows are final and written as soon as the bands above it are, so
// that few compressed bands wait in memory.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace ondule {

struct BandWork {
    int bands = 0;
    unsigned threads = 1;  // the calling thread included
    // Blocks until band's rows are final; false when they will not come.
    std::function<bool(int band)> ready;
    // Band's rows are final already; never blocks. Unset, a band is handed
    // to the threads only once the bands above it are written.
    std::function<bool(int band)> readyNow;
    // Runs on any thread, for several bands at once.
    std::function<std::vector<uint8_t>(int band)> compress;
    // On the calling thread, band after band.
    std::function<void(int band, std::vector<uint8_t>& bytes)> write;
};

// Rows per band for rows of rowBytes each: large enough that a band costs
// little in compression, small enough that every thread gets several.
int rows_per_band(size_t rowBytes, int height);

// false when ready() said a band will not come; rethrows what compress()
// or write() threw, once every thread has stopped.
bool compress_in_bands(const BandWork& work);

}  // namespace ondule

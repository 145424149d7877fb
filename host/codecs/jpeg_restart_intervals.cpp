#include "jpeg_restart_intervals.h"

#include <cstring>

namespace ondule {

bool find_restart_intervals(const uint8_t* file, size_t size, size_t start, uint64_t count,
                            RestartIntervals* intervals) {
    intervals->begins.clear();
    intervals->ends.clear();
    // Each interval but the last ends at a marker of two bytes.
    if (count == 0 || start > size || count - 1 > (size - start) / 2) return false;
    intervals->begins.reserve(size_t(count));
    intervals->ends.reserve(size_t(count));
    intervals->begins.push_back(start);
    size_t at = start;
    while (at < size) {
        const void* ff = std::memchr(file + at, 0xFF, size - at);
        if (!ff) return false;
        const size_t marker = size_t(static_cast<const uint8_t*>(ff) - file);
        // Fill bytes may come before a marker. Before a stuffed zero, what
        // libjpeg makes of them depends on where its buffer stands (its
        // fast reader takes them for a marker): such a file is left to it.
        size_t code = marker + 1;
        while (code < size && file[code] == 0xFF) ++code;
        if (code >= size) return false;
        at = code + 1;
        if (file[code] == 0) {
            if (code > marker + 1) return false;
            continue;
        }
        const size_t markers = intervals->ends.size();
        intervals->ends.push_back(marker);
        if (file[code] == 0xD9) return markers + 1 == count;
        if (file[code] != 0xD0 + markers % 8 || markers + 1 == count) return false;
        intervals->begins.push_back(at);
    }
    return false;
}

void restart_band_stream(const BandHeader& header, const uint8_t* file,
                         const RestartIntervals& intervals, size_t first, size_t last, int height,
                         std::vector<uint8_t>* stream) {
    const size_t bytes = intervals.ends[last] - intervals.begins[first];
    stream->clear();
    stream->reserve(header.bytes.size() + bytes + 2);
    stream->assign(header.bytes.begin(), header.bytes.end());
    (*stream)[header.heightAt] = uint8_t(height >> 8);
    (*stream)[header.heightAt + 1] = uint8_t(height);
    for (size_t i = first; i <= last; ++i) {
        stream->insert(stream->end(), file + intervals.begins[i], file + intervals.ends[i]);
        stream->push_back(0xFF);
        stream->push_back(i == last ? 0xD9 : uint8_t(0xD0 + (i - first) % 8));
    }
}

}  // namespace ondule

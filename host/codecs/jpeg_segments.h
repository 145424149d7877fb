// A JPEG file's marker segments that hold metadata (APPn and COM), read
// from an input and written into an encoded output as they were.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ondule {

struct JpegSegment {
    uint8_t marker;    // 0xE0 ... 0xEF for APP0 ... APP15, 0xFE for COM
    std::string body;  // without the marker and the length
};

constexpr uint8_t kJpegApp1 = 0xE1, kJpegApp13 = 0xED, kJpegComment = 0xFE;
// The most a segment's body holds: its length field counts itself.
constexpr size_t kJpegSegmentMaxBody = 65533;

// The APPn and COM segments before the first scan, in file order; nothing
// for a file that is not a JPEG or whose markers are damaged.
std::vector<JpegSegment> read_jpeg_segments(const std::string& path);

// Rewrites the JPEG at path with the segments after its SOI and JFIF APP0,
// before the encoder's own (the colour profile). Throws Failure naming
// shownName when the file cannot be read or written.
void insert_jpeg_segments(const std::string& path, const std::vector<JpegSegment>& segments,
                          const std::string& shownName);

}  // namespace ondule

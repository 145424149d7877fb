/*
 * Finds one entry in the first image directory of a TIFF block and reads or overwrites its two
 * bytes in place. Reading and setting share one search, which checks the bounds and yields both
 * offset and byte order, so neither checks again.
 */
#include "exif_orientation.h"

#include <cstddef>

namespace ondule {

namespace {

constexpr uint16_t kOrientationTag = 0x0112;
constexpr uint16_t kShortType = 3;

struct TiffReader {
    const std::vector<uint8_t>& bytes;
    bool bigEndian;

    // Subtracts rather than adding at and n, so a huge offset from the block cannot wrap round;
    // u16 and u32 check nothing themselves.
    bool has(size_t at, size_t n) const { return at <= bytes.size() && n <= bytes.size() - at; }
    uint16_t u16(size_t at) const {
        return bigEndian ? uint16_t(bytes[at] << 8 | bytes[at + 1])
                         : uint16_t(bytes[at + 1] << 8 | bytes[at]);
    }
    uint32_t u32(size_t at) const {
        return bigEndian ? uint32_t(u16(at)) << 16 | u16(at + 2)
                         : uint32_t(u16(at + 2)) << 16 | u16(at);
    }
};

// Where the tag's value stands, or 0.
size_t orientation_value_at(const std::vector<uint8_t>& exif, bool* bigEndian) {
    if (exif.size() < 8) return 0;
    if (exif[0] == 'M' && exif[1] == 'M')
        *bigEndian = true;
    else if (exif[0] == 'I' && exif[1] == 'I')
        *bigEndian = false;
    else
        return 0;
    const TiffReader r{exif, *bigEndian};
    const size_t ifd = r.u32(4);
    if (!r.has(ifd, 2)) return 0;
    const size_t entries = r.u16(ifd);
    for (size_t i = 0; i < entries; ++i) {
        // With the directory at 8, entry 1 starts at 8 + 2 + 12 = 22 and its value at 30.
        const size_t entry = ifd + 2 + i * 12;
        if (!r.has(entry, 12)) return 0;
        if (r.u16(entry) == kOrientationTag && r.u16(entry + 2) == kShortType &&
            r.u32(entry + 4) == 1)
            return entry + 8;
    }
    // 0 can mean none, since a value found stands at ifd + 10 or later.
    return 0;
}

}  // namespace

int exif_orientation(const std::vector<uint8_t>& exif) {
    bool bigEndian = false;
    const size_t at = orientation_value_at(exif, &bigEndian);
    if (at == 0) return 0;
    const int value = TiffReader{exif, bigEndian}.u16(at);
    return value >= 1 && value <= 8 ? value : 0;
}

void set_exif_orientation(std::vector<uint8_t>& exif, int orientation) {
    bool bigEndian = false;
    const size_t at = orientation_value_at(exif, &bigEndian);
    if (at == 0) return;
    // Orientation 6 becomes 00 06 in an MM block, 06 00 in an II one.
    exif[at] = uint8_t(bigEndian ? orientation >> 8 : orientation);
    exif[at + 1] = uint8_t(bigEndian ? orientation : orientation >> 8);
}

}  // namespace ondule

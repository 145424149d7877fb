/*
 * Finds the Exif block in JPEG segments or in the bytes a container stores, and can blank its
 * thumbnail. Blocks are returned starting at the TIFF header, without the Exif signature, since
 * the offsets inside count from there. Blanking overwrites bytes with zeros and never changes the
 * length, so the other offsets stay right.
 */
#include "exif_block.h"

#include <cstdint>

namespace ondule {

namespace {

// The length is given because the text would otherwise end at its first null byte.
const std::string kExifSignature("Exif\0\0", 6);

bool is_tiff_structure(const std::string& b) {
    return b.size() >= 8 && (b.compare(0, 4, std::string("II*\0", 4)) == 0 ||
                             b.compare(0, 4, std::string("MM\0*", 4)) == 0);
}

struct Reader {
    const std::string& b;
    bool little;
    // Bytes 01 02 read as 0x0201 when little-endian and 0x0102 otherwise. Nothing is checked here:
    // callers make sure that offset + bytes lies within the block.
    uint32_t at(size_t offset, int bytes) const {
        uint32_t v = 0;
        for (int i = 0; i < bytes; ++i) {
            const uint32_t byte = uint8_t(b[offset + size_t(i)]);
            v |= little ? byte << (8 * i) : byte << (8 * (bytes - 1 - i));
        }
        return v;
    }
};

void put_zero_long(std::string* b, size_t offset) { b->replace(offset, 4, 4, '\0'); }

void clear(std::string* b, uint32_t start, uint32_t length) {
    if (start < b->size() && length <= b->size() - start) b->replace(start, length, length, '\0');
}

}  // namespace

std::string exif_block_of_jpeg(const std::vector<JpegSegment>& segments) {
    for (const JpegSegment& s : segments)
        if (s.marker == kJpegApp1 && s.body.compare(0, kExifSignature.size(), kExifSignature) == 0)
            return s.body.substr(kExifSignature.size());
    return "";
}

std::string exif_block_of_container(const std::string& bytes) {
    if (is_tiff_structure(bytes)) return bytes;
    // Each round strips six bytes, so the recursion ends.
    if (bytes.compare(0, kExifSignature.size(), kExifSignature) == 0)
        return exif_block_of_container(bytes.substr(kExifSignature.size()));
    if (bytes.size() > 4 && is_tiff_structure(bytes.substr(4))) return bytes.substr(4);
    return "";
}

std::string exif_block_without_thumbnail(std::string block) {
    if (!is_tiff_structure(block)) return block;
    const Reader r{block, block[0] == 'I'};
    const uint32_t ifd0 = r.at(4, 4);
    if (ifd0 > block.size() || block.size() - ifd0 < 2) return block;
    const uint32_t entries = r.at(ifd0, 2);
    // The link to the next directory follows the entries of 12 bytes: a directory at 8 with 2
    // entries has it at 8 + 2 + 24 = 34.
    const size_t nextAt = size_t(ifd0) + 2 + size_t(entries) * 12;
    if (nextAt + 4 > block.size()) return block;
    // Read before the link is zeroed, as r looks into the same string that is being changed.
    const uint32_t ifd1 = r.at(nextAt, 4);
    put_zero_long(&block, nextAt);
    if (ifd1 == 0 || ifd1 > block.size() || block.size() - ifd1 < 2) return block;
    const uint32_t count = r.at(ifd1, 2);
    uint32_t start = 0, length = 0;
    for (uint32_t i = 0; i < count && ifd1 + 2 + (i + 1) * 12 <= block.size(); ++i) {
        const size_t entry = ifd1 + 2 + size_t(i) * 12;
        const uint32_t tag = r.at(entry, 2);
        if (tag == 0x0201) start = r.at(entry + 8, 4);   // JPEGInterchangeFormat
        if (tag == 0x0202) length = r.at(entry + 8, 4);  // JPEGInterchangeFormatLength
    }
    clear(&block, start, length);
    return block;
}

}  // namespace ondule

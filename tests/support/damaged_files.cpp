/*
 * Takes whole JPEG and PNG files as byte strings and returns copies with one chosen kind of
 * damage. The JPEG functions walk the marker segments to find the scans, then overwrite, cut or
 * insert bytes at the place found. Most of the PNG functions join the IDAT data into one zlib
 * stream, change it and rebuild the file with fresh chunk CRCs, so that only the intended check
 * fails; the two that spoil a CRC edit the file's bytes directly. Input without the expected scan
 * or pixels throws in the functions that look for them.
 */
#include "damaged_files.h"

#include <zlib.h>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace ondule_test {

namespace {

// Goes through uint8_t because char may be signed, and 0xFF would then compare as -1.
uint8_t byte_at(const std::string& s, size_t i) { return uint8_t(s[i]); }

struct Span {
    size_t begin = 0, end = 0;
    size_t size() const { return end - begin; }
};

// 0xFF followed by this is a marker that ends a scan's data: neither a
// stuffed zero nor a restart marker.
bool ends_scan_data(uint8_t next) { return next != 0 && (next < 0xD0 || next > 0xD7); }

// Where each marker segment starts, up to the first SOS marker; and the
// longest scan's entropy-coded data.
struct JpegLayout {
    // Offset of the first SOS marker's 0xFF. 0 means none found, which is unambiguous since the
    // walk starts at 2.
    size_t firstScan = 0;
    Span longestScan;
};

JpegLayout layout_of(const std::string& jpeg) {
    JpegLayout layout;
    // Past the two bytes of the SOI marker, which has no length field.
    size_t i = 2;
    while (i + 4 <= jpeg.size() && byte_at(jpeg, i) == 0xFF && byte_at(jpeg, i + 1) != 0xD9) {
        const bool scan = byte_at(jpeg, i + 1) == 0xDA;
        if (scan && !layout.firstScan) layout.firstScan = i;
        // The length counts its own two bytes but not the marker's. A segment with length 67
        // therefore moves i by 69, to the next marker or, after SOS, to the first byte of the
        // scan's data.
        i += 2 + (size_t(byte_at(jpeg, i + 2)) << 8 | byte_at(jpeg, i + 3));
        if (!scan) continue;
        Span data{i, i};
        while (data.end + 1 < jpeg.size() &&
               !(byte_at(jpeg, data.end) == 0xFF && ends_scan_data(byte_at(jpeg, data.end + 1))))
            ++data.end;
        if (data.size() > layout.longestScan.size()) layout.longestScan = data;
        // Continues at the marker that ended the data, so the later scans of a progressive JPEG
        // are compared as well.
        i = data.end;
    }
    if (!layout.firstScan) throw std::runtime_error("no scan in the JPEG");
    return layout;
}

// The middle of the longest scan, not just after a 0xFF, whose stuffed zero
// would be cut from it.
size_t middle_of_scan(const std::string& jpeg, size_t room) {
    const Span scan = layout_of(jpeg).longestScan;
    // Half of the scan must hold room bytes, so a run of 4096 needs a scan of at least 8192.
    if (scan.size() < 2 * room) throw std::runtime_error("the JPEG's scans are too short");
    size_t at = scan.begin + scan.size() / 2;
    while (byte_at(jpeg, at - 1) == 0xFF) ++at;
    return at;
}

struct PngChunk {
    std::string type, data;
};

// Starts after the 8-byte signature. Each chunk is a length, a type, the data and a CRC, 12 bytes
// besides the data, so an IHDR of 13 bytes leads from offset 8 to 33. CRCs are not kept, as
// append_chunk computes them anew.
std::vector<PngChunk> chunks_of(const std::string& png) {
    std::vector<PngChunk> chunks;
    for (size_t i = 8; i + 12 <= png.size();) {
        const size_t length = size_t(byte_at(png, i)) << 24 | size_t(byte_at(png, i + 1)) << 16 |
                              size_t(byte_at(png, i + 2)) << 8 | byte_at(png, i + 3);
        chunks.push_back({png.substr(i + 4, 4), png.substr(i + 8, length)});
        i += 12 + length;
    }
    return chunks;
}

void append_be32(std::string& out, uint32_t x) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(char(x >> shift));
}

void append_chunk(std::string& out, const std::string& type, const std::string& data) {
    append_be32(out, uint32_t(data.size()));
    // The CRC covers the type and the data but not the length, hence the joined copy.
    const std::string typed = type + data;
    out += typed;
    append_be32(
        out, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(typed.data()), uInt(typed.size()))));
}

// The PNG with its IDAT chunks replaced by the given ones, where the first
// of them stood.
std::string with_idats(const std::string& png, const std::vector<std::string>& idats) {
    std::string out = png.substr(0, 8);
    bool written = false;
    for (const PngChunk& chunk : chunks_of(png)) {
        if (chunk.type != "IDAT") {
            append_chunk(out, chunk.type, chunk.data);
        } else if (!written) {
            for (const std::string& data : idats) append_chunk(out, "IDAT", data);
            written = true;
        }
    }
    return out;
}

// One zlib stream may be split anywhere across IDAT chunks, so it makes sense only when joined.
std::string pixel_stream_of(const std::string& png) {
    std::string stream;
    for (const PngChunk& chunk : chunks_of(png))
        if (chunk.type == "IDAT") stream += chunk.data;
    // Also lets callers take the four Adler-32 bytes off the end without the size wrapping below
    // zero.
    if (stream.size() < 8) throw std::runtime_error("no pixels in the PNG");
    return stream;
}

}  // namespace

std::string jpeg_with_bad_huffman_data(const std::string& jpeg) {
    constexpr size_t kRun = 4096;
    std::string damaged = jpeg;
    const size_t at = middle_of_scan(jpeg, kRun);
    // Each 0xFF takes a zero after it, without which it would read as the start of a marker. The
    // run replaces bytes one for one, so the file keeps its length.
    for (size_t i = 0; i < kRun; i += 2) {
        damaged[at + i] = char(0xFF);  // all ones, stuffed as the format wants
        damaged[at + i + 1] = 0;
    }
    return damaged;
}

std::string jpeg_with_early_end(const std::string& jpeg) {
    return jpeg.substr(0, middle_of_scan(jpeg, 64)) + "\xFF\xD9";
}

// None of the inserted bytes is 0xFF, so they cannot be taken for a marker themselves.
std::string jpeg_with_bytes_before_a_marker(const std::string& jpeg) {
    const size_t at = layout_of(jpeg).firstScan;
    return jpeg.substr(0, at) + "\x12\x34\x56" + jpeg.substr(at);
}

std::string png_with_wrong_adler32(const std::string& png, IdatSplit split) {
    std::string stream = pixel_stream_of(png);
    // The last byte belongs to the Adler-32, and an XOR with a value other than zero is certain to
    // change it.
    stream.back() = char(stream.back() ^ 0x55);
    if (split == IdatSplit::OneChunk) return with_idats(png, {stream});
    const size_t data = stream.size() - 4;
    return with_idats(png, {stream.substr(0, data), stream.substr(data)});
}

// The shortened chunk gets a matching length and CRC, leaving only the zlib stream to show that
// something is missing.
std::string png_with_cut_stream(const std::string& png) {
    const std::string stream = pixel_stream_of(png);
    return with_idats(png, {stream.substr(0, stream.size() - 4)});
}

// Works on the file's bytes, since with_idats would write a correct CRC. The length stands in the
// four bytes before the type, and the CRC follows the data: with the type at 37 and a length of
// 100, its first byte is at 141.
std::string png_with_bad_idat_crc(const std::string& png) {
    std::string damaged = png;
    const size_t type = damaged.find("IDAT");
    if (type == std::string::npos || type < 4) throw std::runtime_error("no pixels in the PNG");
    const size_t length = size_t(byte_at(damaged, type - 4)) << 24 |
                          size_t(byte_at(damaged, type - 3)) << 16 |
                          size_t(byte_at(damaged, type - 2)) << 8 | byte_at(damaged, type - 1);
    damaged[type + 4 + length] = char(byte_at(damaged, type + 4 + length) ^ 0x01);
    return damaged;
}

std::string png_with_bad_iend_crc(const std::string& png) {
    std::string damaged = png;
    damaged.back() = char(byte_at(damaged, damaged.size() - 1) ^ 0x01);
    return damaged;
}

// Inflates the pixels, changes one filter byte and compresses them again, so that zlib computes an
// Adler-32 matching the changed data.
std::string png_with_bad_filter_byte(const std::string& png) {
    const std::string header = chunks_of(png).at(0).data;  // IHDR
    const uint32_t width = uint32_t(byte_at(header, 0)) << 24 | uint32_t(byte_at(header, 1)) << 16 |
                           uint32_t(byte_at(header, 2)) << 8 | byte_at(header, 3);
    const uint32_t height = uint32_t(byte_at(header, 4)) << 24 |
                            uint32_t(byte_at(header, 5)) << 16 | uint32_t(byte_at(header, 6)) << 8 |
                            byte_at(header, 7);
    const int depth = byte_at(header, 8), colourType = byte_at(header, 9);
    // Colour types 0 and 3, grey and palette, have one channel.
    const int channels = colourType == 2 ? 3 : colourType == 4 ? 2 : colourType == 6 ? 4 : 1;
    // Packed samples round up to whole bytes, plus one for the filter type. A row of 10 RGB pixels
    // at 8 bits takes 31 bytes, and one of 10 grey pixels at 1 bit takes 3.
    const size_t lineBytes = (size_t(width) * size_t(channels) * size_t(depth) + 7) / 8 + 1;
    const std::string stream = pixel_stream_of(png);
    std::string filtered(lineBytes * height, '\0');
    uLongf filteredSize = uLongf(filtered.size());
    // The inflated size must be exactly height rows of lineBytes, or the offset of the middle
    // row's filter byte below would be wrong.
    if (uncompress(reinterpret_cast<Bytef*>(filtered.data()), &filteredSize,
                   reinterpret_cast<const Bytef*>(stream.data()), uLong(stream.size())) != Z_OK ||
        filteredSize != filtered.size())
        throw std::runtime_error("the PNG's pixels do not inflate");
    filtered[lineBytes * (height / 2)] = 5;  // one past Paeth, the last filter
    // compressBound gives room for the worst case; the resize below then removes the unused tail,
    // which would otherwise follow the stream as zeros.
    std::string recompressed(compressBound(uLong(filtered.size())), '\0');
    uLongf recompressedSize = uLongf(recompressed.size());
    compress(reinterpret_cast<Bytef*>(recompressed.data()), &recompressedSize,
             reinterpret_cast<const Bytef*>(filtered.data()), uLong(filtered.size()));
    recompressed.resize(recompressedSize);
    return with_idats(png, {recompressed});
}

}  // namespace ondule_test

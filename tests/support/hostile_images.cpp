#include "hostile_images.h"

#include <unistd.h>
#include <zlib.h>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

#include "test_images.h"

namespace ondule_test {

namespace {

void append_be32(std::string& out, uint32_t x) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(char(x >> shift));
}

void append_png_chunk(std::string& out, const char* type, const std::string& data) {
    append_be32(out, uint32_t(data.size()));
    const std::string typed = std::string(type, 4) + data;
    out += typed;
    append_be32(
        out, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(typed.data()), uInt(typed.size()))));
}

void append_le16(std::string& out, uint16_t x) {
    out.push_back(char(x));
    out.push_back(char(x >> 8));
}

void append_le32(std::string& out, uint32_t x) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(char(x >> shift));
}

void append_tiff_entry(std::string& out, uint16_t tag, uint16_t type, uint32_t value) {
    append_le16(out, tag);
    append_le16(out, type);
    append_le32(out, 1);
    if (type == 3) {  // SHORT, left-justified in the value field
        append_le16(out, uint16_t(value));
        append_le16(out, 0);
    } else {
        append_le32(out, value);
    }
}

// A 16 x 16 image through the command's own encoder, of the format the
// extension names.
std::string small_file(const std::string& extension) {
    std::string name = "/tmp/ondule-small-XXXXXX." + extension;
    std::vector<char> pattern(name.begin(), name.end());
    pattern.push_back('\0');
    const int fd = mkstemps(pattern.data(), int(extension.size() + 1));
    if (fd < 0) throw std::runtime_error("mkstemps");
    close(fd);
    write_image(pattern_image(16, 16, PixelKind::RGB), pattern.data());
    std::ifstream in(pattern.data(), std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    unlink(pattern.data());
    return bytes;
}

}  // namespace

std::string webp_declaring(uint32_t width, uint32_t height) {
    // The VP8L signature, then the width and height less one in 14 bits
    // each, the alpha bit and a version of 0.
    const uint32_t bits = (width - 1) | (height - 1) << 14 | 1u << 28;
    std::string payload = "\x2f";
    append_le32(payload, bits);
    payload += std::string(15, '\0');  // an even size: RIFF pads odd chunks
    std::string webp = "RIFF";
    append_le32(webp, uint32_t(4 + 8 + payload.size()));
    webp += "WEBPVP8L";
    append_le32(webp, uint32_t(payload.size()));
    return webp + payload;
}

std::string gif_declaring(uint16_t width, uint16_t height) {
    std::string gif = "GIF89a";
    append_le16(gif, width);
    append_le16(gif, height);
    gif += std::string("\x80\x00\x00", 3);                               // a table of two colours
    gif += std::string("\x00\x00\x00\xff\xff\xff", 6);                   // black, white
    gif += std::string("\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00", 10);  // a 1 x 1 frame
    // LZW at two bits: the clear code, index 0, the end code; then the trailer.
    gif += std::string("\x02\x02\x44\x01\x00\x3b", 6);
    return gif;
}

std::string png_declaring(uint32_t width, uint32_t height) {
    std::string png("\x89PNG\r\n\x1a\n", 8);
    std::string header;
    append_be32(header, width);
    append_be32(header, height);
    header += std::string("\x08\x00\x00\x00\x00", 5);  // 8-bit grey, no interlace
    append_png_chunk(png, "IHDR", header);
    const unsigned char row[2] = {0, 0};  // filter byte, one pixel
    unsigned char packed[32];
    uLongf packedSize = sizeof packed;
    compress(packed, &packedSize, row, sizeof row);
    append_png_chunk(png, "IDAT", std::string(reinterpret_cast<char*>(packed), packedSize));
    append_png_chunk(png, "IEND", "");
    return png;
}

std::string jpeg_declaring(uint16_t width, uint16_t height) {
    std::string jpeg = small_file("jpg");
    // The baseline frame header: FF C0, length, precision, height, width.
    const size_t frame = jpeg.find("\xFF\xC0");
    if (frame == std::string::npos) throw std::runtime_error("no baseline frame header");
    jpeg[frame + 5] = char(height >> 8);
    jpeg[frame + 6] = char(height);
    jpeg[frame + 7] = char(width >> 8);
    jpeg[frame + 8] = char(width);
    return jpeg;
}

std::string heif_declaring(uint32_t width, uint32_t height) {
    std::string heif = small_file("heic");
    // Every spatial extent box, the grid's and its tile's: size, "ispe",
    // version and flags, width, height.
    size_t box = heif.find("ispe");
    if (box == std::string::npos) throw std::runtime_error("no ispe box");
    for (; box != std::string::npos; box = heif.find("ispe", box + 4))
        for (int i = 0; i < 4; ++i) {
            heif[box + 8 + size_t(i)] = char(width >> (24 - 8 * i));
            heif[box + 12 + size_t(i)] = char(height >> (24 - 8 * i));
        }
    return heif;
}

std::string tiff_declaring(uint32_t width, uint32_t height, uint16_t samples,
                           uint32_t rowsPerStrip) {
    constexpr uint16_t kShort = 3, kLong = 4;
    constexpr uint16_t kEntries = 9;
    const uint32_t dataOffset = 8 + 2 + kEntries * 12 + 4;
    const std::vector<unsigned char> zeros(4096, 0);
    unsigned char packed[128];
    uLongf packedSize = sizeof packed;
    compress(packed, &packedSize, zeros.data(), uLong(zeros.size()));
    std::string tiff("II*\0", 4);
    append_le32(tiff, 8);
    append_le16(tiff, kEntries);
    append_tiff_entry(tiff, 256, kLong, width);
    append_tiff_entry(tiff, 257, kLong, height);
    append_tiff_entry(tiff, 258, kShort, 8);          // bits per sample
    append_tiff_entry(tiff, 259, kShort, 8);          // Deflate
    append_tiff_entry(tiff, 262, kShort, 1);          // black is zero
    append_tiff_entry(tiff, 273, kLong, dataOffset);  // strip offset
    append_tiff_entry(tiff, 277, kShort, samples);
    append_tiff_entry(tiff, 278, kLong, rowsPerStrip ? rowsPerStrip : height);
    append_tiff_entry(tiff, 279, kLong, uint32_t(packedSize));
    append_le32(tiff, 0);
    tiff.append(reinterpret_cast<char*>(packed), packedSize);
    return tiff;
}

std::string png_memory_bomb() { return png_declaring(0x7fffffff, 1); }
std::string jpeg_memory_bomb() { return jpeg_declaring(32767, 32767); }
std::string tiff_memory_bomb() { return tiff_declaring(1000, 1000, 4864); }

}  // namespace ondule_test

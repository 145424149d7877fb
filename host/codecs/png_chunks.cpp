#include "png_chunks.h"

#include <isa-l/crc.h>
#include <cstring>

namespace ondule {

namespace {

constexpr size_t kSignatureBytes = 8;

uint32_t be32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// Critical chunks have an upper-case first letter.
bool is_critical(const std::string& type) { return type[0] >= 'A' && type[0] <= 'Z'; }

}  // namespace

PngChunks walk_png_chunks(const uint8_t* file, size_t size) {
    PngChunks out;
    size_t at = kSignatureBytes;
    bool inPixels = false, afterPixels = false, unusual = false;
    while (size >= 12 && at <= size - 12) {
        const uint32_t length = be32(file + at);
        if (length > size - 12 - at) break;
        PngChunk chunk;
        chunk.type.assign(reinterpret_cast<const char*>(file + at + 4), 4);
        chunk.data = file + at + 8;
        chunk.length = length;
        const uint32_t crc = crc32_gzip_refl(0, file + at + 4, uint64_t(length) + 4);
        chunk.intact = crc == be32(file + at + 8 + length);
        at += size_t(length) + 12;
        if (chunk.type == "IEND") {
            out.plain = (inPixels || afterPixels) && !unusual && length == 0;
            return out;
        }
        if (chunk.type == "IDAT") {
            if (afterPixels || !chunk.intact) unusual = true;
            inPixels = true;
        } else if (inPixels) {
            inPixels = false;
            afterPixels = true;
        }
        // libpng checks a critical chunk after the pixels, and fails on one it does not know.
        if (afterPixels && is_critical(chunk.type)) unusual = true;
        chunk.after_pixels = afterPixels;
        out.chunks.push_back(std::move(chunk));
    }
    return out;  // no IEND: cut short or damaged
}

size_t gather_pixel_stream(uint8_t* file, const PngChunks& chunks) {
    size_t stream = 0;
    for (const PngChunk& chunk : chunks.chunks)
        if (chunk.type == "IDAT") {
            // Each chunk's data lies past the stream gathered so far.
            std::memmove(file + stream, chunk.data, chunk.length);
            stream += chunk.length;
        }
    return stream;
}

}  // namespace ondule

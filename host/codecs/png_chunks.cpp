/*
 * Walks a PNG's chunk headers to record where each chunk lies, then serves the IDAT data piece by
 * piece. The walk loads and checks the chunks other than IDAT, and leaves the pixel data to
 * PixelStreamReader, which checks it while reading. That reader keeps pointers into the PngChunks
 * it is given, so the chunk list must outlive it unchanged. Reads name their own offsets, so the
 * descriptor's file position does not move under another reader.
 */
#include "png_chunks.h"

#include <isa-l/crc.h>
#include <unistd.h>
#include <algorithm>

namespace ondule {

namespace {

constexpr uint64_t kSignatureBytes = 8;

uint32_t be32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// pread may return fewer bytes than asked, so it is repeated until all have come; end of file and
// errors both give false.
bool read_at(int fd, uint64_t offset, uint8_t* out, size_t bytes) {
    while (bytes > 0) {
        const ssize_t n = pread(fd, out, bytes, off_t(offset));
        if (n <= 0) return false;
        out += n;
        offset += uint64_t(n);
        bytes -= size_t(n);
    }
    return true;
}

// A chunk's CRC covers its type and then its data, so this value is the start from which the
// data's CRC goes on.
uint32_t crc_of_type(const std::string& type) {
    return crc32_gzip_refl(0, reinterpret_cast<const unsigned char*>(type.data()), 4);
}

// Critical chunks have an upper-case first letter.
bool is_critical(const std::string& type) { return type[0] >= 'A' && type[0] <= 'Z'; }

// What libpng takes for a chunk at all: four letters, and a length within 2^31 - 1.
bool well_formed(const std::string& type, uint32_t length) {
    const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    return std::all_of(type.begin(), type.end(), letter) && length <= 0x7fffffffu;
}

}  // namespace

PngChunks walk_png_chunks(int fd, uint64_t fileBytes) {
    PngChunks out;
    uint64_t at = kSignatureBytes;
    bool inPixels = false, afterPixels = false, unusual = false;
    uint8_t head[8];
    // 12 bytes are a chunk's length, type and CRC. Testing fileBytes first keeps the unsigned
    // subtraction from wrapping.
    while (fileBytes >= 12 && at <= fileBytes - 12 && read_at(fd, at, head, 8)) {
        const uint32_t length = be32(head);
        // Written as a subtraction so that nothing overflows: at offset 60 of a 100-byte file, at
        // most 28 bytes of data fit. This also bounds the allocation for chunk.data below.
        if (length > fileBytes - 12 - at) break;
        PngChunk chunk;
        chunk.type.assign(reinterpret_cast<const char*>(head + 4), 4);
        chunk.offset = at + 8;
        chunk.length = length;
        at += uint64_t(length) + 12;
        if (!well_formed(chunk.type, length)) unusual = true;
        if (chunk.type == "IEND") {
            uint8_t crc[4];
            const bool intact =
                read_at(fd, chunk.offset + length, crc, 4) && crc_of_type(chunk.type) == be32(crc);
            // Set nowhere else, so a walk that breaks off leaves plain false but keeps the chunks
            // found so far.
            out.plain = (inPixels || afterPixels) && !unusual && length == 0 && intact;
            return out;
        }
        if (chunk.type == "IDAT") {
            if (afterPixels) unusual = true;
            inPixels = true;
        } else {
            // The first other chunk after an IDAT ends the run for good; an IDAT met later then
            // marks the file as unusual.
            afterPixels = afterPixels || inPixels;
            inPixels = false;
            uint8_t crc[4];
            chunk.data.resize(length);
            if (!read_at(fd, chunk.offset, chunk.data.data(), length) ||
                !read_at(fd, chunk.offset + length, crc, 4))
                break;
            // A wrong CRC is recorded and the walk goes on; only a failed read ends it.
            chunk.intact =
                crc32_gzip_refl(crc_of_type(chunk.type), chunk.data.data(), length) == be32(crc);
        }
        // libpng checks a critical chunk after the pixels, and fails on one it does not know.
        if (afterPixels && is_critical(chunk.type)) unusual = true;
        chunk.afterPixels = afterPixels;
        out.chunks.push_back(std::move(chunk));
    }
    return out;  // no IEND: cut short or damaged
}

PixelStreamReader::PixelStreamReader(int fd, const PngChunks& chunks) : fd_(fd) {
    for (const PngChunk& chunk : chunks.chunks)
        if (chunk.type == "IDAT") idats_.push_back(&chunk);
}

bool PixelStreamReader::next(const uint8_t** data, size_t* bytes) {
    // Chunks with no data add nothing.
    while (chunk_ < idats_.size() && idats_[chunk_]->length == 0) {
        // Without data the CRC stands right at the data offset and covers the type alone.
        const PngChunk& empty = *idats_[chunk_];
        uint8_t crc[4];
        if (!read_at(fd_, empty.offset, crc, 4) || crc_of_type(empty.type) != be32(crc)) {
            damaged_ = true;
            return false;
        }
        ++chunk_;
    }
    if (damaged_ || chunk_ == idats_.size()) return false;
    const PngChunk& chunk = *idats_[chunk_];
    if (readOf_ == 0) crc_ = crc_of_type(chunk.type);
    // A piece never crosses into the next chunk: 2.5 MiB of data come as 1, 1 and 0.5 MiB.
    const size_t n = std::min<size_t>(kPieceBytes, chunk.length - readOf_);
    piece_.resize(n);
    if (!read_at(fd_, chunk.offset + readOf_, piece_.data(), n)) {
        damaged_ = true;
        return false;
    }
    crc_ = crc32_gzip_refl(crc_, piece_.data(), n);
    readOf_ += uint32_t(n);
    // The CRC is compared before the chunk's last piece is handed out, but earlier pieces are
    // already with the caller, who must ask damaged() once next returns false.
    if (readOf_ == chunk.length) {
        uint8_t crc[4];
        if (!read_at(fd_, chunk.offset + chunk.length, crc, 4) || crc_ != be32(crc)) {
            damaged_ = true;
            return false;
        }
        ++chunk_;
        readOf_ = 0;
    }
    *data = piece_.data();
    *bytes = n;
    return true;
}

}  // namespace ondule

/*
 * Collects the APPn and COM segments of one JPEG and splices such segments into another. The
 * reader walks from marker to marker by their lengths, holding only the bodies it keeps, and stops
 * quietly at the first thing it cannot follow, returning what it has so far. The writer loads the
 * whole file, inserts the rebuilt segments near the front and rewrites the same path, throwing
 * Failure when that does not work.
 */
#include "jpeg_segments.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "errors.h"

namespace ondule {

namespace {

bool read_whole(const std::string& path, std::string* bytes) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return false;
    bytes->assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return !file.bad();
}

// Through uint8_t because char may be signed: 0xFF would otherwise come out negative and match no
// marker.
unsigned byte_at(const std::string& bytes, size_t at) { return uint8_t(bytes[at]); }

// Markers without a length: TEM, RSTn.
bool stands_alone(unsigned marker) { return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7); }

}  // namespace

// Reads only the markers before the scan, however large the file.
std::vector<JpegSegment> read_jpeg_segments(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    unsigned char head[4];
    if (!file.read(reinterpret_cast<char*>(head), 2) || head[0] != 0xFF || head[1] != 0xD8)
        return {};
    std::vector<JpegSegment> segments;
    while (file.read(reinterpret_cast<char*>(head), 2)) {
        if (head[0] != 0xFF) break;
        unsigned marker = head[1];
        while (marker == 0xFF) {  // fill bytes
            const int next = file.get();
            if (next == EOF) return segments;
            marker = unsigned(next);
        }
        if (marker == 0xDA || marker == 0xD9) break;  // SOS, EOI
        if (stands_alone(marker)) continue;
        if (!file.read(reinterpret_cast<char*>(head), 2)) break;
        const size_t length = size_t(head[0]) << 8 | head[1];
        // The length counts its own two bytes; anything smaller would wrap length - 2 round to a
        // huge size.
        if (length < 2) break;
        if ((marker >= 0xE0 && marker <= 0xEF) || marker == kJpegComment) {
            std::string body(length - 2, '\0');
            if (!file.read(body.data(), std::streamsize(body.size()))) break;
            segments.push_back({uint8_t(marker), std::move(body)});
        } else if (!file.seekg(std::streamoff(length - 2), std::ios::cur)) {
            break;
        }
    }
    return segments;
}

void insert_jpeg_segments(const std::string& path, const std::vector<JpegSegment>& segments,
                          const std::string& shownName) {
    if (segments.empty()) return;
    std::string bytes;
    if (!read_whole(path, &bytes) || bytes.size() < 4)
        throw Failure(shownName + ": cannot write metadata: the encoded file cannot be read");
    size_t at = 2;  // after SOI
    // A leading APP0 stays first. With a length field of 16, at becomes 2 + 2 + 16 = 20; a length
    // running past the end is cut to the file's size, as insert throws beyond it.
    if (byte_at(bytes, 2) == 0xFF && byte_at(bytes, 3) == 0xE0 && bytes.size() >= 6)
        at = std::min(bytes.size(), at + 2 + (byte_at(bytes, 4) << 8 | byte_at(bytes, 5)));
    std::string inserted;
    for (const JpegSegment& s : segments) {
        // Big-endian and counting itself: a body of 300 bytes gives 302, written 0x01 0x2E. Two
        // bytes hold it only up to kJpegSegmentMaxBody.
        const size_t length = s.body.size() + 2;
        inserted += char(0xFF);
        inserted += char(s.marker);
        inserted += char(length >> 8);
        inserted += char(length & 0xFF);
        inserted += s.body;
    }
    bytes.insert(at, inserted);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), std::streamsize(bytes.size()));
    // Closed before the test, so that a failure to flush the last buffered bytes is seen too.
    file.close();
    if (!file)
        throw Failure(shownName + ": cannot write metadata: " + std::strerror(errno ? errno : EIO));
}

}  // namespace ondule

/*
 * Finds, replaces and repacks the IPTC record inside a block of Photoshop resources held as one
 * string. next_resource does the walking for both reading and replacing: each step starts at the
 * end of the resource before, and stops at the first one that does not parse. JPEG segments are
 * joined into such a string before the walk and cut from it again afterwards.
 */
#include "photoshop_resources.h"

#include <cstdint>

namespace ondule {

namespace {

// The length is given because the terminating zero is part of the signature and would otherwise be
// dropped.
const std::string kSignature("Photoshop 3.0\0", 14);
const std::string kResourceType = "8BIM";
constexpr unsigned kIptcResource = 0x0404;

// All positions are offsets into the string that was walked, and mean nothing in another.
struct Resource {
    unsigned id;
    size_t start, end;  // the whole resource, padding included
    size_t dataStart, dataSize;
};

// The next resource at `at`; false at the end or where the block is damaged.
bool next_resource(const std::string& r, size_t at, Resource* out) {
    if (at + 4 + 2 + 2 + 4 > r.size() || r.compare(at, 4, kResourceType) != 0) return false;
    out->id = unsigned(uint8_t(r[at + 4])) << 8 | uint8_t(r[at + 5]);
    size_t nameBytes = 1 + uint8_t(r[at + 6]);
    // The length byte counts towards the even size: an empty name takes 2 bytes, one of four
    // letters 6.
    nameBytes += nameBytes % 2;  // the Pascal name is padded to an even size
    const size_t sizeAt = at + 6 + nameBytes;
    if (sizeAt + 4 > r.size()) return false;
    const size_t size = size_t(uint8_t(r[sizeAt])) << 24 | size_t(uint8_t(r[sizeAt + 1])) << 16 |
                        size_t(uint8_t(r[sizeAt + 2])) << 8 | uint8_t(r[sizeAt + 3]);
    out->start = at;
    out->dataStart = sizeAt + 4;
    out->dataSize = size;
    out->end = out->dataStart + size + size % 2;
    // Data cut short counts as damage, but a last resource lacking just its padding byte is
    // accepted, with end pulled back to the end of the string.
    if (out->dataStart + size > r.size()) return false;
    if (out->end > r.size()) out->end = r.size();
    return true;
}

std::string resource(unsigned id, const std::string& data) {
    std::string r = kResourceType;
    r += char(id >> 8);
    r += char(id & 0xFF);
    r += std::string(2, '\0');  // an empty name, padded
    // High byte first, each cast keeping the low 8 bits: 5 bytes of data give 0, 0, 0, 5, and one
    // zero of padding after the data.
    for (int shift = 24; shift >= 0; shift -= 8) r += char(data.size() >> shift);
    r += data;
    if (data.size() % 2) r += '\0';
    return r;
}

}  // namespace

std::string resources_of_jpeg(const std::vector<JpegSegment>& segments) {
    std::string resources;
    for (const JpegSegment& s : segments)
        if (s.marker == kJpegApp13 && s.body.compare(0, kSignature.size(), kSignature) == 0)
            resources += s.body.substr(kSignature.size());
    return resources;
}

std::string iptc_of_resources(const std::string& resources) {
    Resource r;
    // The first IPTC resource wins; resources_with_iptc drops every one it walks over.
    for (size_t at = 0; next_resource(resources, at, &r); at = r.end)
        if (r.id == kIptcResource) return resources.substr(r.dataStart, r.dataSize);
    return "";
}

std::string resources_with_iptc(const std::string& resources, const std::string& iptc) {
    std::string kept;
    Resource r;
    size_t at = 0;
    for (; next_resource(resources, at, &r); at = r.end)
        if (r.id != kIptcResource) kept += resources.substr(r.start, r.end - r.start);
    // at never passes the end of the string, since next_resource caps end, so substr cannot throw;
    // after a complete walk it adds nothing.
    kept += resources.substr(at);  // what could not be walked stays as it was
    if (!iptc.empty()) kept += resource(kIptcResource, iptc);
    return kept;
}

std::vector<JpegSegment> jpeg_segments_of_resources(const std::string& resources) {
    std::vector<JpegSegment> segments;
    // Cuts fall at byte counts, not between resources, so one may span two segments until
    // resources_of_jpeg joins them. An empty block gives no segments.
    const size_t room = kJpegSegmentMaxBody - kSignature.size();
    for (size_t at = 0; at < resources.size(); at += room)
        segments.push_back({kJpegApp13, kSignature + resources.substr(at, room)});
    return segments;
}

}  // namespace ondule

// An XMP packet carried as the bytes its file held, never re-serialised:
// what an XMP parser cannot read, or would rewrite, still reaches the
// output whole. A JPEG holds a packet larger than one segment as standard
// extended XMP, which is joined here and written again.
#pragma once

#include <string>
#include <vector>

#include "jpeg_segments.h"

namespace ondule {

struct XmpPacket {
    std::string main;                 // the packet as its file holds it
    std::string extended;             // a JPEG's extended XMP, its parts joined
    std::string guid;                 // the extended part's name in main
    bool extendedIncomplete = false;  // parts were missing: extended is empty

    bool empty() const { return main.empty() && extended.empty(); }
};

// The packet of a JPEG's APP1 segments, with its extended parts.
XmpPacket xmp_of_jpeg(const std::vector<JpegSegment>& segments);

// The APP1 segments that hold the packet: one, or, when it does not fit
// there, a main packet naming the extended part and that part in pieces.
std::vector<JpegSegment> jpeg_segments_of(const XmpPacket& packet);

// One packet for a format that holds XMP in a single block: the extended
// part's descriptions added to the main packet's. Sets *lost when they
// could not be joined (the main packet alone is returned).
std::string whole_xmp(const XmpPacket& packet, bool* lost);

}  // namespace ondule

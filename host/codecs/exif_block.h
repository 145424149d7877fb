// An EXIF block as the bytes a file holds it: a TIFF structure whose
// offsets count from its own start, so that it can move whole between a
// JPEG's APP1, a PNG's eXIf and the EXIF chunks and boxes of other
// formats with every offset inside it, the maker note's too, still right.
#pragma once

#include <string>
#include <vector>

#include "jpeg_segments.h"

namespace ondule {

// The block of a JPEG's APP1 "Exif" segment; empty without one.
std::string exif_block_of_jpeg(const std::vector<JpegSegment>& segments);

// A block as a decoder found it, without the "Exif" prefix or the 4-byte
// offset that some containers put first; empty when it is no TIFF structure.
std::string exif_block_of_container(const std::string& bytes);

// The block without its thumbnail: the second image directory is unlinked
// and the thumbnail's bytes cleared, nothing moves.
std::string exif_block_without_thumbnail(std::string block);

}  // namespace ondule
